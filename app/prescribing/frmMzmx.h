#pragma once

#include "app/core/BoundList.h"
#include "app/core/WindowKit.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class frmMzmx;
}

// 门诊药方明细: one saved visit's header amounts and its lines, read only.
class frmMzmx : public kit::Window {
    Q_OBJECT

public:
    explicit frmMzmx(QWidget* owner = nullptr);
    ~frmMzmx() override;

    // 门诊编号 of the visit to show; set by the opener before the window loads.
    QString PJ_Lx;

    void load() override;
    QString loadLabel() const override { return QStringLiteral("关闭基础输出"); }
    // A number with no visit behind it was answered with a message; there is nothing to show.
    bool showsAfterLoad() const override { return m_found; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::unique_ptr<Ui::frmMzmx> ui;
    kit::BoundList m_lines;
    bool m_found = false;
};
