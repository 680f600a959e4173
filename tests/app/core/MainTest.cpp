#include "app/core/Main.h"
#include "app/core/EDclass.h"
#include "app/core/frmLogin.h"
#include "app/core/frmMain.h"
#include "app/core/modMain.h"
#include "platform/ado/Connection.h"
#include "platform/ui/TestScript.h"

#include "Probe.h"
#include "TempInstall.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;
using platform::ado::Statement;
using platform::ui::TestScript;

namespace {

void run(const Statement& sql)
{
    modMain::gSql = sql;
    modMain::OpenSqlRs();
    modMain::CloseRs(modMain::gRs);
}

// Gives up at the login dialog as soon as it is shown, so a start that gets that far returns
// instead of waiting for a user.
class GiveUpAtLogin {
public:
    GiveUpAtLogin()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* dlg = qobject_cast<frmLogin*>(QApplication::activeModalWidget())) {
                m_reached = true;
                dlg->findChild<QPushButton*>(u"eButExit"_s)->click();
            }
        });
        m_timer.start();
    }
    ~GiveUpAtLogin() { delete modMain::MainForm(); }
    bool reached() const { return m_reached; }

private:
    QTimer m_timer;
    bool m_reached = false;
};

// The indexes of the database file, by name.
QStringList indexes()
{
    modMain::gSql = Statement(
        u"select name from sqlite_master where type='index' and sql is not null order by name"_s);
    modMain::OpenSqlRs();
    QStringList names;
    for (; !modMain::gRs->eof(); modMain::gRs->MoveNext())
        names << modMain::gRs->Fields(0).value().str();
    modMain::CloseRs(modMain::gRs);
    return names;
}

// Puts a plain, unencrypted database file where the installation's database was, with the rows a
// start reads: a start without the key must not take it for the clinic's own.
void plantPlainDatabase(const TempInstall& inst)
{
    QFile::remove(inst.databaseFile());
    auto plain = platform::ado::createDatabase(inst.databaseFile(), QString());
    plain->Execute(
        u"create table PJ_Sys (编号 INTEGER, 数据库类型 SMALLINT, SqlIP TEXT, SqlName TEXT, "
        "SqlUser TEXT, SqlPass TEXT, 数据库实例 TEXT, 数据库端口 TEXT)"_s);
    plain->Execute(u"insert into PJ_Sys values (1, 0, '', '', '', '', '', '')"_s);
    plain->Execute(u"create table PJ_Conn (编号 INTEGER, 门诊名称 TEXT, 建账日期 DATETIME)"_s);
    plain->Execute(u"insert into PJ_Conn values (1, '冒名卫生室', '2024-01-05 00:00:00')"_s);
    plain->Close();
}

}

TEST(StartUp, KeyFileThatCannotBeReadIsNamedOnceAndEndsTheProgram)
{
    struct Case {
        const char* name;
        const char16_t* says;
        std::function<void(const QString& keyFile)> spoil;
    };
    const auto writeKey = [](const QString& keyFile, const QByteArray& text) {
        QFile f(keyFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    const Case cases[] = {
        { "missing", u"文件不存在。", [](const QString& k) { QFile::remove(k); } },
        { "empty", u"文件是空的。", [&](const QString& k) { writeKey(k, {}); } },
        { "blank", u"文件是空的。", [&](const QString& k) { writeKey(k, " \n"); } },
        { "truncated", u"文件不完整或已损坏", [](const QString& k) { QFile(k).resize(40); } },
        { "not hex digits", u"文件不完整或已损坏",
            [&](const QString& k) { writeKey(k, QByteArray(64, 'z') + '\n'); } },
        { "one hex digit too many", u"文件不完整或已损坏",
            [&](const QString& k) { writeKey(k, QByteArray(65, 'a') + '\n'); } },
        { "a blank among the digits", u"文件不完整或已损坏",
            [&](const QString& k) {
                writeKey(k, QByteArray(32, 'a') + ' ' + QByteArray(31, 'b'));
            } },
        { "far too long", u"文件不完整或已损坏",
            [&](const QString& k) { writeKey(k, QByteArray(1 << 20, '0')); } },
        { "unreadable: a folder in its place", u"文件无法打开。",
            [](const QString& k) {
                QFile::remove(k);
                QDir().mkdir(k);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempInstall inst;
        plantPlainDatabase(inst);
        const QString keyFile = inst.path() + u"/pellora.key"_s;
        c.spoil(keyFile);
        modMain::gDbPassword.clear();

        TestScript script;
        script.answer(platform::ui::vbOK,
            u"无法读取数据库密钥文件：\r\n"_s + keyFile + u"\r\n"_s + QString::fromUtf16(c.says));
        {
            GiveUpAtLogin giveUp;
            modMain::Main();
            EXPECT_FALSE(giveUp.reached());
            EXPECT_EQ(modMain::MainForm(), nullptr);
        }
        ASSERT_EQ(script.boxes().size(), 1);
        EXPECT_EQ(script.boxes()[0].flags, platform::ui::vbCritical);
        EXPECT_EQ(script.endProgramCalls(), 1);
        EXPECT_TRUE(modMain::gDbPassword.isEmpty());
        EXPECT_TRUE(modMain::gClinicName.isEmpty());
        EXPECT_FALSE(modMain::gConn);
    }
}

// The SQL Server settings come from the settings row at start-up and go into the connection
// string of the first query, the login's list of users. A row changed to carry a driver of its
// own, in characters the driver manager reads as ";", must never get a library loaded: the first
// query asks the connection question with error 5 instead, and the user list stays empty.
TEST(StartUp, SettingsRowNeverLoadsALibrary)
{
    struct Case {
        const char* name;
        int column; // SqlIP, SqlName, SqlUser, SqlPass
        QString (*value)(const QString& library);
    };
    const Case cases[] = {
        { "server", 0, [](const QString& l) { return u"127.0.0.1,1\u013BDRIVER="_s + l; } },
        { "database", 1, [](const QString& l) { return u"诊所\u533BDRIVER={"_s + l + u"}"_s; } },
        { "user", 2, [](const QString& l) { return u"sa\u013BDRIVER="_s + l; } },
        { "password", 3, [](const QString& l) { return u"密码\u533BDriver="_s + l; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempInstall inst;
        Probe probe;
        std::vector<platform::ado::Value> settings { u"127.0.0.1,1"_s, u"pellora"_s, u"sa"_s,
            u"x"_s };
        settings[c.column] = c.value(probe.library());
        run(Statement(
            u"update PJ_Sys set 数据库类型=1, SqlIP=?, SqlName=?, SqlUser=?, SqlPass=? where 编号=1"_s,
            settings));
        modMain::CloseDb();

        TestScript script;
        script.answer(platform::ui::vbNo, u"连接数据库出现错误！\r\n5\r\n"_s)
            .answer(platform::ui::vbOK, u"过程addSqltoCbm程序出现异常！"_s);
        {
            GiveUpAtLogin giveUp;
            modMain::Main();
            EXPECT_TRUE(giveUp.reached());
        }
        EXPECT_EQ(modMain::gDbType, 1);
        EXPECT_EQ(script.boxes().size(), 2);
        EXPECT_FALSE(probe.loaded());
    }
}

// A file made before the indexes joined the schema (or before one of them did) gets them at
// start-up, so saving a visit and listing a period stop reading every visit; a second start finds
// nothing to do.
TEST(StartUp, AnOlderFileGetsTheSchemasIndexes)
{
    TempInstall inst;
    const QStringList all = indexes();
    ASSERT_TRUE(all.contains(u"PJ_mzjl_就诊日期"_s)) << all.join(u' ').toStdString();
    struct Case {
        const char* name;
        QStringList dropped;
    };
    const Case cases[] = {
        { "only the date index missing", { u"PJ_mzjl_就诊日期"_s } },
        { "no index at all", all },
        { "none missing", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : c.dropped)
            run(Statement(u"drop index "_s + name));
        modMain::CloseDb();
        ASSERT_EQ(indexes().size(), all.size() - c.dropped.size());
        TestScript script;
        {
            GiveUpAtLogin giveUp;
            modMain::Main();
            EXPECT_TRUE(giveUp.reached());
        }
        EXPECT_EQ(indexes(), all);
    }
}
