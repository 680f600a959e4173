#include "platform/ado/Connection.h"
#include "platform/ado/ConnectionOptions.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/SqliteEngine.h"
#include "platform/vb/VbError.h"

#include "Probe.h"
#include "RecordingServer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <utility>

#include <dlfcn.h>

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using namespace platform::ado;
using namespace Qt::StringLiterals;
using platform::VbError;
using platform::ado::Money;

namespace {

// Opens the string and returns the failure; nothing listens on 127.0.0.1 port 1.
VbError openFailure(const QString& connectionString)
{
    auto c = Connection::create();
    c->setConnectionString(connectionString);
    c->setConnectionTimeout(2);
    try {
        c->Open();
    } catch (const VbError& e) {
        EXPECT_EQ(c->State(), adStateClosed);
        return e;
    }
    ADD_FAILURE() << "a closed port accepted the connection";
    return VbError(0, {});
}

}

TEST(SqlServer, BothSpellingsReachFreeTdsAndFailOnTheNetwork)
{
    const char* strings[] = {
        "DRIVER={sql server};SERVER=127.0.0.1,1;UID=sa;PWD=x;DATABASE=pellora",
        "Provider = Sqloledb.1; User ID = sa; Password = x; Initial Catalog = pellora; Data Source "
        "= 127.0.0.1,1",
    };
    for (const char* s : strings) {
        SCOPED_TRACE(s);
        QElapsedTimer timer;
        timer.start();
        const VbError e = openFailure(QString::fromUtf8(s));
        // FreeTDS's "server unavailable", not the driver manager's "can't open lib".
        EXPECT_EQ(e.number(), 20009);
        EXPECT_TRUE(e.description().startsWith(QStringLiteral("[FreeTDS]")))
            << e.description().toStdString();
        EXPECT_LT(timer.elapsed(), 10000);
    }
}

TEST(SqlServer, UnknownDriverIsNotFreeTds)
{
    const VbError e = openFailure(QStringLiteral("DRIVER={no such driver};SERVER=127.0.0.1,1"));
    EXPECT_FALSE(e.description().contains(QStringLiteral("FreeTDS")))
        << e.description().toStdString();
}

// A password holding ";", "=" and "}" must stay one value all the way to the driver: if it split,
// the SERVER inside it would be taken and the failure would name an unknown host.
TEST(SqlServer, QuotedPasswordStaysOneValue)
{
    const QString passwords[] = { QStringLiteral("a}b;SERVER=badhost.invalid;c=d"),
        QStringLiteral("{x;SERVER=badhost.invalid"), QStringLiteral("p=q}r"),
        QStringLiteral(" SERVER=badhost.invalid;}") };
    for (const QString& password : passwords) {
        SCOPED_TRACE(password.toStdString());
        const QString odbc = QStringLiteral("DRIVER={sql server};PWD=%1;SERVER=127.0.0.1,1;UID=sa")
                                 .arg(odbcQuote(password));
        EXPECT_EQ(ConnectionOptions(odbc).value(QStringLiteral("pwd")), password);
        EXPECT_EQ(
            ConnectionOptions(odbc).value(QStringLiteral("server")), QStringLiteral("127.0.0.1,1"));
        const QString oledb
            = QStringLiteral("Provider=Sqloledb.1;Password=%1;Data Source=127.0.0.1,1;User ID=sa")
                  .arg(odbcQuote(password));
        for (const QString& text : { odbc, oledb }) {
            const VbError e = openFailure(text);
            EXPECT_EQ(e.number(), 20009);
            EXPECT_FALSE(e.description().contains(QStringLiteral("Unknown host")))
                << e.description().toStdString();
        }
    }
}

// FreeTDS ends a value in braces at the first "};", so such a value cannot reach it whole; it is
// refused before anything is sent instead of being split.
TEST(SqlServer, ValueTheDriverCannotCarryIsRefused)
{
    const QString password = QStringLiteral("x};DRIVER={evil};SERVER=badhost.invalid");
    const VbError e = openFailure(
        QStringLiteral("DRIVER={sql server};SERVER=127.0.0.1,1;PWD=%1").arg(odbcQuote(password)));
    EXPECT_EQ(e.number(), platform::vberr::InvalidProcedureCall);
    EXPECT_FALSE(e.description().contains(password));
}

// The driver manager reads the wide string by the low byte of each character: "Ļ" (U+013B) and
// "医" (U+533B) read as ";", so such a value would end early there and its rest would be read as
// keys of the driver manager's own. Nothing it names may be loaded or acted on; the string is
// refused before the driver manager sees it.
TEST(SqlServer, ValueTheDriverManagerWouldReadAsItsOwnKeyIsRefused)
{
    struct Case {
        const char* name;
        const char* key;
        QString (*value)(const QString& library);
    };
    const Case cases[] = {
        { "Ļ reads as ; in the password", "PWD",
            [](const QString& l) { return u"x\u013BDRIVER="_s + l; } },
        { "医 reads as ; in the server", "SERVER",
            [](const QString& l) { return u"127.0.0.1,1\u533BDRIVER="_s + l; } },
        { "医 reads as ; in the user", "UID",
            [](const QString& l) { return u"sa\u533BDriver={"_s + l + u"}"_s; } },
        { "Ļ and Ľ (=) in the database", "DATABASE",
            [](const QString& l) { return u"p\u013BDRIVER\u013D"_s + l; } },
        { "file data source", "PWD",
            [](const QString&) { return u"x\u013BFILEDSN=/tmp/x.dsn"_s; } },
        { "data source saved to a file", "PWD",
            [](const QString&) { return u"x\u013BSAVEFILE=/tmp/x.dsn"_s; } },
        { "brace, blank, semicolon", "PWD",
            [](const QString&) { return u"x} ;DMConnAttr={105=/tmp/trace}"_s; } },
        { "environment attribute", "PWD",
            [](const QString&) { return u"x\u533BDMEnvAttr=1=2"_s; } },
        { "statement attribute", "UID", [](const QString&) { return u"x\u533BDMStmtAttr=0=1"_s; } },
        { "data source name", "DATABASE", [](const QString&) { return u"x\u533BDSN=pellora"_s; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe;
        const QString value = c.value(probe.library());
        for (const QString& form :
            { u"DRIVER={sql server};SERVER=127.0.0.1,1;UID=sa;PWD=x;DATABASE=pellora;%1=%2"_s,
                u"DRIVER={sql server};%1=%2;SERVER=127.0.0.1,1;UID=sa"_s }) {
            const VbError e = openFailure(form.arg(QLatin1String(c.key), odbcQuote(value)));
            EXPECT_EQ(e.number(), platform::vberr::InvalidProcedureCall)
                << e.description().toStdString();
            EXPECT_FALSE(e.description().contains(value));
        }
        EXPECT_FALSE(probe.loaded());
    }
}

// Chinese text that merely reads as other bytes stays a value and reaches the server.
TEST(SqlServer, ChineseValuesThatAddNoKeyReachTheDriver)
{
    const QString values[] = { u"医院"_s, u"一二三"_s, u"密码医;一"_s, u"卫生室}医"_s };
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        const VbError e
            = openFailure(u"DRIVER={sql server};SERVER=127.0.0.1,1;UID=sa;PWD=%1;DATABASE=%1"_s.arg(
                odbcQuote(value)));
        EXPECT_EQ(e.number(), 20009) << e.description().toStdString();
    }
}

// A clinic on the database file never loads the driver manager: the first SQL Server connection
// loads it.
TEST(SqlServer, DriverManagerLoadsWithTheFirstServerConnection)
{
    const auto loaded = [] {
        void* library = dlopen("libodbc.so.2", RTLD_NOW | RTLD_NOLOAD);
        if (library)
            dlclose(library);
        return library != nullptr;
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    openSqliteEngine(dir.filePath(u"data.edb"_s), u"secret"_s, 5, true)
        ->query(Statement(u"select 1"_s));
    EXPECT_FALSE(loaded());
    openFailure(u"DRIVER={sql server};SERVER=127.0.0.1,1;UID=sa;PWD=x"_s);
    EXPECT_TRUE(loaded());
}

namespace {

// One drug on a recording server: a query answers with the row as it is stored now, with its
// identity when the engine asks for it; an update of the price is applied when the original price
// in its condition is still the stored one, else it changes no row.
class OneDrugServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingServer::install();
        RecordingServer::state() = {};
        RecordingServer::State& server = RecordingServer::state();
        server.answer = [this](const Statement& s) {
            QueryResult r;
            if (!s.text.contains(u"PJ_Spxx"_s))
                return r;
            if (probeFailure && s.text.contains(u"$IDENTITY"_s))
                throw VbError(*std::exchange(probeFailure, std::nullopt), u"probe"_s);
            r.hasRows = true;
            r.table = u"PJ_Spxx"_s;
            r.columns = { { u"学名"_s, ColumnKind::Text, u"NVARCHAR"_s, u"学名"_s },
                { u"售价"_s, ColumnKind::Money, u"MONEY"_s, u"售价"_s } };
            Row row { name, price };
            if (s.text.contains(u"售价*2"_s)) {
                // As the driver names an expression: after its alias.
                r.columns.push_back({ u"双价"_s, ColumnKind::Money, u"MONEY"_s, u"双价"_s });
                row.push_back(Money::fromUnits(price.units() * 2));
            }
            if (s.text.contains(u"$IDENTITY"_s)) {
                r.columns.push_back({ u"编号"_s, ColumnKind::Integer32, u"INT"_s, u"编号"_s });
                row.push_back(1);
            }
            r.rows = Rows(int(r.columns.size()));
            r.rows.push_back(row);
            return r;
        };
        server.changed = [this](const Statement& s) -> qint64 {
            if (!s.text.startsWith(u"UPDATE"_s))
                return 1;
            if (!s.text.startsWith(u"UPDATE PJ_Spxx SET [售价]=? WHERE"_s))
                return 1;
            if (!(s.params.at(1) == Value(price)) || s.params.at(1).type() != ValueType::Money)
                return 0;
            price = s.params.at(0).toMoney();
            return 1;
        };
    }

    static std::shared_ptr<Connection> station()
    {
        auto c = Connection::create();
        c->Open(u"DRIVER={sql server};SERVER=recording;UID=sa;PWD=x;DATABASE=pellora"_s);
        return c;
    }

    static std::shared_ptr<Recordset> open(const QString& sql, const std::shared_ptr<Connection>& c)
    {
        auto rs = Recordset::create();
        rs->setCursorLocation(adUseClient);
        rs->Open(sql, c, adOpenDynamic, adLockOptimistic);
        return rs;
    }

    static QList<Statement> updates()
    {
        QList<Statement> out;
        for (const RecordingServer::Sent& s : RecordingServer::state().sent)
            if (s.statement.text.startsWith(u"UPDATE"_s))
                out << s.statement;
        return out;
    }

    QString name = u"阿司匹林"_s;
    Money price = Money::fromInteger(10);
    std::optional<long> probeFailure;
};

}

// Two stations read the price 10; one stores 12, the other's 11 is refused with ADO's optimistic
// conflict and the 12 stays. The condition carries the row's identity and the price as read, as
// money, null-safe.
TEST_F(OneDrugServer, AWriteBackOverAnotherStationsChangeIsRefused)
{
    const QString select = u"select 学名, 售价 from PJ_Spxx where 编号=1"_s;
    auto mine = open(select, station());
    auto theirs = open(select, station());
    theirs->Fields(u"售价"_s) = Money::fromInteger(12);
    theirs->Update();
    EXPECT_EQ(price, Money::fromInteger(12));

    mine->Fields(u"售价"_s) = Money::fromInteger(11);
    try {
        mine->Update();
        ADD_FAILURE() << "written over the other station's change";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), platform::vberr::RowNotLocated);
        EXPECT_EQ(e.description(), VbError::standardDescription(platform::vberr::RowNotLocated));
    }
    EXPECT_EQ(price, Money::fromInteger(12));
    const QList<Statement> sent = updates();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].text,
        u"UPDATE PJ_Spxx SET [售价]=? WHERE ([售价]=? or ([售价] is null and ? is null)) AND "
        u"[编号]=?"_s);
    EXPECT_EQ(sent[1].params.at(1), Value(Money::fromInteger(10)));
    EXPECT_EQ(RecordingServer::state().rollbacks, 1);
    EXPECT_EQ(RecordingServer::state().commits, 1);
}

// A text compares by its exact characters, whatever the server's collation; a date to the second,
// as it reads.
TEST_F(OneDrugServer, TextsCompareExactlyAndNullsAsNulls)
{
    auto rs = open(u"select 学名, 售价 from PJ_Spxx where 编号=1"_s, station());
    rs->Fields(u"学名"_s) = u"阿司匹林肠溶片"_s;
    rs->Fields(u"售价"_s) = Value::null();
    rs->Update();
    const QList<Statement> sent = updates();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].text,
        u"UPDATE PJ_Spxx SET [学名]=?,[售价]=? WHERE ([学名]=? COLLATE Latin1_General_BIN2 or "
        u"([学名] is null and ? is null)) AND ([售价]=? or ([售价] is null and ? is null)) AND "
        u"[编号]=?"_s);
}

// Only the server's "Invalid column name" says a table has no identity; a probe that fails for a
// passing reason (a time-out, a deadlock victim) asks again with the next query, and rows write
// back by their identity then.
TEST_F(OneDrugServer, OnlyADefiniteAnswerTurnsRowIdentitiesOff)
{
    struct Case {
        const char* name;
        long number;
        bool askedAgain;
    };
    const Case cases[] = {
        { "deadlock victim", 1205, true },
        { "time-out", platform::vberr::GenericFailure, true },
        { "no identity column", 207, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer::state().sent.clear();
        auto conn = station();
        probeFailure = c.number;
        const QString select = u"select 学名, 售价 from PJ_Spxx where 编号=1"_s;
        open(select, conn);
        RecordingServer::state().sent.clear();
        auto rs = open(select, conn);
        EXPECT_EQ(RecordingServer::state().sent.at(0).statement.text.contains(u"$IDENTITY"_s),
            c.askedAgain);
        rs->Fields(u"学名"_s) = u"甲硝唑"_s;
        rs->Update();
        EXPECT_EQ(updates().at(0).text.endsWith(u" AND [编号]=?"_s), c.askedAgain)
            << updates().at(0).text.toStdString();
    }
}

// A column the select list computes is no column of the table: it is neither written, nor
// compared, nor read again, whatever name the driver gives it.
TEST_F(OneDrugServer, AComputedColumnIsLeftOutOfTheWriteBack)
{
    auto rs = open(u"select 学名, 售价, 售价*2 as 双价 from PJ_Spxx where 编号=1"_s, station());
    const qsizetype opened = RecordingServer::state().sent.size();
    rs->Fields(u"学名"_s) = u"甲硝唑"_s;
    rs->Update();
    const QList<Statement> sent = updates();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].params.size(), 4u); // the name, the name as read twice, the identity
    const QList<RecordingServer::Sent> after = RecordingServer::state().sent.mid(opened);
    EXPECT_EQ(after.size(), 2); // the update and the row read again
    for (const RecordingServer::Sent& s : after) {
        EXPECT_FALSE(s.statement.text.contains(u"双价"_s)) << s.statement.text.toStdString();
        EXPECT_FALSE(s.statement.text.contains(u"[]"_s)) << s.statement.text.toStdString();
    }
    EXPECT_EQ(rs->Fields(u"双价"_s).value(), Value(Money::fromInteger(20)));

    rs->Fields(u"双价"_s) = Money::fromInteger(3);
    EXPECT_THROW(rs->Update(), VbError);
    EXPECT_EQ(updates().size(), 1);
}

// A write-back begins its own transaction when the caller has none; a commit the server refuses
// rolls it back, so the connection's next statement runs on its own again.
TEST_F(OneDrugServer, ARefusedCommitLeavesNoTransactionOpen)
{
    RecordingServer::state().commit = [] { throw VbError(1205, u"deadlock victim"_s); };
    auto conn = station();
    auto rs = open(u"select 学名, 售价 from PJ_Spxx where 编号=1"_s, conn);
    rs->Fields(u"学名"_s) = u"甲硝唑"_s;
    EXPECT_THROW(rs->Update(), VbError);
    EXPECT_EQ(RecordingServer::state().rollbacks, 1);
    RecordingServer::state().commit = nullptr;
    conn->Execute(u"insert into PJ_Cfmx (药品名称) values ('x')"_s);
    EXPECT_FALSE(RecordingServer::state().sent.back().inTransaction);
}
