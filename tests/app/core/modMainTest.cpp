/*
 * Exercises the modMain data layer through its shared globals: gSql holds the statement, OpenSqlRs
 * and OpenRs open record sets on the shared gConn, ExecSql runs action statements, and CloseRs and
 * CloseDb release them. Each DataLayer test starts from a fresh TempInstall database and a
 * TestScript that answers and records message boxes, so connection failures, their yes/no
 * question, gMsgRet and end-program calls can be checked. Further tests cover NextCode, ShowErr,
 * the connection strings ConnStr builds for the file database and for SQL Server, Excel workbooks,
 * encryption of the file and how long a connection and its lock file live.
 */
#include "TempInstall.h"

#include "app/core/EDclass.h"
#include "app/core/modMain.h"
#include "platform/ado/Connection.h"
#include "platform/ado/ConnectionOptions.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/TestScript.h"
#include "platform/vb/VbError.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace modMain;
using platform::ado::Statement;
using platform::ui::TestScript;
namespace ui = platform::ui;

namespace {

// A null pointer counts as not open, so failed opens can be checked without a separate null test.
bool isOpen(const RecordsetPtr& rs) { return rs && rs->State() == platform::ado::adStateOpen; }

// An unreadable file gives empty bytes, so before/after comparisons still run.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first column of every row of a statement.
QStringList column(const Statement& sql)
{
    // Stops at once if the open failed and always closes gRs, leaving no record set for the next
    // call.
    gSql = sql;
    OpenSqlRs();
    QStringList values;
    for (; isOpen(gRs) && !gRs->eof(); gRs->MoveNext())
        values << gRs->Fields(0).value().toString();
    CloseRs(gRs);
    return values;
}

// A local TCP port that was free a moment ago and has no listener now.
int closedLocalPort()
{
    // Binding to port 0 on loopback makes the kernel pick a free port; the socket is closed
    // without listening, so a connection to that port finds nothing there. The result is -1 if
    // bind or getsockname fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

class DataLayer : public ::testing::Test {
protected:
    // A query first, as the windows do: action statements run on the connection it leaves.
    void connect()
    {
        gSql = u"select * from PJ_Sys"_s;
        OpenSqlRs();
        CloseRs(gRs);
    }

    // SQL Server settings of a server that is not there; the password holds ODBC's special
    // characters.
    void unreachableServer()
    {
        // Type 1 selects the SQL Server path, as ConnStr(1) shows below; the address uses the
        // host,port form.
        gDbType = 1;
        gSqlIP = u"127.0.0.1,"_s + QString::number(closedLocalPort());
        gSqlUser = u"sa"_s;
        // ';', '=' and '}' would split or end an unquoted connection-string value, and the tests
        // also check that no message shows this password.
        gSqlPass = u"p;w=d}"_s;
        gSqlName = u"clinic"_s;
    }

    // Declared first so the install exists before the script and outlives it.
    TempInstall inst;
    TestScript script;
};

TEST_F(DataLayer, ShowErrReportsThePendingFailureOnceAndClearsIt)
{
    // With no pending error ShowErr shows nothing.
    ShowErr(u"过程X"_s);
    EXPECT_EQ(script.boxes().size(), 0);

    platform::Err().set(platform::VbError(13));
    script.answer(ui::vbOK);
    ShowErr(u"过程X"_s);
    ASSERT_EQ(script.boxes().size(), 1);
    // The message is the label, 程序出现异常！, the error number and its description, joined by CRLF.
    EXPECT_EQ(script.boxes()[0].text, u"过程X程序出现异常！\r\n13\r\n类型不匹配"_s);
    EXPECT_EQ(script.boxes()[0].flags, ui::vbCritical | ui::vbOKOnly);
    // Reporting clears the pending error, so the repeated call below shows no second box.
    EXPECT_FALSE(platform::Err().pending());

    ShowErr(u"过程X"_s);
    EXPECT_EQ(script.boxes().size(), 1);
}

TEST_F(DataLayer, NextCodeTakesTheEnginesLastRowPlusOne)
{
    // An empty table gives 1 and leaves gRs null.
    EXPECT_EQ(NextCode(u"PJ_Zaxiang"_s), 1);
    EXPECT_FALSE(gRs);

    for (int code : { 5, 9, 3 })
        ExecSql(Statement(u"insert into PJ_Zaxiang (排序, 名称, 类别, 代码) values (1, ?, 1, ?)"_s,
            { u"项"_s, code }));
    // Codes go in as 5, 9, 3, so the result is 3 + 1 = 4: the last row read, not the largest code.
    EXPECT_EQ(NextCode(u"PJ_Zaxiang"_s, u""_s), 4); // the last row, not the largest value

    ExecSql(u"insert into PJ_Cf (处方编号, 处方名称) values (7, '感冒')"_s);
    // Passing a column name takes that column: 7 + 1 = 8.
    EXPECT_EQ(NextCode(u"PJ_Cf"_s, u"处方编号"_s), 8);
    EXPECT_EQ(script.boxes().size(), 0);
}

TEST_F(DataLayer, NextCodeReportsOverflowAndAnEmptyLastValue)
{
    struct Case {
        const char* name;
        QString insert;
        long number;
    };
    // 32767 is the largest 16-bit value, so adding one overflows; a row without 代码 gives a null
    // last value.
    const Case cases[] = {
        { "past 32767", u"insert into PJ_Zaxiang (代码) values (32767)"_s,
            platform::vberr::Overflow },
        { "empty value", u"insert into PJ_Zaxiang (名称) values ('无代码')"_s,
            platform::vberr::InvalidUseOfNull },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Action statements need the connection a query leaves, so one is opened before each
        // insert.
        connect();
        ExecSql(c.insert);
        script.answer(
            ui::vbOK, u"函数递增程序出现异常！\r\n"_s + QString::number(c.number) + u"\r\n"_s);
        // Both failures return 0 after the 函数递增 report; pending() 0 confirms the queued answer was
        // used.
        EXPECT_EQ(NextCode(u"PJ_Zaxiang"_s), 0);
        EXPECT_EQ(script.pending(), 0);
    }
}

TEST_F(DataLayer, OpenRsWithAnEmptyStatementRunsGSqlOnTheCurrentConnection)
{
    // The expected names come from the install's seeded PJ_Zxlb rows.
    gSql = u"select 名称 from PJ_Zxlb where 类别=4"_s;
    OpenSqlRs();
    const auto conn = gConn;
    gSql = u"select 名称 from PJ_Zxlb where 类别=1"_s;
    OpenRs(gRs2);
    ASSERT_TRUE(isOpen(gRs2));
    EXPECT_EQ(gRs2->Fields(0).value().toString(), u"药品类别"_s);
    // OpenRs with no statement runs gSql on the current gConn and leaves gRs on its own row.
    EXPECT_EQ(gRs2->ActiveConnection(), conn);
    EXPECT_EQ(gRs->Fields(0).value().toString(), u"村组"_s);

    OpenRs(gRs2, u"select 名称 from PJ_Zxlb where 类别=6"_s);
    EXPECT_EQ(gRs2->Fields(u"名称"_s).value().toString(), u"疾病名称"_s);
    CloseRs(gRs2);
    CloseRs(gRs);
    EXPECT_EQ(script.boxes().size(), 0);
}

TEST_F(DataLayer, OpenRsWithoutAConnectionAsksTheConnectionQuestion)
{
    // With no connection yet the open fails with error 91 and the connection question; the answer
    // is kept in gMsgRet.
    script.answer(ui::vbNo, u"连接数据库出现错误！\r\n91\r\n"_s);
    OpenRs(gRs2, u"select * from PJ_Zxlb"_s);
    EXPECT_FALSE(isOpen(gRs2));
    EXPECT_EQ(gMsgRet, ui::vbNo);
}

TEST_F(DataLayer, CloseRsReleasesARecordSetThatIsNotOpenWithoutAMessage)
{
    gSql = u"update PJ_Conn set 电话='1' where 编号=1"_s;
    // The record set object exists but is closed; CloseRs must still release it to null.
    OpenSqlRs(); // an action statement: it runs and leaves gRs closed
    ASSERT_TRUE(gRs);
    EXPECT_FALSE(isOpen(gRs));
    CloseRs(gRs);
    EXPECT_FALSE(gRs);
    EXPECT_EQ(column(u"select 电话 from PJ_Conn"_s), QStringList { u"1"_s });

    // With the file removed the open fails after one question; CloseRs then releases the unopened
    // set without a second box.
    QFile::remove(inst.databaseFile());
    script.answer(ui::vbNo, u"连接数据库出现错误！"_s);
    gSql = u"select * from PJ_Conn"_s;
    OpenSqlRs();
    ASSERT_TRUE(gRs);
    CloseRs(gRs);
    EXPECT_FALSE(gRs);
    EXPECT_EQ(script.boxes().size(), 1);
}

TEST_F(DataLayer, CloseDbDropsTheConnectionOnlyWhileTheLockFileExists)
{
    const QString lock = inst.path() + u"/data/data.ldb"_s;
    // With no shared connection CloseDb does nothing and can be called twice.
    CloseDb(); // no shared connection
    CloseDb();
    EXPECT_FALSE(gConn);

    gSql = u"select * from PJ_Conn"_s;
    OpenSqlRs();
    CloseRs(gRs);
    ASSERT_TRUE(QFileInfo::exists(lock));
    // gConn is dropped but the lock file stays until releasePool closes the pooled connection.
    CloseDb();
    EXPECT_FALSE(gConn);
    EXPECT_TRUE(QFileInfo::exists(lock)) << "its connection waits in the pool";
    platform::ado::Connection::releasePool();
    EXPECT_FALSE(QFileInfo::exists(lock));
    CloseDb();

    // A connection that never opened leaves no lock file, so it stays.
    QFile::rename(inst.databaseFile(), inst.databaseFile() + u".away"_s);
    // The missing file fails the open, so CloseDb finds no lock file and keeps gConn.
    script.answer(ui::vbNo);
    OpenSqlRs();
    ASSERT_TRUE(gConn);
    CloseDb();
    EXPECT_TRUE(gConn);
    EXPECT_EQ(script.boxes().size(), 1);
}

TEST_F(DataLayer, ExecSqlAfterCloseDbReportsAndRunsNothing)
{
    connect();
    CloseDb();
    // After CloseDb there is no connection: ExecSql reports error 91 under 自动化数据写入 and the table
    // stays empty.
    script.answer(ui::vbOK, u"自动化数据写入程序出现异常！\r\n91\r\n"_s);
    ExecSql(u"insert into PJ_Zaxiang (名称) values ('x')"_s);
    EXPECT_EQ(script.pending(), 0);
    EXPECT_EQ(column(u"select count(*) from PJ_Zaxiang"_s), QStringList { u"0"_s });
}

TEST_F(DataLayer, ExecSqlReopensTheSharedConnectionWhenItIsClosed)
{
    connect();
    // A closed but present gConn is reopened by ExecSql before it runs the insert.
    gConn->Close();
    ExecSql(u"insert into PJ_Zaxiang (名称) values ('x')"_s);
    EXPECT_EQ(gConn->State(), platform::ado::adStateOpen);
    EXPECT_EQ(column(u"select 名称 from PJ_Zaxiang"_s), QStringList { u"x"_s });
    EXPECT_EQ(script.boxes().size(), 0);
}

TEST_F(DataLayer, ExecSqlReconnectsToSqlServerWithTheQuotedProviderForm)
{
    unreachableServer();
    script.answer(ui::vbNo, u"连接数据库出现错误！"_s);
    gSql = u"select * from PJ_Conn"_s;
    OpenSqlRs(); // leaves a shared connection that is not open
    ASSERT_TRUE(gConn);

    // The reconnect fails too and reports; the connection string it left is then parsed back.
    script.answer(ui::vbOK, u"自动化数据写入程序出现异常！"_s);
    ExecSql(u"delete from PJ_Zaxiang"_s);
    EXPECT_EQ(script.pending(), 0);
    const platform::ado::ConnectionOptions options(gConn->ConnectionString());
    // The password parses back whole, so the special characters were quoted; no box may show it.
    EXPECT_EQ(options.value(u"Provider"_s), u"Sqloledb.1"_s);
    EXPECT_EQ(options.value(u"User ID"_s), gSqlUser);
    EXPECT_EQ(options.value(u"Password"_s), gSqlPass);
    EXPECT_EQ(options.value(u"Initial Catalog"_s), gSqlName);
    EXPECT_EQ(options.value(u"Data Source"_s), gSqlIP);
    for (const auto& box : script.boxes())
        EXPECT_FALSE(box.text.contains(gSqlPass)) << box.text.toStdString();
}

TEST_F(DataLayer, UserTextIsAlwaysBound)
{
    // Quotes, brackets, '%' and '_' would alter literal SQL or LIKE patterns; bound, each name is
    // stored and found exactly once.
    const QString names[] = { u"x' or '1'='1"_s, u"a[b"_s, u"50%"_s, u"_"_s, u"王\"五"_s };
    connect();
    for (const QString& name : names)
        ExecSql(Statement(u"insert into PJ_Chry (姓名) values (?)"_s, { name }));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(column(Statement(u"select 姓名 from PJ_Chry where 姓名=?"_s, { name })),
            QStringList { name });
    }
    EXPECT_EQ(column(u"select count(*) from PJ_Chry"_s), QStringList { u"5"_s });
}

TEST_F(DataLayer, ConnStrRecomputesTheProgramFolderAndQuotesValues)
{
    // The blanks around the folder are trimmed and gAppPath gets a trailing slash.
    SetProgramFolder(u"  "_s + inst.path() + u"  "_s);
    const platform::ado::ConnectionOptions file(ConnStr(0));
    EXPECT_EQ(gAppPath, inst.path() + u"/"_s);
    EXPECT_EQ(file.value(u"Data Source"_s), inst.path() + u"/data/data.edb"_s);
    EXPECT_EQ(file.value(u"Jet OLEDB:Database Password"_s), gDbPassword);

    gSqlIP = u"10.0.0.5,1433"_s;
    gSqlUser = u"sa"_s;
    // Semicolon, braces, '=' and a trailing blank all need quoting to read back unchanged.
    gSqlPass = u"p;w=d}x{ "_s;
    gSqlName = u"新农合"_s;
    const platform::ado::ConnectionOptions server(ConnStr(1));
    EXPECT_EQ(server.value(u"DRIVER"_s), u"sql server"_s);
    EXPECT_EQ(server.value(u"SERVER"_s), gSqlIP);
    EXPECT_EQ(server.value(u"UID"_s), gSqlUser);
    EXPECT_EQ(server.value(u"PWD"_s), gSqlPass);
    EXPECT_EQ(server.value(u"DATABASE"_s), gSqlName);
    // The SQL Server string holds just the five ODBC pairs.
    EXPECT_EQ(server.pairs().size(), 5u);
}

struct QuestionCase {
    const char* name;
    int answer;
};

class ConnectionQuestion : public DataLayer, public ::testing::WithParamInterface<QuestionCase> { };

// A missing database file gives one yes/no question; only Yes ends the program, and neither answer
// creates the file or a lock file.
TEST_P(ConnectionQuestion, MissingDatabaseFileAsksAndCreatesNothing)
{
    QFile::remove(inst.databaseFile());
    script.answer(GetParam().answer);
    gSql = u"select * from PJ_Conn"_s;
    OpenSqlRs();
    ASSERT_EQ(script.boxes().size(), 1);
    const auto& box = script.boxes()[0];
    EXPECT_TRUE(box.text.startsWith(u"连接数据库出现错误！\r\n"_s)) << box.text.toStdString();
    EXPECT_TRUE(box.text.endsWith(u"\r\n现在退出程序吗？"_s)) << box.text.toStdString();
    EXPECT_EQ(box.flags, ui::vbQuestion | ui::vbYesNo);
    EXPECT_EQ(gMsgRet, GetParam().answer);
    EXPECT_EQ(script.endProgramCalls(), GetParam().answer == ui::vbYes ? 1 : 0);
    EXPECT_FALSE(isOpen(gRs));
    EXPECT_FALSE(QFileInfo::exists(inst.databaseFile()));
    EXPECT_FALSE(QFileInfo::exists(inst.path() + u"/data/data.ldb"_s));
}

INSTANTIATE_TEST_SUITE_P(Answers, ConnectionQuestion,
    ::testing::Values(QuestionCase { "Yes", ui::vbYes }, QuestionCase { "No", ui::vbNo }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataLayer, DamagedFileOrWrongKeyGivesTheEnginesMessageAndChangesNothing)
{
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        { "wrong key", [] { gDbPassword = QString(64, u'0'); } },
        { "damaged file",
            [&] {
                QFile f(inst.databaseFile());
                // ASSERT inside the lambda returns from the lambda only, not from the test.
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(QByteArray(4096, 'x'));
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        const QByteArray before = fileBytes(inst.databaseFile());
        // Both cases report error 26 with the engine's own text, and the file's bytes stay as they
        // were.
        script.answer(ui::vbNo, u"连接数据库出现错误！\r\n26\r\n"_s);
        gSql = u"select * from PJ_Conn"_s;
        OpenSqlRs();
        EXPECT_EQ(script.pending(), 0);
        EXPECT_TRUE(script.boxes().last().text.contains(u"not a database"_s))
            << script.boxes().last().text.toStdString();
        EXPECT_FALSE(isOpen(gRs));
        EXPECT_EQ(fileBytes(inst.databaseFile()), before);
    }
}

TEST_F(DataLayer, DatabaseFileIsEncrypted)
{
    connect();
    ExecSql(Statement(
        u"insert into PJ_Chry (姓名, 村组) values (?, ?)"_s, { u"李秀英"_s, u"东风村三组"_s }));
    CloseDb();
    const QByteArray bytes = fileBytes(inst.databaseFile());
    // A plain SQLite file starts with this header; neither it nor the inserted, seeded or
    // table-name text may appear in the raw bytes.
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));
    for (const QString& text : { u"李秀英"_s, u"东风村三组"_s, u"村卫生室"_s, u"PJ_Chry"_s })
        EXPECT_FALSE(bytes.contains(text.toUtf8())) << text.toStdString();
    // Through the connection the data still reads back, so encryption does not hide it from the
    // program.
    EXPECT_EQ(column(u"select 村组 from PJ_Chry"_s), QStringList { u"东风村三组"_s });
}

// The SQL Server storage loads the FreeTDS driver by the program's own connection string; a
// server that is not there fails with the driver's network error, which the question shows.
TEST_F(DataLayer, SqlServerFailureReachesTheConnectionQuestion)
{
    unreachableServer();
    script.answer(ui::vbNo, u"连接数据库出现错误！"_s);
    gSql = u"select * from PJ_Conn"_s;
    OpenSqlRs();
    ASSERT_EQ(script.boxes().size(), 1);
    const QString text = script.boxes()[0].text;
    EXPECT_FALSE(isOpen(gRs));
    // 3706 (provider not found) would mean the driver was never loaded.
    EXPECT_FALSE(text.contains(u"\r\n3706\r\n"_s)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"not found"_s, Qt::CaseInsensitive)) << text.toStdString();
    // The FreeTDS tag shows the driver was loaded and its own network error reached the question.
    EXPECT_TRUE(text.contains(u"[FreeTDS]"_s)) << text.toStdString();
    EXPECT_FALSE(text.contains(gSqlPass));
}

TEST_F(DataLayer, OpenExcelSetsTheHeaderSwitchAndReportsAWorkbookItCannotOpen)
{
    struct Case {
        qint16 header;
        QString hdr;
    };
    // Header 0 gives HDR=no and any other value HDR=yes; IMEX=1 is always set.
    for (const Case& c : { Case { 0, u"no"_s }, Case { 1, u"yes"_s }, Case { -1, u"yes"_s } }) {
        SCOPED_TRACE(c.header);
        script.answer(ui::vbOK, u"连接Excel程序出现异常！"_s);
        OpenExcel(inst.path() + u"/没有.xls"_s, c.header);
        EXPECT_EQ(script.pending(), 0);
        // A workbook that cannot be opened still leaves both objects, with the record set closed
        // after the report.
        ASSERT_TRUE(gXlsConn);
        ASSERT_TRUE(gXlsRs);
        EXPECT_TRUE(gXlsConn->ConnectionString().endsWith(
            u"Extended Properties='Excel 8.0;HDR="_s + c.hdr + u";IMEX=1'"_s))
            << gXlsConn->ConnectionString().toStdString();
        EXPECT_EQ(gXlsRs->State(), platform::ado::adStateClosed);
    }
}

TEST_F(DataLayer, AnEarlierRecordSetKeepsItsConnectionUntilItIsReleased)
{
    const QString lock = inst.path() + u"/data/data.ldb"_s;
    gSql = u"select 名称 from PJ_Zxlb"_s;
    OpenSqlRs();
    // The copy keeps a second reference to the first record set.
    RecordsetPtr bound = gRs; // as a grid keeps the record set CallAdo gave it
    const std::weak_ptr<platform::ado::Connection> first = gConn;
    OpenSqlRs();
    // The second OpenSqlRs makes a new shared connection; the first stays open for the record set
    // bound to it.
    EXPECT_NE(gConn, first.lock());
    EXPECT_EQ(bound->ActiveConnection(), first.lock());
    EXPECT_EQ(first.lock()->State(), platform::ado::adStateOpen);
    // The six seeded PJ_Zxlb rows.
    EXPECT_EQ(bound->RecordCount(), 6);

    CloseRs(gRs);
    CloseDb();
    EXPECT_TRUE(QFileInfo::exists(lock)); // the first connection still lives with `bound`
    CloseRs(bound);
    // Releasing the last record set frees the first connection; the lock file goes only once the
    // pool is released too.
    EXPECT_TRUE(first.expired());
    platform::ado::Connection::releasePool();
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_EQ(script.boxes().size(), 0);
}

}
