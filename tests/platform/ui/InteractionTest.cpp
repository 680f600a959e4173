/*
 * Tests the message, input, file and folder boxes and the program-end call in platform::ui. They
 * run first under a TestScript that answers boxes from a queue and records each one, then as real
 * Qt dialogs. A TestScript in scope takes every box in order. A box with no matching answer is
 * reported through the failure reporter and gets the answer that closes it, and answers left
 * unused are reported when the script ends. CapturedFailures and RealWindows swap that reporter
 * for the span of a test and restore it afterwards. whenModal polls for the active modal widget,
 * so a real dialog can be inspected and closed while MsgBox or InputBox blocks.
 */
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace platform::ui;
using namespace Qt::StringLiterals;

namespace {

// Collects what the script reports instead of failing the test, for tests of the failures.
class CapturedFailures {
public:
    // Installs a reporter that appends each message, and keeps the previous reporter. The lambda
    // captures this, so the object must stay where it is while the reporter is installed.
    CapturedFailures()
        : m_previous(TestScript::setFailureReporter([this](const QString& m) { messages << m; }))
    {
    }
    // Restoring on destruction makes nested captures unwind in reverse order.
    ~CapturedFailures() { TestScript::setFailureReporter(m_previous); }
    QStringList messages;

private:
    TestScript::FailureReporter m_previous;
};

// Shows the real desktop windows: no reporter, so nothing is refused.
class RealWindows {
public:
    // Installing a null reporter is what lets the boxes open as real dialogs; the previous
    // reporter is restored on destruction.
    RealWindows()
        : m_previous(TestScript::setFailureReporter(nullptr))
    {
    }
    ~RealWindows() { TestScript::setFailureReporter(m_previous); }

private:
    TestScript::FailureReporter m_previous;
};

// Runs `act` on the modal window once it is up.
void whenModal(std::function<void(QWidget*)> act)
{
    // The timer is parented to the application so it outlives the caller's frame. It polls every
    // 10 ms because the modal widget appears only after the caller has entered MsgBox or InputBox.
    // It stops and schedules its own deletion before act runs, so act fires once even if act opens
    // another modal widget.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

}

TEST(TestScript, AnswersBoxesInOrderAndRecordsThem)
{
    TestScript script;
    // An answer matches a box by a fragment of the box's text and, when one is given, by its
    // caption. A box shown without a caption records the default title.
    script.answer(vbYes, u"是否退出"_s).answer(vbOK, u"完成"_s, u"提示"_s);

    EXPECT_EQ(MsgBox(u"是否退出系统？"_s, vbYesNo + vbQuestion), vbYes);
    EXPECT_EQ(MsgBox(u"任务完成！"_s, vbInformation, u"提示"_s), vbOK);

    ASSERT_EQ(script.boxes().size(), 2);
    EXPECT_EQ(script.boxes()[0].text, u"是否退出系统？"_s);
    EXPECT_EQ(script.boxes()[0].caption, u"Pellora"_s);
    EXPECT_EQ(script.boxes()[0].flags, vbYesNo + vbQuestion);
    EXPECT_EQ(script.boxes()[1].caption, u"提示"_s);
    EXPECT_EQ(script.messages(), QStringList({ u"是否退出系统？"_s, u"任务完成！"_s }));
    EXPECT_EQ(script.pending(), 0);
}

TEST(TestScript, DefaultTitleFollowsSetting)
{
    TestScript script;
    script.answer(vbOK).answer(vbOK);
    // setDefaultTitle changes the caption of later boxes, and an empty title brings back the
    // built-in default.
    setDefaultTitle(u"Pellora V1.0.0"_s);
    MsgBox(u"a"_s);
    setDefaultTitle({});
    MsgBox(u"b"_s);
    EXPECT_EQ(script.boxes()[0].caption, u"Pellora V1.0.0"_s);
    EXPECT_EQ(script.boxes()[1].caption, u"Pellora"_s);
}

TEST(TestScript, UnexpectedBoxFailsAndGetsTheClosingAnswer)
{
    struct Case {
        int buttons;
        int result;
    };
    // Each button set maps to the answer that closes it: OK for OK only, No for Yes/No, Abort for
    // Abort/Retry/Ignore, and Cancel wherever the box has a Cancel button.
    const Case cases[] = { { vbOKOnly + vbCritical, vbOK }, { vbOKCancel, vbCancel },
        { vbAbortRetryIgnore, vbAbort }, { vbYesNoCancel + vbQuestion, vbCancel },
        { vbYesNo + vbQuestion, vbNo }, { vbRetryCancel, vbCancel } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        // Both objects are built per case, so each case starts with an empty message list and a
        // fresh script.
        CapturedFailures failures;
        TestScript script;
        EXPECT_EQ(MsgBox(u"意外"_s, c.buttons), c.result);
        ASSERT_EQ(failures.messages.size(), 1);
        EXPECT_TRUE(failures.messages[0].contains(u"意外"_s));
    }
}

TEST(TestScript, MismatchesAndLeftoversFail)
{
    CapturedFailures failures;
    {
        TestScript script;
        script.answer(vbYes, u"删除"_s);
        // Four boxes that do not fit their queued answers and one answer that is never used make
        // five reported failures. The mismatches are a different text, a different caption, an
        // input answer offered to a message box, and Yes offered to a box without a Yes button.
        // The unused answer is reported last, when the script goes out of scope.
        EXPECT_EQ(MsgBox(u"是否保存？"_s, vbYesNo), vbNo)
            << "a box that does not match is not answered";
        script.answer(vbOK, {}, u"警告"_s);
        EXPECT_EQ(MsgBox(u"x"_s, vbOKOnly, u"提示"_s), vbOK);
        script.input(u"1"_s);
        EXPECT_EQ(MsgBox(u"kind differs"_s, vbOKCancel), vbCancel);
        script.answer(vbYes);
        EXPECT_EQ(MsgBox(u"not a button of the box"_s, vbOKCancel), vbCancel);
        script.answer(vbOK, u"never shown"_s);
    }
    ASSERT_EQ(failures.messages.size(), 5);
    EXPECT_TRUE(failures.messages[4].contains(u"never shown"_s));
}

TEST(TestScript, LenientScriptRecordsWithoutFailing)
{
    CapturedFailures failures;
    TestScript script;
    // Lenient mode still records the box and gives it the closing answer, but reports nothing.
    script.setLenient(true);
    EXPECT_EQ(MsgBox(u"a"_s, vbYesNo), vbNo);
    EXPECT_EQ(script.boxes().size(), 1);
    EXPECT_TRUE(failures.messages.isEmpty());
}

TEST(TestScript, InputBoxTellsCancelFromEmptyOk)
{
    TestScript script;
    // input with an empty string means OK pressed on an empty field, while inputCancel means
    // Cancel. InputBox returns nullopt only for Cancel.
    script.input(u"张三"_s, u"姓名"_s).input(QString(), u"姓名"_s).inputCancel(u"姓名"_s);
    EXPECT_EQ(InputBox(u"请输入姓名"_s, {}, u"默认"_s), std::optional<QString>(u"张三"_s));
    const std::optional<QString> empty = InputBox(u"请输入姓名"_s);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(InputBox(u"请输入姓名"_s), std::nullopt);
    // The record keeps the default text that was offered to the box.
    EXPECT_EQ(script.boxes()[0].defaultText, u"默认"_s);
}

TEST(TestScript, FileAndFolderDialogs)
{
    TestScript script;
    // The open-file answer matches on a fragment of the dialog title, and the record stores the
    // filter as the box's text.
    script.openFile(u"/tmp/a.xls"_s, u"导入"_s).saveFile(u"/tmp/b.xls"_s).folder(u"/tmp/bak"_s);
    EXPECT_EQ(GetOpenFileName(u"导入文件"_s, u"Excel文件(*.xls)|*.xls"_s), u"/tmp/a.xls"_s);
    EXPECT_EQ(GetSaveFileName(u"保存"_s, u"Excel文件(*.xls)|*.xls"_s), u"/tmp/b.xls"_s);
    EXPECT_EQ(BrowseForFolder(QString()), u"/tmp/bak"_s);
    EXPECT_EQ(script.boxes()[0].kind, TestScript::Kind::OpenFile);
    EXPECT_EQ(script.boxes()[0].text, u"Excel文件(*.xls)|*.xls"_s);
    EXPECT_EQ(script.boxes()[2].kind, TestScript::Kind::Folder);

    CapturedFailures failures;
    // An unanswered open dialog returns an empty path and reports one failure.
    EXPECT_EQ(GetOpenFileName(u"无答案"_s, {}), QString());
    EXPECT_EQ(failures.messages.size(), 1);
}

TEST(TestScript, ShellOpenAndEndProgramAreOnlyRecorded)
{
    bool hookRan = false;
    // Under a script, EndProgram is only counted: the before-end hooks do not run and the process
    // keeps going. ShellOpen records the path and reports success.
    const int hook = addBeforeEndHook([&] { hookRan = true; });
    TestScript script;
    EXPECT_TRUE(ShellOpen(u"/tmp/a.xls"_s));
    EndProgram();
    EndProgram();
    removeBeforeEndHook(hook);
    EXPECT_EQ(script.shellOpened(), QStringList({ u"/tmp/a.xls"_s }));
    EXPECT_EQ(script.endProgramCalls(), 2);
    EXPECT_FALSE(hookRan);
}

TEST(TestScript, BoxWithNoScriptFailsInsteadOfHanging)
{
    CapturedFailures failures;
    // With no script installed, each box and EndProgram report a failure instead of waiting for a
    // user. The yes/no box gets No and the input box gets Cancel.
    EXPECT_EQ(MsgBox(u"无脚本"_s, vbYesNo), vbNo);
    EXPECT_EQ(InputBox(u"无脚本"_s), std::nullopt);
    EndProgram();
    EXPECT_EQ(failures.messages.size(), 3);
}

TEST(TestScript, NestedScriptsRestoreTheOuterOne)
{
    // An inner script takes the boxes while it lives and restores the outer one on destruction, so
    // the outer script records only the box shown after that.
    TestScript outer;
    outer.answer(vbOK, u"outer"_s);
    {
        TestScript inner;
        inner.answer(vbOK, u"inner"_s);
        MsgBox(u"inner"_s);
    }
    MsgBox(u"outer"_s);
    EXPECT_EQ(outer.messages(), QStringList({ u"outer"_s }));
}

TEST(Interaction, FilterOfTheCommonDialogBecomesQtForm)
{
    struct Case {
        QString in;
        QString out;
    };
    // Pipe-separated description and pattern pairs become Qt's "description (patterns)" entries
    // joined by double semicolons, and semicolons between patterns become spaces. A filter already
    // in Qt form passes through unchanged, and an empty filter stays empty.
    const Case cases[] = {
        { u"数据库备份文件 (*.bak)|*.bak"_s, u"数据库备份文件 (*.bak)"_s },
        { u"Excel文件|*.xls"_s, u"Excel文件 (*.xls)"_s },
        { u"表格|*.xls;*.xlsx|所有文件|*.*"_s, u"表格 (*.xls *.xlsx);;所有文件 (*.*)"_s },
        { u"Excel (*.xls);;All (*)"_s, u"Excel (*.xls);;All (*)"_s },
        { QString(), QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(qtFileFilter(c.in), c.out);
    }
}

TEST(Interaction, RealMessageBoxMapsIconButtonsAndResult)
{
    struct Case {
        int buttons;
        QMessageBox::Icon icon;
        QStringList texts;
        int press;
        int result;
    };
    // texts lists the expected buttons in the order the box adds them, and press is an index into
    // that list, so the test does not depend on the platform's layout order.
    const Case cases[] = {
        { vbOKOnly + vbInformation, QMessageBox::Information, { u"确定"_s }, 0, vbOK },
        { vbOKCancel + vbExclamation, QMessageBox::Warning, { u"确定"_s, u"取消"_s }, 1, vbCancel },
        { vbYesNo + vbQuestion, QMessageBox::Question, { u"是(&Y)"_s, u"否(&N)"_s }, 0, vbYes },
        { vbYesNoCancel + vbCritical, QMessageBox::Critical,
            { u"是(&Y)"_s, u"否(&N)"_s, u"取消"_s }, 1, vbNo },
        { vbRetryCancel, QMessageBox::NoIcon, { u"重试(&R)"_s, u"取消"_s }, 0, vbRetry },
        { vbAbortRetryIgnore, QMessageBox::NoIcon, { u"中止(&A)"_s, u"重试(&R)"_s, u"忽略(&I)"_s },
            2, vbIgnore },
    };
    RealWindows real;
    QWidget owner;
    owner.setWindowTitle(u"owner"_s);
    owner.show();
    // The owner must be active first, because each box is expected to take the active window as
    // its parent.
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        QString caption;
        QStringList texts;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget* parent = nullptr;
        // The callback records what the box shows, then clicks the chosen button, which ends
        // MsgBox with the mapped result.
        whenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            icon = box->icon();
            parent = box->parentWidget();
            // The box lays its buttons out in the platform's order; ours is the order added.
            const QList<QAbstractButton*> buttons = box->buttons();
            QList<QAbstractButton*> ordered;
            // Buttons are matched by their displayed text. If a text is missing, ordered comes up
            // short and the size assertion fails before any indexing.
            for (const QString& t : c.texts) {
                for (QAbstractButton* b : buttons) {
                    if (b->text() == t)
                        ordered << b;
                }
            }
            for (QAbstractButton* b : buttons)
                texts << b->text();
            ASSERT_EQ(ordered.size(), c.texts.size());
            ordered[c.press]->click();
        });
        EXPECT_EQ(MsgBox(u"正文"_s, c.buttons), c.result);
        EXPECT_EQ(caption, u"Pellora"_s);
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(texts.size(), c.texts.size());
        EXPECT_EQ(parent, &owner);
    }
}

namespace {

// What the user sees of a box: the whole box on the screen with its buttons, and its text whole,
// as written: in the label, every line within it, or, when the label cannot hold it on this
// screen, in a view that wraps and scrolls.
void expectShownWhole(QMessageBox* box, const QString& prompt)
{
    // The whole frame, not just the client area, must fit inside the screen's available geometry.
    const QRect screen = box->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(box->frameGeometry()))
        << "box " << box->frameGeometry().width() << 'x' << box->frameGeometry().height()
        << " on a screen of " << screen.width() << 'x' << screen.height();
    const QRect inside = box->rect();
    for (QAbstractButton* b : box->buttons()) {
        EXPECT_TRUE(b->isVisible());
        EXPECT_TRUE(inside.contains(QRect(b->mapTo(box, QPoint(0, 0)), b->size())));
    }
    auto* label = box->findChild<QLabel*>(u"qt_msgbox_label"_s);
    ASSERT_NE(label, nullptr);
    // A visible label means the box kept the text in the label; otherwise the text must be in a
    // visible text view.
    if (label->isVisible()) {
        EXPECT_EQ(label->text(), prompt);
        // AutoText counts as markup when Qt would guess rich text from the content, so a name such
        // as <b>PJ_Extra</b> must not be shown formatted.
        const bool markup = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        EXPECT_FALSE(markup) << "the text is read as markup";
        const QRect room = label->contentsRect();
        // Word-wrapped at the label's content width, boundingRect gives the room the text needs. A
        // run with no break point, such as a long path, comes out wider than that room.
        const QRect needed = label->fontMetrics().boundingRect(
            room, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, label->text());
        EXPECT_LE(needed.width(), room.width()) << "a line runs past the label";
        EXPECT_LE(needed.height(), room.height()) << "lines below the label";
        EXPECT_TRUE(inside.contains(QRect(label->mapTo(box, QPoint(0, 0)), label->size())));
        return;
    }
    QTextEdit* view = nullptr;
    // The last visible text edit found is taken as the view.
    for (QTextEdit* candidate : box->findChildren<QTextEdit*>()) {
        if (candidate->isVisible())
            view = candidate;
    }
    ASSERT_NE(view, nullptr) << "the text is shown nowhere";
    QString lines = prompt;
    // The view holds plain lines, so each CR LF pair in the prompt is compared as a single
    // newline.
    lines.replace(u"\r\n"_s, u"\n"_s);
    EXPECT_EQ(view->toPlainText(), lines);
    EXPECT_TRUE(inside.contains(QRect(view->mapTo(box, QPoint(0, 0)), view->size())));
    EXPECT_LE(view->document()->size().width(), view->viewport()->width())
        << "a line runs past the view";
    // A scroll bar is required only when the document is taller than the viewport.
    if (view->document()->size().height() > view->viewport()->height()) {
        EXPECT_TRUE(view->verticalScrollBar()->isVisible()) << "lines below the view";
    }
}

}

// The texts come with what the user chose or what a chosen file holds: a name with no place to
// break, more lines than the screen has room for, a name that looks like markup.
TEST(Interaction, RealMessageBoxShowsTheWholeText)
{
    const QString crlf = u"\r\n"_s;
    const QString refused = u"所选文件不能用于恢复数据，数据库没有改变。"_s + crlf;
    const QString old = u"/home/clinic/村卫生室/Pellora/data/data.edb.20261214093000.old"_s;
    // 240 x characters give a path with nowhere to wrap, and 300 joined object names give more
    // text than a screen can hold.
    const QString unbroken = u"/media/clinic/"_s + QString(240, u'x') + u".bak"_s;
    QStringList objects;
    for (int i = 0; i < 300; ++i)
        objects << u"触发器 wipe_%1"_s.arg(i);
    struct Case {
        const char* what;
        QString text;
        int buttons;
    };
    const Case cases[] = {
        { "short", u"该门诊编号已保存，请重新开方！"_s, vbCritical },
        { "long path", refused + old + crlf + u"所选的不是普通文件，而是管道："_s + old,
            vbCritical },
        { "in use",
            u"数据库文件仍在使用中，请先退出正在使用它的其他本软件（本机的其他登录或其他工作站）后再试："_s
                + u"/home/clinic/村卫生室/Pellora/data/data.edb"_s
                + u"\r\n数据压缩没有完成，数据库文件保持原样。"_s,
            vbOKOnly },
        { "name with no break",
            refused + unbroken + crlf + u"所选的不是普通文件，而是设备："_s + unbroken,
            vbCritical },
        { "more lines than the screen",
            refused + old + crlf + u"数据库含有本软件之外的内容："_s + objects.join(u'、'),
            vbCritical },
        { "markup", u"数据库含有本软件之外的内容：数据表 <b>PJ_Extra</b>、视图 <i>v</i>"_s,
            vbQuestion | vbYesNo },
    };
    RealWindows real;
    QWidget owner;
    owner.show();
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool seen = false;
        whenModal([&](QWidget* w) {
            seen = true;
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box) {
                ADD_FAILURE() << "not a message box";
                // A dialog that is not a message box is rejected, so MsgBox returns and the loop
                // moves on to the next case.
                qobject_cast<QDialog*>(w)->reject();
                return;
            }
            expectShownWhole(box, c.text);
            // The first button in layout order is clicked; any button closes the box.
            box->buttons().first()->click();
        });
        MsgBox(c.text, c.buttons);
        EXPECT_TRUE(seen);
    }
}

TEST(Interaction, RealInputBoxTellsCancelFromEmptyOk)
{
    RealWindows real;
    whenModal([](QWidget* w) {
        auto* dlg = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->textValue(), u"默认"_s);
        // Clearing the default and accepting must give an empty but present value. Rejecting,
        // below, must give nullopt.
        dlg->setTextValue(QString());
        dlg->accept();
    });
    const std::optional<QString> empty = InputBox(u"请输入"_s, {}, u"默认"_s);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());

    whenModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(InputBox(u"请输入"_s), std::nullopt);
}

// A window manager may leave the activation elsewhere when a box closes (here another window
// takes it while the box is up); the keyboard must come back to the owner's focused control.
TEST(Interaction, ClosingABoxGivesTheKeyboardBackToItsOwner)
{
    RealWindows real;
    QWidget owner;
    auto* first = new QLineEdit(&owner);
    auto* second = new QLineEdit(&owner);
    second->move(0, 40);
    owner.show();
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    second->setFocus();
    ASSERT_TRUE(second->hasFocus());
    QWidget elsewhere;
    // Same steps as the message-box callback, but it closes the dialog with done(0) so that it
    // also works for the input dialog.
    const std::function<void(QWidget*)> steal = [&](QWidget* w) {
        elsewhere.show();
        elsewhere.activateWindow();
        QTest::qWait(20);
        qobject_cast<QDialog*>(w)->done(0);
    };

    // Another window takes activation while the box is up, so when the box closes, the owner has
    // to be given activation back.
    whenModal([&](QWidget* w) {
        elsewhere.show();
        elsewhere.activateWindow();
        QTest::qWait(20);
        qobject_cast<QMessageBox*>(w)->buttons().first()->click();
    });
    MsgBox(u"数据压缩完成"_s, vbInformation);
    // Activation reaches the window system and comes back as an event, as under a window manager.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&owner, 1000));
    EXPECT_EQ(QApplication::activeWindow(), &owner);
    EXPECT_EQ(QApplication::focusWidget(), second);

    elsewhere.hide();
    // The second round starts from the other field, which proves that the restored focus is the
    // one current when the box opened rather than a fixed one.
    first->setFocus();
    whenModal(steal);
    InputBox(u"请输入"_s);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&owner, 1000));
    EXPECT_EQ(QApplication::activeWindow(), &owner);
    EXPECT_EQ(QApplication::focusWidget(), first);
}

TEST(InteractionDeathTest, EndProgramRunsHooksAndExitsAtOnce)
{
    // The threadsafe style runs the statement in a newly started copy of the test program rather
    // than a fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TestScript::setFailureReporter(nullptr);
            addBeforeEndHook([] { std::fputs("connections released\n", stderr); });
            EndProgram();
            std::fputs("still running\n", stderr);
            std::abort();
        },
        testing::ExitedWithCode(0), "connections released");
}
