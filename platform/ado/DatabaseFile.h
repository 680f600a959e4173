#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Whole-file work on the encrypted database file: consistent copies, checks of a file before it
// takes the database's place, and replacing the file so that a failure midway leaves the old one.
// Failures throw platform::VbError with the reason.
namespace platform::ado {

// A consistent, encrypted copy of `database` (same key) at `target`, replacing a file of that
// name, holding every committed row. Taken from one read snapshot while other connections, of
// this and other processes, may hold and write the database; the target appears only once it is
// complete. Waits while another process restores or compacts the database.
void backupDatabaseFile(const QString& database, const QString& target, const QString& keyHex);

// The file opens with the key, holds the program's own schema and nothing else, passes the
// engine's full integrity check and leaves room for new auto numbers: every table and index with
// the definition `schemaSql` gives it (columns, types, constraints, collations, defaults,
// uniqueness, conditions, row ids; spelled in any letter case, blanks and quotes), no trigger, view
// or other object. An index of `schemaSql` the file lacks is no fault: start-up makes it. The
// refusal names what was found.
void checkDatabaseFile(const QString& file, const QString& keyHex, const QString& schemaSql);

// Copies the outside file `source` to a new file of its own beside `database`, puts the copy in the
// program's journal mode, checks it as checkDatabaseFile does, makes the indexes it lacks and
// flushes it; returns its name, ready to take the database's place by replaceDatabaseFile(copy,
// database, true, ...). Whatever happens to `source` afterwards, the copy is what was checked.
// Only a regular file is read: a pipe, a device or a folder is refused as what it is. Before
// anything is copied, a file that cannot be a database under this key (empty, not opening with it,
// not whole pages) or that would not fit on the data folder's disk with room to spare is refused,
// naming its size. A failure leaves no copy behind.
QString stageDatabaseFile(const QString& source, const QString& database, const QString& keyHex,
    const QString& schemaSql);

// Puts `source` in the place of `target`: flushed to disk, then renamed over it in one step, so the
// target is at every moment either the old file or the whole new one. With `move` the source file
// itself is renamed (it must lie on the target's file system); otherwise it is copied beside the
// target first and stays. A non-empty `keepOldAs` keeps a copy of the old target under that name.
void replaceDatabaseFile(
    const QString& source, const QString& target, bool move, const QString& keepOldAs);

// Runs just before a replacement's rename; a hook that throws stands for a failure at that moment
// (tests use it to show that the old file survives). Empty: none.
void setBeforeReplaceHook(std::function<void()> hook);

}
