/*
 * Tests drive the password window frmPsw through its four boxes and its save button against a
 * temporary installation, then read the PJ_Admin table to see what was stored. Each fixture test
 * seeds users with TempInstall, opens the window for a logged-in user with open, fills the boxes
 * with fill and clicks save with save. A TestScript answers each message box and records the boxes
 * and the calls to end the program. PKCS5_PBKDF2_HMAC is interposed so that the running total in
 * pbkdf2Iterations lets one test compare hash work. The death test lets the program really end in
 * a child process and checks that the database lock file is gone afterwards.
 */
#include "app/core/frmPsw.h"

#include "TempInstall.h"
#include "WindowTest.h"
#include "app/Windows.h"
#include "app/core/EDclass.h"
#include "app/core/WindowKit.h"
#include "app/core/frmLogin.h"
#include "app/core/frmMain.h"
#include "app/core/modMain.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <vector>

using namespace Qt::StringLiterals;
using platform::ado::Statement;
using platform::ui::TestScript;
using platform::ui::vbCritical;
using platform::ui::vbInformation;
using platform::ui::vbOK;
using testkit::child;

namespace {

// Running total of the iterations passed to every PBKDF2 call in the process. Tests read it before
// and after one action and take the difference, so only that difference matters. It is atomic so
// that concurrent calls add without losing counts.
std::atomic<long long> pbkdf2Iterations { 0 };

}

// The program's calls of the password hash land here first, so a test can count the work a
// password check does instead of timing it; the library's own function then does the work.
extern "C" int PKCS5_PBKDF2_HMAC(const char* pass, int passlen, const unsigned char* salt,
    int saltlen, int iter, const EVP_MD* digest, int keylen, unsigned char* out)
{
    using Pbkdf2 = int (*)(
        const char*, int, const unsigned char*, int, int, const EVP_MD*, int, unsigned char*);
    // Looks up the next definition of the symbol past this one, once, on the first call. RTLD_NEXT
    // reaches the library's function because this definition comes first in lookup order. A plain
    // call by name would recurse into this wrapper.
    static const auto library = reinterpret_cast<Pbkdf2>(dlsym(RTLD_NEXT, "PKCS5_PBKDF2_HMAC"));
    // Counted before the real call, so a hash that then fails still adds its iterations.
    pbkdf2Iterations += iter;
    return library(pass, passlen, salt, saltlen, iter, digest, keylen, out);
}

namespace {

// Base colour the window gives a box it marks as at fault; marked compares against it exactly.
const QColor kCyan(0, 255, 255);

// One PJ_Admin row as the tests compare it. The defaulted == lets whole vectors of rows be
// compared with EXPECT_EQ.
struct Row {
    QString name;
    QString password;
    bool operator==(const Row&) const = default;
};

// Lets googletest print a Row readably in a failure message.
void PrintTo(const Row& r, std::ostream* os)
{
    *os << "{" << r.name.toStdString() << ", " << r.password.toStdString() << "}";
}

class frmPswTest : public ::testing::Test {
protected:
    // Runs before each test so that the windows the tests create, directly or from menus, are
    // registered.
    void SetUp() override { pellora::registerWindows(); }

    // The users in their stored order.
    static std::vector<Row> users()
    {
        // Ordered by the number column, so two vectors compare equal only when the same rows are
        // stored in the same order.
        modMain::gSql = Statement(u"select 名称,密码 from PJ_Admin order by 编号"_s);
        modMain::OpenSqlRs();
        std::vector<Row> rows;
        // Walks the shared global recordset and closes it at the end, so no caller may hold gRs
        // open across this call.
        for (; !modMain::gRs->eof(); modMain::gRs->MoveNext())
            rows.push_back(
                { modMain::gRs->Fields(0).value().str(), modMain::gRs->Fields(1).value().str() });
        modMain::CloseRs(modMain::gRs);
        return rows;
    }

    static QLineEdit* box(QWidget& dlg, const char* name) { return child<QLineEdit>(&dlg, name); }

    // The boxes as the user fills them; the name box keeps what the window loaded when name is
    // null.
    static void fill(QWidget& dlg, const QString& name, const QString& old, const QString& first,
        const QString& second)
    {
        // A null QString, as passed by {}, leaves the loaded login name in place. An empty but
        // non-null string would overwrite it with nothing.
        if (!name.isNull())
            box(dlg, "txtUser")->setText(name);
        box(dlg, "txtPsw")->setText(old);
        box(dlg, "txtPsw0")->setText(first);
        box(dlg, "txtPsw1")->setText(second);
    }

    // eButton1 is the save button. The click runs the whole save before it returns, so answers
    // must be queued in a TestScript before calling this.
    static void save(QWidget& dlg) { child<QPushButton>(&dlg, "eButton1")->click(); }

    static bool marked(QWidget* w) { return w->palette().color(QPalette::Base) == kCyan; }

    // Opens the window for the logged-in user, shown and active so that focus can be seen.
    static void open(frmPsw& dlg, const QString& user)
    {
        // The window reads the logged-in name from gUserName while it loads, so the name is set
        // first.
        modMain::gUserName = user;
        dlg.load();
        dlg.show();
        dlg.activateWindow();
        // Focus only shows in an active window, so the hasFocus checks depend on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    }
};

TEST_F(frmPswTest, MenuOpensItCentredWithTheLoginNameAndMaskedBoxes)
{
    TempInstall inst({ { u"张医生"_s, EDclass::Base64Encode(u"old"_s) } });
    modMain::gUserName = u"张医生"_s;
    frmMain main;
    main.setGeometry(20, 20, 760, 560); // within the screen, which a dialog never leaves
    main.show();
    auto* item = child<QAction>(&main, "mnu_bfsj_4");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());

    QString name, title, buttons;
    Qt::WindowFlags flags;
    QPoint offset;
    std::vector<QLineEdit::EchoMode> echo;
    QString shown;
    // The menu item opens the window modally, so the checks run in this callback before trigger
    // returns. The callback then clicks cancel to close the window.
    testkit::onNextModal([&](QWidget* w) {
        name = w->objectName();
        title = w->windowTitle();
        flags = w->windowFlags();
        // Difference of the frame centres; a Manhattan length of at most two pixels counts as
        // centred over main.
        offset = w->frameGeometry().center() - main.frameGeometry().center();
        name += u":"_s + box(*w, "txtUser")->text();
        buttons = child<QPushButton>(w, "eButton1")->text() + u"|"_s
            + child<QPushButton>(w, "edCommand1")->text();
        for (const char* b : { "txtUser", "txtPsw", "txtPsw0", "txtPsw1" })
            echo.push_back(box(*w, b)->echoMode());
        // Two typed characters must show as two asterisks in each password box, which shows that
        // the box is masked.
        for (const char* b : { "txtPsw", "txtPsw0", "txtPsw1" }) {
            box(*w, b)->setText(u"ab"_s);
            shown += box(*w, b)->displayText() + u"|"_s;
        }
        child<QPushButton>(w, "edCommand1")->click();
    });
    item->trigger();
    EXPECT_EQ(name, u"frmPsw:张医生"_s);
    EXPECT_EQ(title, u"修改登录密码"_s);
    EXPECT_EQ(buttons, u"保存|取消"_s);
    EXPECT_FALSE(flags & Qt::WindowMinMaxButtonsHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
    EXPECT_EQ(echo,
        (std::vector {
            QLineEdit::Normal, QLineEdit::Password, QLineEdit::Password, QLineEdit::Password }));
    EXPECT_EQ(shown, u"**|**|**|"_s);
    // No modal window remains once cancel has closed it.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(frmPswTest, AnEmptyBoxIsNamedAndMarkedAndNothingIsRead)
{
    TempInstall inst({ { u"张医生"_s, EDclass::Base64Encode(u"old"_s) } });
    struct Case {
        const char* name;
        const char* box;
        QString text;
        QString message;
    };
    // A name of blanks counts as empty: it would be stored trimmed as an empty name that logs in.
    const Case cases[] = {
        { "empty name", "txtUser", QString(), u"用户登录不能为空！"_s },
        { "name of blanks", "txtUser", u"   "_s, u"用户登录不能为空！"_s },
        { "name of an ideographic blank", "txtUser", u"\u3000 "_s, u"用户登录不能为空！"_s },
        { "empty old password", "txtPsw", QString(), u"原始密码不能为空！"_s },
        { "empty new password", "txtPsw0", QString(), u"新密码不能为空！"_s },
        { "empty repeat", "txtPsw1", QString(), u"再次输入不能为空！"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmPsw dlg;
        open(dlg, u"张医生"_s);
        fill(dlg, u"张医生"_s, u"old"_s, u"new"_s, u"new"_s);
        box(dlg, c.box)->setText(c.text);
        // A statement that no save would issue. If it is still in gSql after the click, the check
        // failed before any query was built.
        const Statement sentinel(u"select 1"_s);
        modMain::gSql = sentinel;
        TestScript script;
        script.answer(vbOK, c.message);
        save(dlg);
        // Exactly one box and no end of the program: an empty box stops the save at its message.
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(script.boxes()[0].text, c.message);
        EXPECT_EQ(script.boxes()[0].flags, vbCritical);
        EXPECT_TRUE(marked(box(dlg, c.box)));
        EXPECT_TRUE(box(dlg, c.box)->hasFocus());
        EXPECT_EQ(modMain::gSql.text, sentinel.text);
        EXPECT_EQ(script.endProgramCalls(), 0);
    }
    // After every case the single stored row is unchanged.
    EXPECT_EQ(users(), (std::vector<Row> { { u"张医生"_s, EDclass::Base64Encode(u"old"_s) } }));
}

TEST_F(frmPswTest, TheOldPasswordInEitherFormIsReplacedByTheHashOfTheNewAndTheProgramEnds)
{
    struct Case {
        const char* name;
        QString stored;
        QString old;
    };
    // One old password is stored in the older base64 form and one as a hash. Both forms must
    // accept the right old password.
    const Case cases[] = {
        { "legacy form", EDclass::Base64Encode(u"旧密码1"_s), u"旧密码1"_s },
        { "hashed form", TempInstall::hashed(u"Mima-2024"_s), u"Mima-2024"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempInstall inst(
            { { u"张医生"_s, c.stored }, { u"李护士"_s, EDclass::Base64Encode(u"x"_s) } });
        frmPsw dlg;
        open(dlg, u"张医生"_s);
        // {} is a null QString, so the name box keeps the loaded name and no rename happens.
        fill(dlg, {}, c.old, u"新密码2"_s, u"新密码2"_s);
        TestScript script;
        script.answer(vbOK, u"密码修改成功，请重新登录！"_s);
        save(dlg);
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(script.boxes()[0].flags, vbInformation);
        EXPECT_EQ(script.endProgramCalls(), 1);

        const std::vector<Row> rows = users();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].name, u"张医生"_s);
        // A stored value with this prefix is the hashed form, so the check below must report
        // legacy as false.
        EXPECT_TRUE(rows[0].password.startsWith(u"$pbkdf2-sha256$"_s))
            << rows[0].password.toStdString();
        const EDclass::PasswordCheck check = EDclass::CheckPassword(u"新密码2"_s, rows[0].password);
        EXPECT_TRUE(check.matches);
        EXPECT_FALSE(check.legacy);
        EXPECT_FALSE(EDclass::CheckPassword(c.old, rows[0].password).matches);
        // The other user's row is untouched, so the update reaches only the logged-in user's row.
        EXPECT_EQ(rows[1], (Row { u"李护士"_s, EDclass::Base64Encode(u"x"_s) }));
    }
}

TEST_F(frmPswTest, AWrongOldPasswordIsEmptiedAndMarkedAndChangesNothing)
{
    struct Case {
        const char* name;
        QString stored;
        QString typed;
    };
    const Case cases[] = {
        { "legacy form, other letter case", EDclass::Base64Encode(u"Old"_s), u"old"_s },
        { "hashed form", TempInstall::hashed(u"Mima-2024"_s), u"Mima-2025"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempInstall inst({ { u"张医生"_s, c.stored } });
        frmPsw dlg;
        open(dlg, u"张医生"_s);
        // A new name is typed too. The wrong password must stop the save before any rename.
        fill(dlg, u"张大夫"_s, c.typed, u"new"_s, u"new"_s);
        TestScript script;
        script.answer(vbOK, u"原始密码错误，请重新输入！"_s);
        save(dlg);
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(script.boxes()[0].flags, vbCritical);
        EXPECT_TRUE(box(dlg, "txtPsw")->text().isEmpty());
        EXPECT_TRUE(marked(box(dlg, "txtPsw")));
        EXPECT_TRUE(box(dlg, "txtPsw")->hasFocus());
        EXPECT_EQ(box(dlg, "txtPsw0")->text(), u"new"_s);
        EXPECT_EQ(script.endProgramCalls(), 0);
        // The window stays open so the user can try again.
        EXPECT_TRUE(dlg.isVisible()) << "another try";
        EXPECT_EQ(users(), (std::vector<Row> { { u"张医生"_s, c.stored } }));
    }
}

TEST_F(frmPswTest, TwoDifferentNewPasswordsEmptyBothBoxesAndKeepTheRest)
{
    TempInstall inst({ { u"张医生"_s, EDclass::Base64Encode(u"old"_s) } });
    frmPsw dlg;
    open(dlg, u"张医生"_s);
    // The two new passwords differ only in letter case, which counts as different.
    fill(dlg, u"张大夫"_s, u"old"_s, u"new1"_s, u"New1"_s);
    TestScript script;
    script.answer(vbOK, u"新密码两次输入不一致，请重新输入！"_s);
    save(dlg);
    ASSERT_EQ(script.boxes().size(), 1);
    EXPECT_EQ(script.boxes()[0].flags, vbCritical);
    EXPECT_TRUE(box(dlg, "txtPsw0")->text().isEmpty());
    EXPECT_TRUE(box(dlg, "txtPsw1")->text().isEmpty());
    EXPECT_TRUE(marked(box(dlg, "txtPsw0")));
    EXPECT_TRUE(marked(box(dlg, "txtPsw1")));
    EXPECT_TRUE(box(dlg, "txtPsw0")->hasFocus());
    EXPECT_EQ(box(dlg, "txtUser")->text(), u"张大夫"_s);
    // The old password box keeps its text and is not marked, since it was not at fault.
    EXPECT_EQ(box(dlg, "txtPsw")->text(), u"old"_s);
    EXPECT_FALSE(marked(box(dlg, "txtPsw")));
    EXPECT_EQ(script.endProgramCalls(), 0);
    EXPECT_EQ(users(), (std::vector<Row> { { u"张医生"_s, EDclass::Base64Encode(u"old"_s) } }));
}

TEST_F(frmPswTest, RenamingOnlyRewritesThePasswordHashedAndTheNextLoginListsTheNewName)
{
    TempInstall inst({ { u"张医生"_s, EDclass::Base64Encode(u"same"_s) } });
    {
        frmPsw dlg;
        open(dlg, u"张医生"_s);
        // The login looks the chosen name up without surrounding blanks.
        fill(dlg, u" 张大夫 "_s, u"same"_s, u"same"_s, u"same"_s);
        TestScript script;
        script.answer(vbOK, u"密码修改成功，请重新登录！"_s);
        save(dlg);
        EXPECT_EQ(script.endProgramCalls(), 1);
    }
    // The rename stored the trimmed name, with a new hash, although the password itself did not
    // change.
    const std::vector<Row> rows = users();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, u"张大夫"_s);
    EXPECT_FALSE(EDclass::CheckPassword(u"same"_s, rows[0].password).legacy);

    // A fresh login window reads its user list from the database, so its current entry shows what
    // the next login offers.
    frmMain main;
    frmLogin login(&main);
    auto* list = child<QComboBox>(&login, "Combo1");
    EXPECT_EQ(list->currentText(), u"张大夫"_s);
    auto* password = child<QLineEdit>(&login, "txtKl");
    password->setEnabled(true);
    password->setText(u"same"_s);
    child<QPushButton>(&login, "eButOK")->click();
    // Accepted, and gUserName set to the new name, show that the login found the renamed row and
    // checked its hashed password.
    EXPECT_EQ(login.result(), QDialog::Accepted);
    EXPECT_EQ(modMain::gUserName, u"张大夫"_s);
}

// Two rows with one name in different letter case would let the login take the password of
// either for that name.
TEST_F(frmPswTest, ANameAnotherUserHoldsInAnyLetterCaseIsRefused)
{
    const QList<install::User> stored = { { u"张医生"_s, EDclass::Base64Encode(u"old"_s) },
        { u"李护士"_s, EDclass::Base64Encode(u"x"_s) },
        { u"Admin"_s, EDclass::Base64Encode(u"y"_s) } };
    TempInstall inst(stored);
    const std::vector<Row> before = users();
    // Another user's exact name, the stored casing, two other casings, and a casing with blanks
    // around it: every one must be refused, the last after trimming.
    for (const QString& name : { u"李护士"_s, u"Admin"_s, u"admin"_s, u"ADMIN"_s, u" aDmIn "_s }) {
        SCOPED_TRACE(name.toStdString());
        frmPsw dlg;
        open(dlg, u"张医生"_s);
        fill(dlg, name, u"old"_s, u"new"_s, u"new"_s);
        TestScript script;
        script.answer(vbOK, u"该用户名已存在，请重新输入！"_s);
        save(dlg);
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(script.boxes()[0].flags, vbCritical);
        EXPECT_TRUE(marked(box(dlg, "txtUser")));
        EXPECT_TRUE(box(dlg, "txtUser")->hasFocus());
        // The name box keeps what was typed, blanks included, so the user can correct it.
        EXPECT_EQ(box(dlg, "txtUser")->text(), name);
        EXPECT_EQ(box(dlg, "txtPsw0")->text(), u"new"_s) << "the passwords stay for the next try";
        EXPECT_EQ(script.endProgramCalls(), 0);
        EXPECT_EQ(users(), before);
    }
}

TEST_F(frmPswTest, TheOwnRowIsTheOneOfTheExactNameAndItsOtherLetterCaseIsFree)
{
    // Rows from before names were kept apart: "admin" and "ADMIN" are two users.
    // The installer no longer makes such pairs, so the second row goes in as an older program left
    // it.
    TempInstall inst({ { u"ADMIN"_s, EDclass::Base64Encode(u"theirs"_s) } });
    // Number 2 puts this row after ADMIN, so users() lists it second.
    testkit::exec(Statement(u"insert into PJ_Admin (编号,名称,密码) values (2,?,?)"_s,
        { u"admin"_s, EDclass::Base64Encode(u"mine"_s) }));
    frmPsw dlg;
    open(dlg, u"admin"_s);
    fill(dlg, {}, u"mine"_s, u"new"_s, u"new"_s);
    TestScript script;
    script.answer(vbOK, u"密码修改成功，请重新登录！"_s);
    save(dlg);
    EXPECT_EQ(script.endProgramCalls(), 1) << "an unchanged name is no new name";
    std::vector<Row> rows = users();
    ASSERT_EQ(rows.size(), 2u);
    // ADMIN keeps its password: the window found its own row by the exact name.
    EXPECT_EQ(rows[0], (Row { u"ADMIN"_s, EDclass::Base64Encode(u"theirs"_s) }));
    EXPECT_EQ(rows[1].name, u"admin"_s);
    EXPECT_TRUE(EDclass::CheckPassword(u"new"_s, rows[1].password).matches);

    // A second installation with a single user. From here on users() reads only its row, and the
    // same script goes on, so the count of ends grows to two.
    TempInstall single({ { u"doctor"_s, EDclass::Base64Encode(u"old"_s) } });
    frmPsw again;
    open(again, u"doctor"_s);
    // Only the letter case of the user's own name changes, which the check for names already held
    // must not refuse.
    fill(again, u"Doctor"_s, u"old"_s, u"old"_s, u"old"_s);
    script.answer(vbOK, u"密码修改成功，请重新登录！"_s);
    save(again);
    EXPECT_EQ(script.endProgramCalls(), 2);
    rows = users();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, u"Doctor"_s) << "the own name in another letter case";
}

// A refused old password must cost what an accepted one costs, or the time of the answer tells
// how far the typed password got. The work is counted, not timed: the hash runs with the stored
// iteration count either way.
TEST_F(frmPswTest, AWrongOldPasswordDoesAsMuchHashWorkAsARightOne)
{
    // Stored as a hash, so checking the typed old password runs PBKDF2 with the stored iteration
    // count.
    TempInstall inst({ { u"张医生"_s, TempInstall::hashed(u"Mima-2024"_s) } });
    frmPsw dlg;
    open(dlg, u"张医生"_s);
    TestScript script;

    // Right, but the new passwords differ: the check runs and nothing is hashed after it.
    fill(dlg, {}, u"Mima-2024"_s, u"a"_s, u"b"_s);
    script.answer(vbOK, u"新密码两次输入不一致，请重新输入！"_s);
    // The difference over a single save leaves out every hash that ran before it.
    long long start = pbkdf2Iterations;
    save(dlg);
    const long long right = pbkdf2Iterations - start;

    fill(dlg, {}, u"Mima-2023"_s, u"a"_s, u"a"_s);
    script.answer(vbOK, u"原始密码错误，请重新输入！"_s);
    start = pbkdf2Iterations;
    save(dlg);
    const long long wrong = pbkdf2Iterations - start;

    // Both queued answers were used, so each save stopped at its expected message.
    EXPECT_EQ(script.pending(), 0);
    // The right password cost exactly one hash of kHashIterations; no new password was hashed
    // after the check.
    EXPECT_EQ(right, EDclass::kHashIterations);
    EXPECT_EQ(wrong, right);
}

// Answers every box with OK and lets the end of the program really happen.
class UserWhoLetsItEnd : public platform::ui::Responder {
public:
    // Takes the lock file to report on and the installation folder to remove once the program has
    // ended.
    explicit UserWhoLetsItEnd(QString lockFile, QString folder)
        : m_lockFile(std::move(lockFile))
        , m_folder(std::move(folder))
    {
    }
    // Every message box is answered OK, input boxes are cancelled, file choosers return nothing
    // and shell commands report failure.
    int onMessage(const QString&, int, const QString&) override { return vbOK; }
    std::optional<QString> onInput(const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    QString onFile(Kind, const QString&, const QString&) override { return {}; }
    bool onShell(const QString&) override { return false; }
    void onEndProgram() override
    {
        // Reports whether the lock file exists when the program asks to end. The death test
        // matches this text.
        std::fprintf(stderr, "lock file %s before the end, ",
            QFileInfo::exists(m_lockFile) ? "held" : "missing");
        // Runs after the hooks the program added while it worked.
        platform::ui::addBeforeEndHook([this] {
            std::fprintf(stderr, "%s after it\n", QFileInfo::exists(m_lockFile) ? "held" : "gone");
            QDir(m_folder).removeRecursively();
        });
        // Both are cleared before EndProgram, so the end is not handed back to this responder.
        platform::ui::setResponder(nullptr);
        platform::ui::setFailureReporter(nullptr);
        platform::ui::EndProgram();
    }

private:
    QString m_lockFile;
    QString m_folder;
};

TEST(frmPswDeathTest, TheEndAfterAChangeLetsGoOfTheDatabaseAndItsLockFile)
{
    // The threadsafe style starts the test binary again for the child process instead of forking a
    // process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 0, together with the expected text on stderr, shows that the end ran the hooks
    // with the lock file held before and gone after. Reaching abort gives another exit, so the
    // test fails.
    EXPECT_EXIT(
        {
            // The end skips every destructor; the hook above removes the folder.
            auto* inst = new TempInstall({ { u"张医生"_s, EDclass::Base64Encode(u"old"_s) } });
            frmPsw dlg;
            modMain::gUserName = u"张医生"_s;
            dlg.load();
            dlg.findChild<QLineEdit*>(u"txtPsw"_s)->setText(u"old"_s);
            dlg.findChild<QLineEdit*>(u"txtPsw0"_s)->setText(u"new"_s);
            dlg.findChild<QLineEdit*>(u"txtPsw1"_s)->setText(u"new"_s);
            UserWhoLetsItEnd user(inst->path() + u"/data/data.ldb"_s, inst->path());
            platform::ui::setResponder(&user);
            dlg.findChild<QPushButton*>(u"eButton1"_s)->click();
            std::fputs("still running\n", stderr);
            std::abort();
        },
        testing::ExitedWithCode(0), "lock file held before the end, gone after it");
}

TEST_F(frmPswTest, Picture)
{
    TempInstall inst({ { u"张医生"_s, EDclass::Base64Encode(u"old"_s) } });
    frmPsw dlg;
    open(dlg, u"张医生"_s);
    fill(dlg, {}, u"old"_s, u"新密码"_s, u"新密码"_s);
    // PELLORA_BINARY_DIR chooses where pictures go; without it they go under the temporary folder.
    const QString folder
        = qEnvironmentVariable("PELLORA_BINARY_DIR", QDir::tempPath()) + u"/pictures"_s;
    QDir().mkpath(folder);
    // The picture shows the window with its boxes filled, the passwords masked.
    EXPECT_TRUE(dlg.grab().save(folder + u"/frmPsw.png"_s));
}

}
