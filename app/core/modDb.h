#pragma once

#include "app/core/modMain.h"
#include "platform/ado/Statement.h"
#include "platform/vb/DateTime.h"

#include <QString>

// Backup, restore and compaction of the clinic's database.
namespace modDb {

// The program folder with a trailing "/", recomputed by every BackupData call.
extern QString gBakPath;
// -1 when the last BackupData call finished its work, 0 otherwise.
extern qint16 gBakDone;
// The SQL Server connection of a backup; exists only during that backup.
extern modMain::ConnectionPtr gBakConn;
extern platform::ado::Statement gBakSql;

// The program's tables: a file that lacks one of them is no database of this program.
const QStringList& ProgramTables();

// The statements that make the program's schema: a restored or compacted file holds exactly that.
const QString& ProgramSchema();

// The copy of the database file a restore keeps, named by `time` to the second with zeros kept
// ("data.edb.20240105090307.old"), with "-2", "-3"... added when that name is taken.
QString OldCopyName(const QString& databaseFile, const platform::vb::DateTime& time);

// How many of the copies kept by restores stay; older ones are removed by the next restore.
constexpr int kKeptOldCopies = 5;

// kind 0 back up the database file into folder + stamp + ".bak", 1 restore it from the file named
// by folder, 2 back up the SQL Server database, 3 restore it (refused). The stamp is
// modChangyong::Stamp; a backup of the database file never replaces another, it takes the name
// modChangyong::ClaimFreeName gives. A folder typed without its closing "/" is the folder all the
// same; a folder that does not exist is told as such and nothing is backed up. Only that and the
// failure of the SQL Server backup statement are reported here; any other failure is thrown to
// the caller's trap.
void BackupData(qint16 kind, const QString& folder);

// The SQL Server backup statement: the database name as a quoted identifier, the file a parameter.
platform::ado::Statement SqlServerBackup(const QString& database, const QString& file);

// Compacts the database file through the work file, which then takes the file's place. -1 done,
// 0 failed (reported) or declined.
qint16 CompactDb(const QString& databaseFile, const QString& workFile, const QString& password);

}
