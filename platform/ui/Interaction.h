#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QDialog;

#include <functional>
#include <optional>

// The one way the program talks to the user outside its own windows: message boxes, the input box,
// the file and folder choosers, opening a file with the desktop's program, and ending the program.
// Tests replace all of it with a Responder (the test support's TestScript), so nothing modal can
// hang a test.
namespace platform::ui {

// VB-style button/icon flags and results
enum : int {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbAbortRetryIgnore = 2,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbRetryCancel = 5,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64
};
enum : int { vbDefaultButton1 = 0, vbDefaultButton2 = 256, vbDefaultButton3 = 512 };
enum : int { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };

// Shows a modal box over the active window. An empty title gives the program's title.
int MsgBox(const QString& prompt, int buttons = vbOKOnly, const QString& title = QString());
void setDefaultTitle(const QString& title);
QString defaultTitle();

// nullopt = Cancel; an OK on an empty box gives an empty text.
std::optional<QString> InputBox(
    const QString& prompt, const QString& title = {}, const QString& defaultText = {});

// The filter may be written the common-dialog way ("描述 (*.bak)|*.bak|...") or the Qt way
// ("描述 (*.bak);;..."). An empty result means the user cancelled.
QString GetOpenFileName(const QString& title, const QString& filter, const QString& startDir = {});
QString GetSaveFileName(const QString& title, const QString& filter, const QString& startDir = {});
QString BrowseForFolder(const QString& title, const QString& startDir = {});

// Opens a file with the desktop's program for its type; false when none could be started.
bool ShellOpen(const QString& path);

// Ends the program at once with exit code 0: the before-end hooks run (the data layer releases
// its connections there), then the process exits without returning to the caller or unwinding
// the windows. Under a TestScript the call is only recorded and returns, so callers must not
// rely on code after it being skipped in tests: return right after calling it.
void EndProgram();

// Hooks run by EndProgram in production, in the order added. Returns an id for removeBeforeEndHook.
int addBeforeEndHook(std::function<void()> hook);
void removeBeforeEndHook(int id);

// Gives the keyboard back to the owner window of a box or modal window when it closes (at the end
// of the scope): the control that had the focus gets it again, and the owner is raised and
// activated until the window system has made it the active window. A window manager on a busy
// machine may leave the activation with the closed window and let a single request go by; the
// request is then made again every kActivationRetryMs, at most kActivationRetries times, and no
// longer once another window of the program took the activation or another modal window opened.
// Every box and dialog of this service uses one, and so do the program's modal windows.
class FocusReturn {
public:
    static constexpr int kActivationRetryMs = 50;
    static constexpr int kActivationRetries = 60;

    explicit FocusReturn(QWidget* owner);
    ~FocusReturn();
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;

private:
    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_focus;
};

// Shows the dialog modally and returns its result; when it has closed, the keyboard goes back to
// the window that was active when it opened (FocusReturn).
int execModal(QDialog& dialog);

// Turns the common-dialog filter form into Qt's; a Qt-form filter comes back unchanged.
QString qtFileFilter(const QString& filter);

// Who answers in place of the user. While one is installed every box, dialog, ShellOpen and
// EndProgram goes to it. The program never installs one; the test support does.
class Responder {
public:
    enum class Kind { Message, Input, OpenFile, SaveFile, Folder, Shell };

    virtual ~Responder() = default;
    virtual int onMessage(const QString& prompt, int buttons, const QString& caption) = 0;
    virtual std::optional<QString> onInput(
        const QString& prompt, const QString& caption, const QString& defaultText)
        = 0;
    virtual QString onFile(Kind kind, const QString& title, const QString& filter) = 0;
    virtual bool onShell(const QString& path) = 0;
    virtual void onEndProgram() = 0;
};

// Installs a responder and returns the one it replaces. One per process, also for the copy of this
// code that a server library loaded into the process carries.
Responder* setResponder(Responder* responder);
Responder* responder();

// Under a test main a modal window that nobody answers would hang the test: the reporter set here
// turns it into a failure of the running test. Returns the reporter it replaces.
using FailureReporter = std::function<void(const QString& message)>;
FailureReporter setFailureReporter(FailureReporter reporter);
bool hasFailureReporter();
void reportFailure(const QString& message);

// A modal window of the platform's own (a print dialog) about to open: true when a test main
// refuses it, after reporting the failure.
bool refusedWithoutResponder(const QString& what, const QString& text);

}
