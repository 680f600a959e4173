#pragma once

#include <QString>
#include <QtGlobal>

// The judge of a database file before it takes the database's place (a restore's chosen file, a
// compacted copy): what the file is under the installation's key, and whether it holds the
// program's own schema, whole. Failures throw VbError naming what was found.
namespace platform::ado {

// Opens `file` read-only with the password and checks that it holds the schema `schemaSql` makes
// and nothing else, every definition whole (see checkDatabaseFile), that its auto numbers have
// room left, and that the engine finds it whole (its full integrity check). Indexes of `schemaSql`
// the file lacks are no fault, as start-up makes them; with `addMissingIndexes` they are made in
// the file now. Throws VbError with the reason.
void checkSqliteDatabase(const QString& file, const QString& password, const QString& schemaSql,
    bool addMissingIndexes = false);

// How large a database is by its own account: its pages as its header counts them (the whole file
// when the header keeps no count, as files of old engines may).
struct DatabaseSize {
    int pageSize = 0;
    qint64 pageCount = 0;
    qint64 bytes() const { return qint64(pageSize) * pageCount; }
};

// Reads the first pages of `file` with the password and writes nothing, there or beside it (no
// lock, journal or second file). Throws as opening would when the file is no database under this
// key.
DatabaseSize probeSqliteDatabase(const QString& file, const QString& password);

}
