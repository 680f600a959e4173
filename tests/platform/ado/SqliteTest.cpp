#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ui/VbError.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace platform::ado;
using platform::VbError;

namespace {

const QString key = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF");

class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkdir(QStringLiteral("data"));
        file = dir.filePath(QStringLiteral("data/data.edb"));
        auto c = createDatabase(file, key);
        c->Execute(QStringLiteral(
            "CREATE TABLE PJ_Spxx (编号 INTEGER PRIMARY KEY AUTOINCREMENT, 学名 TEXT COLLATE NOCASE, "
            "售价 MONEY, 拆包量 FLOAT, 报销 BIT NOT NULL DEFAULT 0)"));
        c->Execute(QStringLiteral(
            "CREATE TABLE PJ_Sfjl (编号 INTEGER PRIMARY KEY AUTOINCREMENT, 门诊编号 TEXT COLLATE NOCASE, "
            "药品名称 TEXT COLLATE NOCASE, 剂量 REAL, 拆包 BIT NOT NULL DEFAULT 0, 小计 MONEY, 报销 BIT NOT NULL DEFAULT 0)"));
        c->Execute(QStringLiteral(
            "CREATE TABLE PJ_mzjl (编号 INTEGER PRIMARY KEY AUTOINCREMENT, 门诊编号 TEXT COLLATE NOCASE, "
            "患者姓名 TEXT COLLATE NOCASE, 就诊日期 DATETIME, 复诊 BIT NOT NULL DEFAULT 0, 一般诊疗费 MONEY)"));
        c->Close();
    }

    std::shared_ptr<Connection> open()
    {
        auto c = Connection::create();
        c->setConnectionString(fileConnectionString(file, key));
        c->Open();
        return c;
    }

    std::shared_ptr<Recordset> query(const Statement& s, const std::shared_ptr<Connection>& c)
    {
        auto rs = Recordset::create();
        rs->setCursorLocation(adUseClient);
        rs->Open(s, c, adOpenDynamic, adLockOptimistic);
        return rs;
    }

    QTemporaryDir dir;
    QString file;
};

TEST_F(SqliteTest, AddAndReadBack)
{
    auto c = open();
    auto rs = query(QStringLiteral("select * from PJ_Spxx"), c);
    EXPECT_TRUE(rs->eof());
    rs->AddNew();
    rs->Fields("学名") = QStringLiteral("阿司匹林");
    rs->Fields("售价") = QStringLiteral("￥5.00");
    rs->Fields("报销") = true;
    rs->Update();
    EXPECT_EQ(rs->Fields("编号").value(), Value(1));
    rs->Close();
    rs = query(QStringLiteral("select * from PJ_Spxx where 报销=True"), c);
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->Fields(1).value(), Value(QStringLiteral("阿司匹林")));
    EXPECT_EQ(rs->Fields("售价").value().type(), ValueType::Money);
    EXPECT_EQ(rs->Fields("售价").value().toMoney(), Money::fromInteger(5));
    EXPECT_TRUE(rs->Fields("拆包量").value().isNull());
}

}
