#pragma once

#include <QString>

#include <functional>

// The lock file beside the encrypted database file (data.edb -> data.ldb) is a real lock: every
// process that has the database open, a pooled connection included, holds a shared lock on it, and
// a maintenance step that replaces the file (restore, compaction) holds it exclusively. The locks
// are the system's open-file-description locks, so a process that dies, even by SIGKILL, lets go of
// its lock with it. A process takes its shared lock once, with its first connection, and lets go
// with its last; the file stays on disk while anybody holds it, and the last holder removes it.
//
// The same hold is also taken on the database file itself, on one byte the engine never locks: a
// lock file removed, renamed or replaced by hand (the old habit with a database said to be in use)
// then still keeps maintenance out while any copy of the program has the database open.
//
// The lock file is made as shareable as the database file (another login on the machine may share
// the database), and a shared hold needs only read access to it. Whatever else stands at its name
// (the database file under a second name, a folder, a pipe...) is never opened as a lock file: the
// refusal names what it is.
namespace platform::ado {

// The lock file of a database file: data.edb -> data.ldb.
QString lockFileOf(const QString& databaseFile);

// What stands at a name that is no regular file, as a user reads it (文件夹, 管道...), from the
// st_mode of its stat.
QString kindOfSpecialFile(unsigned int mode);

// One more connection of this process to `databaseFile`. Waits up to `timeoutSeconds` while a
// maintenance step of another process holds the file; then, or when the lock file cannot be made,
// throws VbError with the reason.
void holdDatabaseShared(const QString& databaseFile, int timeoutSeconds);

// One connection fewer; the last one lets go of the lock and, when no other process holds it,
// removes the lock file.
void releaseDatabaseShared(const QString& databaseFile) noexcept;

// A descriptor, open for reading, of the file `databaseFile` names now, held by this process's
// shared hold: it stays open while the hold lasts. Never close it: closing any descriptor of the
// database file drops every lock the process holds on it, the engine's included. -1 when this
// process holds no connection to that file.
int heldDatabaseDescriptor(const QString& databaseFile);

// Runs just after an existing lock file is opened and before it is looked at; tests use it to let
// the file's last holder remove it at that moment. Empty: none.
void setLockFileOpenedHook(std::function<void()> hook);

// How many connections of this process hold `databaseFile` now.
int sharedHoldsOf(const QString& databaseFile);

// Marks, while the value lives, that this process writes a backup of `databaseFile`, which it
// must hold (holdDatabaseShared) meanwhile: another process then leaves the backup's unfinished
// file alone.
class BackupMark {
public:
    explicit BackupMark(const QString& databaseFile);
    ~BackupMark();
    BackupMark(const BackupMark&) = delete;
    BackupMark& operator=(const BackupMark&) = delete;

    // Whether another process writes a backup of the same database now.
    bool othersWriting() const;

private:
    QString m_lockFile;
    int m_fd = -1;
};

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
    // Holds `replacement`, the file about to be renamed into the database's place, the same way
    // until this hold ends: a copy that opens the database right after the rename waits for the
    // rest of the maintenance too. VbError when it cannot be held.
    void holdReplacement(const QString& replacement);
    // Who kept the file from this hold: Nobody when it is held.
    Holder holder() const { return m_holder; }

private:
    QString m_lockFile;
    Holder m_holder = Nobody;
};

}
