#pragma once

#include "platform/ui/Interaction.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

// Scripted stand-in for the user in tests. While a TestScript lives, every message box, input box,
// file or folder dialog, ShellOpen and EndProgram goes to it instead of the desktop:
//
//     platform::ui::TestScript script;
//     script.answer(vbYes, u"是否退出"_s);          // next box must contain this text
//     form.doSomething();
//     EXPECT_EQ(script.boxes().size(), 1);
//     EXPECT_EQ(script.endProgramCalls(), 1);
//
// Answers are consumed in order. A box that does not match the next answer, or that comes when no
// answer is left, is reported through the failure reporter (the test main turns it into a failed
// test) and gets the answer closing the box would give (Cancel, No, or OK on an OK-only box).
// Answers still queued when the script ends are reported too.
namespace platform::ui {

class TestScript : public Responder {
public:
    // One box as the program showed it. For file dialogs `text` is the filter, for ShellOpen the
    // path.
    struct Box {
        Kind kind;
        QString text;
        QString caption;
        int flags = 0;
        QString defaultText;
    };

    using FailureReporter = std::function<void(const QString& message)>;

    // Installed once by the test main. While a reporter is set, a box shown with no script
    // installed fails the running test instead of opening a real modal window. Returns the reporter
    // it replaces.
    static FailureReporter setFailureReporter(FailureReporter reporter);
    static bool hasFailureReporter();
    static TestScript* current();

    TestScript();
    ~TestScript() override;
    TestScript(const TestScript&) = delete;
    TestScript& operator=(const TestScript&) = delete;

    // Empty fragments match anything; a fragment is looked for within the text and the caption.
    TestScript& answer(int result, const QString& textFragment = {}, const QString& caption = {});
    TestScript& input(
        const QString& text, const QString& promptFragment = {}, const QString& caption = {});
    TestScript& inputCancel(const QString& promptFragment = {}, const QString& caption = {});
    TestScript& openFile(const QString& path, const QString& titleFragment = {});
    TestScript& saveFile(const QString& path, const QString& titleFragment = {});
    TestScript& folder(const QString& path, const QString& titleFragment = {});

    // Boxes with no queued answer are then accepted and recorded without a failure.
    void setLenient(bool lenient) { m_lenient = lenient; }

    const QList<Box>& boxes() const { return m_boxes; }
    QStringList messages() const;
    int pending() const { return static_cast<int>(m_queue.size()); }
    int endProgramCalls() const { return m_endCalls; }
    QStringList shellOpened() const;

    // Called by the Interaction service.
    int onMessage(const QString& prompt, int buttons, const QString& caption) override;
    std::optional<QString> onInput(
        const QString& prompt, const QString& caption, const QString& defaultText) override;
    QString onFile(Kind kind, const QString& title, const QString& filter) override;
    bool onShell(const QString& path) override;
    void onEndProgram() override { ++m_endCalls; }

    static void reportFailure(const QString& message);

private:
    struct Answer {
        Kind kind;
        QString fragment;
        QString caption;
        int result = 0;
        std::optional<QString> text;
    };
    // The next answer when it fits this box; otherwise reports the failure and gives nothing.
    std::optional<Answer> take(Kind kind, const QString& text, const QString& caption);

    std::deque<Answer> m_queue;
    QList<Box> m_boxes;
    int m_endCalls = 0;
    bool m_lenient = false;
    Responder* m_previous = nullptr;
};

}
