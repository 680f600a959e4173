#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class QTimer;

namespace Ui {
class frmLogin;
}

// The login dialog, modal over the main window. It cannot be closed from its title bar or by the
// keyboard: only a successful login or "放弃(&Esc)", which ends the program, take it away.
class frmLogin : public QDialog {
    Q_OBJECT

public:
    // onStart runs once, from the start timer: the owner fills its caption and status bar there.
    explicit frmLogin(QWidget* owner, std::function<void()> onStart = {});
    ~frmLogin() override;

    // Esc and the window's close request do nothing.
    void reject() override;
    // Unloading the dialog closes the shared connection.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Timer1_Timer();
    void eButOK_Click();
    void eButExit_Click();

    std::unique_ptr<Ui::frmLogin> ui;
    QWidget* m_owner;
    std::function<void()> m_onStart;
    QTimer* Timer1;
};
