/*
 * Tests of the main window, its menus, the window registry, kit::Window closing, the login dialog,
 * its start timer and the full start-up, each driven through widgets found by objectName.
 * TestScript records the message boxes and program-end calls that the code under test raises, and
 * can be given the answers the boxes expect; TempInstall supplies a database holding the given
 * users. The helpers reach the database through modMain's shared protocol: set gSql, call
 * OpenSqlRs, read gRs, then CloseRs. Several tests set modMain globals (gClinicName, gAccountDate,
 * gUserName) or the fixed clock, so they run in sequence and clear some of these afterwards.
 */
#include "app/core/EDclass.h"
#include "app/core/Main.h"
#include "app/core/WindowKit.h"
#include "app/core/frmLogin.h"
#include "app/core/frmMain.h"
#include "app/core/frmZxgl.h"
#include "app/core/modMain.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"
#include "platform/vb/VbError.h"

#include "TempInstall.h"
#include "WindowTest.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using platform::ado::Statement;
using platform::ui::TestScript;

namespace {

// The caption the main window should carry once the login's start timer has run. It is built from
// the compile-time version numbers, so it follows the build.
const QString kCaption = u"Pellora V%1.%2.%3"_s.arg(PELLORA_VERSION_MAJOR)
                             .arg(PELLORA_VERSION_MINOR)
                             .arg(PELLORA_VERSION_PATCH);
// The background that the password box takes after a refused login, as checked in Login.Cases.
const QColor kCyan(0, 255, 255);

// Runs an action statement through the query protocol.
void run(const Statement& sql)
{
    // gSql is the shared statement that OpenSqlRs executes. The record set is closed at once
    // because an action statement leaves nothing to read.
    modMain::gSql = sql;
    modMain::OpenSqlRs();
    modMain::CloseRs(modMain::gRs);
}

// Expects the user to exist: field 0 of the first row is read without checking for an empty
// result.
QString storedPassword(const QString& user)
{
    modMain::gSql = Statement(u"select 密码 from PJ_Admin where 名称=?"_s, { user });
    modMain::OpenSqlRs();
    const QString stored = modMain::gRs->Fields(0).value().str();
    modMain::CloseRs(modMain::gRs);
    return stored;
}

using testkit::child;

// Enters the password and presses 登录(&Z) on a dialog that is not shown.
void tryLogin(frmLogin& dlg, const QString& password)
{
    // txtKl starts disabled until Timer1 has run. Enabling it here lets a test log in on a dialog
    // that is never shown and whose timer never fires.
    auto* box = child<QLineEdit>(&dlg, "txtKl");
    box->setEnabled(true);
    box->setText(password);
    // QPushButton::click runs the handler synchronously, so the caller can read dlg.result() as
    // soon as this returns.
    child<QPushButton>(&dlg, "eButOK")->click();
}

// Runs `act` on the modal login dialog once its start timer has run.
void whenLoginReady(std::function<void(frmLogin*)> act)
{
    // modMain::Main blocks in the modal dialog's event loop. A 10 ms timer parented to the
    // application is what still gets to run inside that loop.
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        // Null until exec has opened the dialog; such ticks are skipped and the timer keeps
        // polling.
        auto* dlg = qobject_cast<frmLogin*>(QApplication::activeModalWidget());
        // "Ready" means Timer1 has enabled the password box, so the action sees the main window
        // already filled in.
        if (!dlg || !dlg->findChild<QLineEdit*>(u"txtKl"_s)->isEnabled())
            return;
        // The timer stops before act runs, so the action runs once even if act spins the event
        // loop. deleteLater is used because deleting the sender inside its own timeout handler is
        // not allowed in Qt.
        poll->stop();
        poll->deleteLater();
        act(dlg);
    });
    poll->start();
}

// A window as the user sees it: its caption in a title bar over its contents. The offscreen
// platform draws no window decorations, and the caption is part of what is to be seen.
QPixmap framed(QWidget* w)
{
    // Height of the painted title bar. The output is 2 px wider and bar + 1 px taller than the
    // grab, for a 1 px border: an 800×600 grab gives 802×631.
    const int bar = 30;
    const QPixmap inside = w->grab();
    QPixmap out(inside.width() + 2, inside.height() + bar + 1);
    // This fill shows as the title bar and the border once the contents are drawn over it.
    out.fill(QColor(0x3a, 0x5f, 0x8f));
    QPainter p(&out);
    p.setPen(Qt::white);
    QFont f = QApplication::font();
    f.setPointSize(11);
    p.setFont(f);
    // The caption is inset 10 px from both sides and centred vertically in the bar.
    p.drawText(
        QRect(10, 0, out.width() - 20, bar), Qt::AlignVCenter | Qt::AlignLeft, w->windowTitle());
    p.drawPixmap(1, bar, inside);
    return out;
}

// Writes the main window, with the dialog over it when given, to <build>/pictures/<name>.png.
QString savePicture(const QString& name, QWidget* main, QWidget* dialog = nullptr)
{
    QPixmap picture = framed(main);
    // The dialog is painted at its offset from the main window's geometry, so it lands over the
    // main window where it really sits.
    if (dialog) {
        QPainter p(&picture);
        p.drawPixmap(dialog->geometry().topLeft() - main->geometry().topLeft(), framed(dialog));
    }
    // Falls back to the current directory when PELLORA_BINARY_DIR is unset. mkpath creates the
    // folder if it is missing.
    const QString folder
        = qEnvironmentVariable("PELLORA_BINARY_DIR", QDir::currentPath()) + u"/pictures"_s;
    QDir().mkpath(folder);
    const QString file = folder + u"/"_s + name + u".png"_s;
    // EXPECT, not ASSERT: a picture that cannot be written is reported, but the test's own checks
    // still count.
    EXPECT_TRUE(picture.save(file)) << file.toStdString();
    return file;
}

}

TEST(MainWindow, MenuBarHasEveryItemWithItsCaptionAndName)
{
    frmMain w;
    EXPECT_EQ(w.objectName(), u"frmMain"_s);
    EXPECT_EQ(w.windowTitle(), u"Pellora"_s);

    struct Menu {
        const char* name;
        QString title;
    };
    // Each top-level menu's objectName and its title, ampersand mnemonic included.
    const Menu menus[] = { { "mnu_jbzl", u"基本资料(&Q)"_s }, { "mnu_mz", u"门诊业务(&E)"_s },
        { "mnu_sjwh", u"数据维护(&W)"_s }, { "mnu_jbzla_4", u"其他"_s } };
    for (const Menu& m : menus) {
        SCOPED_TRACE(m.name);
        QMenu* menu = child<QMenu>(&w, m.name);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->title(), m.title);
    }

    struct Item {
        const char* name;
        QString caption;
        const char* menu;
    };
    const Item items[] = {
        { "mnu_jbzls_0", u"基础设置(&A)"_s, "mnu_jbzl" },
        { "mnu_jbzls_1", u"药品管理(&S)"_s, "mnu_jbzl" },
        { "mnu_jbzls_2", u"合疗人员信息(&D)"_s, "mnu_jbzl" },
        { "mnu_jbzls_3", u"常用处方编辑(&F)"_s, "mnu_jbzl" },
        { "mnu_qt_0", u"药品规格(&Z)"_s, "mnu_jbzla_4" },
        { "mnu_qt_1", u"药品类别(&C)"_s, "mnu_jbzla_4" },
        { "mnu_qt_2", u"村组(&X)"_s, "mnu_jbzla_4" },
        { "mnu_qt_3", u"药品单位(&C)"_s, "mnu_jbzla_4" },
        { "mnu_qt_4", u"常用医嘱(&V)"_s, "mnu_jbzla_4" },
        { "mnu_qt_5", u"疾病名称(&B)"_s, "mnu_jbzla_4" },
        { "mnu_mzs_0", u"开处方(&N)"_s, "mnu_mz" },
        { "mnu_mzypxs", u"门诊药品销售统计(&U)"_s, "mnu_mz" },
        { "mnu_bfsj_0", u"备份数据(&A)"_s, "mnu_sjwh" },
        { "mnu_bfsj_1", u"数据恢复(&F)"_s, "mnu_sjwh" },
        { "mnu_bfsj_2", u"数据压缩(&S)"_s, "mnu_sjwh" },
        { "mnu_bfsj_3", u"数据清理(&D)"_s, "mnu_sjwh" },
        { "mnu_bfsj_4", u"修改登录密码(&H)"_s, "mnu_sjwh" },
    };
    QStringList order;
    for (const Item& item : items) {
        SCOPED_TRACE(item.name);
        QAction* a = child<QAction>(&w, item.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), item.caption);
        // Checks that the action belongs to the named menu, not only that it exists somewhere in
        // the window.
        EXPECT_TRUE(child<QMenu>(&w, item.menu)->actions().contains(a));
    }
    // The 其他 submenu sits after the four items of 基本资料(&Q).
    const QList<QAction*> first = child<QMenu>(&w, "mnu_jbzl")->actions();
    // Five entries: the four items and the action that carries the 其他 submenu.
    ASSERT_EQ(first.size(), 5);
    EXPECT_EQ(first[4]->menu(), child<QMenu>(&w, "mnu_jbzla_4"));

    QAction* exit = child<QAction>(&w, "mnu_ext");
    EXPECT_EQ(exit->text(), u"退出(&R)"_s);
    // The bar holds three menus and, fourth, the exit action itself, not a menu.
    const QList<QAction*> bar = w.menuBar()->actions();
    ASSERT_EQ(bar.size(), 4);
    EXPECT_EQ(bar[0]->menu(), child<QMenu>(&w, "mnu_jbzl"));
    EXPECT_EQ(bar[1]->menu(), child<QMenu>(&w, "mnu_mz"));
    EXPECT_EQ(bar[2]->menu(), child<QMenu>(&w, "mnu_sjwh"));
    EXPECT_EQ(bar[3], exit);
    EXPECT_TRUE(exit->isEnabled());
}

TEST(MainWindow, BackgroundAndThreePanels)
{
    frmMain w;
    // autoFillBackground is checked too, because without it the palette colour would not be
    // painted.
    EXPECT_EQ(w.centralWidget()->palette().color(QPalette::Window), QColor(0, 64, 64));
    EXPECT_TRUE(w.centralWidget()->autoFillBackground());
    QStatusBar* bar = child<QStatusBar>(&w, "SBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(w.statusBar(), bar);
    for (int i = 1; i <= 3; ++i)
        EXPECT_NE(bar->findChild<QLabel*>(u"Panel%1"_s.arg(i)), nullptr) << i;
}

TEST(MainWindow, ExitEndsTheProgram)
{
    frmMain w;
    // TestScript counts endProgram calls instead of ending the process, so exactly one call can be
    // asserted.
    TestScript script;
    child<QAction>(&w, "mnu_ext")->trigger();
    EXPECT_EQ(script.endProgramCalls(), 1);
}

TEST(MainWindow, AWindowThatFailsToOpenIsReportedUnderItsMenusLabel)
{
    // Every window the menu opens fails on opening, as a window whose data cannot be read would.
    for (const char* form : { "frmJichu", "frmYpgl", "frmXNHry", "frmCf", "frmZxgl", "frmKfhj",
             "frmYpxsmx", "frmbackup", "frmSjys", "frmSjql", "frmPsw" }) {
        // Every listed window is registered with the same three declared variables and a factory
        // that throws. Each menu item then reaches the failure path on opening.
        kit::registerWindow(QString::fromLatin1(form), { u"Lbmc"_s, u"frmUp"_s, u"PJ_Lx"_s },
            [](QWidget*, const kit::OpenArgs&) {
                throw platform::VbError(platform::vberr::InvalidProcedureCall);
            });
    }
    frmMain w;
    // Most items report the failure under this label. The two 其他 items report the bare message, as
    // the cases below show.
    const QString labelled = u"关闭基础输出程序出现异常！"_s;
    const struct {
        const char* item;
        QString begins;
    } cases[] = {
        { "mnu_jbzls_0", labelled },
        { "mnu_jbzls_1", labelled },
        { "mnu_jbzls_2", labelled },
        { "mnu_jbzls_3", labelled },
        { "mnu_qt_0", u"程序出现异常！"_s },
        { "mnu_qt_5", u"程序出现异常！"_s },
        { "mnu_mzs_0", labelled },
        { "mnu_mzypxs", labelled },
        { "mnu_bfsj_0", labelled },
        { "mnu_bfsj_1", labelled },
        { "mnu_bfsj_2", labelled },
        { "mnu_bfsj_3", labelled },
        { "mnu_bfsj_4", labelled },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        TestScript script;
        // No answer is scripted for the box; the script is made lenient and the box's text is
        // checked afterwards.
        script.setLenient(true);
        child<QAction>(&w, c.item)->trigger();
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_TRUE(script.boxes()[0].text.startsWith(c.begins))
            << script.boxes()[0].text.toStdString();
    }
}

TEST(WindowRegistry, AVariableTheWindowDoesNotDeclareIsRefusedAndNothingOpens)
{
    // Static, so that the captureless factory lambda can record the PJ_Lx value of each opening.
    static QStringList opened;
    kit::registerWindow(u"frmStandIn"_s, { u"PJ_Lx"_s, u"PJ_Lxt"_s },
        [](QWidget*, const kit::OpenArgs& args) { opened << args.value(u"PJ_Lx"_s).toString(); });
    const struct {
        const char* name;
        kit::OpenArgs args;
        bool opens;
    } cases[] = {
        { "declared", { { u"PJ_Lx"_s, 1 } }, true },
        { "all declared", { { u"PJ_Lx"_s, 2 }, { u"PJ_Lxt"_s, 1 } }, true },
        { "none", {}, true },
        { "misspelt", { { u"PJ_Lz"_s, 1 } }, false },
        { "other case", { { u"pj_lx"_s, 1 } }, false },
        { "declared beside another window's", { { u"PJ_Lx"_s, 1 }, { u"Lbmc"_s, u"村组"_s } },
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        // Stays 0 when openWindow returns normally. On refusal it takes the VbError's number.
        long refused = 0;
        try {
            kit::openWindow(u"frmStandIn"_s, nullptr, c.args);
        } catch (const platform::VbError& e) {
            refused = e.number();
        }
        EXPECT_EQ(refused, c.opens ? 0 : platform::vberr::InvalidProcedureCall);
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0);
    }

    // From a window's handler the refusal is reported under the handler's label.
    TestScript script;
    // kit::trap reports the refusal as one box with the handler's label followed by 程序出现异常！, and
    // returns false.
    script.answer(platform::ui::vbOK, u"引用处方程序出现异常！"_s);
    EXPECT_FALSE(kit::trap(u"引用处方"_s, [] {
        kit::openWindow(u"frmStandIn"_s, nullptr, { { u"PJ_Lz"_s, 1 } });
    }));
    EXPECT_EQ(script.boxes().size(), 1);
    EXPECT_TRUE(opened.isEmpty());
}

TEST(WindowKit, EveryWayOfClosingUnloadsOnceAndAFailingUnloadStillCloses)
{
    // Counts unload calls and can be made to throw, to show that closing does not depend on unload
    // succeeding.
    struct Counting : kit::Window {
        int unloads = 0;
        bool fails = false;
        void unload() override
        {
            ++unloads;
            if (fails)
                throw platform::VbError(platform::vberr::InvalidProcedureCall);
        }
    };
    const struct {
        const char* name;
        std::function<void(QDialog&)> close;
    } ways[] = {
        { "button", [](QDialog& w) { w.accept(); } },
        { "close box", [](QDialog& w) { w.close(); } },
        { "Escape", [](QDialog& w) { QTest::keyClick(&w, Qt::Key_Escape); } },
    };
    for (const auto& way : ways) {
        for (const bool fails : { false, true }) {
            SCOPED_TRACE(std::string(way.name) + (fails ? ", failing" : ""));
            TestScript script;
            if (fails)
                script.answer(platform::ui::vbOK, u"程序出现异常！"_s);
            Counting w;
            w.fails = fails;
            w.show();
            way.close(w);
            EXPECT_FALSE(w.isVisible());
            // The window is shown and closed a second time: across both closings unload must run
            // exactly once, and a failing unload gives one box and still hides the window.
            w.show();
            w.reject();
            EXPECT_EQ(w.unloads, 1);
            EXPECT_EQ(script.boxes().size(), fails ? 1 : 0);
        }
    }
}

TEST(Login, Cases)
{
    struct Case {
        const char* name;
        QString stored;
        QString typed;
        bool accepted;
    };
    const Case cases[] = {
        { "hashed form", TempInstall::hashed(u"Mima-2024"_s), u"Mima-2024"_s, true },
        { "hashed form, other letter case typed", TempInstall::hashed(u"Mima-2024"_s),
            u"mima-2024"_s, false },
        { "legacy form", EDclass::Base64Encode(u"abc123"_s), u"abc123"_s, true },
        { "legacy form differing only in letter case", u"ywjjmtiz"_s, u"abc123"_s, false },
        { "Chinese password, legacy form of its GBK bytes", u"1tDOxA=="_s, u"中文"_s, true },
        { "Chinese password, Base64 of its UTF-8 bytes", u"5Lit5paH"_s, u"中文"_s, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh install per case, holding only 张医生 with the case's stored password, so no case
        // sees another's rewrite.
        TempInstall inst({ { u"张医生"_s, c.stored } });
        frmMain w;
        // The callback fills the main window; it runs when Timer1 fires, which it never does here
        // because the dialog is not shown.
        frmLogin dlg(&w, [&w] { w.初始参数(); });
        EXPECT_EQ(child<QComboBox>(&dlg, "Combo1")->currentText(), u"张医生"_s);
        TestScript script;
        // The error box's answer is scripted only for cases that must be refused.
        if (!c.accepted)
            script.answer(platform::ui::vbOK, u"密码错误，请再次输入。"_s);
        tryLogin(dlg, c.typed);
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted);
        auto* box = child<QLineEdit>(&dlg, "txtKl");
        if (c.accepted) {
            EXPECT_EQ(modMain::gUserName, u"张医生"_s);
            EXPECT_TRUE(script.boxes().isEmpty());
            // A successful login stores the password in the hashed form, which begins with "$",
            // even when it was stored in the legacy form.
            EXPECT_TRUE(storedPassword(u"张医生"_s).startsWith(u"$"_s))
                << "stored in the hashed form after the login";
        } else {
            ASSERT_EQ(script.boxes().size(), 1);
            EXPECT_EQ(script.boxes()[0].flags, platform::ui::vbCritical);
            EXPECT_TRUE(box->text().isEmpty());
            // A refusal empties the box and colours it cyan, ready for the next attempt.
            EXPECT_EQ(box->palette().color(QPalette::Base), kCyan);
            EXPECT_EQ(storedPassword(u"张医生"_s), c.stored) << "a refused login changes nothing";
        }
    }
}

TEST(Login, LegacyRowIsRewrittenAndTheNextLoginGoesThroughTheHash)
{
    TempInstall inst({ { u"张医生"_s, EDclass::Base64Encode(u"药房2024"_s) } });
    frmMain w;
    {
        // The dialog is scoped so that it is destroyed before the stored row is read back.
        frmLogin dlg(&w, [&w] { w.初始参数(); });
        tryLogin(dlg, u"药房2024"_s);
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
    }
    const QString stored = storedPassword(u"张医生"_s);
    EXPECT_NE(stored, EDclass::Base64Encode(u"药房2024"_s));
    // matches with legacy false shows the row now holds the hashed form of the same password.
    const EDclass::PasswordCheck check = EDclass::CheckPassword(u"药房2024"_s, stored);
    EXPECT_TRUE(check.matches);
    EXPECT_FALSE(check.legacy);

    // No callback is given; only the password check matters for the second login.
    frmLogin again(&w);
    tryLogin(again, u"药房2024"_s);
    EXPECT_EQ(again.result(), QDialog::Accepted);
    EXPECT_EQ(storedPassword(u"张医生"_s), stored) << "a hashed row is not written again";
}

// 编号 is only the list order: a database carried over may hold two users numbered alike and one
// with no number. Each legacy password is rewritten in the row that matched and in no other, so
// every user goes on logging in with their own password and no one else's.
TEST(Login, ALegacyPasswordIsRewrittenInTheRowThatMatchedOnly)
{
    struct User {
        QString name;
        QString password;
    };
    const User users[]
        = { { u"张医生"_s, u"one"_s }, { u"李护士"_s, u"two"_s }, { u"王药师"_s, u"three"_s } };
    TempInstall inst({ { users[0].name, EDclass::Base64Encode(users[0].password) } });
    // Every existing row is numbered 1. The next insert adds a second user with 编号 1, and the one
    // after adds a user with no number.
    run(Statement(u"update PJ_Admin set 编号=1"_s));
    run(Statement(u"insert into PJ_Admin (编号, 名称, 密码, 权限) values (1, ?, ?, ?)"_s,
        { users[1].name, EDclass::Base64Encode(users[1].password), u"管理员"_s }));
    run(Statement(u"insert into PJ_Admin (名称, 密码, 权限) values (?, ?, ?)"_s,
        { users[2].name, EDclass::Base64Encode(users[2].password), u"管理员"_s }));
    frmMain w;
    // Whether the user logs in with the password; a refusal must say so.
    const auto login = [&w](const User& user, const QString& password) {
        frmLogin dlg(&w);
        auto* names = child<QComboBox>(&dlg, "Combo1");
        names->setCurrentIndex(names->findText(user.name));
        TestScript script;
        script.setLenient(true);
        tryLogin(dlg, password);
        const bool accepted = dlg.result() == QDialog::Accepted;
        // An accepted login must raise no message. A refused one must raise exactly the
        // wrong-password message.
        EXPECT_EQ(script.messages(),
            accepted ? QStringList() : QStringList { u"密码错误，请再次输入。"_s });
        return accepted;
    };
    for (const User& user : users) {
        SCOPED_TRACE(user.name.toStdString());
        // Snapshot of all stored passwords, so that only the logged-in user's row may change.
        QStringList before;
        for (const User& u : users)
            before << storedPassword(u.name);
        ASSERT_TRUE(login(user, user.password));
        for (int i = 0; i < 3; ++i) {
            const QString stored = storedPassword(users[i].name);
            if (users[i].name == user.name) {
                EXPECT_TRUE(stored.startsWith(u"$"_s)) << "rewritten in the hashed form";
                EXPECT_TRUE(EDclass::CheckPassword(user.password, stored).matches);
            } else {
                EXPECT_EQ(stored, before[i]) << users[i].name.toStdString();
            }
        }
    }
    // Every row is now hashed. Each user still logs in with their own password and is refused with
    // each of the others'.
    for (const User& user : users) {
        SCOPED_TRACE(user.name.toStdString());
        EXPECT_TRUE(login(user, user.password));
        for (const User& other : users) {
            if (other.name != user.name) {
                EXPECT_FALSE(login(user, other.password)) << other.name.toStdString();
            }
        }
    }
}

TEST(Login, PicksTheChosenUserAmongSeveral)
{
    TempInstall inst({ { u"张医生"_s, EDclass::Base64Encode(u"one"_s) },
        { u"李护士"_s, EDclass::Base64Encode(u"two"_s) } });
    frmMain w;
    frmLogin dlg(&w, [&w] { w.初始参数(); });
    auto* users = child<QComboBox>(&dlg, "Combo1");
    // Both users are listed in table order; the box is not editable and the first user is
    // preselected.
    ASSERT_EQ(users->count(), 2);
    EXPECT_EQ(users->itemText(0), u"张医生"_s);
    EXPECT_EQ(users->itemText(1), u"李护士"_s);
    EXPECT_FALSE(users->isEditable());
    EXPECT_EQ(users->currentIndex(), 0);

    TestScript script;
    script.answer(platform::ui::vbOK, u"密码错误，请再次输入。"_s);
    // 李护士's password while 张医生 is selected is refused.
    tryLogin(dlg, u"two"_s);
    EXPECT_NE(dlg.result(), QDialog::Accepted) << "another user's password";
    users->setCurrentIndex(1);
    tryLogin(dlg, u"two"_s);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(modMain::gUserName, u"李护士"_s);
}

// Names are text columns that compare without letter case; rows made before names were checked
// may hold "Admin" and "admin". Each logs in with its own password only.
TEST(Login, NamesThatDifferOnlyInLetterCaseDoNotLogIntoEachOther)
{
    TempInstall inst({ { u"Admin"_s, EDclass::Base64Encode(u"one"_s) } });
    run(Statement(u"insert into PJ_Admin (编号, 名称, 密码, 权限) values (2, ?, ?, ?)"_s,
        { u"admin"_s, EDclass::Base64Encode(u"two"_s), u"管理员"_s }));
    frmMain w;
    frmLogin dlg(&w);
    auto* users = child<QComboBox>(&dlg, "Combo1");
    ASSERT_EQ(users->count(), 2);

    TestScript script;
    // Two answers, one for each refusal that follows.
    script.answer(platform::ui::vbOK, u"密码错误，请再次输入。"_s)
        .answer(platform::ui::vbOK, u"密码错误，请再次输入。"_s);
    users->setCurrentIndex(0);
    tryLogin(dlg, u"two"_s);
    EXPECT_NE(dlg.result(), QDialog::Accepted) << "Admin with admin's password";
    users->setCurrentIndex(1);
    tryLogin(dlg, u"one"_s);
    EXPECT_NE(dlg.result(), QDialog::Accepted) << "admin with Admin's password";
    EXPECT_EQ(script.boxes().size(), 2);
    // The refused attempts left Admin's legacy row as it was.
    EXPECT_EQ(storedPassword(u"Admin"_s), EDclass::Base64Encode(u"one"_s))
        << "a refused login rewrites nothing";

    // Combo1 still selects index 1, so admin's own password now logs admin in.
    tryLogin(dlg, u"two"_s);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(modMain::gUserName, u"admin"_s);
}

TEST(Login, EmptyPasswordAsksForOneAndRunsNoQuery)
{
    TempInstall inst({ { u"张医生"_s, EDclass::Base64Encode(u"abc"_s) } });
    frmMain w;
    frmLogin dlg(&w, [&w] { w.初始参数(); });
    auto* box = child<QLineEdit>(&dlg, "txtKl");
    box->setEnabled(true);
    // gSql is set to a known statement. If it is unchanged afterwards, the empty password ran no
    // query.
    const Statement sentinel(u"select 1"_s);
    modMain::gSql = sentinel;
    modMain::gUserName = u"nobody"_s;

    TestScript script;
    script.answer(platform::ui::vbOK, u"请输入您的登录密码。"_s)
        .answer(platform::ui::vbOK, u"请输入您的登录密码。"_s);
    child<QPushButton>(&dlg, "eButOK")->click();
    // Return in the box takes the same path as the button and raises the second box.
    QTest::keyClick(box, Qt::Key_Return);

    EXPECT_EQ(script.boxes().size(), 2);
    for (const TestScript::Box& b : script.boxes())
        EXPECT_EQ(b.flags, platform::ui::vbCritical);
    EXPECT_EQ(modMain::gSql.text, sentinel.text);
    EXPECT_EQ(modMain::gUserName, u"nobody"_s);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
}

TEST(Login, EnterWithAPasswordLogsIn)
{
    TempInstall inst({ { u"张医生"_s, EDclass::Base64Encode(u"abc"_s) } });
    frmMain w;
    frmLogin dlg(&w, [&w] { w.初始参数(); });
    auto* box = child<QLineEdit>(&dlg, "txtKl");
    box->setEnabled(true);
    QTest::keyClicks(box, u"abc"_s);
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);
    // Password echo mode shows one asterisk per typed character: three for "abc".
    EXPECT_EQ(box->displayText(), u"***"_s);
    QTest::keyClick(box, Qt::Key_Enter);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(Login, WithNoUsersEveryLoginIsRefused)
{
    TempInstall inst;
    frmMain w;
    frmLogin dlg(&w, [&w] { w.初始参数(); });
    auto* users = child<QComboBox>(&dlg, "Combo1");
    // With no users the combo is empty and nothing is selected (index -1).
    EXPECT_EQ(users->count(), 0);
    EXPECT_EQ(users->currentIndex(), -1);
    TestScript script;
    script.answer(platform::ui::vbOK, u"密码错误，请再次输入。"_s);
    tryLogin(dlg, u"anything"_s);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
}

TEST(Login, GiveUpEndsTheProgram)
{
    TempInstall inst({ { u"张医生"_s, EDclass::Base64Encode(u"abc"_s) } });
    frmMain w;
    w.show();
    frmLogin dlg(&w, [&w] { w.初始参数(); });
    EXPECT_EQ(child<QPushButton>(&dlg, "eButExit")->text(), u"放弃(&Esc)"_s);
    EXPECT_EQ(child<QPushButton>(&dlg, "eButOK")->text(), u"登录(&Z)"_s);
    TestScript script;
    child<QPushButton>(&dlg, "eButExit")->click();
    EXPECT_EQ(script.endProgramCalls(), 1);
    // The main window is hidden before the program is ended.
    EXPECT_FALSE(w.isVisible()) << "the main window is unloaded first";
    EXPECT_NE(dlg.result(), QDialog::Accepted);
}

TEST(Login, CannotBeClosedFromTheTitleBarOrByTheKeyboard)
{
    TempInstall inst({ { u"张医生"_s, EDclass::Base64Encode(u"abc"_s) } });
    frmMain w;
    frmLogin dlg(&w, [&w] { w.初始参数(); });
    EXPECT_EQ(dlg.objectName(), u"frmLogin"_s);
    EXPECT_EQ(dlg.windowTitle(), u"登录"_s);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMinMaxButtonsHint);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // close() returns false because the dialog ignores the close event. Escape and Alt+F4 must
    // leave it shown as well.
    EXPECT_FALSE(dlg.close());
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_F4, Qt::AltModifier);
    EXPECT_TRUE(dlg.isVisible());
}

TEST(StartTimer, EnablesThePasswordBoxAndFillsTheMainWindow)
{
    TempInstall inst({ { u"张医生"_s, EDclass::Base64Encode(u"abc"_s) } });
    modMain::gClinicName = u"东风村卫生室"_s;
    modMain::gAccountDate = u"2024/1/5"_s;
    // A fixed clock makes the login time shown in panel 2 predictable.
    platform::ui::Clock::setFixedNow(platform::vb::DateTime(QDate(2024, 3, 8), QTime(9, 3, 7)));
    frmMain w;
    w.show();
    frmLogin dlg(&w, [&w] { w.初始参数(); });
    auto* box = child<QLineEdit>(&dlg, "txtKl");
    auto* timer = child<QTimer>(&dlg, "Timer1");
    EXPECT_EQ(timer->interval(), 50);
    EXPECT_TRUE(timer->isActive());
    // Before the dialog is shown, the timer has not run: the box is disabled, the title is plain
    // and the panels are empty.
    EXPECT_FALSE(box->isEnabled()) << "disabled until the timer has run";
    EXPECT_EQ(w.windowTitle(), u"Pellora"_s);
    EXPECT_TRUE(w.panelText(1).isEmpty());

    dlg.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->isEnabled(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }));
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(w.windowTitle(), kCaption);
    // The account date "2024/1/5" is shown as 2024年01月05日, with month and day zero-padded.
    EXPECT_EQ(w.panelText(1), u"软件使用单位：东风村卫生室 系统建账日期：2024年01月05日"_s);
    // The login time keeps the hour unpadded (9) and pads minutes and seconds (03, 07).
    EXPECT_EQ(w.panelText(2), u"登录时间：2024/3/8 9:03:07"_s);
    EXPECT_FALSE(w.panelText(3).isEmpty());
    platform::ui::Clock::reset();
}

TEST(StartTimer, AccountDateThatIsNoDateIsReportedOnceAndLoginStillWorks)
{
    for (const QString& date : { QString(), u"abc"_s }) {
        SCOPED_TRACE(date.toStdString());
        TempInstall inst({ { u"张医生"_s, EDclass::Base64Encode(u"abc"_s) } });
        modMain::gClinicName = u"东风村卫生室"_s;
        modMain::gAccountDate = date;
        frmMain w;
        frmLogin dlg(&w, [&w] { w.初始参数(); });
        auto* box = child<QLineEdit>(&dlg, "txtKl");
        TestScript script;
        script.answer(platform::ui::vbOK, u"关闭基础输出程序出现异常！"_s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->isEnabled(); }));
        // 120 ms is more than two 50 ms intervals, so a timer that fired again would have raised a
        // second box by now.
        QTest::qWait(120);
        EXPECT_EQ(script.boxes().size(), 1) << "reported once; the timer does not run again";
        EXPECT_EQ(w.windowTitle(), kCaption);
        // With no valid date, none of the three panels is filled, yet the caption is set and login
        // still works.
        for (int i = 1; i <= 3; ++i)
            EXPECT_TRUE(w.panelText(i).isEmpty()) << i;
        tryLogin(dlg, u"abc"_s);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
}

// Also writes the two pictures of the start: pictures/login-over-main.png and
// pictures/main-after-login.png.
TEST(StartUp, MainReadsTheLocalFileAndShowsTheMainWindowWithTheLoginOverIt)
{
    TempInstall inst({ { u"张医生"_s, TempInstall::hashed(u"Mima-2024"_s) } });
    // Clinic name and account date are stored in PJ_Conn, and server address and database name in
    // PJ_Sys, for Main to read back into the modMain globals.
    run(Statement(u"update PJ_Conn set 门诊名称=?, 建账日期=? where 编号=1"_s,
        { u"东风村卫生室"_s, u"2024-01-05 00:00:00"_s }));
    run(Statement(
        u"update PJ_Sys set SqlIP=?, SqlName=? where 编号=1"_s, { u"10.0.0.5"_s, u"clinic"_s }));
    platform::ui::Clock::setFixedNow(platform::vb::DateTime(QDate(2024, 3, 8), QTime(9, 3, 7)));
    TestScript script;

    bool mainVisibleUnderLogin = false;
    QString captionDuringLogin;
    // Registered before Main, since Main does not return until the login dialog has been accepted.
    whenLoginReady([&](frmLogin* dlg) {
        frmMain* w = modMain::MainForm();
        // The main window must already be shown and maximised behind the dialog, and must be the
        // dialog's parent.
        mainVisibleUnderLogin = w && w->isVisible() && w->isMaximized() && dlg->parentWidget() == w;
        captionDuringLogin = w ? w->windowTitle() : QString();
        QTest::keyClicks(dlg->findChild<QLineEdit*>(u"txtKl"_s), u"Mima-2024"_s);
        if (w)
            savePicture(u"login-over-main"_s, w, dlg);
        dlg->findChild<QPushButton*>(u"eButOK"_s)->click();
    });
    // Runs the whole start: it reads the settings, shows the main window and the modal login, and
    // returns after the login above.
    modMain::Main();

    frmMain* w = modMain::MainForm();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(mainVisibleUnderLogin);
    EXPECT_EQ(captionDuringLogin, kCaption);
    EXPECT_EQ(modMain::gDbType, 0);
    EXPECT_EQ(modMain::gSqlIP, u"10.0.0.5"_s);
    EXPECT_EQ(modMain::gSqlName, u"clinic"_s);
    EXPECT_EQ(modMain::gClinicName, u"东风村卫生室"_s);
    EXPECT_EQ(modMain::gUserName, u"张医生"_s);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), kCaption);
    EXPECT_EQ(w->panelText(1), u"软件使用单位：东风村卫生室 系统建账日期：2024年01月05日"_s);
    EXPECT_EQ(w->panelText(2), u"登录时间：2024/3/8 9:03:07"_s);
    EXPECT_TRUE(script.boxes().isEmpty());
    // No modal dialog may remain open once Main has returned.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    savePicture(u"main-after-login"_s, w);
    // The main window made by Main is deleted here so that it does not outlive the test.
    delete w;
    platform::ui::Clock::reset();
}

TEST(MainWindow, FitsAScreenOf1024WithALongClinicName)
{
    // A long clinic name lengthens panel 1's text, which could push the window's minimum width
    // past 1024.
    modMain::gClinicName = u"河南省郑州市中牟县白沙镇东王村卫生室"_s;
    modMain::gAccountDate = u"2024/1/5"_s;
    frmMain w;
    w.初始参数();
    EXPECT_LE(w.minimumSizeHint().width(), 1024);
    EXPECT_LE(w.minimumWidth(), 1024);
    // The panel keeps the whole text; only its painting gives up width.
    EXPECT_TRUE(w.panelText(1).contains(modMain::gClinicName));
    // Cleared so that later tests start with empty globals.
    modMain::gClinicName.clear();
    modMain::gAccountDate.clear();
}

TEST(Dialogs, FixedDialogsHaveNoMinimiseOrMaximiseBox)
{
    TempInstall inst({ { u"张医生"_s, EDclass::Base64Encode(u"abc"_s) } });
    frmMain w;
    frmLogin login(&w);
    // Lbmc is set before frmZxgl is constructed.
    frmZxgl::Lbmc = u"村组"_s;
    frmZxgl dictionary(&w);
    for (QWidget* dlg : std::initializer_list<QWidget*> { &login, &dictionary }) {
        SCOPED_TRACE(dlg->objectName().toStdString());
        const Qt::WindowFlags flags = dlg->windowFlags();
        // Dialog window type with CustomizeWindowHint, so only the buttons asked for appear in the
        // title bar.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
        EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        // A minimum equal to the maximum makes the size fixed.
        EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize());
        EXPECT_EQ(dlg->parentWidget(), &w) << "kept above its owner";
    }
    EXPECT_FALSE(login.windowFlags() & Qt::WindowCloseButtonHint);

    // A window manager that minimises it anyway gets it back at once.
    w.show();
    login.show();
    // Simulates a window manager minimising the dialog; it must restore itself.
    login.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !(login.windowState() & Qt::WindowMinimized); }));
    login.hide();
}

TEST(Dialogs, LoginStaysCentredOnItsOwnerWhenTheOwnerChangesSize)
{
    TempInstall inst({ { u"张医生"_s, EDclass::Base64Encode(u"abc"_s) } });
    frmMain w;
    w.setGeometry(0, 0, 600, 400);
    w.show();
    frmLogin dlg(&w);
    dlg.show();
    w.setGeometry(0, 0, 1000, 700);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // A 2 px allowance covers centre rounding, since QRect::center rounds down: a 1000×700
        // frame at 0,0 centres at (499, 349).
        return (dlg.frameGeometry().center() - w.frameGeometry().center()).manhattanLength() <= 2;
    }));
    dlg.hide();
}
