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

// The file a restore or a compaction of `database` replaces, and beside which it does its work: the
// file the name gives, through a symbolic link too, so that installations sharing one file by links
// keep sharing it after the step; a name that gives nothing stands for itself. Refused, naming what
// stands there: a link that leads nowhere or to no regular file, and a file with other names (hard
// links), which would go on giving the old file.
QString fileToReplace(const QString& database);

// A work file of a step that replaces the database file (a restore's checked copy, a copy on its
// way to the database's name), made beside the file it is to replace and marked as a step in
// progress while the value lives. The value removes its file and the engine's journals of it,
// unless the file has since taken another name. A step that dies leaves its file unmarked, and the
// next restore or compaction removes it; the files of steps still running stay.
//
// The value holds a descriptor of the file: it must end before this process opens, by any name, a
// connection to the file it became, since closing a descriptor lets go of the engine's locks.
class WorkFile {
public:
    WorkFile() = default;
    WorkFile(const QString& beside, const char* step);
    ~WorkFile();
    WorkFile(WorkFile&& other) noexcept;
    WorkFile& operator=(WorkFile&& other) noexcept;
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    const QString& name() const { return m_name; }
    int descriptor() const { return m_fd; }

private:
    void end() noexcept;

    QString m_name;
    int m_fd = -1;
};

// Copies the outside file `source` to a work file beside the file `database` gives
// (fileToReplace), puts the copy in the program's journal mode, checks it as checkDatabaseFile
// does, makes the indexes it lacks and flushes it; returns it, ready to take the database's place
// by replaceDatabaseFile. Whatever happens to `source` afterwards, the copy is what was checked.
// Only a regular file is read: a pipe, a device or a folder is refused as what it is. Before
// anything is copied, a file that cannot be a database under this key (empty, not opening with it,
// not whole pages) or whose database would not fit on the data folder's disk with room to spare is
// refused, naming its size; only the database's own pages are copied, never what a file holds past
// them. A failure leaves no copy behind.
WorkFile stageDatabaseFile(const QString& source, const QString& database, const QString& keyHex,
    const QString& schemaSql);

// Puts `source` in the place of the file `target` gives (fileToReplace), with that file's mode and,
// where this process may set them, its owner and group: flushed to disk, then renamed over it in
// one step, so the file is at every moment either the old one or the whole new one. With `move` the
// source file itself is renamed when it lies on the target's file system, and is otherwise copied
// beside the target and then removed; without, it is copied and stays. A non-empty `keepOldAs`
// keeps a copy of the old file under that name. The caller holds the database for itself
// (ExclusiveDatabaseHold), so no connection of this process has the file open.
void replaceDatabaseFile(
    const QString& source, const QString& target, bool move, const QString& keepOldAs);

// The same with a staged work file, whose mark ends with the replacement.
void replaceDatabaseFile(WorkFile source, const QString& target, const QString& keepOldAs);

// Runs just before a replacement's rename; a hook that throws stands for a failure at that moment
// (tests use it to show that the old file survives). Empty: none.
void setBeforeReplaceHook(std::function<void()> hook);

}
