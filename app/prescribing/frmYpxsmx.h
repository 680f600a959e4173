#pragma once

#include "app/core/BoundList.h"
#include "app/core/PeriodFilter.h"
#include "app/core/WindowKit.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class frmYpxsmx;
}

// 药品销售统计: the drug lines of the visits of a period, for everyone, one patient or one drug.
// Every opener prepares it with 患者年度药品消费 before showing it.
class frmYpxsmx : public kit::Window {
    Q_OBJECT

public:
    explicit frmYpxsmx(QWidget* owner = nullptr);
    ~frmYpxsmx() override;

    // 模式 0: this month; otherwise this year. 参数 names a patient ("" everyone).
    void 患者年度药品消费(const QString& 参数, qint16 模式);
    void 刷新销售明细(const QString& 参数);
    void eBJL_Click(qint16 index);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

protected:
    // Closing leaves the shared connection open.
    void unload() override { }

private:
    void printList();

    std::unique_ptr<Ui::frmYpxsmx> ui;
    kit::BoundList m_lines;
    kit::PeriodFilter m_period;
};
