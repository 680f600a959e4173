#pragma once

#include "app/core/WindowKit.h"

#include <QDialog>

#include <memory>

namespace Ui {
class frmPsw;
}

// The logged-in user's password change, and on the way a new login name. A completed change ends
// the program, so the user logs in again with what was stored.
class frmPsw : public kit::Window {
    Q_OBJECT

public:
    explicit frmPsw(QWidget* owner = nullptr);
    ~frmPsw() override;

    void load() override;

private:
    void eButton1_Click();
    // Reports and marks a name box holding nothing but blanks.
    bool nameGiven();
    // Whether another user's row holds the name in any letter case; such a name would let the
    // login take either user's password for it.
    static bool heldByAnother(const QString& name, int ownRow);

    std::unique_ptr<Ui::frmPsw> ui;
};
