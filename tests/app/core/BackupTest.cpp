#include "app/core/modDb.h"

#include "OtherCopy.h"
#include "TempInstall.h"
#include "WindowTest.h"
#include "app/Windows.h"
#include "app/core/frmMain.h"
#include "app/core/frmSjql.h"
#include "app/core/frmSjys.h"
#include "app/core/frmbackup.h"
#include "app/core/modChangyong.h"
#include "app/core/modMain.h"
#include "platform/ado/Connection.h"
#include "platform/ado/ConnectionOptions.h"
#include "platform/ado/DatabaseFile.h"
#include "platform/ado/DatabaseLock.h"
#include "platform/ado/Engine.h"
#include "platform/ado/Recordset.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"
#include "platform/vb/VbError.h"

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using platform::ado::Statement;
using platform::ui::TestScript;
using testkit::child;
using testkit::exec;
using testkit::scalar;
namespace ui = platform::ui;

namespace {

QByteArray digest(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

int count(const QString& table)
{
    return scalar(Statement(u"select count(*) from "_s + table)).toInt();
}

void addVisits(int visits, const QString& prefix)
{
    for (int i = 0; i < visits; ++i) {
        const QString number = prefix + QString::number(i).rightJustified(4, u'0');
        exec(Statement(u"insert into PJ_mzjl (门诊编号,患者姓名,就诊日期) values (?,?,?)"_s,
            { number, u"患者"_s + QString::number(i),
                platform::vb::DateTime(QDate(2024, 3, 8), QTime(9, 0)) }));
        exec(Statement(u"insert into PJ_Sfjl (门诊编号,药品名称,小计) values (?,?,?)"_s,
            { number, u"阿莫西林胶囊"_s, 12.5 }));
    }
}

// Names every visit, so two databases can be compared by their visits.
QStringList visits()
{
    modMain::gSql = Statement(u"select 门诊编号 from PJ_mzjl order by 门诊编号"_s);
    modMain::OpenSqlRs();
    QStringList out;
    for (auto& rs = *modMain::gRs; !rs.eof(); rs.MoveNext())
        out << rs.Fields(0).value().toString();
    modMain::CloseRs(modMain::gRs);
    return out;
}

class BackupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pellora::registerWindows();
        ui::Clock::setFixedNow(platform::vb::DateTime(QDate(2024, 1, 5), QTime(9, 3, 7)));
    }
    void TearDown() override
    {
        ui::Clock::reset();
        platform::ado::setBeforeReplaceHook({});
        modMain::ReleaseDatabase();
    }

    QString folder(const QString& name) const { return inst.path() + u'/' + name; }
    QString database() const { return inst.databaseFile(); }

    // A new copy of `file` under `name` in the program folder, as `change` makes it.
    QString changedCopy(
        const QString& file, const QString& name, const std::function<void(const QString&)>& change)
    {
        const QString copy = folder(name);
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(file, copy));
        change(copy);
        return copy;
    }

    // A restore of `path` that is refused with a box `answered` (its text or a part of it) and no
    // other, the program running on; the box's whole text.
    QString refusedRestore(const QString& path, const QString& answered)
    {
        TestScript script;
        script.answer(ui::vbOK, answered);
        run(1, path);
        EXPECT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(script.endProgramCalls(), 0);
        return script.boxes().value(0).text;
    }

    // The backup `backup` of the database with `kept` visits, after which `later` more are saved
    // and the database is let go; the visits the backup holds.
    QStringList backUpBefore(const QString& backup, int kept, int later)
    {
        addVisits(kept, u"20240105"_s);
        const QStringList saved = visits();
        platform::ado::backupDatabaseFile(database(), backup, modMain::gDbPassword);
        addVisits(later, u"20240106"_s);
        modMain::ReleaseDatabase();
        return saved;
    }

    // Opens the backup window as the menu does and presses its first button.
    void run(qint16 mode, const QString& path, bool setPath = true)
    {
        frmbackup w;
        w.PJ_Lx = mode;
        w.load();
        if (setPath)
            child<QLineEdit>(&w, "txtPath")->setText(path);
        w.show();
        child<QPushButton>(&w, "cmbDk_0")->click();
        visible = w.isVisible();
    }

    TempInstall inst;
    bool visible = false;
};

}

TEST_F(BackupTest, BackupIntoTheDefaultOrAChosenFolderNamedByTheStamp)
{
    EXPECT_EQ(modChangyong::Stamp(platform::vb::DateTime(QDate(2024, 1, 5), QTime(9, 3, 7))),
        u"20241593 7"_s.remove(u' '));
    struct Case {
        const char* name;
        QString chosen; // empty: the default folder as loaded
    };
    const Case cases[] = { { "default folder", {} }, { "chosen folder", u"elsewhere/bak"_s } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder(u"Databackup"_s)).removeRecursively();
        addVisits(2, u"2024010"_s + QString::number(c.chosen.size()));
        frmbackup w;
        w.PJ_Lx = 0;
        w.load();
        EXPECT_EQ(w.windowTitle(), u"备份数据库"_s);
        EXPECT_EQ(child<QPushButton>(&w, "cmbDk_0")->text(), u"数据备份"_s);
        QString target = folder(u"Databackup/"_s);
        EXPECT_EQ(child<QLineEdit>(&w, "txtPath")->text(), target);
        TestScript script;
        if (!c.chosen.isEmpty()) {
            QDir().mkpath(folder(c.chosen));
            script.folder(folder(c.chosen));
            child<QPushButton>(&w, "cmdPath")->click();
            target = folder(c.chosen) + u'/';
            EXPECT_EQ(child<QLineEdit>(&w, "txtPath")->text(), target);
        }
        const QString file = target + u"20241593 7.bak"_s.remove(u' ');
        script.answer(ui::vbOK, u"恭喜，数据已成功备份为‘"_s + file + u"’!"_s);
        w.show();
        // The backup is taken while the program holds its shared connection open.
        modMain::gSql = Statement(u"select 编号 from PJ_mzjl"_s);
        modMain::OpenSqlRs();
        child<QPushButton>(&w, "cmbDk_0")->click();
        modMain::CloseRs(modMain::gRs);
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(QFileInfo(folder(u"Databackup"_s)).isDir()) << "created whatever the folder";
        ASSERT_TRUE(QFileInfo::exists(file));
        EXPECT_NO_THROW(
            platform::ado::checkDatabaseFile(file, modMain::gDbPassword, modDb::ProgramSchema()));
        QFile copy(file);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_FALSE(copy.read(16).startsWith("SQLite format 3")) << "encrypted as the database is";
    }
}

TEST_F(BackupTest, ABackupTakenWhileAnotherConnectionWritesHoldsTheCommittedRowsOnly)
{
    addVisits(2, u"20240105"_s);
    auto writer = platform::ado::Connection::create();
    writer->Open(platform::ado::fileConnectionString(database(), modMain::gDbPassword));
    writer->BeginTrans();
    writer->Execute(
        Statement(u"insert into PJ_mzjl (门诊编号) values (?)"_s, { u"202401059999"_s }));
    const QString file = folder(u"during.bak"_s);
    platform::ado::backupDatabaseFile(database(), file, modMain::gDbPassword);
    writer->RollbackTrans();
    writer->Close();
    platform::ado::checkDatabaseFile(file, modMain::gDbPassword, modDb::ProgramSchema());
    modMain::ReleaseDatabase();
    ASSERT_TRUE(QFile::remove(database()));
    ASSERT_TRUE(QFile::copy(file, database()));
    EXPECT_EQ(count(u"PJ_mzjl"_s), 2);
}

// Stamps without leading zeros read alike (08:01:23 and 08:12:03 both give 8123), and backups fall
// in one second: each backup keeps its own file, and its message names that file.
TEST_F(BackupTest, BackupsWhoseStampsReadAlikeAreAllKept)
{
    struct Case {
        QTime time;
        QString name;
    };
    const Case cases[] = {
        { QTime(8, 1, 23), u"202612158123.bak"_s },
        { QTime(8, 12, 3), u"202612158123-2.bak"_s },
        { QTime(8, 12, 3), u"202612158123-3.bak"_s },
    };
    std::vector<QByteArray> taken;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ui::Clock::setFixedNow(platform::vb::DateTime(QDate(2026, 12, 15), c.time));
        addVisits(1, u"2026121"_s + QString::number(taken.size()));
        const QString file = folder(u"Databackup/"_s) + c.name;
        TestScript script;
        script.answer(ui::vbOK, u"恭喜，数据已成功备份为‘"_s + file + u"’!"_s);
        run(0, folder(u"Databackup/"_s));
        EXPECT_FALSE(visible);
        taken.push_back(digest(file));
        EXPECT_NO_THROW(
            platform::ado::checkDatabaseFile(file, modMain::gDbPassword, modDb::ProgramSchema()));
    }
    // Every file still holds the database as it was when it was written.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(digest(folder(u"Databackup/"_s) + cases[i].name), taken[i]) << i;
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(taken[i], taken[j]) << i << " " << j;
    }
    EXPECT_EQ(QDir(folder(u"Databackup"_s)).entryList(QDir::Files).size(), qsizetype(3));
}

// A folder typed into the path box is the folder, with or without its closing "/": the backup
// goes inside it. A folder that is not there is named as missing, and nothing is written.
TEST_F(BackupTest, ATypedBackupFolderIsTheFolder)
{
    struct Case {
        const char* name;
        QString typed;
        QString message; // empty: the backup is written inside `typed`
    };
    const QString usb = folder(u"usb"_s);
    QDir().mkpath(usb);
    QFile plain(folder(u"notes"_s));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const Case cases[] = {
        { "with its slash", usb + u'/', {} },
        { "without its slash", usb, {} },
        { "a folder that does not exist", folder(u"nowhere"_s),
            u"备份目录“"_s + folder(u"nowhere/"_s) + u"”不存在，数据没有备份！"_s },
        { "a file, not a folder", folder(u"notes"_s),
            u"备份目录“"_s + folder(u"notes/"_s) + u"”不存在，数据没有备份！"_s },
    };
    const QString written = u"20241593 7.bak"_s.remove(u' ');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(usb).removeRecursively();
        QDir().mkpath(usb);
        const QStringList before = QDir(inst.path()).entryList(QDir::AllEntries | QDir::Hidden);

        frmbackup w;
        w.PJ_Lx = 0;
        ASSERT_TRUE(kit::trap(w.loadLabel(), [&] { w.load(); }));
        w.show();
        auto* path = child<QLineEdit>(&w, "txtPath");
        path->setFocus();
        path->selectAll();
        QTest::keyClick(path, Qt::Key_Delete);
        QTest::keyClicks(path, c.typed);
        ASSERT_EQ(path->text(), c.typed);
        TestScript script;
        script.answer(ui::vbOK,
            c.message.isEmpty() ? u"恭喜，数据已成功备份为‘"_s + usb + u'/' + written + u"’!"_s
                                : c.message);
        testkit::click(child<QPushButton>(&w, "cmbDk_0"));
        EXPECT_EQ(script.pending(), 0);
        ASSERT_EQ(script.boxes().size(), 1);
        if (c.message.isEmpty()) {
            EXPECT_FALSE(w.isVisible());
            EXPECT_EQ(QDir(usb).entryList(QDir::Files), QStringList { written });
        } else {
            EXPECT_EQ(script.boxes()[0].flags, ui::vbCritical);
            EXPECT_TRUE(w.isVisible()) << "the user may type the path again";
            EXPECT_TRUE(QDir(usb).isEmpty());
            w.close();
        }
        // Nothing beside the folder: no file named by the folder and the stamp, no staged copy.
        EXPECT_EQ(QDir(inst.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
        modMain::ReleaseDatabase();
    }
}

TEST_F(BackupTest, RestoreRoundTripReplacesTheDatabaseAndEndsTheProgram)
{
    addVisits(3, u"20240105"_s);
    const QStringList saved = visits();
    {
        TestScript script;
        script.setLenient(true);
        run(0, folder(u"Databackup/"_s));
    }
    const QString backup = folder(u"Databackup/20241593 7.bak"_s.remove(u' '));
    addVisits(2, u"20240106"_s);
    exec(Statement(u"delete from PJ_mzjl where 门诊编号=?"_s, { u"202401050000"_s }));
    ASSERT_NE(visits(), saved);
    const QByteArray before = digest(database());

    TestScript script;
    script.openFile(backup);
    script.answer(ui::vbOK, u"数据恢复已经完成，请重启本软件！"_s, u"数据库恢复情况"_s);
    frmbackup w;
    w.PJ_Lx = 1;
    w.load();
    EXPECT_EQ(w.windowTitle(), u"恢复数据库"_s);
    EXPECT_TRUE(child<QLineEdit>(&w, "txtPath")->text().isEmpty());
    w.show();
    child<QPushButton>(&w, "cmdPath")->click();
    EXPECT_EQ(child<QLineEdit>(&w, "txtPath")->text(), backup);
    child<QPushButton>(&w, "cmbDk_0")->click();
    EXPECT_EQ(script.endProgramCalls(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder(u"data/data.ldb"_s))) << "no connection held the file";
    // The replaced file is kept beside the new one.
    EXPECT_EQ(digest(database() + u".20240105090307.old"_s), before);
    // After the restart the visits are exactly those of the backup.
    EXPECT_EQ(visits(), saved);
}

TEST_F(BackupTest, RestoreRefusesAnEmptyPathAndFilesThatAreNoDatabaseOfThisInstallation)
{
    {
        TestScript script;
        script.answer(ui::vbOK, u"备份目录不能为空!"_s);
        run(1, QString());
        EXPECT_TRUE(visible) << "the window stays open";
        EXPECT_EQ(script.endProgramCalls(), 0);
    }
    addVisits(1, u"20240105"_s);
    const QString valid = folder(u"valid.bak"_s);
    platform::ado::backupDatabaseFile(database(), valid, modMain::gDbPassword);

    // A database holding every table of the program, under the key given (empty: no encryption).
    const auto withProgramTables = [](const QString& f, const QString& key) {
        auto c = platform::ado::createDatabase(f, key);
        for (const QString& table : modDb::ProgramTables())
            c->Execute(Statement(u"create table "_s + table + u" (编号 integer)"_s));
    };
    QFile whole(valid);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
    };
    const Case cases[] = {
        { "damaged file",
            [&](const QString& f) {
                QByteArray b = bytes;
                for (qsizetype i = 4096; i < b.size(); i += 97)
                    b[i] = char(b[i] ^ 0x5a);
                QFile out(f);
                out.open(QIODevice::WriteOnly);
                out.write(b);
            } },
        { "truncated file",
            [&](const QString& f) {
                QFile out(f);
                out.open(QIODevice::WriteOnly);
                out.write(bytes.left(bytes.size() / 2));
            } },
        { "another key", [&](const QString& f) { withProgramTables(f, QString(64, u'7')); } },
        { "plain unencrypted file", [&](const QString& f) { withProgramTables(f, QString()); } },
        { "a database without the program's tables",
            [&](const QString& f) {
                auto c = platform::ado::createDatabase(f, modMain::gDbPassword);
                c->Execute(Statement(u"create table x (a integer)"_s));
            } },
    };
    const QByteArray before = digest(database());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = folder(QString::fromLatin1(c.name).replace(u' ', u'_') + u".bak"_s);
        c.make(file);
        TestScript script;
        script.answer(ui::vbOK, u"所选文件不能用于恢复数据，数据库没有改变。"_s);
        run(1, file);
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(script.boxes().value(0).flags & ui::vbCritical, ui::vbCritical);
        EXPECT_EQ(script.endProgramCalls(), 0);
        EXPECT_TRUE(visible);
        EXPECT_EQ(digest(database()), before);
    }
}

TEST_F(BackupTest, CompactionKeepsTheKeyAndTheRowsAndShrinksTheFile)
{
    addVisits(400, u"20240105"_s);
    exec(Statement(u"delete from PJ_Sfjl where 门诊编号 > ?"_s, { u"2024010500"_s }));
    const int visitsBefore = count(u"PJ_mzjl"_s);
    modMain::ReleaseDatabase();
    const qint64 sizeBefore = QFileInfo(database()).size();
    TestScript script;
    script.answer(ui::vbOK, u"数据压缩成功！"_s, u"数据压缩"_s);
    frmSjys w;
    w.show();
    child<QPushButton>(&w, "cmdYs")->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(QFileInfo::exists(folder(u"text.bak"_s)));
    EXPECT_LT(QFileInfo(database()).size(), sizeBefore);
    EXPECT_EQ(count(u"PJ_mzjl"_s), visitsBefore) << "opens with the same key, same rows";
    EXPECT_EQ(count(u"PJ_Sfjl"_s), 0);
}

TEST_F(BackupTest, CompactionAsksAboutALeftoverWorkFileAndIsRefusedUnderSqlServer)
{
    {
        QFile leftover(folder(u"text.bak"_s));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write("leftover");
    }
    const QByteArray before = digest(database());
    {
        TestScript script;
        script.answer(ui::vbNo, u"此压缩文件已存在是否将其覆盖？"_s, u"压缩工程数据文件"_s);
        frmSjys w;
        w.show();
        child<QPushButton>(&w, "cmdYs")->click();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(script.boxes().size(), 1) << "no further message";
    }
    EXPECT_EQ(digest(folder(u"text.bak"_s)),
        QCryptographicHash::hash("leftover", QCryptographicHash::Sha256));
    EXPECT_EQ(digest(database()), before);

    modMain::gDbType = 1;
    {
        TestScript script;
        script.answer(ui::vbOK, u"请联系管理员，使用MSSql自带的企业管理器进行维护。"_s, u"提示"_s);
        frmSjys w;
        w.show();
        child<QPushButton>(&w, "cmdYs")->click();
        EXPECT_FALSE(w.isVisible());
    }
    modMain::gDbType = 0;
    EXPECT_EQ(digest(database()), before);
}

TEST_F(BackupTest, CompactionInterruptedBeforeTheRenameLeavesTheDatabaseAsItWas)
{
    addVisits(5, u"20240105"_s);
    modMain::ReleaseDatabase();
    const QByteArray before = digest(database());
    platform::ado::setBeforeReplaceHook(
        [] { throw platform::VbError(platform::vberr::InternalError, u"断电"_s); });
    TestScript script;
    script.answer(ui::vbOK, u"数据压缩没有完成，数据库文件保持原样。"_s);
    EXPECT_EQ(modDb::CompactDb(database(), folder(u"text.bak"_s), modMain::gDbPassword), 0);
    platform::ado::setBeforeReplaceHook({});
    EXPECT_EQ(digest(database()), before);
    EXPECT_EQ(count(u"PJ_mzjl"_s), 5);
}

namespace {

// Stands in for SQL Server at the connection layer: records what runs and whether a transaction
// was open.
struct Recorded {
    QStringList statements;
    QList<QList<platform::ado::Value>> parameters;
    int transactions = 0;
    bool fail = false;
};
Recorded g_server;

class RecordingServer : public platform::ado::Engine {
public:
    qint64 execute(const Statement& s) override
    {
        if (m_inTransaction)
            ++g_server.transactions;
        g_server.statements << s.text;
        g_server.parameters << QList<platform::ado::Value>(s.params.begin(), s.params.end());
        if (g_server.fail)
            throw platform::VbError(3014, u"BACKUP DATABASE is terminating abnormally."_s);
        return 0;
    }
    platform::ado::QueryResult query(const Statement& s) override
    {
        execute(s);
        return {};
    }
    void beginTrans() override { m_inTransaction = true; }
    void commitTrans() override { m_inTransaction = false; }
    void rollbackTrans() override { m_inTransaction = false; }

private:
    bool m_inTransaction = false;
};

}

TEST_F(BackupTest, SqlServerBackupRunsOutsideATransactionWithTheNameQuoted)
{
    static const bool added = [] {
        platform::ado::addProvider([](const platform::ado::ConnectionOptions& o,
                                       int) -> std::unique_ptr<platform::ado::Engine> {
            if (!o.value(u"server"_s).startsWith(u"recording"_s))
                return nullptr;
            return std::make_unique<RecordingServer>();
        });
        return true;
    }();
    Q_UNUSED(added);
    EXPECT_EQ(modDb::SqlServerBackup(u"clinic]; drop table x; --"_s, u"/b/1.bak"_s).text,
        u"BACKUP DATABASE [clinic]]; drop table x; --] TO DISK = ?"_s);

    modMain::gDbType = 1;
    modMain::gSqlIP = u"recording"_s;
    modMain::gSqlName = u"卫生室"_s;
    modMain::gSqlUser = u"sa"_s;
    modMain::gSqlPass = u"pw"_s;
    struct Case {
        const char* name;
        bool fail;
        QString message;
        int flags;
    };
    const Case cases[] = {
        { "success", false, u"数据备份成功！数据备份文件存放路径:"_s, ui::vbOKOnly },
        { "statement fails", true, u"数据备份失败！请检查数据库是否正在打开！"_s, ui::vbCritical },
    };
    QDir().mkpath(folder(u"srv"_s));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_server = {};
        g_server.fail = c.fail;
        TestScript script;
        script.answer(ui::vbOK, c.message, u"提示"_s);
        run(0, folder(u"srv/"_s));
        ASSERT_EQ(g_server.statements.size(), 1);
        EXPECT_EQ(g_server.statements.value(0), u"BACKUP DATABASE [卫生室] TO DISK = ?"_s);
        EXPECT_EQ(g_server.parameters.value(0).value(0).toString(),
            folder(u"srv/20241593 7.bak"_s.remove(u' ')));
        EXPECT_EQ(g_server.transactions, 0) << "never inside a transaction";
        EXPECT_EQ(script.boxes().value(0).flags & 0x70, c.flags & 0x70);
        EXPECT_FALSE(visible);
        EXPECT_EQ(modDb::gBakConn, nullptr);
    }
    // Restore under SQL Server: only the message, then the program ends.
    TestScript script;
    script.answer(ui::vbOK, u"为了避免意外，请使用MSSql自带的企业管理器进行数据恢复!"_s, u"提示"_s);
    run(1, u"x.bak"_s);
    EXPECT_EQ(script.endProgramCalls(), 1);
    modMain::gDbType = 0;
}

TEST_F(BackupTest, CleanUpEmptiesTheTickedGroupsInOneStep)
{
    auto seed = [] {
        exec(Statement(u"delete from PJ_Zaxiang"_s));
        exec(Statement(u"insert into PJ_Spxx (学名) values (?)"_s, { u"阿司匹林"_s }));
        exec(
            Statement(u"insert into PJ_Chry (姓名,村组) values (?,?)"_s, { u"张三"_s, u"东村"_s }));
        exec(Statement(u"insert into PJ_Cf (处方编号,处方名称) values (1,?)"_s, { u"感冒"_s }));
        exec(Statement(
            u"insert into PJ_Cfmx (处方编号,药品名称) values (1,?)"_s, { u"阿司匹林"_s }));
        addVisits(1, u"20240105"_s);
        exec(Statement(
            u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (1,?,4,1)"_s, { u"东村"_s }));
        exec(Statement(
            u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (1,?,1,2)"_s, { u"西药"_s }));
        exec(Statement(
            u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (1,?,2,3)"_s, { u"片"_s }));
    };
    auto counts = [] {
        QStringList out;
        for (const QString& t : { u"PJ_Spxx"_s, u"PJ_Chry"_s, u"PJ_Cf"_s, u"PJ_Cfmx"_s,
                 u"PJ_mzjl"_s, u"PJ_Sfjl"_s, u"PJ_Zaxiang"_s })
            out << t + u'=' + QString::number(count(t));
        return out.join(u' ');
    };
    struct Case {
        const char* name;
        int answer;
        QStringList ticked;
        QString after;
    };
    const QString full
        = u"PJ_Spxx=1 PJ_Chry=1 PJ_Cf=1 PJ_Cfmx=1 PJ_mzjl=1 PJ_Sfjl=1 PJ_Zaxiang=3"_s;
    const Case cases[] = {
        { "No deletes nothing", ui::vbNo, { u"Check1"_s, u"Check4"_s }, full },
        { "Yes with none ticked", ui::vbYes, {}, full },
        { "visits only", ui::vbYes, { u"Check4"_s },
            u"PJ_Spxx=1 PJ_Chry=1 PJ_Cf=1 PJ_Cfmx=1 PJ_mzjl=0 PJ_Sfjl=0 PJ_Zaxiang=3"_s },
        { "villages only", ui::vbYes, { u"Check5"_s },
            u"PJ_Spxx=1 PJ_Chry=1 PJ_Cf=1 PJ_Cfmx=1 PJ_mzjl=1 PJ_Sfjl=1 PJ_Zaxiang=2"_s },
        { "everything", ui::vbYes,
            { u"Check1"_s, u"Check2"_s, u"Check3"_s, u"Check4"_s, u"Check5"_s, u"Check6"_s },
            u"PJ_Spxx=0 PJ_Chry=0 PJ_Cf=0 PJ_Cfmx=0 PJ_mzjl=0 PJ_Sfjl=0 PJ_Zaxiang=1"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& t :
            { u"PJ_Spxx"_s, u"PJ_Chry"_s, u"PJ_Cf"_s, u"PJ_Cfmx"_s, u"PJ_mzjl"_s, u"PJ_Sfjl"_s })
            exec(Statement(u"delete from "_s + t));
        seed();
        ASSERT_EQ(counts(), full);
        frmSjql w;
        w.show();
        for (const QString& box : c.ticked)
            child<QCheckBox>(&w, box)->setChecked(true);
        TestScript script;
        script.answer(c.answer, u"您确认要清理软件信息吗？"_s);
        if (c.answer == ui::vbYes)
            script.answer(ui::vbOK, u"任务完成！"_s);
        child<QPushButton>(&w, "cmdYs")->click();
        EXPECT_EQ(w.isVisible(), c.answer != ui::vbYes);
        EXPECT_EQ(counts(), c.after);
    }
}

TEST_F(BackupTest, CleanUpWithAFailurePartWayDeletesNothing)
{
    addVisits(2, u"20240105"_s);
    exec(Statement(u"insert into PJ_Spxx (学名) values (?)"_s, { u"阿司匹林"_s }));
    // The lines' table is gone: the second statement of 门诊记录 fails after the first has run.
    exec(Statement(u"drop table PJ_Sfjl"_s));
    frmSjql w;
    w.show();
    child<QCheckBox>(&w, "Check1")->setChecked(true);
    child<QCheckBox>(&w, "Check4")->setChecked(true);
    TestScript script;
    script.answer(ui::vbYes, u"您确认要清理软件信息吗？"_s);
    script.answer(ui::vbOK, u"程序出现异常！"_s);
    child<QPushButton>(&w, "cmdYs")->click();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(count(u"PJ_Spxx"_s), 1);
    EXPECT_EQ(count(u"PJ_mzjl"_s), 2);
}

TEST_F(BackupTest, MaintenanceMenuItemsOpenTheirWindows)
{
    frmMain main;
    for (const char* item : { "mnu_bfsj_0", "mnu_bfsj_1", "mnu_bfsj_2", "mnu_bfsj_3" }) {
        SCOPED_TRACE(item);
        QAction* a = child<QAction>(&main, item);
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->isEnabled());
        QString caption;
        testkit::onNextModal([&](QWidget* w) {
            caption = w->windowTitle();
            w->close();
        });
        a->trigger();
        EXPECT_FALSE(caption.isEmpty());
    }
}

namespace {

// The visits another copy saved: their numbers start with its prefix.
int visitsOf(const QString& prefix)
{
    return scalar(
        Statement(u"select count(*) from PJ_mzjl where 门诊编号 like ?"_s, { prefix + u"%"_s }))
        .toInt();
}

// Another copy of the program saving visits numbered from `prefix` into `database`.
std::unique_ptr<OtherCopy> startSaver(
    const QString& database, const QString& prefix, const QString& stopFile)
{
    QProcessEnvironment orders;
    orders.insert(u"PELLORA_TEST_DB"_s, database);
    orders.insert(u"PELLORA_TEST_KEY"_s, modMain::gDbPassword);
    orders.insert(u"PELLORA_TEST_PREFIX"_s, prefix);
    return std::make_unique<OtherCopy>("BackupOtherCopy.SavesUntilToldToStop", orders, stopFile);
}

int savedInTheEnd(const OtherCopy& other)
{
    static const QRegularExpression done(u"done saved=(\\d+) failed=0"_s);
    const auto m = done.match(other.output());
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

}

// Runs only as the other copy started by the tests below: saves a visit every 20 ms, each on a
// connection opened and closed as the program's queries do, until told to stop.
TEST(BackupOtherCopy, SavesUntilToldToStop)
{
    if (!OtherCopy::isOtherCopy())
        GTEST_SKIP() << "runs only as another copy of the program";
    const QString database = qEnvironmentVariable("PELLORA_TEST_DB");
    const QString key = qEnvironmentVariable("PELLORA_TEST_KEY");
    const QString prefix = qEnvironmentVariable("PELLORA_TEST_PREFIX");
    int saved = 0;
    int failed = 0;
    while (!OtherCopy::toldToStop()) {
        try {
            auto c = platform::ado::Connection::create();
            c->Open(platform::ado::fileConnectionString(database, key));
            c->Execute(Statement(u"insert into PJ_mzjl (门诊编号,患者姓名) values (?,?)"_s,
                { prefix + QString::number(saved).rightJustified(6, u'0'), u"另一台"_s }));
            c->Close();
            OtherCopy::report(u"saved "_s + QString::number(++saved));
        } catch (const std::exception& e) {
            ++failed;
            OtherCopy::report(u"failed "_s + QString::fromUtf8(e.what()));
        }
        QThread::msleep(20);
    }
    OtherCopy::report(u"done saved=%1 failed=%2"_s.arg(saved).arg(failed));
    EXPECT_EQ(failed, 0);
}

// A compaction or a restore while another copy of the program holds the database is refused with
// what to close, and that copy saves on undisturbed; once it has ended, normally or killed, the
// compaction runs and keeps every row it saved.
TEST_F(BackupTest, MaintenanceWaitsUntilNoOtherCopyHoldsTheDatabaseAndLosesNoRowOfIt)
{
    addVisits(2, u"20240105"_s);
    const QString valid = folder(u"valid.bak"_s);
    platform::ado::backupDatabaseFile(database(), valid, modMain::gDbPassword);
    modMain::ReleaseDatabase();
    for (const bool killed : { false, true }) {
        SCOPED_TRACE(killed ? "killed" : "ended");
        const QString prefix = killed ? u"K"_s : u"E"_s;
        auto other = startSaver(database(), prefix, folder(u"stop"_s));
        ASSERT_FALSE(other->waitFor(u"saved 3"_s).isEmpty()) << other->output().toStdString();
        const QByteArray lockBefore = digest(folder(u"data/data.ldb"_s));
        {
            TestScript script;
            script.answer(ui::vbOK, u"数据库文件仍在使用中"_s);
            EXPECT_EQ(modDb::CompactDb(database(), folder(u"text.bak"_s), modMain::gDbPassword), 0);
            ASSERT_EQ(script.boxes().size(), 1);
            EXPECT_TRUE(script.boxes().value(0).text.contains(u"其他本软件"_s));
        }
        {
            TestScript script;
            script.answer(ui::vbOK, u"数据库文件仍在使用中"_s);
            run(1, valid);
            EXPECT_EQ(script.endProgramCalls(), 0);
            EXPECT_TRUE(visible);
        }
        EXPECT_EQ(digest(folder(u"data/data.ldb"_s)), lockBefore) << "its lock file untouched";
        EXPECT_TRUE(QDir(folder(u"data"_s)).entryList({ u"*.restore-*"_s }).isEmpty());
        const QString further = other->waitFor(u"saved 8"_s);
        ASSERT_FALSE(further.isEmpty()) << other->output().toStdString();
        int saved = 0;
        if (killed) {
            other->killHard();
            saved = visitsOf(prefix);
            EXPECT_GE(saved, 8);
        } else {
            EXPECT_EQ(other->finish(), 0) << other->output().toStdString();
            saved = savedInTheEnd(*other);
            EXPECT_EQ(visitsOf(prefix), saved) << "every save of the other copy is there";
        }
        EXPECT_FALSE(other->output().contains(u"other-copy: failed"_s))
            << other->output().toStdString();
        modMain::ReleaseDatabase();
        TestScript script;
        script.answer(ui::vbOK, u"数据压缩成功！"_s);
        EXPECT_EQ(modDb::CompactDb(database(), folder(u"text.bak"_s), modMain::gDbPassword), -1);
        EXPECT_EQ(visitsOf(prefix), saved);
        modMain::ReleaseDatabase();
    }
    TestScript script;
    script.answer(ui::vbOK, u"数据恢复已经完成，请重启本软件！"_s);
    run(1, valid);
    EXPECT_EQ(script.endProgramCalls(), 1);
    EXPECT_EQ(count(u"PJ_mzjl"_s), 2);
}

// Removing the lock file is the old habit with a database said to be in use. Whatever became of it,
// a compaction or a restore stays out while another copy of the program has the database open, and
// that copy saves on undisturbed; the refusal is told plainly, as a state the user can end, not as
// a failure of the program. Once that copy has ended, normally or killed, the compaction runs and
// keeps every row it saved.
TEST_F(BackupTest, MaintenanceSeesAnotherCopyWhateverBecameOfTheLockFile)
{
    addVisits(2, u"20240105"_s);
    const QString valid = folder(u"valid.bak"_s);
    platform::ado::backupDatabaseFile(database(), valid, modMain::gDbPassword);
    modMain::ReleaseDatabase();
    const QString lock = folder(u"data/data.ldb"_s);
    const QString moved = lock + u".moved"_s;
    const struct {
        const char* name;
        QString prefix;
        std::function<bool()> tamper;
        bool killed;
    } cases[] = {
        { "removed", u"R"_s, [&] { return QFile::remove(lock); }, false },
        { "renamed", u"M"_s, [&] { return QFile::rename(lock, moved); }, true },
        { "symbolic link", u"S"_s,
            [&] { return QFile::remove(lock) && QFile::link(folder(u"elsewhere"_s), lock); },
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = startSaver(database(), c.prefix, folder(u"stop"_s));
        ASSERT_FALSE(other->waitFor(u"saved 3"_s).isEmpty()) << other->output().toStdString();
        ASSERT_TRUE(c.tamper());
        {
            TestScript script;
            script.answer(ui::vbOK, u"数据库文件仍在使用中，请先退出"_s);
            EXPECT_EQ(modDb::CompactDb(database(), folder(u"text.bak"_s), modMain::gDbPassword), 0);
        }
        {
            TestScript script;
            script.answer(ui::vbOK, u"数据库文件仍在使用中，请先退出"_s);
            run(1, valid);
            ASSERT_EQ(script.boxes().size(), 1);
            const TestScript::Box box = script.boxes().value(0);
            EXPECT_TRUE(box.text.startsWith(u"数据库文件仍在使用中，请先退出"_s))
                << box.text.toStdString();
            EXPECT_TRUE(box.text.contains(u"数据恢复没有进行，数据库没有改变。"_s));
            EXPECT_FALSE(box.text.contains(u"程序出现异常"_s));
            EXPECT_EQ(box.flags, ui::vbOKOnly) << "no critical icon";
            EXPECT_EQ(script.endProgramCalls(), 0);
            EXPECT_TRUE(visible);
        }
        EXPECT_TRUE(QFileInfo(lock).isFile() && !QFileInfo(lock).isSymLink())
            << "the database is marked as in use again";
        EXPECT_TRUE(QDir(folder(u"data"_s)).entryList({ u"*.restore-*"_s }).isEmpty());
        ASSERT_FALSE(other->waitFor(u"saved 8"_s).isEmpty()) << other->output().toStdString();
        int saved = 0;
        if (c.killed) {
            other->killHard();
            saved = visitsOf(c.prefix);
            EXPECT_GE(saved, 8);
        } else {
            EXPECT_EQ(other->finish(), 0) << other->output().toStdString();
            saved = savedInTheEnd(*other);
            EXPECT_EQ(visitsOf(c.prefix), saved) << "every save of the other copy is there";
        }
        EXPECT_FALSE(other->output().contains(u"other-copy: failed"_s))
            << other->output().toStdString();
        modMain::ReleaseDatabase();
        TestScript script;
        script.answer(ui::vbOK, u"数据压缩成功！"_s);
        EXPECT_EQ(modDb::CompactDb(database(), folder(u"text.bak"_s), modMain::gDbPassword), -1);
        EXPECT_EQ(visitsOf(c.prefix), saved);
        modMain::ReleaseDatabase();
        QFile::remove(moved);
    }
}

// Runs only as the other copy started by the test below: holds the database as a backup under way
// does, with its unfinished file beside the backups, until told to stop.
TEST(BackupOtherCopy, IsMidwayThroughABackup)
{
    if (!OtherCopy::isOtherCopy())
        GTEST_SKIP() << "runs only as another copy of the program";
    const QString database = qEnvironmentVariable("PELLORA_TEST_DB");
    platform::ado::holdDatabaseShared(database, 30);
    {
        const platform::ado::BackupMark mark(database);
        QFile part(qEnvironmentVariable("PELLORA_TEST_PART"));
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write("half a backup");
        part.close();
        OtherCopy::report(u"writing"_s);
        while (!OtherCopy::toldToStop())
            QThread::msleep(10);
    }
    platform::ado::releaseDatabaseShared(database);
}

// A backup ended midway leaves its unfinished file; the next backup removes such files, but leaves
// them while another copy of the program writes a backup, whose file may be one of them.
TEST_F(BackupTest, ABackupRemovesWhatBackupsEndedMidwayLeftBehind)
{
    const QString backups = folder(u"Databackup/"_s);
    const QString leftOver = backups + u"20231231235959.bak.part"_s;
    // The name a killed backup claimed stays empty; an earlier backup of the same name is whole.
    const QString leftOverName = backups + u"20231231235959.bak"_s;
    const QString wholeBackup = backups + u"2023123123590.bak"_s;
    const QString othersPart = backups + u"2024157.bak.part"_s;
    const auto leave = [](const QString& file) {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("half a backup");
    };
    const auto backUp = [&] {
        TestScript script;
        script.answer(ui::vbOK, u"恭喜，数据已成功备份为"_s);
        run(0, backups);
        modMain::ReleaseDatabase();
    };
    leave(leftOver);
    QFile(leftOverName).open(QIODevice::WriteOnly);
    leave(wholeBackup);
    leave(wholeBackup + u".part"_s);
    backUp();
    EXPECT_FALSE(QFileInfo::exists(leftOver));
    EXPECT_FALSE(QFileInfo::exists(leftOverName));
    EXPECT_TRUE(QFileInfo::exists(wholeBackup)) << "a backup that is not empty is no claimed name";
    EXPECT_TRUE(QFileInfo::exists(backups + u"202415937.bak"_s));

    leave(leftOver);
    QProcessEnvironment orders;
    orders.insert(u"PELLORA_TEST_DB"_s, database());
    orders.insert(u"PELLORA_TEST_PART"_s, othersPart);
    OtherCopy other("BackupOtherCopy.IsMidwayThroughABackup", orders, folder(u"stop"_s));
    ASSERT_FALSE(other.waitFor(u"writing"_s).isEmpty()) << other.output().toStdString();
    backUp();
    EXPECT_TRUE(QFileInfo::exists(othersPart)) << "another copy is writing it";
    EXPECT_TRUE(QFileInfo::exists(leftOver));

    other.killHard();
    backUp();
    EXPECT_FALSE(QFileInfo::exists(othersPart));
    EXPECT_FALSE(QFileInfo::exists(leftOver));
    EXPECT_TRUE(QFileInfo::exists(backups + u"202415937.bak"_s));
}

// The copy that was checked is the one installed: a chosen file changed after the check (here just
// before the rename) changes nothing.
TEST_F(BackupTest, RestoreInstallsTheCopyItCheckedWhateverBecomesOfTheChosenFile)
{
    const QString chosen = folder(u"chosen.bak"_s);
    const QStringList saved = backUpBefore(chosen, 3, 2);
    platform::ado::setBeforeReplaceHook([&] {
        QFile f(chosen);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(4096);
        f.write(QByteArray(8192, 'x'));
    });
    TestScript script;
    script.answer(ui::vbOK, u"数据恢复已经完成，请重启本软件！"_s);
    run(1, chosen);
    platform::ado::setBeforeReplaceHook({});
    EXPECT_EQ(script.endProgramCalls(), 1);
    EXPECT_NO_THROW(
        platform::ado::checkDatabaseFile(database(), modMain::gDbPassword, modDb::ProgramSchema()));
    EXPECT_EQ(visits(), saved);
    EXPECT_TRUE(QDir(folder(u"data"_s)).entryList({ u"*.restore-*"_s }).isEmpty());
}

// A file that carries objects of its own (a trigger, a view, a table or an index the program does
// not make, a table with other columns) is refused with what was found, and nothing changes.
TEST_F(BackupTest, RestoreRefusesFilesWithObjectsOfTheirOwn)
{
    addVisits(1, u"20240105"_s);
    const QString valid = folder(u"valid.bak"_s);
    platform::ado::backupDatabaseFile(database(), valid, modMain::gDbPassword);
    struct Case {
        const char* name;
        QString statement;
        QString found;
    };
    const Case cases[] = {
        { "trigger",
            u"create trigger wipe after insert on PJ_Zaxiang begin delete from PJ_Admin; end"_s,
            u"触发器 wipe"_s },
        { "view", u"create view v_admin as select * from PJ_Admin"_s, u"视图 v_admin"_s },
        { "table", u"create table extra (a integer)"_s, u"数据表 extra"_s },
        { "index", u"create index PJ_Admin_x on PJ_Admin (名称)"_s, u"索引 PJ_Admin_x"_s },
        { "column", u"alter table PJ_Zaxiang add column extra text"_s,
            u"列与本软件不同的数据表 PJ_Zaxiang"_s },
    };
    const QByteArray before = digest(database());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = folder(QString::fromLatin1(c.name) + u".bak"_s);
        QFile::remove(file);
        ASSERT_TRUE(QFile::copy(valid, file));
        {
            auto conn = platform::ado::Connection::create();
            conn->Open(platform::ado::fileConnectionString(file, modMain::gDbPassword));
            conn->Execute(Statement(c.statement));
        }
        platform::ado::Connection::releasePool();
        const QString shown = refusedRestore(file, u"所选文件不能用于恢复数据，数据库没有改变。"_s);
        EXPECT_TRUE(shown.contains(c.found)) << shown.toStdString();
        EXPECT_EQ(digest(database()), before);
        EXPECT_TRUE(QDir(folder(u"data"_s)).entryList({ u"*.restore-*"_s }).isEmpty());
    }
}

// A pipe or a device chosen for a restore is named as what it is, and nothing waits for it.
TEST_F(BackupTest, RestoreFromAPipeOrADeviceSaysWhatItIs)
{
    const QString pipe = folder(u"pipe.bak"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const struct {
        QString file;
        QString what;
    } cases[] = { { pipe, u"管道"_s }, { u"/dev/zero"_s, u"设备"_s },
        { folder(u"Databackup"_s), u"文件夹"_s } };
    QDir().mkpath(folder(u"Databackup"_s));
    const QByteArray before = digest(database());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        TestScript script;
        script.answer(ui::vbOK, u"所选的不是普通文件，而是"_s + c.what);
        run(1, c.file);
        EXPECT_FALSE(script.boxes().value(0).text.contains(u"文件不存在"_s));
        EXPECT_EQ(script.endProgramCalls(), 0);
        EXPECT_EQ(digest(database()), before);
    }
}

// A restored file in WAL mode is put back into the program's journal mode, so a backup taken after
// the restore holds a row saved after it while the program keeps its connection open.
TEST_F(BackupTest, RestoreOfAWalFileKeepsLaterRowsInTheNextBackup)
{
    addVisits(2, u"20240105"_s);
    const QString wal = folder(u"wal.bak"_s);
    platform::ado::backupDatabaseFile(database(), wal, modMain::gDbPassword);
    {
        auto conn = platform::ado::Connection::create();
        conn->Open(platform::ado::fileConnectionString(wal, modMain::gDbPassword));
        conn->Execute(Statement(u"PRAGMA journal_mode=WAL"_s));
        conn->Execute(Statement(u"insert into PJ_mzjl (门诊编号) values ('W1')"_s));
    }
    platform::ado::Connection::releasePool();
    {
        TestScript script;
        script.answer(ui::vbOK, u"数据恢复已经完成，请重启本软件！"_s);
        run(1, wal);
        ASSERT_EQ(script.endProgramCalls(), 1);
    }
    // After the restart: a save, then a backup while the program still holds the database.
    exec(Statement(u"insert into PJ_mzjl (门诊编号) values ('AFTER')"_s));
    modMain::gSql = Statement(u"select 门诊编号 from PJ_mzjl"_s);
    modMain::OpenSqlRs();
    EXPECT_FALSE(QFileInfo::exists(database() + u"-wal"_s));
    {
        TestScript script;
        script.setLenient(true);
        run(0, folder(u"Databackup/"_s));
    }
    modMain::CloseRs(modMain::gRs);
    modMain::ReleaseDatabase();
    const QString backup = folder(u"Databackup/20241593 7.bak"_s.remove(u' '));
    ASSERT_TRUE(QFileInfo::exists(backup));
    ASSERT_TRUE(QFile::remove(database()));
    ASSERT_TRUE(QFile::copy(backup, database()));
    EXPECT_EQ(scalar(Statement(u"select count(*) from PJ_mzjl where 门诊编号 in ('W1','AFTER')"_s))
                  .toInt(),
        2);
}

// The copies a restore keeps are named by the time with every zero, never share a name (the
// second in one second gets "-2"), and only the last few stay.
TEST_F(BackupTest, RestoreKeepsTheLastFewOldCopiesUnderNamesThatCannotCollide)
{
    EXPECT_EQ(modDb::OldCopyName(
                  u"/d/data.edb"_s, platform::vb::DateTime(QDate(2024, 1, 11), QTime(1, 2, 3))),
        u"/d/data.edb.20240111010203.old"_s);
    EXPECT_NE(modDb::OldCopyName(
                  u"/d/data.edb"_s, platform::vb::DateTime(QDate(2024, 11, 1), QTime(1, 2, 3))),
        modDb::OldCopyName(
            u"/d/data.edb"_s, platform::vb::DateTime(QDate(2024, 1, 11), QTime(1, 2, 3))));
    const QString valid = folder(u"valid.bak"_s);
    platform::ado::backupDatabaseFile(database(), valid, modMain::gDbPassword);
    modMain::ReleaseDatabase();
    QStringList expected;
    for (int i = 0; i < modDb::kKeptOldCopies + 2; ++i) {
        // Three restores in one second, then one a day.
        ui::Clock::setFixedNow(
            platform::vb::DateTime(QDate(2024, 1, 5).addDays(qMax(0, i - 2)), QTime(9, 3, 7)));
        TestScript script;
        script.answer(ui::vbOK, u"数据恢复已经完成，请重启本软件！"_s);
        modDb::BackupData(1, valid);
        ASSERT_EQ(modDb::gBakDone, -1);
        const QString day = QDate(2024, 1, 5).addDays(qMax(0, i - 2)).toString(u"yyyyMMdd"_s);
        expected << u"data.edb."_s + day + u"090307"_s
                + (i > 0 && i < 3 ? u"-"_s + QString::number(i + 1) : QString()) + u".old"_s;
    }
    expected = expected.mid(expected.size() - modDb::kKeptOldCopies);
    QStringList kept = QDir(folder(u"data"_s)).entryList({ u"*.old"_s }, QDir::Files, QDir::Name);
    EXPECT_EQ(kept, expected);
}

// A copy killed in the middle of a large write leaves its journal beside the database; the restore
// settles it into the old file, and the restored file never receives it.
TEST_F(BackupTest, AJournalLeftByAKilledCopyNeverMeetsTheRestoredFile)
{
    const QString valid = folder(u"valid.bak"_s);
    const QStringList saved = backUpBefore(valid, 3, 40);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        auto c = platform::ado::Connection::create();
        c->Open(platform::ado::fileConnectionString(database(), modMain::gDbPassword));
        c->Execute(Statement(u"PRAGMA cache_size=2"_s));
        c->BeginTrans();
        for (int i = 0; i < 2000; ++i)
            c->Execute(Statement(u"update PJ_mzjl set 患者姓名=? where 编号>0"_s,
                { QString(200, QChar(u'甲' + i % 50)) }));
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GT(QFileInfo(database() + u"-journal"_s).size(), 0) << "a hot journal stays behind";

    TestScript script;
    script.answer(ui::vbOK, u"数据恢复已经完成，请重启本软件！"_s);
    run(1, valid);
    EXPECT_EQ(script.endProgramCalls(), 1);
    EXPECT_FALSE(QFileInfo::exists(database() + u"-journal"_s));
    EXPECT_NO_THROW(
        platform::ado::checkDatabaseFile(database(), modMain::gDbPassword, modDb::ProgramSchema()));
    EXPECT_EQ(visits(), saved);
}

namespace {

// Runs statements on a file of its own connection, which is then let go, so the next opening reads
// the file's schema afresh.
void onFile(const QString& file, const QStringList& statements)
{
    {
        auto conn = platform::ado::Connection::create();
        conn->Open(platform::ado::fileConnectionString(file, modMain::gDbPassword));
        for (const QString& statement : statements)
            conn->Execute(Statement(statement));
        conn->Close();
    }
    platform::ado::Connection::releasePool();
}

// A database made by another tool from the program's schema script as `edit` rewrites it.
void madeElsewhere(const QString& file, const std::function<QString(QString)>& edit)
{
    auto conn = platform::ado::createDatabase(file, modMain::gDbPassword);
    QStringList lines;
    for (const QString& line : modDb::ProgramSchema().split(u'\n'))
        if (!line.trimmed().startsWith(u"--"_s))
            lines << line;
    for (const QString& statement : edit(lines.join(u'\n')).split(u';'))
        if (!statement.trimmed().isEmpty())
            conn->Execute(Statement(statement));
    conn->Close();
    platform::ado::Connection::releasePool();
}

// No file of this process grows past `bytes` while the value lives: a write beyond fails (EFBIG)
// instead of ending the process.
class WriteLimit {
public:
    explicit WriteLimit(qint64 bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_handler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = rlim_t(bytes);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~WriteLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        ::signal(SIGXFSZ, m_handler);
    }
    WriteLimit(const WriteLimit&) = delete;
    WriteLimit& operator=(const WriteLimit&) = delete;

private:
    rlimit m_before {};
    sighandler_t m_handler = SIG_DFL;
};

QString statementOf(const QString& name)
{
    return scalar(Statement(u"select sql from sqlite_master where name=?"_s, { name })).toString();
}

}

// Files keyed with the installation's key whose tables or indexes the program does not make as they
// stand (each of these broke saves, lookups or the login once installed), whose data the engine's
// full check finds damaged, or whose auto numbers have no room left, are refused with what was
// found, and the database stays as it was.
TEST_F(BackupTest, RestoreJudgesEveryDefinitionAndTheWholeFile)
{
    addVisits(3, u"20240105"_s);
    const QString valid = folder(u"valid.bak"_s);
    platform::ado::backupDatabaseFile(database(), valid, modMain::gDbPassword);
    const QString editSchema = u"PRAGMA writable_schema=ON"_s;
    struct Case {
        const char* name;
        std::function<void(const QString&)> craft;
        QStringList found;
    };
    const Case cases[] = {
        { "CHECK(0) on the visits and the drugs",
            [&](const QString& f) {
                onFile(f,
                    { editSchema,
                        u"update sqlite_master set sql=substr(sql,1,length(sql)-1)||', CHECK(0))' "
                        "where name in ('PJ_mzjl','PJ_Spxx')"_s });
            },
            { u"定义与本软件不同的数据表 PJ_mzjl（CHECK(0)）"_s,
                u"定义与本软件不同的数据表 PJ_Spxx（CHECK(0)）"_s } },
        { "unknown collation of the login name",
            [&](const QString& f) {
                onFile(f,
                    { editSchema,
                        u"update sqlite_master set sql=replace(sql,'名称 TEXT COLLATE NOCASE',"
                        "'名称 TEXT COLLATE XYZ') where name='PJ_Admin'"_s });
            },
            { u"定义与本软件不同的数据表 PJ_Admin（名称 TEXT COLLATE XYZ）"_s } },
        { "default of a truth column 1.5 GB large",
            [&](const QString& f) {
                onFile(f,
                    { editSchema,
                        u"update sqlite_master set sql=replace(sql,'报销 BIT NOT NULL DEFAULT 0',"
                        "'报销 BIT NOT NULL DEFAULT (randomblob(1500000000))') "
                        "where name='PJ_Spxx'"_s });
            },
            { u"定义与本软件不同的数据表 PJ_Spxx（报销 BIT NOT NULL DEFAULT (randomblob(1500000000))）"_s } },
        { "unique index on the lines' outpatient number",
            [&](const QString& f) {
                onFile(f,
                    { u"drop index PJ_Sfjl_门诊编号"_s,
                        u"create unique index PJ_Sfjl_门诊编号 on PJ_Sfjl (门诊编号)"_s });
            },
            { u"定义与本软件不同的索引 PJ_Sfjl_门诊编号（CREATE UNIQUE INDEX PJ_Sfjl_门诊编号 on PJ_Sfjl (门诊编号)）"_s } },
        { "partial index",
            [&](const QString& f) {
                onFile(f,
                    { u"drop index PJ_mzjl_就诊日期"_s,
                        u"create index PJ_mzjl_就诊日期 on PJ_mzjl (就诊日期) where 0"_s });
            },
            { u"定义与本软件不同的索引 PJ_mzjl_就诊日期（"_s } },
        { "table without row ids",
            [&](const QString& f) {
                QFile::remove(f);
                madeElsewhere(f, [](QString schema) {
                    return schema.replace(u"名称 TEXT COLLATE NOCASE,\n  类别 SMALLINT\n)"_s,
                        u"名称 TEXT COLLATE NOCASE PRIMARY KEY,\n  类别 SMALLINT\n) WITHOUT ROWID"_s);
                });
            },
            { u"定义与本软件不同的数据表 PJ_Zxlb（名称 TEXT COLLATE NOCASE PRIMARY KEY；WITHOUT ROWID）"_s } },
        { "auto number counter at its end",
            [&](const QString& f) {
                onFile(f,
                    { u"update sqlite_sequence set seq=9223372036854775807 where name='PJ_mzjl'"_s });
            },
            { u"自动编号已近上限的数据表 PJ_mzjl（已到 9223372036854775807）"_s } },
        { "largest visit number at the end of the 32-bit numbers",
            [&](const QString& f) {
                onFile(
                    f, { u"update PJ_mzjl set 编号=2147483647 where 门诊编号='202401050002'"_s });
            },
            { u"自动编号已近上限的数据表 PJ_mzjl（已到 2147483647）"_s } },
        // The index is made partial for a moment, a visit saved past it, and its definition put
        // back: the engine's quick check finds nothing wrong, its full check the missing row.
        { "index missing a row",
            [&](const QString& f) {
                onFile(f,
                    { editSchema,
                        u"update sqlite_master set sql=sql||' WHERE 门诊编号<>''X''' "
                        "where name='PJ_mzjl_门诊编号'"_s });
                onFile(f, { u"insert into PJ_mzjl (门诊编号) values ('X')"_s });
                onFile(f,
                    { editSchema,
                        u"update sqlite_master set sql=replace(sql,' WHERE 门诊编号<>''X''','') "
                        "where name='PJ_mzjl_门诊编号'"_s });
            },
            { u"数据库文件已损坏："_s, u"PJ_mzjl_门诊编号"_s } },
        { "two indexes swapped",
            [&](const QString& f) {
                onFile(f,
                    { editSchema,
                        u"create temp table roots as select name, rootpage from sqlite_master "
                        "where name in ('PJ_mzjl_门诊编号','PJ_mzjl_就诊日期')"_s,
                        u"update sqlite_master set rootpage=(select rootpage from temp.roots r "
                        "where r.name<>sqlite_master.name) "
                        "where name in ('PJ_mzjl_门诊编号','PJ_mzjl_就诊日期')"_s });
            },
            { u"数据库文件已损坏："_s } },
    };
    const QByteArray before = digest(database());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = changedCopy(valid, u"crafted.bak"_s, c.craft);
        TestScript script;
        script.answer(ui::vbOK, u"所选文件不能用于恢复数据，数据库没有改变。"_s);
        run(1, file);
        ASSERT_EQ(script.boxes().size(), 1);
        for (const QString& found : c.found)
            EXPECT_TRUE(script.boxes().value(0).text.contains(found))
                << script.boxes().value(0).text.toStdString();
        EXPECT_EQ(script.endProgramCalls(), 0);
        EXPECT_TRUE(visible);
        EXPECT_EQ(digest(database()), before);
        EXPECT_TRUE(QDir(folder(u"data"_s)).entryList({ u"*.restore-*"_s }).isEmpty());
    }
}

// What another tool or an earlier installer made of the program's schema is taken: the same
// definitions in other letter case, blanks, quotes and comments; a file made before an index joined
// the schema gets it, as at start-up.
TEST_F(BackupTest, RestoreTakesTheProgramsSchemaAsOthersSpellItAndMakesAMissingIndex)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
    };
    const Case cases[] = {
        { "spelled otherwise",
            [](const QString& f) {
                madeElsewhere(f, [](QString schema) {
                    static const QRegularExpression table(u"CREATE TABLE (\\w+) \\("_s);
                    static const QRegularExpression index(
                        u"CREATE INDEX IF NOT EXISTS (\\w+) ON (\\w+) \\((\\w+)\\)"_s);
                    return schema
                        .remove(
                            u"CREATE INDEX IF NOT EXISTS PJ_mzjl_就诊日期 ON PJ_mzjl (就诊日期);\n"_s)
                        .replace(table, u"create\ttable /* elsewhere */ [\\1](\n"_s)
                        .replace(index, u"create index \"\\1\" on `\\2`(\"\\3\")"_s)
                        .replace(u"COLLATE NOCASE"_s, u"collate \"NoCase\""_s)
                        .replace(u"INTEGER PRIMARY KEY AUTOINCREMENT"_s,
                            u"Integer  Primary Key -- numbered\n Autoincrement"_s)
                        .replace(u"PJ_Sys"_s, u"pj_sys"_s);
                });
            } },
        { "made before the visits' date was indexed",
            [this](const QString& f) {
                platform::ado::backupDatabaseFile(database(), f, modMain::gDbPassword);
                onFile(f, { u"drop index if exists PJ_mzjl_就诊日期"_s });
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addVisits(1, u"20240105"_s);
        const QString file = folder(u"other.bak"_s);
        QFile::remove(file);
        c.make(file);
        TestScript script;
        script.answer(ui::vbOK, u"数据恢复已经完成，请重启本软件！"_s, u"数据库恢复情况"_s);
        run(1, file);
        ASSERT_EQ(script.endProgramCalls(), 1);
        EXPECT_EQ(statementOf(u"PJ_mzjl_就诊日期"_s).simplified().toLower(),
            u"create index pj_mzjl_就诊日期 on pj_mzjl (就诊日期)"_s);
        EXPECT_NO_THROW(platform::ado::checkDatabaseFile(
            database(), modMain::gDbPassword, modDb::ProgramSchema()));
        modMain::ReleaseDatabase();
    }
}

// A chosen file that cannot be a database of this installation is refused before any of it is
// copied: a sparse file of 4 GB puts nothing into data/.
TEST_F(BackupTest, RestoreLooksAtTheChosenFileBeforeCopyingIt)
{
    const QString valid = folder(u"valid.bak"_s);
    platform::ado::backupDatabaseFile(database(), valid, modMain::gDbPassword);
    modMain::ReleaseDatabase();
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        QStringList found;
    };
    const Case cases[] = {
        { "sparse file of 4 GB",
            [](const QString& f) {
                QFile out(f);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                ASSERT_TRUE(out.resize(qint64(4) << 30));
            },
            { u"所选文件大小为 4294967296 字节（4.0 GB），不是本软件的数据库"_s } },
        { "empty file",
            [](const QString& f) {
                QFile out(f);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            },
            { u"所选文件是空的（0 字节）"_s } },
        { "not whole pages",
            [&](const QString& f) {
                ASSERT_TRUE(QFile::copy(valid, f));
                QFile out(f);
                ASSERT_TRUE(out.open(QIODevice::Append));
                out.write(QByteArray(100, 'x'));
            },
            { u"不是整数个数据页（每页 1024 字节）"_s } },
    };
    const QByteArray before = digest(database());
    const QStringList dataBefore = QDir(folder(u"data"_s)).entryList(QDir::Files | QDir::Hidden);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = folder(u"chosen.bak"_s);
        QFile::remove(file);
        c.make(file);
        TestScript script;
        script.answer(ui::vbOK, u"所选文件不能用于恢复数据，数据库没有改变。"_s);
        {
            // Should the restore ever copy these files again, its copy stops at a few megabytes
            // instead of filling the disk the machine's other work saves to.
            const WriteLimit limit(qint64(16) << 20);
            run(1, file);
        }
        ASSERT_EQ(script.boxes().size(), 1);
        for (const QString& found : c.found)
            EXPECT_TRUE(script.boxes().value(0).text.contains(found))
                << script.boxes().value(0).text.toStdString();
        EXPECT_EQ(script.endProgramCalls(), 0);
        EXPECT_EQ(digest(database()), before);
        EXPECT_EQ(QDir(folder(u"data"_s)).entryList(QDir::Files | QDir::Hidden), dataBefore);
        QFile::remove(file);
    }
}

namespace {

// A number read from `database` on a connection of its own, as another installation of the
// program would read it.
int countIn(const QString& database, const QString& sql)
{
    int n = -1;
    {
        auto conn = platform::ado::Connection::create();
        conn->Open(platform::ado::fileConnectionString(database, modMain::gDbPassword));
        auto rs = platform::ado::Recordset::create();
        rs->setCursorLocation(platform::ado::adUseClient);
        rs->Open(Statement(sql), conn, platform::ado::adOpenStatic, platform::ado::adLockReadOnly);
        n = rs->Fields(0).value().toInt();
        rs->Close();
        conn->Close();
    }
    platform::ado::Connection::releasePool();
    return n;
}

// The work files of restores and compactions beside `file`, and their journals.
QStringList workFilesBeside(const QString& file)
{
    const QFileInfo info(file);
    const QRegularExpression workFile(
        u"^%1\\.(restore|new|old)-[A-Za-z0-9]{6}(-journal|-wal|-shm)?$"_s.arg(
            QRegularExpression::escape(info.fileName())));
    return info.absoluteDir().entryList(QDir::Files | QDir::Hidden | QDir::System).filter(workFile);
}

// Makes `file` `size` bytes long without writing its new bytes: a sparse file costs no disk.
void resizeSparse(const QString& file, qint64 size)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(size));
}

}

// A backup that a copying tool or a disk padded past its end holds the database in its own pages
// (as its header counts them): the restore copies those and nothing more, so neither the restored
// database nor any later backup of it carries the padding. The process's writes are limited
// meanwhile: a restore that copied the padding fails instead of filling the disk.
TEST_F(BackupTest, RestoreOfAPaddedBackupTakesTheDatabasesOwnPagesOnly)
{
    const QString valid = folder(u"valid.bak"_s);
    const QStringList saved = backUpBefore(valid, 3, 2);
    const qint64 own = QFileInfo(valid).size();
    const struct {
        const char* name;
        std::function<void(const QString&)> pad;
    } cases[] = {
        { "zeros to 4 GB", [](const QString& f) { resizeSparse(f, qint64(4) << 30); } },
        { "one page of zeros", [&](const QString& f) { resizeSparse(f, own + 1024); } },
        { "pages of other bytes",
            [](const QString& f) {
                QFile out(f);
                ASSERT_TRUE(out.open(QIODevice::Append));
                out.write(QByteArray(8192, 'x'));
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString padded = changedCopy(valid, u"padded.bak"_s, c.pad);
        ASSERT_GT(QFileInfo(padded).size(), own);
        TestScript script;
        script.answer(ui::vbOK, u"数据恢复已经完成，请重启本软件！"_s);
        {
            const WriteLimit limit(qint64(16) << 20);
            run(1, padded);
        }
        ASSERT_EQ(script.endProgramCalls(), 1);
        EXPECT_EQ(QFileInfo(database()).size(), own);
        EXPECT_EQ(visits(), saved);
        const QString next = folder(u"next.bak"_s);
        QFile::remove(next);
        platform::ado::backupDatabaseFile(database(), next, modMain::gDbPassword);
        EXPECT_EQ(QFileInfo(next).size(), own);
        modMain::ReleaseDatabase();
    }
}

// A restore needs room on the data folder's disk for the chosen database and for the copy it keeps
// of the replaced one. A database file that grew past the disk's free room (here padded, sparse)
// cannot be kept, and the restore is refused before anything is copied.
TEST_F(BackupTest, RestoreThatTheDataDiskCannotTakeIsRefusedBeforeCopying)
{
    const QString valid = folder(u"valid.bak"_s);
    platform::ado::backupDatabaseFile(database(), valid, modMain::gDbPassword);
    modMain::ReleaseDatabase();
    struct statvfs disk { };
    ASSERT_EQ(::statvfs(QFile::encodeName(folder(u"data"_s)).constData(), &disk), 0);
    const qint64 available = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    const qint64 own = QFileInfo(database()).size();
    const qint64 grown = (available * 2 / 1024 + 1) * 1024;
    resizeSparse(database(), grown);
    const QStringList dataBefore = QDir(folder(u"data"_s)).entryList(QDir::Files | QDir::Hidden);
    QString shown;
    {
        const WriteLimit limit(qint64(16) << 20);
        shown = refusedRestore(valid, u"所选文件不能用于恢复数据，数据库没有改变。"_s);
    }
    EXPECT_TRUE(shown.contains(u"数据文件夹所在的磁盘空间不够"_s)) << shown.toStdString();
    EXPECT_EQ(QFileInfo(database()).size(), grown);
    EXPECT_EQ(QDir(folder(u"data"_s)).entryList(QDir::Files | QDir::Hidden), dataBefore);
    resizeSparse(database(), own);
    EXPECT_NO_THROW(
        platform::ado::checkDatabaseFile(database(), modMain::gDbPassword, modDb::ProgramSchema()));
}

namespace {

// Runs `work` in a child process as the user nobody, as another login of the machine; its exit
// status: 0 when `work` succeeded, -1 when the child did not end by itself.
int asAnotherLogin(const std::function<void()>& work)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        return -1;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    modMain::ReleaseDatabase();
    platform::ado::Connection::releasePool();
    const pid_t child = fork();
    if (child == 0) {
        int code = 3;
        if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) {
            try {
                work();
                code = 0;
            } catch (const std::exception& e) {
                std::cerr << "another login: " << e.what() << std::endl;
                code = 1;
            }
        }
        ::_exit(code);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}

// Another login of the machine shares the data folder and writes the database as the file's mode
// and owner let it. Compaction and restore leave the database file's mode, owner and group as they
// were, so that login saves on afterwards (the other login is the user nobody, so the test needs
// root, as CI runs it).
TEST_F(BackupTest, CompactionAndRestoreKeepTheDatabaseFilesModeForAnotherLogin)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as a second user needs root";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    for (QDir up = QFileInfo(inst.path()).absoluteDir(); !up.isRoot(); up.cdUp()) {
        struct stat st { };
        if (::stat(QFile::encodeName(up.path()).constData(), &st) != 0 || !(st.st_mode & S_IXOTH))
            GTEST_SKIP() << "other users cannot reach the temporary folder "
                         << up.path().toStdString();
    }
    // The other login reaches the data folder and makes its lock file and journal there.
    ASSERT_EQ(::chmod(QFile::encodeName(inst.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder(u"data"_s)).constData(), 0777), 0);
    const QString valid = folder(u"valid.bak"_s);
    platform::ado::backupDatabaseFile(database(), valid, modMain::gDbPassword);
    modMain::ReleaseDatabase();
    const QByteArray file = QFile::encodeName(database());
    const struct {
        const char* name;
        mode_t mode;
        uid_t uid;
        gid_t gid;
    } cases[] = {
        { "open to every login", 0666, 0, 0 },
        { "the other login's, shared with its group", 0660, nobody->pw_uid, nobody->pw_gid },
    };
    int saved = 0;
    const auto saveAsAnotherLogin = [&] {
        const QString number = u"L"_s + QString::number(++saved);
        const QString database = this->database();
        EXPECT_EQ(asAnotherLogin([&] {
            auto c = platform::ado::Connection::create();
            c->Open(platform::ado::fileConnectionString(database, modMain::gDbPassword));
            c->Execute(Statement(u"insert into PJ_mzjl (门诊编号,患者姓名) values (?,?)"_s,
                { number, u"另一登录"_s }));
            c->Close();
            platform::ado::Connection::releasePool();
        }),
            0);
        EXPECT_EQ(visitsOf(number), 1);
        modMain::ReleaseDatabase();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chown(file.constData(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(file.constData(), c.mode), 0);
        saveAsAnotherLogin();
        const struct {
            const char* name;
            std::function<void()> step;
        } steps[] = {
            { "compaction",
                [&] {
                    TestScript script;
                    script.answer(ui::vbOK, u"数据压缩成功！"_s);
                    EXPECT_EQ(
                        modDb::CompactDb(database(), folder(u"text.bak"_s), modMain::gDbPassword),
                        -1);
                } },
            { "restore",
                [&] {
                    TestScript script;
                    script.answer(ui::vbOK, u"数据恢复已经完成，请重启本软件！"_s);
                    run(1, valid);
                    EXPECT_EQ(script.endProgramCalls(), 1);
                } },
        };
        for (const auto& s : steps) {
            SCOPED_TRACE(s.name);
            s.step();
            struct stat st { };
            ASSERT_EQ(::stat(file.constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.mode);
            EXPECT_EQ(st.st_uid, c.uid);
            EXPECT_EQ(st.st_gid, c.gid);
            saveAsAnotherLogin();
        }
    }
}

// Two installations share one database file through symbolic links at their data/data.edb. A
// compaction or a restore in one of them changes that file where it lies, with its mode, and the
// links stay, so the other installation sees what was compacted or restored (each installation
// once kept a file of its own, and both were told it was done). The shared file lies on the data
// folder's file system, and on another one where the machine has one (/dev/shm).
TEST_F(BackupTest, CompactionAndRestoreOfALinkedDatabaseChangeTheFileTheInstallationsShare)
{
    addVisits(2, u"20240105"_s);
    const QString valid = folder(u"valid.bak"_s);
    platform::ado::backupDatabaseFile(database(), valid, modMain::gDbPassword);
    modMain::ReleaseDatabase();
    const QTemporaryDir otherDisk(u"/dev/shm/pellora-test-XXXXXX"_s);
    struct stat here { };
    struct stat there { };
    const bool hasOtherDisk = otherDisk.isValid()
        && ::stat(QFile::encodeName(inst.path()).constData(), &here) == 0
        && ::stat(QFile::encodeName(otherDisk.path()).constData(), &there) == 0
        && here.st_dev != there.st_dev;
    const QString otherLink = folder(u"other/data/data.edb"_s);
    ASSERT_TRUE(QDir().mkpath(folder(u"other/data"_s)));
    const struct {
        const char* name;
        QString folder;
    } places[] = {
        { "same file system", folder(u"shared"_s) },
        { "another file system", hasOtherDisk ? otherDisk.path() : QString() },
    };
    const QString visitsSql = u"select count(*) from PJ_mzjl"_s;
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        if (place.folder.isEmpty()) {
            std::cout << "no second file system at /dev/shm: its case is passed over" << std::endl;
            continue;
        }
        ASSERT_TRUE(QDir().mkpath(place.folder));
        const QString shared = place.folder + u"/data.edb"_s;
        QFile::remove(shared);
        ASSERT_TRUE(QFile::copy(database(), shared));
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0666), 0);
        ASSERT_TRUE(QFile::remove(database()));
        ASSERT_TRUE(QFile::link(shared, database()));
        QFile::remove(otherLink);
        ASSERT_TRUE(QFile::link(shared, otherLink));

        addVisits(3, u"20240106"_s);
        modMain::ReleaseDatabase();
        {
            TestScript script;
            script.answer(ui::vbOK, u"数据压缩成功！"_s);
            EXPECT_EQ(
                modDb::CompactDb(database(), folder(u"text.bak"_s), modMain::gDbPassword), -1);
        }
        EXPECT_FALSE(QFileInfo::exists(folder(u"text.bak"_s)));
        exec(Statement(u"insert into PJ_mzjl (门诊编号) values ('AFTER')"_s));
        modMain::ReleaseDatabase();
        EXPECT_EQ(countIn(otherLink, visitsSql), 6);
        {
            TestScript script;
            script.answer(ui::vbOK, u"数据恢复已经完成，请重启本软件！"_s);
            run(1, valid);
            EXPECT_EQ(script.endProgramCalls(), 1);
        }
        EXPECT_EQ(countIn(otherLink, visitsSql), 2);
        EXPECT_EQ(countIn(database(), visitsSql), 2);
        for (const QString& link : { database(), otherLink }) {
            EXPECT_TRUE(QFileInfo(link).isSymLink());
            EXPECT_EQ(QFileInfo(link).symLinkTarget().toStdString(), shared.toStdString());
        }
        struct stat st { };
        ASSERT_EQ(::stat(QFile::encodeName(shared).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666);
        EXPECT_TRUE(workFilesBeside(shared).isEmpty())
            << workFilesBeside(shared).join(u' ').toStdString();
        EXPECT_EQ(QDir(place.folder).entryList({ u"data.edb.*.old"_s }).size(), 1)
            << "the copy of the replaced file is kept beside it";
        ASSERT_TRUE(QFile::remove(database()));
        ASSERT_TRUE(QFile::copy(shared, database()));
    }
}

// A database file that cannot be replaced as it stands, a link that leads nowhere or a file with a
// second name (a hard link, which would go on naming the old file), is named and left as it is by
// a compaction and a restore, and nothing is made beside it.
TEST_F(BackupTest, CompactionAndRestoreRefuseADatabaseFileTheyCannotReplaceWhole)
{
    const QString valid = folder(u"valid.bak"_s);
    platform::ado::backupDatabaseFile(database(), valid, modMain::gDbPassword);
    modMain::ReleaseDatabase();
    const QString kept = folder(u"kept.edb"_s);
    ASSERT_TRUE(QFile::rename(database(), kept));
    const struct {
        const char* name;
        std::function<bool()> make;
        QString found;
    } cases[] = {
        { "second name",
            [&] {
                return QFile::copy(kept, database())
                    && ::link(QFile::encodeName(database()).constData(),
                           QFile::encodeName(folder(u"data/same.edb"_s)).constData())
                    == 0;
            },
            u"另有 1 个名称（硬链接）"_s },
        { "link to nothing", [&] { return QFile::link(folder(u"gone.edb"_s), database()); },
            u"数据库文件是一个符号链接，找不到它指向的文件"_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make());
        const QStringList dataBefore
            = QDir(folder(u"data"_s)).entryList(QDir::Files | QDir::Hidden | QDir::System);
        {
            TestScript script;
            script.answer(ui::vbOK, c.found);
            EXPECT_EQ(modDb::CompactDb(database(), folder(u"text.bak"_s), modMain::gDbPassword), 0);
            EXPECT_TRUE(
                script.boxes().value(0).text.contains(u"数据压缩没有完成，数据库文件保持原样。"_s));
        }
        const QString shown = refusedRestore(valid, u"运行时程序出现异常！"_s);
        EXPECT_TRUE(shown.contains(c.found)) << shown.toStdString();
        EXPECT_EQ(QDir(folder(u"data"_s)).entryList(QDir::Files | QDir::Hidden | QDir::System),
            dataBefore);
        EXPECT_FALSE(QFileInfo::exists(folder(u"text.bak"_s)));
        QFile::remove(database());
        QFile::remove(folder(u"data/same.edb"_s));
    }
    ASSERT_TRUE(QFile::rename(kept, database()));
}

// Runs only as the other copy started by the test below: restores the file it is given and stops
// just before the restored copy takes the database's place, until it is killed.
TEST(BackupOtherCopy, RestoresUntilJustBeforeTheRename)
{
    if (!OtherCopy::isOtherCopy())
        GTEST_SKIP() << "runs only as another copy of the program";
    modMain::SetProgramFolder(qEnvironmentVariable("PELLORA_TEST_FOLDER"));
    modMain::gDbPassword = qEnvironmentVariable("PELLORA_TEST_KEY");
    platform::ado::setBeforeReplaceHook([] {
        OtherCopy::report(u"renaming"_s);
        while (!OtherCopy::toldToStop())
            QThread::msleep(10);
        throw platform::VbError(platform::vberr::InternalError, u"told to stop"_s);
    });
    TestScript script;
    script.setLenient(true);
    modDb::BackupData(1, qEnvironmentVariable("PELLORA_TEST_CHOSEN"));
    platform::ado::setBeforeReplaceHook({});
    modMain::SetProgramFolder({});
}

// Restores killed just before their rename leave their checked copies of the database; the next
// restore removes those and the unfinished work files of other steps, but leaves the copy of a
// restore still under way in another copy of the program. Once that one is killed too, a restore
// completes and no work file is left.
TEST_F(BackupTest, WorkFilesOfKilledRestoresGoWithTheNextRestore)
{
    const QString valid = folder(u"valid.bak"_s);
    const QStringList saved = backUpBefore(valid, 2, 3);
    QProcessEnvironment orders;
    orders.insert(u"PELLORA_TEST_FOLDER"_s, inst.path());
    orders.insert(u"PELLORA_TEST_KEY"_s, modMain::gDbPassword);
    orders.insert(u"PELLORA_TEST_CHOSEN"_s, valid);
    const auto restoreInAnotherCopy = [&] {
        auto other = std::make_unique<OtherCopy>(
            "BackupOtherCopy.RestoresUntilJustBeforeTheRename", orders, folder(u"stop"_s));
        EXPECT_FALSE(other->waitFor(u"renaming"_s).isEmpty()) << other->output().toStdString();
        return other;
    };
    for (int i = 0; i < 2; ++i) {
        restoreInAnotherCopy()->killHard();
        EXPECT_EQ(workFilesBeside(database()).size(), 1)
            << "the killed restore left its copy, and the next removed the one before";
    }
    EXPECT_EQ(count(u"PJ_mzjl"_s), 5) << "killed before their rename, the restores changed nothing";
    modMain::ReleaseDatabase();
    auto running = restoreInAnotherCopy();
    const QStringList underWay = workFilesBeside(database());
    ASSERT_EQ(underWay.size(), 1);
    // Left by steps killed elsewhere in their course: a copy on its way to the database's name, an
    // unfinished copy of a replaced file, a journal whose copy is gone.
    const QStringList others = { u"data.edb.new-Ab12Cd"_s, u"data.edb.old-9zY8xW"_s,
        u"data.edb.restore-Qw3Er4-journal"_s };
    // Names that only look alike.
    const QStringList kept
        = { u"data.edb.restore-notes"_s, u"data.edb.restore-Ab12Cd.txt"_s, u"data.edb.new-Ab1"_s };
    for (const QString& name : others + kept) {
        QFile f(folder(u"data/"_s + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("left");
    }
    refusedRestore(valid, u"数据库文件仍在使用中，请先退出"_s);
    EXPECT_EQ(workFilesBeside(database()).join(u' '), underWay.join(u' '))
        << "the restore under way keeps its copy";
    running->killHard();

    {
        TestScript script;
        script.answer(ui::vbOK, u"数据恢复已经完成，请重启本软件！"_s);
        run(1, valid);
        EXPECT_EQ(script.endProgramCalls(), 1);
    }
    EXPECT_TRUE(workFilesBeside(database()).isEmpty())
        << workFilesBeside(database()).join(u' ').toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFileInfo::exists(folder(u"data/"_s + name))) << name.toStdString();
    EXPECT_EQ(visits(), saved);
}
