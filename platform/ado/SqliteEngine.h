#pragma once

#include "platform/ado/DatabaseLock.h"
#include "platform/ado/Engine.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace platform::ado {

// The encrypted database file (SQLCipher). The column types of its schema, by declared type name
// (the SQL Server script uses the same names):
//
//   TEXT COLLATE NOCASE    text (VARCHAR(n), NVARCHAR(n), CHAR(n), MEMO read the same)
//   SMALLINT               16-bit integer
//   INTEGER                32-bit integer; auto numbers are INTEGER PRIMARY KEY AUTOINCREMENT
//   BIGINT                 64-bit integer
//   REAL                   32-bit float
//   FLOAT                  number (64-bit float)
//   MONEY                  money: the four-decimal value as a number, read back rounded to the
//                          nearest ten-thousandth
//   DATETIME               date and time: ISO text "yyyy-mm-dd hh:mm:ss"
//   BIT                    truth value: -1 true, 0 false (1 also reads as true); declare it
//                          NOT NULL DEFAULT 0, as a Jet yes/no column never holds null
//
// Bound parameters: text as text, money as the double of its four-decimal value, a date as ISO
// text, a truth value as -1 or 0, Null and Empty as NULL.
//
// `password` of 64 hex digits (isRawKey) is used as the raw key (no key derivation); any other
// non-empty text as a passphrase. The file must exist unless `create` is set; a wrong key or a file
// that is no database fails here with SQLite's code 26 and its message.
std::unique_ptr<Engine> openSqliteEngine(
    const QString& file, const QString& password, int timeoutSeconds, bool create = false);

// Whether a password is a raw key: exactly 64 hex digits, nothing around them.
bool isRawKey(QStringView password);

// Exports the whole database `source` into the new file `destination`, keyed with the same
// password, from one read snapshot: other connections may keep writing meanwhile, and the copy is
// consistent. A failure removes the unfinished destination.
void compactSqliteDatabase(
    const QString& source, const QString& destination, const QString& password);

// A copy of `source` into the new file `destination` under the same password, taken while the
// engine's shared lock keeps every writer out, so other connections may hold the source meanwhile.
// The caller holds `source` (holdDatabaseShared): the copy reads through that hold's descriptor.
void backupSqliteDatabase(
    const QString& source, const QString& destination, const QString& password);

// Opens `file`, a file no connection holds, with the password, and leaves it in the program's
// journal mode (the rollback journal).
void convertToRollbackJournal(const QString& file, const QString& password);

}
