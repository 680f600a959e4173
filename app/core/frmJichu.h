#pragma once

#include "app/core/WindowKit.h"

#include <QDialog>

#include <memory>
#include <vector>

class QCheckBox;
class QLineEdit;

namespace Ui {
class frmJichu;
}

// The clinic settings, row 1 of PJ_Conn: the clinic's and the prescription sheet's names, the
// reimbursement percentages, the consultation fee, the print switches and the rounding of the drug
// reimbursement. The visit window, the templates editor and the prescription printing read what
// it stores; 建账日期 is never touched.
class frmJichu : public kit::Window {
    Q_OBJECT

public:
    explicit frmJichu(QWidget* owner = nullptr);
    ~frmJichu() override;

    // A failure stops the load where it happens; the window shows what was read before it.
    void load() override;
    QString loadLabel() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void eButOK_Click();
    void txtMz_GotFocus(int index);
    void txtMz_KeyPress(int index);

    std::unique_ptr<Ui::frmJichu> ui;
    std::vector<QLineEdit*> m_txtMz;
    std::vector<QCheckBox*> m_chkMz;
    // The settings row as loaded, written back by the save.
    kit::LoadedRow m_row;
};
