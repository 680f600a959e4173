/*
 * Checks a scoped transaction guard on a connection. Each test gets a new database file in its own
 * temporary directory, holding one text column. names() reads every stored value back, joined by
 * commas, and insert() adds one row through a bound parameter. The first test expects only an
 * explicit commit to keep rows, whether the guard's scope ends normally or by an exception. The
 * second expects an exception already in flight to survive the guard's own failing rollback.
 */
#include "platform/ado/Transaction.h"

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/vb/VbError.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace platform::ado;
using platform::VbError;

namespace {

const QString key
    = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF");

// A database file with one table, on a connection of its own.
class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stopping here keeps createDatabase from being handed a path inside a directory that was
        // never made.
        ASSERT_TRUE(dir.isValid());
        conn = createDatabase(QDir(dir.path()).filePath(QStringLiteral("data.edb")), key);
        conn->Execute(QStringLiteral("CREATE TABLE T (名称 TEXT)"));
    }

    QString names()
    {
        auto rs = Recordset::create();
        rs->setCursorLocation(adUseClient);
        rs->Open(
            QStringLiteral("select group_concat(名称) from T"), conn, adOpenStatic, adLockReadOnly);
        const Value v = rs->Fields(0).value();
        rs->Close();
        // An aggregate over no rows still yields one row holding NULL, so an empty table reads as
        // an empty string instead of failing in toString.
        return v.isNull() ? QString() : v.toString();
    }

    void insert(const char* name)
    {
        conn->Execute(
            { QStringLiteral("insert into T (名称) values (?)"), { QString::fromUtf8(name) } });
    }

    QTemporaryDir dir;
    std::shared_ptr<Connection> conn;
};

TEST_F(TransactionTest, CommittedStatementsStayAndTheRestAreRolledBack)
{
    {
        Transaction t(conn);
        insert("a");
        t.commit();
    }
    {
        Transaction t(conn);
        // This row is never committed, so leaving the scope must drop "b", just as the exception
        // drops "c" below.
        insert("b");
    }
    EXPECT_THROW(
        {
            Transaction t(conn);
            insert("c");
            throw std::runtime_error("part-way");
        },
        std::runtime_error);
    EXPECT_EQ(names(), QStringLiteral("a"));
    // No transaction is left open: the connection starts a new one.
    Transaction t(conn);
    insert("d");
    t.commit();
    EXPECT_EQ(names(), QStringLiteral("a,d"));
}

TEST_F(TransactionTest, AFailingRollbackKeepsTheFirstError)
{
    // The engine ends the transaction behind the guard's back, so its rollback fails too.
    conn->BeginTrans();
    conn->Execute(QStringLiteral("COMMIT"));
    ASSERT_THROW(conn->RollbackTrans(), VbError);

    try {
        Transaction t(conn);
        insert("a");
        // Committing behind the guard makes "a" permanent and leaves the guard nothing to roll
        // back. Its rollback then fails while "first" is unwinding, and the catch must still see
        // "first".
        conn->Execute(QStringLiteral("COMMIT"));
        throw std::runtime_error("first");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    EXPECT_EQ(names(), QStringLiteral("a"));
}

}
