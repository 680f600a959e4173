#pragma once

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/RecordsetDispatch.h"

#include <QTemporaryDir>

#include <memory>

// A record set opened as the printing driver opens its three: client-side, all rows fetched.
inline std::shared_ptr<platform::ado::Recordset> openClientRecordset(
    const std::shared_ptr<platform::ado::Connection>& connection, const char* sql)
{
    auto rs = platform::ado::Recordset::create();
    rs->setCursorLocation(platform::ado::adUseClient);
    rs->Open(platform::ado::Statement(sql), connection);
    return rs;
}

// The driver's three record sets over a database file in a temporary folder.
struct DriverRecordsets {
    std::shared_ptr<platform::ado::Recordset> open(const char* sql)
    {
        return openClientRecordset(connection, sql);
    }

    QTemporaryDir dir;
    std::shared_ptr<platform::ado::Connection> connection;
    std::shared_ptr<platform::ado::Recordset> visit;
    std::shared_ptr<platform::ado::Recordset> lines;
    std::shared_ptr<platform::ado::Recordset> clinic;
};

// A small database file in a temporary folder with the three record sets the printing driver
// hands over: the visit ("a"), its lines ("b") and the clinic settings ("c").
class ClinicData : public DriverRecordsets {
public:
    ClinicData()
    {
        using namespace platform::ado;
        connection = createDatabase(dir.filePath(QStringLiteral("data.edb")), QString(64, u'7'));
        connection->Execute(
            Statement("create table PJ_mzjl (门诊编号 TEXT, 患者姓名 TEXT, 药品费用 REAL)"));
        connection->Execute(Statement(
            "create table PJ_Sfjl (编号 INTEGER PRIMARY KEY AUTOINCREMENT, 门诊编号 TEXT, "
            "药品名称 TEXT, 小计 REAL)"));
        connection->Execute(
            Statement("create table PJ_Conn (编号 INTEGER, 门诊名称 TEXT, 医师 TEXT)"));
        connection->Execute(Statement("insert into PJ_mzjl values ('202601050001', '张三', 12.5)"));
        connection->Execute(Statement("insert into PJ_mzjl values ('202601050002', '李四', 3)"));
        connection->Execute(Statement("insert into PJ_Sfjl (门诊编号, 药品名称, 小计) values "
                                      "('202601050001', '阿司匹林', 10)"));
        connection->Execute(Statement("insert into PJ_Sfjl (门诊编号, 药品名称, 小计) values "
                                      "('202601050001', '甲硝唑', 2.5)"));
        connection->Execute(Statement("insert into PJ_Sfjl (门诊编号, 药品名称, 小计) values "
                                      "('202601050002', '维生素C', 3)"));
        connection->Execute(Statement("insert into PJ_Conn values (1, '村卫生室', '王医生')"));
        visit = open("select * from PJ_mzjl order by 门诊编号");
        lines = open("select * from PJ_Sfjl order by 编号");
        clinic = open("select 门诊名称,医师 from PJ_Conn where 编号=1 ");
    }
};
