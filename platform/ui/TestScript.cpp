/*
 * Installs itself as the Interaction responder on construction and puts the previous responder
 * back on destruction, so every box shown in between reaches the on* handlers here. The builder
 * calls queue expected answers in order. Each handler first records the box in m_boxes, then asks
 * take() for the front answer, which is popped and checked against the box's kind, text and
 * caption. When nothing fits, a message box gets the answer closing it would give, an input box
 * gets nothing and a file dialog gets an empty path. Answers still queued when the script is
 * destroyed are reported as never shown.
 */
#include "platform/ui/TestScript.h"

#include "platform/ui/Interaction.h"

#include <QCoreApplication>
#include <QVariant>
#include <QtGlobal>

#include <utility>

namespace platform::ui {

namespace {

    // Names a kind for failure messages; a value outside the enum falls through the switch and
    // gives an empty name.
    QString kindName(TestScript::Kind kind)
    {
        switch (kind) {
        case TestScript::Kind::Message:
            return QStringLiteral("message box");
        case TestScript::Kind::Input:
            return QStringLiteral("input box");
        case TestScript::Kind::OpenFile:
            return QStringLiteral("open-file dialog");
        case TestScript::Kind::SaveFile:
            return QStringLiteral("save-file dialog");
        case TestScript::Kind::Folder:
            return QStringLiteral("folder dialog");
        case TestScript::Kind::Shell:
            return QStringLiteral("shell open");
        }
        return {};
    }

    // What closing the box without choosing gives.
    int closingAnswer(int buttons)
    {
        // Only the low three bits of the flags choose the button set, so other flags combined with
        // them do not change the result; a Yes/No box gives vbNo, while OK/Cancel, Yes/No/Cancel
        // and Retry/Cancel all reach the default and give vbCancel.
        switch (buttons & 7) {
        case vbOKOnly:
            return vbOK;
        case vbAbortRetryIgnore:
            return vbAbort;
        case vbYesNo:
            return vbNo;
        default:
            return vbCancel;
        }
    }

    bool resultFits(int result, int buttons)
    {
        // A button set that none of the cases names never fits, so onMessage reports the answer
        // and falls back to closingAnswer.
        switch (buttons & 7) {
        case vbOKOnly:
            return result == vbOK;
        case vbOKCancel:
            return result == vbOK || result == vbCancel;
        case vbAbortRetryIgnore:
            return result == vbAbort || result == vbRetry || result == vbIgnore;
        case vbYesNoCancel:
            return result == vbYes || result == vbNo || result == vbCancel;
        case vbYesNo:
            return result == vbYes || result == vbNo;
        case vbRetryCancel:
            return result == vbRetry || result == vbCancel;
        }
        return false;
    }

}

TestScript::FailureReporter TestScript::setFailureReporter(FailureReporter reporter)
{
    return platform::ui::setFailureReporter(std::move(reporter));
}

bool TestScript::hasFailureReporter() { return platform::ui::hasFailureReporter(); }

// Null when the installed responder is not a TestScript.
TestScript* TestScript::current() { return dynamic_cast<TestScript*>(responder()); }

void TestScript::reportFailure(const QString& message) { platform::ui::reportFailure(message); }

// setResponder hands back the responder it replaces, and the destructor restores exactly that one,
// so scripts must end in the reverse order of their creation for the chain to come back intact.
TestScript::TestScript()
    : m_previous(setResponder(this))
{
}

TestScript::~TestScript()
{
    // The responder is put back before the reports are made, so nothing that reaches the responder
    // while they run lands on this object.
    setResponder(m_previous);
    for (const Answer& a : m_queue)
        reportFailure(QStringLiteral("Scripted %1 never shown (expected text \"%2\")")
                          .arg(kindName(a.kind), a.fragment));
}

TestScript& TestScript::answer(int result, const QString& textFragment, const QString& caption)
{
    // The result is not checked against any button set here; that happens in onMessage, once the
    // box's flags are known.
    m_queue.push_back({ Kind::Message, textFragment, caption, result, std::nullopt });
    return *this;
}

TestScript& TestScript::input(
    const QString& text, const QString& promptFragment, const QString& caption)
{
    // vbOK is what lets onInput hand back the text, while inputCancel queues vbCancel, which
    // onInput turns into no text.
    m_queue.push_back({ Kind::Input, promptFragment, caption, vbOK, text });
    return *this;
}

TestScript& TestScript::inputCancel(const QString& promptFragment, const QString& caption)
{
    m_queue.push_back({ Kind::Input, promptFragment, caption, vbCancel, std::nullopt });
    return *this;
}

TestScript& TestScript::openFile(const QString& path, const QString& titleFragment)
{
    // File answers carry an empty caption, which any caption contains, and onFile passes an empty
    // caption to take() as well.
    m_queue.push_back({ Kind::OpenFile, titleFragment, {}, vbOK, path });
    return *this;
}

TestScript& TestScript::saveFile(const QString& path, const QString& titleFragment)
{
    m_queue.push_back({ Kind::SaveFile, titleFragment, {}, vbOK, path });
    return *this;
}

TestScript& TestScript::folder(const QString& path, const QString& titleFragment)
{
    m_queue.push_back({ Kind::Folder, titleFragment, {}, vbOK, path });
    return *this;
}

QStringList TestScript::messages() const
{
    QStringList out;
    // In the order the boxes were shown, including boxes whose answer failed to match.
    for (const Box& b : m_boxes) {
        if (b.kind == Kind::Message)
            out << b.text;
    }
    return out;
}

QStringList TestScript::shellOpened() const
{
    QStringList out;
    for (const Box& b : m_boxes) {
        if (b.kind == Kind::Shell)
            out << b.text;
    }
    return out;
}

std::optional<TestScript::Answer> TestScript::take(
    Kind kind, const QString& text, const QString& caption)
{
    // In lenient mode nothing is reported, and the caller falls back just as it would for a
    // mismatch.
    if (m_queue.empty()) {
        if (!m_lenient)
            reportFailure(QStringLiteral("Unexpected %1: \"%2\" (caption \"%3\")")
                              .arg(kindName(kind), text, caption));
        return std::nullopt;
    }
    // The answer is popped even when it does not fit, so a wrong box uses it up and the next box
    // is compared with the answer after it, not retried against this one.
    Answer a = m_queue.front();
    m_queue.pop_front();
    // Matching is by containment, so an empty fragment fits any text; a fragment "save" fits the
    // prompt "Do you want to save?" but not "Save changes?".
    if (a.kind != kind || !text.contains(a.fragment) || !caption.contains(a.caption)) {
        reportFailure(
            QStringLiteral(
                "Expected %1 with \"%2\" (caption \"%3\"), got %4: \"%5\" (caption \"%6\")")
                .arg(kindName(a.kind), a.fragment, a.caption, kindName(kind), text, caption));
        return std::nullopt;
    }
    return a;
}

int TestScript::onMessage(const QString& prompt, int buttons, const QString& caption)
{
    // The box is recorded before the queue is consulted, so boxes() lists every box shown, matched
    // or not, together with its flags.
    m_boxes.append({ Kind::Message, prompt, caption, buttons, {} });
    const std::optional<Answer> a = take(Kind::Message, prompt, caption);
    if (!a)
        return closingAnswer(buttons);
    // With vbYes queued for an OK/Cancel box, the mismatch is reported and vbCancel is returned.
    if (!resultFits(a->result, buttons)) {
        reportFailure(QStringLiteral("Answer %1 is not a button of the box \"%2\" (flags %3)")
                          .arg(a->result)
                          .arg(prompt)
                          .arg(buttons));
        return closingAnswer(buttons);
    }
    return a->result;
}

std::optional<QString> TestScript::onInput(
    const QString& prompt, const QString& caption, const QString& defaultText)
{
    m_boxes.append({ Kind::Input, prompt, caption, 0, defaultText });
    const std::optional<Answer> a = take(Kind::Input, prompt, caption);
    // No text for an unmatched box or a cancel answer, the same as a user cancelling.
    if (!a || a->result == vbCancel)
        return std::nullopt;
    return a->text;
}

QString TestScript::onFile(Kind kind, const QString& title, const QString& filter)
{
    // The filter is stored as the box text and the title as its caption, but the title is what
    // take() matches against the answer's fragment.
    m_boxes.append({ kind, filter, title, 0, {} });
    const std::optional<Answer> a = take(kind, title, {});
    // A matched answer without text also gives an empty path, the same as a dismissed dialog.
    return a ? a->text.value_or(QString()) : QString();
}

bool TestScript::onShell(const QString& path)
{
    // Shell opens never consume a queued answer and always report success.
    m_boxes.append({ Kind::Shell, path, {}, 0, {} });
    return true;
}

}
