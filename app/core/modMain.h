#pragma once

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"

#include <QString>

#include <memory>

// The program-wide values and the database layer every window goes through: one statement text,
// one shared connection and two shared record sets.
namespace modMain {

using RecordsetPtr = std::shared_ptr<platform::ado::Recordset>;
using ConnectionPtr = std::shared_ptr<platform::ado::Connection>;

// The statement the next query runs. User text goes in as bound parameters, never spliced in.
extern platform::ado::Statement gSql;
extern RecordsetPtr gRs;
extern RecordsetPtr gRs2;
extern ConnectionPtr gConn;
extern qint16 gDbType; // 0 the database file, anything else SQL Server
extern QString gSqlIP, gSqlName, gSqlUser, gSqlPass, gSqlInstance, gSqlPort;
// The database file's key. Never shown, logged or written anywhere by the program.
extern QString gDbPassword;
// The program folder with a trailing "/"; recomputed by ConnStr and CloseDb.
extern QString gAppPath;
extern QString gClinicName, gAccountDate, gUserName;
extern int gMsgRet; // the answer of the last yes/no question (6 = Yes)
extern ConnectionPtr gXlsConn;
extern RecordsetPtr gXlsRs;

// The folder of the program (the executable's folder unless a test has pointed it elsewhere).
QString ProgramFolder();
// Points the program folder at another installation; an empty text goes back to the executable's.
void SetProgramFolder(const QString& folder);

// Reports the pending failure (platform::Err()) under the label, then clears it.
void ShowErr(const QString& label);
// A new shared connection of that storage, the statement opened into a new record set in rs.
// Any failure asks the connection question; No returns with the record set not open.
void OpenDb(const platform::ado::Statement& sql, RecordsetPtr& rs, qint16 dbType);
QString ConnStr(qint16 dbType);
void OpenSqlRs();
// The statement (empty: gSql) into a new record set on gConn as it is.
void OpenRs(RecordsetPtr& rs, const platform::ado::Statement& sql = {});
void CloseRs(RecordsetPtr& rs);
void CloseDb();
// Lets go of every connection the program holds to the database (the shared record sets and
// connection, the Excel import's), where the database file must be free: restore, compaction.
void ReleaseDatabase();
void ExecSql(const platform::ado::Statement& sql);
void OpenExcel(const QString& path, qint16 header);
void WriteLog(const QString& text);
// The next code number of the table: the value in its last row (engine order) plus 1, or 1.
qint16 NextCode(const QString& table, const QString& column = {});
// NextCode for numbers held as 32-bit integers.
qint32 NextCodeLong(const QString& table, const QString& column = {});

}
