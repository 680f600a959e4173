#include "platform/ado/Connection.h"
#include "platform/ado/ConnectionOptions.h"
#include "platform/vb/VbError.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <ostream>

void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace platform::ado;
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
        "Provider = Sqloledb.1; User ID = sa; Password = x; Initial Catalog = pellora; Data Source = 127.0.0.1,1",
    };
    for (const char* s : strings) {
        SCOPED_TRACE(s);
        QElapsedTimer timer;
        timer.start();
        const VbError e = openFailure(QString::fromUtf8(s));
        // FreeTDS's "server unavailable", not the driver manager's "can't open lib".
        EXPECT_EQ(e.number(), 20009);
        EXPECT_TRUE(e.description().startsWith(QStringLiteral("[FreeTDS]"))) << e.description().toStdString();
        EXPECT_LT(timer.elapsed(), 10000);
    }
}

TEST(SqlServer, UnknownDriverIsNotFreeTds)
{
    const VbError e = openFailure(QStringLiteral("DRIVER={no such driver};SERVER=127.0.0.1,1"));
    EXPECT_FALSE(e.description().contains(QStringLiteral("FreeTDS"))) << e.description().toStdString();
}

// A password holding ";", "=" and "}" must stay one value all the way to the driver: if it split,
// the SERVER inside it would be taken and the failure would name an unknown host.
TEST(SqlServer, QuotedPasswordStaysOneValue)
{
    const QString passwords[] = {QStringLiteral("a}b;SERVER=badhost.invalid;c=d"), QStringLiteral("{x;SERVER=badhost.invalid"),
        QStringLiteral("p=q}r"), QStringLiteral(" SERVER=badhost.invalid;}")};
    for (const QString& password : passwords) {
        SCOPED_TRACE(password.toStdString());
        const QString odbc = QStringLiteral("DRIVER={sql server};PWD=%1;SERVER=127.0.0.1,1;UID=sa").arg(odbcQuote(password));
        EXPECT_EQ(ConnectionOptions(odbc).value(QStringLiteral("pwd")), password);
        EXPECT_EQ(ConnectionOptions(odbc).value(QStringLiteral("server")), QStringLiteral("127.0.0.1,1"));
        const QString oledb = QStringLiteral("Provider=Sqloledb.1;Password=%1;Data Source=127.0.0.1,1;User ID=sa").arg(odbcQuote(password));
        for (const QString& text : {odbc, oledb}) {
            const VbError e = openFailure(text);
            EXPECT_EQ(e.number(), 20009);
            EXPECT_FALSE(e.description().contains(QStringLiteral("Unknown host"))) << e.description().toStdString();
        }
    }
}

// FreeTDS ends a value in braces at the first "};", so such a value cannot reach it whole; it is
// refused before anything is sent instead of being split.
TEST(SqlServer, ValueTheDriverCannotCarryIsRefused)
{
    const QString password = QStringLiteral("x};DRIVER={evil};SERVER=badhost.invalid");
    const VbError e = openFailure(QStringLiteral("DRIVER={sql server};SERVER=127.0.0.1,1;PWD=%1").arg(odbcQuote(password)));
    EXPECT_EQ(e.number(), platform::vberr::InvalidProcedureCall);
    EXPECT_FALSE(e.description().contains(password));
}
