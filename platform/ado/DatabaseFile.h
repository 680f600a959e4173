#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Whole-file work on the encrypted database file: consistent copies, checks of a file before it
// takes the database's place, and replacing the file so that a failure midway leaves the old one.
// Failures throw platform::VbError with the reason.
namespace platform::ado {

// A consistent, encrypted copy of `database` (same key) at `target`, replacing a file of that
// name. Taken from one read snapshot while other connections may hold and write the database;
// the target appears only once it is complete.
void backupDatabaseFile(const QString& database, const QString& target, const QString& keyHex);

// The file opens with the key, passes the engine's integrity check and holds every table named.
void checkDatabaseFile(const QString& file, const QString& keyHex, const QStringList& tables);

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
