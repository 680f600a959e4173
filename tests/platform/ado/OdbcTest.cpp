#include "platform/ado/Connection.h"
#include "platform/ado/ConnectionOptions.h"
#include "platform/ado/SqliteEngine.h"
#include "platform/vb/VbError.h"

#include "Probe.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <dlfcn.h>

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using namespace platform::ado;
using namespace Qt::StringLiterals;
using platform::VbError;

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
