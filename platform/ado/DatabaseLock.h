#pragma once

#include <QString>

// The lock file beside the encrypted database file (data.edb -> data.ldb) is a real lock: every
// process that has the database open, a pooled connection included, holds a shared lock on it, and
// a maintenance step that replaces the file (restore, compaction) holds it exclusively. The locks
// are the system's open-file-description locks, so a process that dies, even by SIGKILL, lets go of
// its lock with it. A process takes its shared lock once, with its first connection, and lets go
// with its last; the file stays on disk while anybody holds it, and the last holder removes it.
namespace platform::ado {

// The lock file of a database file: data.edb -> data.ldb.
QString lockFileOf(const QString& databaseFile);

// One more connection of this process to `databaseFile`. Waits up to `timeoutSeconds` while a
// maintenance step of another process holds the file; then, or when the lock file cannot be made,
// throws VbError with the reason.
void holdDatabaseShared(const QString& databaseFile, int timeoutSeconds);

// One connection fewer; the last one lets go of the lock and, when no other process holds it,
// removes the lock file.
void releaseDatabaseShared(const QString& databaseFile) noexcept;

// How many connections of this process hold `databaseFile` now.
int sharedHoldsOf(const QString& databaseFile);

// The database file for this process alone, while the value lives: a restore or a compaction
// replaces it only then. Taking it never waits: holder() says who has the file instead.
class ExclusiveDatabaseHold {
public:
    enum Holder { Nobody, ThisProcess, AnotherProcess };

    explicit ExclusiveDatabaseHold(const QString& databaseFile);
    ~ExclusiveDatabaseHold();
    ExclusiveDatabaseHold(const ExclusiveDatabaseHold&) = delete;
    ExclusiveDatabaseHold& operator=(const ExclusiveDatabaseHold&) = delete;

    bool held() const { return m_holder == Nobody; }
    // Who kept the file from this hold: Nobody when it is held.
    Holder holder() const { return m_holder; }

private:
    QString m_lockFile;
    Holder m_holder = Nobody;
};

}
