// The keyboard comes back to the window that opened a box or a window once they have closed, also
// on a busy machine under a window manager: ctest runs this binary offscreen and again on a display
// of its own under Xvfb with openbox (tests/scripts/with-window-manager.sh).
#include "app/core/WindowKit.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace platform::ui;
using namespace Qt::StringLiterals;

namespace {

// Every processor busy while it lives, as the clinic's machine was when the keyboard went dead:
// the window manager and the display server then answer late.
class BusyMachine {
public:
    BusyMachine()
    {
        const unsigned count = 2 * std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            m_threads.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
        }
    }
    ~BusyMachine()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

private:
    std::atomic<bool> m_stop { false };
    std::vector<std::thread> m_threads;
};

// Shows the real boxes: no reporter, so nothing is refused.
class RealWindows {
public:
    RealWindows()
        : m_previous(TestScript::setFailureReporter(nullptr))
    {
    }
    ~RealWindows() { TestScript::setFailureReporter(m_previous); }
    RealWindows(const RealWindows&) = delete;
    RealWindows& operator=(const RealWindows&) = delete;

private:
    TestScript::FailureReporter m_previous;
};

// Presses the first button of the next message box once it is up, as the user presses 确定.
void pressOkOnNextBox()
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        box->buttons().first()->click();
    });
    timer->start();
}

// A window of the program that tells the user it has saved and closes, as the drug editor does
// after "药品增加成功！".
class SavingWindow final : public kit::Window {
public:
    explicit SavingWindow(QWidget* owner)
        : kit::Window(owner)
    {
        setObjectName(u"frmAEDyp"_s);
        resize(320, 200);
        new QLineEdit(this);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        kit::Window::showEvent(event);
        QTimer::singleShot(100, this, [this] {
            pressOkOnNextBox();
            MsgBox(u"药品增加成功！"_s, vbInformation, u"提示"_s);
            accept();
        });
    }

    void unload() override { }
};

// The window the window manager names active on the root window, 0 when it names none or cannot
// be asked (no xprop, not on X).
WId activeWindowOfTheWindowManager()
{
    if (QGuiApplication::platformName() != u"xcb"_s
        || QStandardPaths::findExecutable(u"xprop"_s).isEmpty())
        return 0;
    QProcess xprop;
    xprop.start(u"xprop"_s, { u"-root"_s, u"_NET_ACTIVE_WINDOW"_s });
    if (!xprop.waitForFinished(10000))
        return 0;
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    const qsizetype hash = out.lastIndexOf(u"# "_s);
    if (hash < 0)
        return 0;
    return WId(out.mid(hash + 2).trimmed().split(u',').first().toULongLong(nullptr, 16));
}

bool isActive(const QWidget& window)
{
    return QGuiApplication::focusWindow() == window.windowHandle();
}

}

// After 确定 the box closes, and so does the window that showed it; the keyboard must be the
// main window's again (Alt+A, Alt+W) without a click, on a loaded machine. Each way runs several
// times, since the window manager loses the race only now and then.
TEST(Activation, TheOwnerIsActiveAgainAfterABoxAndItsWindowClose)
{
    RealWindows real;
    QWidget owner;
    owner.setObjectName(u"frmMain"_s);
    owner.setWindowTitle(u"Pellora"_s);
    owner.resize(800, 600);
    auto* box = new QLineEdit(&owner);
    owner.show();
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner, 10000));
    box->setFocus();

    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        { "a box over the main window",
            [] {
                pressOkOnNextBox();
                MsgBox(u"备份数据库成功！"_s, vbInformation, u"提示"_s);
            } },
        { "a window whose box closes, then the window",
            [&owner] {
                SavingWindow window(&owner);
                kit::openModal(window);
            } },
    };
    const BusyMachine busy;
    for (const Case& c : cases) {
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(round);
            c.act();
            // Longer than the service keeps asking: what is not active by then stays inactive.
            // The window manager names the active window a little after it has made it active.
            WId named = 0;
            const bool active = QTest::qWaitFor(
                [&] {
                    named = activeWindowOfTheWindowManager();
                    return isActive(owner) && (named == 0 || named == owner.winId());
                },
                6000);
            ASSERT_TRUE(active) << "the application's focus window is "
                                << (QGuiApplication::focusWindow()
                                           ? QGuiApplication::focusWindow()->title().toStdString()
                                           : std::string("none"))
                                << "; the window manager names " << named << ", the owner is "
                                << owner.winId();
            EXPECT_EQ(QApplication::focusWidget(), box);
        }
    }
}

// The user who clicks another window of the program while the box closes keeps it: the owner is
// asked for only until something else is active.
TEST(Activation, AnotherWindowTheUserActivatedKeepsTheKeyboard)
{
    RealWindows real;
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner, 10000));
    QWidget other;
    other.setWindowTitle(u"other"_s);
    other.resize(300, 200);

    pressOkOnNextBox();
    MsgBox(u"数据压缩完成"_s, vbInformation);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 10000));
    // Longer than the service would keep asking for the owner.
    QTest::qWait(FocusReturn::kActivationRetryMs * FocusReturn::kActivationRetries + 500);
    EXPECT_TRUE(isActive(other));
}
