#pragma once

#include <QMainWindow>

#include <memory>

class QAction;
class QLabel;

namespace Ui {
class frmMain;
}

// The main window: its menus open every other window of the program, modally, with this window
// as owner. The windows are registered by the program's entry (kit::registerWindow); an item whose
// window is not registered stays disabled.
class frmMain : public QMainWindow {
    Q_OBJECT

public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // Shows the window maximised with the login dialog over it. Returns true once a user has
    // logged in; false only where ending the program is merely recorded (tests).
    bool load();

    // The caption and the three panels of the status bar; run once by the login dialog's timer.
    void 初始参数();

    // Text of status-bar panel 1, 2 or 3.
    QString panelText(int panel) const;

private:
    std::unique_ptr<Ui::frmMain> ui;
    QLabel* m_panels[3];
};
