#include "SkippedMidnights.h"
#include "platform/ado/Connection.h"
#include "platform/ado/JetSql.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/SqliteEngine.h"
#include "platform/vb/Regional.h"
#include "platform/vb/VbError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <sys/wait.h>
#include <unistd.h>

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

#include <functional>

using namespace platform::ado;
using platform::VbError;
using platform::vb::DateTime;
namespace vberr = platform::vberr;

namespace {

const QString key
    = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF");

long errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const VbError& e) {
        return e.number();
    }
    return 0;
}

// A database file shaped like the program's, in a temporary installation folder.
class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkdir(QStringLiteral("data"));
        file = dir.filePath(QStringLiteral("data/data.edb"));
        auto c = createDatabase(file, key);
        c->Execute(QStringLiteral(
            "CREATE TABLE PJ_Spxx (编号 INTEGER PRIMARY KEY AUTOINCREMENT, 学名 TEXT COLLATE "
            "NOCASE, "
            "助记符 TEXT COLLATE NOCASE, 售价 MONEY, 拆包量 FLOAT, 报销 BIT NOT NULL DEFAULT 0)"));
        c->Execute(QStringLiteral("CREATE TABLE PJ_Sfjl (编号 INTEGER PRIMARY KEY AUTOINCREMENT, "
                                  "门诊编号 TEXT COLLATE NOCASE, "
                                  "药品名称 TEXT COLLATE NOCASE, 剂量 REAL, 拆包 BIT NOT NULL "
                                  "DEFAULT 0, 小计 MONEY, 报销 BIT NOT NULL DEFAULT 0)"));
        c->Execute(QStringLiteral("CREATE TABLE PJ_mzjl (编号 INTEGER PRIMARY KEY AUTOINCREMENT, "
                                  "门诊编号 TEXT COLLATE NOCASE, "
                                  "患者姓名 TEXT COLLATE NOCASE, 就诊日期 DATETIME, 复诊 BIT NOT "
                                  "NULL DEFAULT 0, 一般诊疗费 MONEY)"));
        c->Execute(QStringLiteral(
            "CREATE TABLE PJ_Conn (编号 FLOAT, 门诊名称 TEXT COLLATE NOCASE, 诊疗费 MONEY, "
            "四舍五入位数 SMALLINT, 建账日期 DATETIME)"));
        c->Close();
        Connection::releasePool();
    }

    std::shared_ptr<Connection> open(const QString& withKey = key)
    {
        auto c = Connection::create();
        c->setConnectionString(fileConnectionString(file, withKey));
        c->setCommandTimeout(30);
        c->Open();
        return c;
    }

    static std::shared_ptr<Recordset> query(
        const Statement& s, const std::shared_ptr<Connection>& c)
    {
        auto rs = Recordset::create();
        rs->setCursorLocation(adUseClient);
        rs->Open(s, c, adOpenDynamic, adLockOptimistic);
        return rs;
    }

    static Value scalar(const Statement& s, const std::shared_ptr<Connection>& c)
    {
        auto rs = query(s, c);
        return rs->eof() ? Value() : rs->Fields(0).value();
    }

    QTemporaryDir dir;
    QString file;
};

TEST(JetSql, Translation)
{
    struct Case {
        const char* jet;
        const char* sqlite;
    };
    const Case cases[] = {
        { "select top 100 * from PJ_mzjl order by 编号 desc",
            "select * from PJ_mzjl order by 编号 desc limit 100" },
        { "select top 5 学名 from PJ_Spxx;", "select 学名 from PJ_Spxx limit 5;" },
        { "select * from a where x in (select top 1 y from b order by y)",
            "select * from a where x in (select y from b order by y limit 1)" },
        { "select * from PJ_Spxx where 报销=True", "select * from PJ_Spxx where 报销<>0" },
        { "select * from PJ_Spxx where 报销 = false and 拆包<>True",
            "select * from PJ_Spxx where 报销 = 0 and 拆包=0" },
        { "update PJ_Spxx set 报销=True, 拆包=False where 报销=False",
            "update PJ_Spxx set 报销=-1, 拆包=0 where 报销=0" },
        { "insert into t (a) values (True)", "insert into t (a) values (-1)" },
        { "delete PJ_Spxx  from PJ_Spxx", "delete from PJ_Spxx" },
        { "DELETE * FROM PJ_Cfmx WHERE 处方编号=?", "DELETE FROM PJ_Cfmx WHERE 处方编号=?" },
        { "delete from PJ_Sfjl where 编号=?", "delete from PJ_Sfjl where 编号=?" },
        { "select IIf(isnull(sum(小计)),0,ROUND(sum(小计),2)) from PJ_Sfjl",
            "select IIf(jet_isnull(sum(小计)),0,ROUND(sum(小计),2)) from PJ_Sfjl" },
        { "select 'top 5 =True isnull(' as t, [top] from [x y] where \"True\"=1",
            "select 'top 5 =True isnull(' as t, [top] from [x y] where \"True\"=1" },
        { "select * from t where d >= #2024-03-01# and d < #4/1/2024#",
            "select * from t where d >= '2024-03-01 00:00:00' and d < '2024-04-01 00:00:00'" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jet);
        EXPECT_EQ(translateJetSql(QString::fromUtf8(c.jet)).text, QString::fromUtf8(c.sqlite));
    }
    // SQL Server keeps everything but the truth literals, which T-SQL does not have.
    const Case sqlServer[] = {
        { "select top 100 * from PJ_mzjl where 复诊=True order by 编号 desc",
            "select top 100 * from PJ_mzjl where 复诊<>0 order by 编号 desc" },
        { "update PJ_Spxx set 报销=True where 报销=False and 学名=?",
            "update PJ_Spxx set 报销=-1 where 报销=0 and 学名=?" },
        { "delete PJ_Spxx  from PJ_Spxx", "delete PJ_Spxx  from PJ_Spxx" },
        { "select isnull(round(sum(小计),2),0) as 总金额 from PJ_Sfjl where 报销 = true and "
          "类别='True'",
            "select isnull(round(sum(小计),2),0) as 总金额 from PJ_Sfjl where 报销 <> 0 and "
            "类别='True'" },
    };
    for (const Case& c : sqlServer) {
        SCOPED_TRACE(c.jet);
        EXPECT_EQ(
            translateTruthLiterals(QString::fromUtf8(c.jet)).text, QString::fromUtf8(c.sqlite));
    }
    EXPECT_EQ(translateJetSql(QStringLiteral("select a.x from PJ_Sfjl a where y=1")).singleTable,
        QStringLiteral("PJ_Sfjl"));
    EXPECT_TRUE(translateJetSql(QStringLiteral("select * from a, b")).singleTable.isEmpty());
    EXPECT_TRUE(translateJetSql(QStringLiteral("select a.x from a inner join b on a.k=b.k"))
                    .singleTable.isEmpty());
    EXPECT_TRUE(
        translateJetSql(QStringLiteral("select 类别 from t group by 类别")).singleTable.isEmpty());
}

TEST_F(SqliteTest, JetStatementsGiveJetResults)
{
    auto c = open();
    c->BeginTrans();
    for (int i = 1; i <= 150; ++i)
        c->Execute(Statement(QStringLiteral("insert into PJ_Spxx (学名, 报销) values (?, ?)"),
            { QStringLiteral("药%1").arg(i), i % 3 == 0 ? -1 : (i % 3 == 1 ? 1 : 0) }));
    c->CommitTrans();

    auto top = query(QStringLiteral("select top 100 * from PJ_Spxx order by 编号"), c);
    EXPECT_EQ(top->RecordCount(), 100);
    top->MoveLast();
    EXPECT_EQ(top->Fields("编号").value(), Value(100));

    // -1 (as the program writes it) and 1 (as the drug editor writes it) are both True.
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from PJ_Spxx where 报销=True"), c), Value(100));
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from PJ_Spxx where 报销=False"), c), Value(50));
    EXPECT_EQ(scalar(QStringLiteral("select [学名] from [PJ_Spxx] where [编号]=1"), c),
        Value(QStringLiteral("药1")));
    EXPECT_EQ(scalar(Statement(QStringLiteral("select count(*) from PJ_Spxx where 学名 like ?"),
                         { QStringLiteral("%15%") }),
                  c),
        Value(3)); // 药15, 药115 and 药150
    EXPECT_EQ(scalar(QStringLiteral("select 学名 from PJ_Spxx where 学名='药7'"), c),
        Value(QStringLiteral("药7")));

    c->Execute(QStringLiteral("update PJ_Spxx set 报销=True where 编号=2"));
    auto rs = query(QStringLiteral("select 报销 from PJ_Spxx where 编号=2"), c);
    EXPECT_EQ(rs->Fields(0).value().type(), ValueType::Bool);
    EXPECT_TRUE(rs->Fields(0).value() == Value(true));

    c->Execute(QStringLiteral("delete PJ_Spxx  from PJ_Spxx"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PJ_Spxx"), c), Value(0));
}

TEST_F(SqliteTest, RoundedNullSafeSumIsJetsCurrencySum)
{
    auto c = open();
    const QString sum = QStringLiteral(
        "select IIf(isnull(sum(小计)),0,ROUND(sum(小计),2)) from PJ_Sfjl where 门诊编号=?");
    auto add = [&](const char* owner, const char* amount) {
        c->Execute(Statement(QStringLiteral("insert into PJ_Sfjl (门诊编号, 小计) values (?, ?)"),
            { QString::fromUtf8(owner), Money::parse(QString::fromUtf8(amount)) }));
    };
    add("tie-down", "0.0625");
    add("tie-down", "0.0625");
    add("tie-up", "0.135");
    add("thirds", "0.3333");
    add("thirds", "0.3333");
    add("thirds", "0.3333");
    struct Case {
        const char* owner;
        double expected;
    };
    const Case cases[]
        = { { "none", 0 }, { "tie-down", 0.12 }, { "tie-up", 0.14 }, { "thirds", 1.0 } };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.owner);
        EXPECT_EQ(scalar(Statement(sum, { QString::fromUtf8(k.owner) }), c).toMoney(),
            Money::fromDouble(k.expected));
    }
    EXPECT_EQ(scalar(QStringLiteral("select sum(小计) from PJ_Sfjl where 门诊编号='thirds'"), c)
                  .toMoney(),
        Money::parse("0.9999"));
}

TEST_F(SqliteTest, DateRangeWithBoundValues)
{
    auto c = open();
    const DateTime visits[] = { DateTime(QDate(2024, 2, 29), QTime(23, 59, 59)),
        DateTime(QDate(2024, 3, 1), QTime(0, 0)), DateTime(QDate(2024, 3, 31), QTime(23, 30)),
        DateTime(QDate(2024, 4, 1), QTime(0, 0)) };
    for (const DateTime& d : visits)
        c->Execute(Statement(
            QStringLiteral("insert into PJ_mzjl (患者姓名, 就诊日期) values ('张三', ?)"), { d }));
    Statement s = QStringLiteral("select * from PJ_mzjl where ");
    s += Statement(
        QStringLiteral("就诊日期>=? and 就诊日期<?"), { QDate(2024, 3, 1), QDate(2024, 4, 1) });
    s += QStringLiteral(" order by 编号");
    auto rs = query(s, c);
    ASSERT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ(rs->Fields("就诊日期").value().toDate(), visits[1]);
    rs->MoveNext();
    EXPECT_EQ(rs->Fields("就诊日期").value().type(), ValueType::Date);
    EXPECT_EQ(rs->Fields("就诊日期").value().toString(), QStringLiteral("2024/3/31 23:30:00"));
}

TEST_F(SqliteTest, RecordSetCountsMovesAndReadsFields)
{
    auto c = open();
    for (const char* name : { "阿司匹林", "甲硝唑", "青霉素" })
        c->Execute(
            Statement(QStringLiteral("insert into PJ_Spxx (学名, 售价, 报销) values (?, ?, -1)"),
                { QString::fromUtf8(name), Money::parse("12.5") }));
    c->Execute(QStringLiteral("insert into PJ_Spxx (学名) values ('空')"));

    auto rs = query(QStringLiteral("select * from PJ_Spxx order by 编号"), c);
    EXPECT_EQ(rs->RecordCount(), 4);
    EXPECT_EQ(rs->AbsolutePosition(), 1);
    rs->MoveLast();
    EXPECT_EQ(rs->Fields(1).value(), Value(QStringLiteral("空")));
    EXPECT_TRUE(rs->Fields("售价").value().isNull());
    EXPECT_TRUE(rs->Fields("拆包量").value().isNull());
    EXPECT_EQ(errorOf([&] { rs->Fields("售价").value().toMoney(); }), vberr::InvalidUseOfNull);
    rs->MoveFirst();
    EXPECT_EQ(rs->Fields("学名").name(), QStringLiteral("学名"));
    EXPECT_EQ(rs->Fields("学名").value(), rs->Fields(1).value());
    EXPECT_EQ(rs->Fields("售价").value().type(), ValueType::Money);
    EXPECT_EQ(rs->Fields("售价").value().toString(), QStringLiteral("12.5"));
    EXPECT_TRUE(rs->Fields("报销").value() == Value(true));
    EXPECT_EQ(errorOf([&] { rs->Fields("没有"); }), vberr::ItemNotFound);
    EXPECT_EQ(errorOf([&] { rs->Fields(6); }), vberr::ItemNotFound);

    int seen = 0;
    while (!rs->eof()) {
        ++seen;
        rs->MoveNext();
    }
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(errorOf([&] { rs->MoveNext(); }), vberr::NoCurrentRecord);
    EXPECT_EQ(errorOf([&] { rs->Fields(0).value(); }), vberr::NoCurrentRecord);

    auto empty = query(QStringLiteral("select * from PJ_Spxx where 编号=-1"), c);
    EXPECT_TRUE(empty->eof());
    EXPECT_TRUE(empty->bof());
    EXPECT_EQ(empty->RecordCount(), 0);
    EXPECT_EQ(errorOf([&] { empty->MoveLast(); }), vberr::NoCurrentRecord);

    rs->Close();
    EXPECT_EQ(rs->State(), adStateClosed);
    EXPECT_EQ(errorOf([&] { rs->eof(); }), vberr::ObjectClosed);
    EXPECT_EQ(errorOf([&] { rs->Close(); }), vberr::ObjectClosed);
    EXPECT_EQ(errorOf([&] { rs->RecordCount(); }), vberr::ObjectClosed);
}

TEST_F(SqliteTest, AddAndUpdateAreWrittenBackAndReadAgain)
{
    auto c = open();
    auto rs = query(QStringLiteral("select * from PJ_Spxx"), c);
    rs->AddNew();
    rs->Fields("学名") = QStringLiteral("阿司匹林");
    rs->Fields("售价") = QStringLiteral("￥5.00"); // the settings window stores the currency form
    rs->Fields("拆包量") = QStringLiteral("10");
    rs->Fields("报销") = true;
    rs->Update();
    EXPECT_EQ(rs->Fields("编号").value(), Value(1)); // the assigned auto number is seen
    rs->AddNew();
    rs->Fields("学名") = QStringLiteral("甲硝唑");
    rs->Update();
    EXPECT_EQ(rs->Fields("编号").value(), Value(2));
    EXPECT_TRUE(rs->Fields("报销").value() == Value(false)); // the column default is read back
    EXPECT_EQ(rs->RecordCount(), 2);
    rs->Close();

    rs = query(QStringLiteral("select * from PJ_Spxx where 编号=1"), c);
    EXPECT_EQ(rs->Fields("售价").value().toMoney(), Money::fromInteger(5));
    EXPECT_EQ(rs->Fields("拆包量").value().toDouble(), 10.0);
    rs->Fields("售价") = Money::parse("7.25");
    rs->Fields("学名") = QStringLiteral("阿司匹林肠溶片");
    rs->Update();
    rs->Close();

    auto again = query(QStringLiteral("select 学名, 售价 from PJ_Spxx order by 编号"), open());
    EXPECT_EQ(again->Fields(0).value(), Value(QStringLiteral("阿司匹林肠溶片")));
    EXPECT_EQ(again->Fields(1).value().toMoney(), Money::parse("7.25"));
    again->MoveNext();
    EXPECT_EQ(again->Fields(0).value(), Value(QStringLiteral("甲硝唑")));

    // A row without a key column in the select list is found by its row identity.
    auto settings = query(QStringLiteral("select * from PJ_Conn"), c);
    settings->AddNew();
    settings->Fields("编号") = 1;
    settings->Fields("诊疗费") = QStringLiteral("￥1.50");
    settings->Update();
    settings->Close();
    settings = query(QStringLiteral("select 门诊名称, 诊疗费 from PJ_Conn where 编号=1"), c);
    settings->Fields(0) = QStringLiteral("卫生室");
    settings->Fields(1) = QStringLiteral("2");
    settings->Update();
    EXPECT_EQ(scalar(QStringLiteral("select 门诊名称 || '/' || 诊疗费 from PJ_Conn"), c),
        Value(QStringLiteral("卫生室/2")));
}

TEST_F(SqliteTest, FailedWriteBackIsAnErrorTheCallerSees)
{
    auto c = open();
    auto rs = query(QStringLiteral("select * from PJ_Spxx"), c);
    rs->AddNew();
    rs->Fields("学名") = QStringLiteral("x");
    rs->Fields("报销") = Value::null(); // NOT NULL column
    try {
        rs->Update();
        FAIL() << "the write back succeeded";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), 19); // SQLITE_CONSTRAINT
        EXPECT_TRUE(e.description().contains(QStringLiteral("NOT NULL")))
            << e.description().toStdString();
    }
    EXPECT_EQ(errorOf([&] { rs->Close(); }), vberr::OperationNotAllowed);
    rs->CancelUpdate();
    rs->Close();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PJ_Spxx"), c), Value(0));

    // A text that is no amount fails when it is set, before anything is written.
    rs = query(QStringLiteral("select * from PJ_Spxx"), c);
    rs->AddNew();
    EXPECT_EQ(errorOf([&] { rs->Fields("售价") = QStringLiteral("五元"); }), vberr::TypeMismatch);

    // A computed column cannot be written back.
    auto sum = query(QStringLiteral("select count(*) as n from PJ_Spxx"), c);
    sum->Fields(0) = 5;
    EXPECT_EQ(errorOf([&] { sum->Update(); }), vberr::NotUpdatable);
}

// Without a row identity the row is found by the values it was read with; rows that only look
// alike are left as they were and the caller hears of it.
TEST_F(SqliteTest, RowsThatOnlyLookAlikeAreNotWrittenBack)
{
    auto c = open();
    c->Execute(QStringLiteral("create table 名单 (rowid TEXT, 姓名 TEXT COLLATE NOCASE)"));
    c->Execute(QStringLiteral("insert into 名单 values ('x', '张三')"));
    c->Execute(QStringLiteral("insert into 名单 values ('x', '张三')"));
    c->Execute(QStringLiteral("insert into 名单 values ('y', '李四')"));
    auto rs = query(QStringLiteral("select * from 名单 order by rowid"), c);
    rs->Fields("姓名") = QStringLiteral("王五");
    EXPECT_EQ(errorOf([&] { rs->Update(); }), vberr::RowNotLocated);
    rs->CancelUpdate();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from 名单 where 姓名='张三'"), c), Value(2));
    rs->MoveLast();
    rs->Fields("姓名") = QStringLiteral("赵六");
    rs->Update();
    EXPECT_EQ(scalar(QStringLiteral("select rowid from 名单 where 姓名='赵六'"), c),
        Value(QStringLiteral("y")));
}

// Two stations read the same row; a write-back finds it only while it still holds what this one
// read in the columns it changes. Another station's change is kept and the later write is refused
// with ADO's optimistic conflict; stored forms that read the same as what was read are no
// conflict.
TEST_F(SqliteTest, AWriteBackOverAnotherStationsChangeIsRefused)
{
    struct Case {
        const char* name;
        const char* before; // stored before both read
        const char* between; // another station's change after both read
        const char* column; // what this station then changes
        Value value;
        bool refused;
        const char* stored; // the changed column afterwards, as text
    };
    const Case cases[] = {
        { "the same price changed", "", "update PJ_Spxx set 售价=12", "售价", Money::parse("11"),
            true, "12" },
        { "another column changed", "", "update PJ_Spxx set 拆包量=5", "售价", Money::parse("11"),
            false, "11" },
        { "a name changed only in letter case", "update PJ_Spxx set 学名='aspirin'",
            "update PJ_Spxx set 学名='ASPIRIN'", "学名", Value(QStringLiteral("阿司匹林")), true,
            "ASPIRIN" },
        { "a name emptied", "", "update PJ_Spxx set 学名=null", "学名",
            Value(QStringLiteral("阿司匹林")), true, "" },
        { "a price filled in where none was read", "update PJ_Spxx set 售价=null",
            "update PJ_Spxx set 售价=3", "售价", Money::parse("11"), true, "3" },
        { "a price stored as a binary sum reads as 0.3", "update PJ_Spxx set 售价=0.1+0.2", "",
            "售价", Money::parse("11"), false, "11" },
        { "a truth stored as 1 reads as true", "update PJ_Spxx set 报销=1", "", "报销",
            Value(false), false, "False" },
        { "a pack size of single precision", "update PJ_Sfjl set 剂量=0.1", "", "剂量", Value(2.5f),
            false, "2.5" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mine = open();
        auto other = open();
        mine->Execute(QStringLiteral("delete from PJ_Spxx"));
        mine->Execute(QStringLiteral("delete from PJ_Sfjl"));
        mine->Execute(QStringLiteral(
            "insert into PJ_Spxx (编号, 学名, 售价, 拆包量) values (1, '阿司匹林', 10, 1)"));
        mine->Execute(QStringLiteral("insert into PJ_Sfjl (编号, 剂量) values (1, 1)"));
        if (*c.before)
            mine->Execute(QString::fromUtf8(c.before));
        const QString table = QString::fromUtf8(c.column) == u"剂量" ? QStringLiteral("PJ_Sfjl")
                                                                     : QStringLiteral("PJ_Spxx");
        const QString select = QStringLiteral("select * from %1 where 编号=1").arg(table);
        auto rs = query(select, mine);
        auto theirs = query(select, other);
        if (*c.between)
            other->Execute(QString::fromUtf8(c.between));
        rs->Fields(c.column) = c.value;
        try {
            rs->Update();
            EXPECT_FALSE(c.refused) << "written over the other station's change";
        } catch (const VbError& e) {
            EXPECT_TRUE(c.refused) << e.description().toStdString();
            EXPECT_EQ(e.number(), vberr::RowNotLocated);
            EXPECT_EQ(e.description(), VbError::standardDescription(vberr::RowNotLocated));
            rs->CancelUpdate();
        }
        const QString stored = scalar(QStringLiteral("select %1 from %2 where 编号=1")
                                          .arg(QString::fromUtf8(c.column), table),
            open())
                                   .str();
        EXPECT_EQ(stored, QString::fromUtf8(c.stored));
        if (QString::fromUtf8(c.between).contains(u"拆包量")) {
            EXPECT_EQ(scalar(QStringLiteral("select 拆包量 from PJ_Spxx"), open()), Value(5.0));
        }
    }
}

// A write-back on a connection with no transaction of its own commits when its savepoint is
// released. When that commit meets another copy reading past the busy time-out (a backup copying
// to a slow stick), the failure is reported and nothing of the connection stays inside a
// transaction: the next statement is stored at once, and other stations read and write as soon as
// the reader is done. A plain statement meeting the reader behaves the same.
TEST_F(SqliteTest, AWriteBackWhoseCommitMeetsAReaderLeavesNoTransactionOpen)
{
    struct Case {
        const char* name;
        std::function<void(const std::shared_ptr<Connection>&)> write;
    };
    const Case cases[] = {
        { "a write-back",
            [](const std::shared_ptr<Connection>& c) {
                auto rs = query(QStringLiteral("select 售价 from PJ_Spxx where 编号=1"), c);
                rs->Fields(0) = Money::parse("11");
                rs->Update();
            } },
        { "a write-back by the values read",
            [](const std::shared_ptr<Connection>& c) {
                // A column named rowid hides the row identity.
                auto rs = query(QStringLiteral("select 售价 from 名单"), c);
                rs->Fields(0) = Money::parse("11");
                rs->Update();
            } },
        { "a statement",
            [](const std::shared_ptr<Connection>& c) {
                c->Execute(QStringLiteral("update PJ_Spxx set 售价=11 where 编号=1"));
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection::releasePool();
        auto setup = open();
        setup->Execute(QStringLiteral("delete from PJ_Spxx"));
        setup->Execute(QStringLiteral("insert into PJ_Spxx (编号, 售价) values (1, 10)"));
        setup->Execute(QStringLiteral("create table if not exists 名单 (rowid TEXT, 售价 MONEY)"));
        setup->Execute(QStringLiteral("delete from 名单"));
        setup->Execute(QStringLiteral("insert into 名单 values ('x', 10)"));
        setup.reset();
        Connection::releasePool();
        auto station = Connection::create();
        station->setConnectionString(fileConnectionString(file, key));
        station->setCommandTimeout(1);
        station->Open();
        auto reader = open();
        reader->BeginTrans();
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from PJ_Spxx"), reader), Value(1));

        long number = 0;
        try {
            c.write(station);
        } catch (const VbError& e) {
            number = e.number();
        }
        EXPECT_EQ(number, 5); // SQLITE_BUSY, "database is locked"
        reader->CommitTrans();

        // Another station writes at once.
        auto other = Connection::create();
        other->setConnectionString(fileConnectionString(file, key));
        other->setCommandTimeout(1);
        other->Open();
        EXPECT_EQ(errorOf([&] {
            other->Execute(QStringLiteral("insert into PJ_Spxx (编号, 学名) values (2, '处方')"));
        }),
            0);
        // The next save of the same connection is stored, not lost with the connection.
        EXPECT_EQ(errorOf([&] {
            station->Execute(QStringLiteral("insert into PJ_Spxx (编号, 学名) values (3, '处方')"));
        }),
            0);
        EXPECT_EQ(scalar(QStringLiteral("select group_concat(编号) from PJ_Spxx"), other),
            Value(QStringLiteral("1,2,3")));
        station->Close();
        Connection::releasePool();
        EXPECT_EQ(scalar(QStringLiteral("select count(*) || '/' || max(售价) || '/' || (select "
                                        "售价 from 名单) from PJ_Spxx"),
                      open()),
            Value(QStringLiteral("3/10/10")));
    }
}

TEST_F(SqliteTest, ActionStatementOpenedAsRecordSetRunsAndLeavesItClosed)
{
    auto c = open();
    auto rs = Recordset::create();
    rs->Open(QStringLiteral("insert into PJ_Spxx (学名) values ('a')"), c);
    EXPECT_EQ(rs->State(), adStateClosed);
    rs->Open(QStringLiteral("delete PJ_Spxx from PJ_Spxx where 学名='none'"), c);
    EXPECT_EQ(rs->State(), adStateClosed);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PJ_Spxx"), c), Value(1));
    EXPECT_EQ(errorOf([&] { rs->eof(); }), vberr::ObjectClosed);
}

TEST_F(SqliteTest, UserTextIsBoundAndFoundAsTyped)
{
    auto c = open();
    const QString names[] = { QStringLiteral("x' or '1'='1"), QStringLiteral("a[b"),
        QStringLiteral("50%"), QStringLiteral("_"), QStringLiteral("a'; drop table PJ_Spxx; --") };
    for (const QString& n : names)
        c->Execute(Statement(QStringLiteral("insert into PJ_Spxx (学名) values (?)"), { n }));
    for (const QString& n : names) {
        SCOPED_TRACE(n.toStdString());
        auto rs
            = query(Statement(QStringLiteral("select 学名 from PJ_Spxx where 学名=?"), { n }), c);
        ASSERT_EQ(rs->RecordCount(), 1);
        EXPECT_EQ(rs->Fields(0).value(), Value(n));
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PJ_Spxx"), c), Value(5));
    EXPECT_EQ(errorOf([&] { c->Execute(Statement(QStringLiteral("select ? , ?"), { 1 })); }),
        vberr::ParameterCountMismatch);
    // One statement per call: a second one is refused, not run.
    EXPECT_NE(
        errorOf([&] { c->Execute(QStringLiteral("delete from PJ_Spxx; drop table PJ_Spxx")); }), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PJ_Spxx"), c), Value(5));
}

TEST_F(SqliteTest, FileIsEncrypted)
{
    {
        auto c = open();
        c->Execute(Statement(QStringLiteral("insert into PJ_Spxx (学名) values (?)"),
            { QStringLiteral("阿司匹林肠溶片") }));
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_GT(bytes.size(), 1000);
    EXPECT_FALSE(bytes.contains("SQLite format 3"));
    EXPECT_FALSE(bytes.contains(QStringLiteral("阿司匹林").toUtf8()));
    EXPECT_FALSE(bytes.contains("PJ_Spxx"));
}

TEST_F(SqliteTest, WrongKeyOrMissingFileFailsAtOpening)
{
    QString wrong = key;
    wrong[0] = u'f';
    try {
        open(wrong);
        FAIL() << "a wrong key opened the file";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), 26);
        EXPECT_EQ(e.description(), QStringLiteral("file is encrypted or is not a database"));
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("data/data.ldb"))));

    const QString missing = dir.filePath(QStringLiteral("data/missing.edb"));
    auto c = Connection::create();
    c->setConnectionString(fileConnectionString(missing, key));
    EXPECT_EQ(errorOf([&] { c->Open(); }), 14); // SQLITE_CANTOPEN
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_EQ(c->State(), adStateClosed);

    // The connection string as the program writes it on Windows names the same file.
    auto windows = Connection::create();
    windows->setConnectionString(
        QStringLiteral(
            "Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=%1;Data Source=%2")
            .arg(key, QDir::toNativeSeparators(file).replace(u'/', u'\\')));
    windows->Open();
    EXPECT_EQ(windows->State(), adStateOpen);
}

TEST_F(SqliteTest, LockFileLivesWithTheLastConnection)
{
    const QString lock = dir.filePath(QStringLiteral("data/data.ldb"));
    EXPECT_FALSE(QFile::exists(lock));
    auto first = open();
    EXPECT_TRUE(QFile::exists(lock));
    auto rs = query(QStringLiteral("select * from PJ_Spxx"), first);
    auto second = open();
    first.reset(); // the record set still holds the first connection
    second->Close();
    EXPECT_TRUE(QFile::exists(lock));
    rs->AddNew();
    rs->Fields("学名") = QStringLiteral("still writes");
    rs->Update();
    rs.reset();
    EXPECT_TRUE(QFile::exists(lock)) << "a pooled connection holds the file too";
    Connection::releasePool();
    EXPECT_FALSE(QFile::exists(lock));
}

// A link planted at the lock file's name must not carry the lock record into another file: the
// connection puts a file of its own there and the other file stays as it was, or absent.
TEST_F(SqliteTest, LockFileIsNeverWrittenThroughALink)
{
    struct Case {
        const char* name;
        bool victimExists;
        int (*plant)(const char* target, const char* lock);
    };
    const Case cases[] = {
        { "symbolic link to a file", true,
            [](const char* t, const char* l) { return ::symlink(t, l); } },
        { "symbolic link to nothing yet", false,
            [](const char* t, const char* l) { return ::symlink(t, l); } },
        { "hard link to a file", true, [](const char* t, const char* l) { return ::link(t, l); } },
    };
    const QString lock = dir.filePath(QStringLiteral("data/data.ldb"));
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(victim);
        QFile::remove(lock);
        if (c.victimExists) {
            QFile f(victim);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("the user's own file\n");
        }
        ASSERT_EQ(
            c.plant(QFile::encodeName(victim).constData(), QFile::encodeName(lock).constData()), 0);

        auto connection = open();
        EXPECT_FALSE(QFileInfo(lock).isSymLink());
        EXPECT_EQ(QFileInfo(lock).size(), 64);
        connection->Close();
        Connection::releasePool();

        QFile f(victim);
        if (c.victimExists) {
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray("the user's own file\n"));
        } else {
            EXPECT_FALSE(f.exists());
        }
    }
}

// Constructed before main, as the program's shared connection is, so it is destroyed after every
// function-local static of the engine.
std::shared_ptr<Connection> heldAtExit;

// A connection still held by a program-wide value when the process exits is released while the
// statics are destroyed; that must neither crash nor leave the lock file behind.
TEST_F(SqliteTest, ConnectionHeldByAStaticAtExitReleasesTheLock)
{
    const QString lock = dir.filePath(QStringLiteral("data/data.ldb"));
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // One connection waits in the pool at exit, another is still held.
        auto held = open();
        open()->Close();
        heldAtExit = held;
        held.reset();
        std::exit(QFile::exists(lock) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(QFile::exists(lock));
}

// Whether this process has the file open, by its open file descriptors.
bool holdsFile(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo& fd :
        QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System)) {
        if (fd.symLinkTarget() == target)
            return true;
    }
    return false;
}

// A closed connection serves the next opening of the same connection string: the same handle, as
// total_changes() (counted since the handle opened) shows, with no transaction left over and the
// lock file there while a connection is open or waits in the pool.
TEST_F(SqliteTest, ClosedConnectionsAreReusedForTheSameStringAndStartClean)
{
    const QString lock = dir.filePath(QStringLiteral("data/data.ldb"));
    Connection::releasePool();
    auto first = open();
    first->Execute(QStringLiteral("insert into PJ_Spxx (学名) values ('a')"));
    first->BeginTrans();
    first->Execute(QStringLiteral("insert into PJ_Spxx (学名) values ('b')"));
    first->Close();
    EXPECT_TRUE(QFile::exists(lock));

    auto second = open();
    EXPECT_TRUE(QFile::exists(lock));
    EXPECT_EQ(scalar(QStringLiteral("select total_changes()"), second), Value(2));
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(学名) from PJ_Spxx"), second),
        Value(QStringLiteral("a")));
    second->BeginTrans(); // no transaction is left open on it
    second->CommitTrans();

    // Another command time-out is another connection string to the pool.
    auto other = Connection::create();
    other->setConnectionString(fileConnectionString(file, key));
    other->setCommandTimeout(5);
    other->Open();
    EXPECT_EQ(scalar(QStringLiteral("select total_changes()"), other), Value(0));
    other.reset();

    second.reset(); // its last holder lets it go: back to the pool
    EXPECT_TRUE(QFile::exists(lock));
    Connection::releasePool();
    EXPECT_FALSE(QFile::exists(lock));
    auto fresh = open();
    EXPECT_EQ(scalar(QStringLiteral("select total_changes()"), fresh), Value(0));
}

// A statement that runs again is kept prepared on its connection; what it reads follows the schema
// as it is now, and between runs it holds nothing another connection waits for.
TEST_F(SqliteTest, StatementsRunAgainFollowTheSchemaAndHoldNoLock)
{
    auto c = open();
    auto other = Connection::create();
    other->setConnectionString(fileConnectionString(file, key));
    other->setCommandTimeout(1);
    other->Open();
    const Statement all(QStringLiteral("select * from PJ_Conn"));
    auto names = [&] {
        QStringList n;
        auto rs = query(all, c);
        for (int i = 0; i < rs->fieldCount(); ++i)
            n << rs->Fields(i).name();
        return n;
    };
    EXPECT_EQ(names().size(), 5);

    other->Execute(QStringLiteral("alter table PJ_Conn add column 备注 TEXT"));
    EXPECT_EQ(names().value(5), QStringLiteral("备注"));

    // Made anew with as many columns, of other names and kinds.
    other->Execute(QStringLiteral("drop table PJ_Conn"));
    other->Execute(QStringLiteral(
        "create table PJ_Conn (甲 MONEY, 乙 TEXT, 丙 DATETIME, 丁 BIT, 戊 FLOAT, 己 TEXT)"));
    other->Execute(
        QStringLiteral("insert into PJ_Conn values (12.5, 'x', '2024-03-05 00:00:00', 1, 2, 'y')"));
    EXPECT_EQ(names(),
        QStringList({ QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"),
            QStringLiteral("丁"), QStringLiteral("戊"), QStringLiteral("己") }));
    auto rs = query(all, c);
    EXPECT_EQ(rs->Fields(0).value(), Value(Money::fromUnits(125000)));
    EXPECT_EQ(rs->Fields(2).value().toDate(), DateTime(QDate(2024, 3, 5), QTime(0, 0)));

    // The kept statements of `c` hold no read lock: the other connection writes at once.
    query(QStringLiteral("select 学名 from PJ_Spxx"), c);
    c->Execute(Statement(QStringLiteral("select count(*) from PJ_Spxx")));
    EXPECT_EQ(errorOf([&] {
        other->BeginTrans();
        other->Execute(QStringLiteral("insert into PJ_Spxx (学名) values ('a')"));
        other->CommitTrans();
    }),
        0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PJ_Spxx"), c), Value(1));
}

// Compaction and restore need the file free: emptying the pool closes what waits there.
TEST_F(SqliteTest, ReleasingThePoolLetsGoOfTheFile)
{
    open()->Close();
    EXPECT_TRUE(holdsFile(file));
    Connection::releasePool();
    EXPECT_FALSE(holdsFile(file));

    open()->Close();
    compactDatabase(file, dir.filePath(QStringLiteral("text.bak")), key);
    EXPECT_FALSE(holdsFile(file));
}

TEST_F(SqliteTest, APooledConnectionNeverServesAReplacedOrRemovedFile)
{
    open()->Execute(QStringLiteral("insert into PJ_Spxx (学名) values ('old')"));
    // Another file put in its place, as a restore or a compaction does.
    const QString other = dir.filePath(QStringLiteral("data/other.edb"));
    {
        auto c = createDatabase(other, key);
        c->Execute(QStringLiteral("CREATE TABLE PJ_Spxx (学名 TEXT COLLATE NOCASE)"));
        c->Execute(QStringLiteral("insert into PJ_Spxx (学名) values ('new')"));
    }
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::rename(other, file));
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(学名) from PJ_Spxx"), open()),
        Value(QStringLiteral("new")));

    ASSERT_TRUE(QFile::remove(file));
    EXPECT_EQ(errorOf([&] { open(); }), 14); // SQLITE_CANTOPEN, as without a pool
    EXPECT_FALSE(QFile::exists(file));
}

// A stored date reads as the day and the time it names, whatever the machine's zone: an hour
// that daylight saving skipped (2024-03-10 02:30 in New York) and a midnight Asia/Shanghai skipped
// (1948-05-01 00:00) are dates like any other. The test below runs this one under other zones.
TEST_F(SqliteTest, StoredDatesReadAsTheyStand)
{
    auto c = open();
    const char* const stored[] = { "2024-03-05 09:07:03", "2024-02-29 23:59:59",
        "1899-12-30 09:03:07", "2024-03-10 01:30:00", "2024-03-10 02:30:00", "2024-03-10 03:30:00",
        "2024-11-03 01:30:00", "2024-07-04 12:00:00", "1988-04-17 02:30:00", "1988-09-11 01:30:00",
        "1948-05-01 00:00:00", "1919-04-13 00:30:00", "2050-07-01 12:00:00",
        "2300-07-01 12:00:00" };
    for (const char* text : stored)
        c->Execute(
            Statement(QStringLiteral("insert into PJ_mzjl (门诊编号, 就诊日期) values (?, ?)"),
                { QString::fromLatin1(text), QString::fromLatin1(text) }));
    // Texts in other layouts go through the general date reading; those that are no date stay text.
    const std::pair<const char*, DateTime> others[] = {
        { "2024/3/5 9:07", DateTime(QDate(2024, 3, 5), QTime(9, 7)) },
        { "2024-03-05", DateTime(QDate(2024, 3, 5), QTime(0, 0)) },
        { "1941-03-15", DateTime(QDate(1941, 3, 15), QTime(0, 0)) },
        { "2023-02-29 10:00:00", DateTime() },
        { "2024-03-05T09:07:03", DateTime(QDate(2024, 3, 5), QTime(9, 7, 3)) },
    };
    for (const auto& [text, date] : others)
        c->Execute(
            Statement(QStringLiteral("insert into PJ_mzjl (门诊编号, 就诊日期) values (?, ?)"),
                { QString::fromLatin1(text), QString::fromLatin1(text) }));

    auto rs = query(QStringLiteral("select 门诊编号, 就诊日期 from PJ_mzjl order by 编号"), c);
    for (const char* text : stored) {
        SCOPED_TRACE(text);
        const Value v = rs->Fields(1).value();
        ASSERT_EQ(v.type(), ValueType::Date);
        EXPECT_EQ(
            v.toDate().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QString::fromLatin1(text));
        rs->MoveNext();
    }
    for (const auto& [text, date] : others) {
        SCOPED_TRACE(text);
        const Value v = rs->Fields(1).value();
        if (date.isValid()) {
            EXPECT_EQ(v.type(), ValueType::Date);
            EXPECT_EQ(v.toDate(), date);
        } else {
            EXPECT_EQ(v, Value(QString::fromLatin1(text)));
        }
        rs->MoveNext();
    }
}

// Dates on the midnights the clinics' zone skipped, and on the days after, are stored as typed: as
// a statement's parameter, and through a record set, set as a date or as its shown text, in an
// added row and in rows written back, stored by the program or by another without its time.
TEST_F(SqliteTest, DatesOnSkippedMidnightsAreStoredAsTyped)
{
    auto c = open();
    auto stored = [&](int id) {
        return scalar(
            Statement(QStringLiteral("select 就诊日期||'' from PJ_mzjl where 编号=?"), { id }), c)
            .str();
    };
    for (const QDate day : testkit::skippedMidnights()) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        const QString iso = day.toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
        c->Execute(QStringLiteral("delete from PJ_mzjl"));
        c->Execute(Statement(
            QStringLiteral("insert into PJ_mzjl (编号, 就诊日期) values (1, ?)"), { Value(day) }));
        EXPECT_EQ(stored(1), iso);
        EXPECT_EQ(scalar(Statement(QStringLiteral("select count(*) from PJ_mzjl where 就诊日期=?"),
                             { Value(day) }),
                      c),
            Value(1));

        auto added = query(QStringLiteral("select 编号, 就诊日期 from PJ_mzjl where 1=0"), c);
        added->AddNew();
        added->Fields(0) = 2;
        added->Fields(1) = Value(day);
        added->Update();
        added->AddNew();
        added->Fields(0) = 3;
        added->Fields(1) = platform::vb::Regional::shortDate(day);
        added->Update();
        c->Execute(Statement(QStringLiteral("insert into PJ_mzjl (编号, 就诊日期) values (4, ?)"),
            { day.toString(QStringLiteral("yyyy-MM-dd")) }));

        // As an editor writes a row back: every field set again from what it showed.
        auto rows = query(
            QStringLiteral("select 编号, 患者姓名, 就诊日期 from PJ_mzjl order by 编号"), c);
        ASSERT_EQ(rows->RecordCount(), 4);
        for (; !rows->eof(); rows->MoveNext()) {
            EXPECT_EQ(rows->Fields(2).value().toDate(), DateTime(day));
            rows->Fields(1) = QStringLiteral("改");
            rows->Fields(2) = rows->Fields(2).value().str();
            EXPECT_EQ(errorOf([&] { rows->Update(); }), 0);
        }
        for (int id = 1; id <= 4; ++id) {
            EXPECT_EQ(stored(id), iso) << id;
            EXPECT_EQ(scalar(Statement(QStringLiteral("select 患者姓名 from PJ_mzjl where 编号=?"),
                                 { id }),
                          c),
                Value(QStringLiteral("改")))
                << id;
        }
    }
}

TEST_F(SqliteTest, StoredDatesReadAsTheyStandInOtherZones)
{
    for (const char* zone : { "America/New_York", "Asia/Shanghai", "Europe/London" }) {
        SCOPED_TRACE(zone);
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
        run.setProcessEnvironment(env);
        run.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=SqliteTest.StoredDatesReadAsTheyStand") });
        ASSERT_TRUE(run.waitForFinished(60000));
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardOutput().toStdString();
    }
}

TEST_F(SqliteTest, BorrowersReadRowsInPlace)
{
    auto c = open();
    c->Execute(QStringLiteral("insert into PJ_Spxx (学名, 售价) values ('a', 1.5)"));
    auto rs = query(QStringLiteral("select 学名, 售价 from PJ_Spxx"), c);
    const Recordset& borrowed = *rs;
    EXPECT_EQ(borrowed.fieldCount(), 2);
    EXPECT_EQ(borrowed.fieldName(1), QStringLiteral("售价"));
    EXPECT_EQ(borrowed.fieldKind(1), ColumnKind::Money);
    EXPECT_EQ(borrowed.rowCount(), 1);
    rs->AddNew();
    rs->Fields(0) = QStringLiteral("b");
    rs->Update();
    EXPECT_EQ(borrowed.rowCount(), 2);
    EXPECT_EQ(borrowed.value(1, 0), Value(QStringLiteral("b")));
    EXPECT_EQ(rs->AbsolutePosition(), 2);
    EXPECT_EQ(errorOf([&] { borrowed.value(2, 0); }), vberr::SubscriptOutOfRange);

    auto table = Recordset::fromTable({ QStringLiteral("名称"), QStringLiteral("金额") },
        { ColumnKind::Text, ColumnKind::Money },
        { { QStringLiteral("x"), Money::fromInteger(3) } });
    EXPECT_EQ(table->RecordCount(), 1);
    table->AddNew();
    table->Fields("金额") = QStringLiteral("￥2.50");
    table->Update();
    EXPECT_EQ(table->value(1, 1).toMoney(), Money::parse("2.5"));
}

TEST_F(SqliteTest, CompactionCopiesIntoANewFileWithTheSameKey)
{
    {
        auto c = open();
        c->Execute(QStringLiteral("insert into PJ_Spxx (学名) values ('a')"));
        c->Execute(QStringLiteral("insert into PJ_Spxx (学名) values ('b')"));
        c->Execute(QStringLiteral("delete from PJ_Spxx where 学名='a'"));
    }
    const QString work = dir.filePath(QStringLiteral("text.bak"));
    compactDatabase(file, work, key);
    EXPECT_EQ(errorOf([&] { compactDatabase(file, work, key); }), vberr::DatabaseExists);
    QFile::remove(file);
    QFile::rename(work, file);
    auto c = open();
    EXPECT_EQ(scalar(QStringLiteral("select 学名 from PJ_Spxx"), c), Value(QStringLiteral("b")));
    c->Execute(QStringLiteral("insert into PJ_Spxx (学名) values ('c')"));
    EXPECT_EQ(scalar(QStringLiteral("select max(编号) from PJ_Spxx"), c),
        Value(3)); // auto numbers carry on
}

TEST_F(SqliteTest, TransactionsRollBack)
{
    auto c = open();
    c->BeginTrans();
    c->Execute(QStringLiteral("insert into PJ_Spxx (学名) values ('a')"));
    c->RollbackTrans();
    c->BeginTrans();
    c->Execute(QStringLiteral("insert into PJ_Spxx (学名) values ('b')"));
    c->CommitTrans();
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(学名) from PJ_Spxx"), c),
        Value(QStringLiteral("b")));
    c->Close();
    EXPECT_EQ(errorOf([&] { c->Execute(QStringLiteral("select 1")); }), vberr::ConnectionClosed);
    EXPECT_EQ(errorOf([&] { c->Close(); }), vberr::ObjectClosed);
}

}
