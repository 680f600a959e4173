#include "platform/ado/DatabaseLock.h"

#include "platform/vb/VbError.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::ado {

namespace {

    // SQLite takes its locks on the database file from 1 GiB on (the pending and reserved bytes,
    // then 510 shared bytes); this program's own hold takes one byte well apart from them, still
    // below 2 GiB for file systems of shared folders that count in 32 bits. The engine's locks
    // belong to the process and ours to our own descriptor, so the two would conflict if they met.
    constexpr off_t kHoldByte = 0x50000000;
    // The byte beside it marks a backup being written.
    constexpr off_t kBackupByte = kHoldByte + 1;

    // How often a name that changed under a step is looked at again before the step gives up.
    constexpr int kAttempts = 100;

    // What this process holds, per lock file: the lock file, and the database file by its hold
    // byte (the file the name gave at the first hold, and any file that took its place while held).
    // Never destroyed: connections held by program-wide values are released while statics are
    // destroyed at exit, and must still find it.
    //
    // Closing any descriptor of a file drops every lock the process holds on it, the engine's
    // included. So a descriptor of the database file is closed only when this process has no
    // connection to it left; one that was opened and serves no hold waits in `kept` until then.
    struct Entry {
        QByteArray database;
        int fd = -1;
        bool fdWritable = false;
        std::vector<int> databaseFds;
        std::vector<int> kept;
        int shared = 0;
        bool exclusive = false;

        // Whether the engine may hold locks on the database file in this process now.
        bool inUse() const { return shared > 0 || exclusive; }
    };

    std::mutex& lockMutex()
    {
        static auto* m = new std::mutex;
        return *m;
    }

    void closeAll(Entry& entry)
    {
        if (entry.fd >= 0)
            ::close(entry.fd);
        for (const int fd : entry.databaseFds)
            ::close(fd);
        for (const int fd : entry.kept)
            ::close(fd);
        entry = Entry();
    }

    std::map<QString, Entry>& entries()
    {
        static auto* map = new std::map<QString, Entry>;
        static pid_t owner = ::getpid();
        // A forked child shares its parent's open file descriptions, and with them the parent's
        // locks: it starts with none of its own.
        if (owner != ::getpid()) {
            for (auto& [path, entry] : *map)
                closeAll(entry);
            map->clear();
            owner = ::getpid();
        }
        return *map;
    }

    // An entry that holds nothing goes, with whatever it opened: no connection of this process
    // uses the database, so no lock of the engine goes with its descriptors.
    void dropEntry(const QString& lockFile)
    {
        const auto it = entries().find(lockFile);
        if (it == entries().end())
            return;
        closeAll(it->second);
        entries().erase(it);
    }

    std::function<void()>& lockFileOpened()
    {
        static auto* hook = new std::function<void()>;
        return *hook;
    }

    QString keyOf(const QString& databaseFile)
    {
        return QDir::cleanPath(lockFileOf(QFileInfo(databaseFile).absoluteFilePath()));
    }

    QString databaseOf(const QString& databaseFile)
    {
        return QDir::cleanPath(QFileInfo(databaseFile).absoluteFilePath());
    }

    bool sameIdentity(const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    // The whole file by default.
    bool setLock(int fd, short type, off_t start = 0, off_t length = 0)
    {
        struct flock fl { };
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = start;
        fl.l_len = length;
        return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
    }

    bool lockHoldByte(int fd, short type, off_t byte = kHoldByte)
    {
        return setLock(fd, type, byte, 1);
    }

    // Whether another process (another open description) holds a lock on the range against a
    // writer. Asking needs no write access to the file.
    bool othersHold(int fd, off_t start = kHoldByte, off_t length = 1)
    {
        struct flock fl { };
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = start;
        fl.l_len = length;
        return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    }

    bool sameFile(int fd, const QByteArray& path)
    {
        struct stat byFd { };
        struct stat byName { };
        return ::fstat(fd, &byFd) == 0 && ::lstat(path.constData(), &byName) == 0
            && sameIdentity(byFd, byName);
    }

    // Whether the database file's name (followed, as the engine follows it) gives the file of `fd`.
    bool namesFile(const QByteArray& path, int fd)
    {
        struct stat byFd { };
        struct stat byName { };
        return ::fstat(fd, &byFd) == 0 && ::stat(path.constData(), &byName) == 0
            && sameIdentity(byFd, byName);
    }

    // Whether `st` is the database file: the file its name gives now, or one this process has
    // open as the database.
    bool isDatabaseFile(const struct stat& st, const Entry& entry)
    {
        struct stat other { };
        if (::stat(entry.database.constData(), &other) == 0 && sameIdentity(st, other))
            return true;
        for (const auto* fds : { &entry.databaseFds, &entry.kept }) {
            for (const int fd : *fds) {
                if (::fstat(fd, &other) == 0 && sameIdentity(st, other))
                    return true;
            }
        }
        return false;
    }

    // A descriptor that serves no hold: closed, unless it is one of the database file while the
    // engine may hold locks on that file.
    void letGoOf(int fd, Entry& entry, bool ofDatabase)
    {
        struct stat st { };
        if (entry.inUse() && (ofDatabase || (::fstat(fd, &st) == 0 && isDatabaseFile(st, entry))))
            entry.kept.push_back(fd);
        else
            ::close(fd);
    }

    [[noreturn]] void refuse(const QString& lockFile, const QString& reason)
    {
        throw VbError(vberr::PathNotFound,
            QStringLiteral("无法建立数据库的锁定文件：%1（%2）").arg(lockFile, reason));
    }

    [[noreturn]] void failOn(const QString& lockFile)
    {
        refuse(lockFile, QString::fromLocal8Bit(std::strerror(errno)));
    }

    QString whatStandsThere(const struct stat& st)
    {
        return QStringLiteral("这个名字下是一个%1，不是锁定文件，请移走它")
            .arg(kindOfSpecialFile(st.st_mode));
    }

    // Jet's layout: the machine name and the user name, 32 bytes each. Written only into a file
    // this process has just made; another holder's file is never rewritten.
    void writeRecord(int fd)
    {
        QByteArray record = QSysInfo::machineHostName().toLocal8Bit().left(31);
        record.append(QByteArray(32 - record.size(), '\0'));
        QByteArray user("Admin");
        user.append(QByteArray(32 - user.size(), '\0'));
        record += user;
        [[maybe_unused]] const ssize_t written
            = ::pwrite(fd, record.constData(), size_t(record.size()), 0);
    }

    // A lock file is as shareable as the database file, whatever the creating process's umask:
    // whoever may open the database may hold the lock file too, and anybody may read it, since a
    // shared hold needs no more. Without a database file yet the umask stands.
    void shareLikeDatabase(int fd, const QByteArray& database)
    {
        struct stat st { };
        if (::stat(database.constData(), &st) != 0)
            return;
        [[maybe_unused]] const int grouped = ::fchown(fd, uid_t(-1), st.st_gid);
        ::fchmod(fd, (st.st_mode & 0666) | 0444);
    }

    struct LockFile {
        int fd = -1;
        bool writable = false;
        bool created = false;
    };

    // An existing lock file opened for locking with `type`: a shared hold needs read access only.
    LockFile openExisting(const QByteArray& path, short type)
    {
        constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        LockFile opened { ::open(path.constData(), O_RDWR | flags), true };
        if (opened.fd < 0 && type == F_RDLCK && (errno == EACCES || errno == EROFS))
            opened = { ::open(path.constData(), O_RDONLY | flags), false };
        return opened;
    }

    // The lock file open for locking with `type`, made when there is none. What stands at its name
    // is looked at before anything there is opened: the database file under a second name is never
    // opened, since closing that descriptor would drop the engine's locks, and is refused, as is
    // whatever is no regular file, naming what it is. A symbolic link is taken away; a second name
    // of another file is taken away when nobody holds it and refused while somebody does. A lock
    // file removed by its last holder between the look and the opening is made again.
    LockFile openLockFile(const QString& lockFile, Entry& entry, short type)
    {
        const QByteArray path = QFile::encodeName(lockFile);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const int made = ::open(
                path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (made >= 0) {
                shareLikeDatabase(made, entry.database);
                return { made, true, true };
            }
            if (errno != EEXIST)
                failOn(lockFile);
            struct stat seen { };
            if (::lstat(path.constData(), &seen) != 0) {
                if (errno == ENOENT)
                    continue;
                failOn(lockFile);
            }
            if (S_ISLNK(seen.st_mode)) {
                if (::unlink(path.constData()) != 0 && errno != ENOENT)
                    failOn(lockFile);
                continue;
            }
            if (isDatabaseFile(seen, entry))
                refuse(lockFile,
                    QStringLiteral("这个名字是数据库文件 %1 的另一个名字，即硬链接，不是锁定文件；"
                                   "删除这个名字不影响数据库文件")
                        .arg(QFile::decodeName(entry.database)));
            if (!S_ISREG(seen.st_mode))
                refuse(lockFile, whatStandsThere(seen));
            LockFile opened = openExisting(path, type);
            if (opened.fd < 0) {
                if (errno == ENOENT || errno == ELOOP)
                    continue;
                failOn(lockFile);
            }
            if (const std::function<void()> hook = lockFileOpened())
                hook();
            struct stat st { };
            if (::fstat(opened.fd, &st) != 0) {
                const int error = errno;
                letGoOf(opened.fd, entry, false);
                errno = error;
                failOn(lockFile);
            }
            // Something else took the name between the look and the opening: look again.
            if (!sameIdentity(st, seen)) {
                letGoOf(opened.fd, entry, false);
                continue;
            }
            // Its last holder removed it meanwhile: no lock of anybody's, and a new one is made.
            if (st.st_nlink == 0) {
                ::close(opened.fd);
                continue;
            }
            if (st.st_nlink == 1)
                return opened;
            const bool removed = !othersHold(opened.fd, 0, 0) && sameFile(opened.fd, path)
                && ::unlink(path.constData()) == 0;
            ::close(opened.fd);
            if (!removed)
                refuse(lockFile,
                    QStringLiteral("这个名字是另一个正被使用的文件的硬链接，该文件共有 %1 个名字，"
                                   "不是锁定文件")
                        .arg(qulonglong(st.st_nlink)));
        }
        errno = EAGAIN;
        failOn(lockFile);
    }

    // Locks the lock file with `type`; fd -1 when another process holds it against that. The name
    // must still name the locked file afterwards: a file removed by its last holder meanwhile is
    // no lock, and a new one is made.
    LockFile lockAt(const QString& lockFile, Entry& entry, short type)
    {
        const QByteArray path = QFile::encodeName(lockFile);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            LockFile opened = openLockFile(lockFile, entry, type);
            if (!setLock(opened.fd, type)) {
                const int error = errno;
                ::close(opened.fd);
                if (error == EAGAIN || error == EACCES)
                    return {};
                errno = error;
                failOn(lockFile);
            }
            if (sameFile(opened.fd, path)) {
                if (opened.created)
                    writeRecord(opened.fd);
                return opened;
            }
            ::close(opened.fd);
        }
        errno = EAGAIN;
        failOn(lockFile);
    }

    // A descriptor of the file the database's name gives now, from those this process keeps
    // already, taken out of `kept`; -1 when none is.
    int takeKept(const QByteArray& path, Entry& entry)
    {
        const auto it = std::find_if(
            entry.kept.begin(), entry.kept.end(), [&](int fd) { return namesFile(path, fd); });
        if (it == entry.kept.end())
            return -1;
        const int fd = *it;
        entry.kept.erase(it);
        return fd;
    }

    // The held descriptor of the file the database's name gives now; -1 when none is.
    int heldDescriptor(const Entry& entry)
    {
        const auto it = std::find_if(entry.databaseFds.begin(), entry.databaseFds.end(),
            [&](int fd) { return namesFile(entry.database, fd); });
        return it == entry.databaseFds.end() ? -1 : *it;
    }

    enum class FileHold { Held, Taken, NoFile };

    // Holds the hold byte of the file the database's name gives now, unless the entry has it
    // already. Taken: another process holds it against `type` (a maintenance step, or a copy of
    // the program when `type` is exclusive). The name must still give the locked file afterwards:
    // a file that a maintenance step renamed away meanwhile is no longer the database, and the new
    // one is held.
    FileHold holdDatabaseFile(Entry& entry, short type)
    {
        const QByteArray& path = entry.database;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (heldDescriptor(entry) >= 0)
                return FileHold::Held;
            int fd = takeKept(path, entry);
            if (fd < 0)
                fd = ::open(path.constData(),
                    (type == F_WRLCK ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                // No file yet (the installer is making it): the lock file alone stands for it.
                if (errno == ENOENT)
                    return FileHold::NoFile;
                throw VbError(vberr::PathNotFound,
                    QStringLiteral("无法锁定数据库文件：%1（%2）")
                        .arg(
                            QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno))));
            }
            if (!lockHoldByte(fd, type)) {
                letGoOf(fd, entry, true);
                return FileHold::Taken;
            }
            if (namesFile(path, fd)) {
                entry.databaseFds.push_back(fd);
                return FileHold::Held;
            }
            lockHoldByte(fd, F_UNLCK);
            letGoOf(fd, entry, true);
        }
        return FileHold::Taken;
    }

    // Whether this process may remove the lock file of `fd`: nobody else holds it. With write
    // access the shared lock becomes an exclusive one at once; without it, asking is all there is,
    // and a copy that locks the file just before it goes makes a new one with its next connection.
    bool noOtherHolder(int fd, bool writable)
    {
        return writable ? setLock(fd, F_WRLCK) : !othersHold(fd, 0, 0);
    }

    // Whatever lock file stands at the name is taken away when nobody holds it: a refused
    // maintenance step may have made a new one beside a removed one. Only a regular file of one
    // name that is not the database file is opened.
    void removeUnheldLockFile(const QByteArray& path, Entry& entry)
    {
        struct stat seen { };
        if (::lstat(path.constData(), &seen) != 0 || !S_ISREG(seen.st_mode) || seen.st_nlink != 1
            || isDatabaseFile(seen, entry))
            return;
        const LockFile opened = openExisting(path, F_RDLCK);
        if (opened.fd < 0)
            return;
        struct stat st { };
        if (::fstat(opened.fd, &st) != 0 || !sameIdentity(st, seen)) {
            letGoOf(opened.fd, entry, false);
            return;
        }
        if (noOtherHolder(opened.fd, opened.writable) && sameFile(opened.fd, path))
            ::unlink(path.constData());
        ::close(opened.fd);
    }

    // The locks are let go; the lock file goes with them when no other process holds the database.
    // While another copy still has the database open the lock file stays, even one made by
    // somebody else after its own was removed.
    void letGo(const QString& lockFile, Entry& entry)
    {
        const QByteArray path = QFile::encodeName(lockFile);
        const bool othersOpen = std::any_of(entry.databaseFds.begin(), entry.databaseFds.end(),
            [](int fd) { return othersHold(fd); });
        if (!othersOpen) {
            if (noOtherHolder(entry.fd, entry.fdWritable) && sameFile(entry.fd, path))
                ::unlink(path.constData());
            else
                removeUnheldLockFile(path, entry);
        }
        closeAll(entry);
    }

    // A lock file that somebody removed or replaced while this process held it is made again, so
    // that it keeps marking the database as in use. Never waits, and a refusal of what stands at
    // the name changes nothing: the hold on the database file itself keeps maintenance out.
    void renewLockFile(const QString& lockFile, Entry& entry)
    {
        const QByteArray path = QFile::encodeName(lockFile);
        if (sameFile(entry.fd, path))
            return;
        try {
            const LockFile opened = openLockFile(lockFile, entry, F_RDLCK);
            if (!setLock(opened.fd, F_RDLCK) || !sameFile(opened.fd, path)) {
                ::close(opened.fd);
                return;
            }
            if (opened.created)
                writeRecord(opened.fd);
            ::close(entry.fd);
            entry.fd = opened.fd;
            entry.fdWritable = opened.writable;
        } catch (const VbError&) {
        }
    }

    QString inUse(const QString& databaseFile)
    {
        return QStringLiteral("数据库文件仍在使用中（正在备份恢复或压缩），请稍后再试：")
            + databaseFile;
    }

}

QString kindOfSpecialFile(unsigned int mode)
{
    return S_ISDIR(mode)                 ? QStringLiteral("文件夹")
        : S_ISFIFO(mode)                 ? QStringLiteral("管道")
        : S_ISSOCK(mode)                 ? QStringLiteral("套接字")
        : S_ISCHR(mode) || S_ISBLK(mode) ? QStringLiteral("设备")
                                         : QStringLiteral("特殊文件");
}

QString lockFileOf(const QString& databaseFile)
{
    const QFileInfo info(databaseFile);
    return info.absoluteDir().filePath(info.completeBaseName() + QStringLiteral(".ldb"));
}

void holdDatabaseShared(const QString& databaseFile, int timeoutSeconds)
{
    const QString lockFile = keyOf(databaseFile);
    const QDeadlineTimer deadline(qint64(qMax(timeoutSeconds, 1)) * 1000);
    for (;;) {
        {
            std::lock_guard guard(lockMutex());
            Entry& entry = entries()[lockFile];
            if (entry.exclusive)
                throw VbError(vberr::GenericFailure, inUse(databaseFile));
            if (entry.shared > 0) {
                // The file may have been replaced from outside since the first hold: the new
                // connection opens the file the name gives now, and holds that one too.
                if (holdDatabaseFile(entry, F_RDLCK) != FileHold::Taken) {
                    renewLockFile(lockFile, entry);
                    ++entry.shared;
                    return;
                }
            } else {
                entry.database = QFile::encodeName(databaseOf(databaseFile));
                try {
                    const LockFile locked = lockAt(lockFile, entry, F_RDLCK);
                    entry.fd = locked.fd;
                    entry.fdWritable = locked.writable;
                    // Otherwise a maintenance step holds the database file itself though not this
                    // lock file (its own was removed by hand): this one is left as it stands.
                    if (entry.fd >= 0 && holdDatabaseFile(entry, F_RDLCK) != FileHold::Taken) {
                        entry.shared = 1;
                        return;
                    }
                } catch (...) {
                    dropEntry(lockFile);
                    throw;
                }
                dropEntry(lockFile);
            }
        }
        // Another copy of the program is restoring or compacting the file: wait for it.
        if (deadline.hasExpired())
            throw VbError(vberr::GenericFailure, inUse(databaseFile));
        QThread::msleep(20);
    }
}

void releaseDatabaseShared(const QString& databaseFile) noexcept
{
    try {
        const QString lockFile = keyOf(databaseFile);
        std::lock_guard guard(lockMutex());
        const auto it = entries().find(lockFile);
        if (it == entries().end() || it->second.shared == 0)
            return;
        if (--it->second.shared > 0)
            return;
        letGo(lockFile, it->second);
        entries().erase(it);
    } catch (...) {
    }
}

int heldDatabaseDescriptor(const QString& databaseFile)
{
    std::lock_guard guard(lockMutex());
    const auto it = entries().find(keyOf(databaseFile));
    return it == entries().end() || it->second.shared == 0 ? -1 : heldDescriptor(it->second);
}

void setLockFileOpenedHook(std::function<void()> hook) { lockFileOpened() = std::move(hook); }

int sharedHoldsOf(const QString& databaseFile)
{
    std::lock_guard guard(lockMutex());
    const auto it = entries().find(keyOf(databaseFile));
    return it == entries().end() ? 0 : it->second.shared;
}

BackupMark::BackupMark(const QString& databaseFile)
    : m_lockFile(keyOf(databaseFile))
{
    std::lock_guard guard(lockMutex());
    const auto it = entries().find(m_lockFile);
    if (it == entries().end())
        return;
    // On the hold's own descriptor: another descriptor of this process on the database file,
    // once closed, would take the engine's locks of the whole process with it.
    const int fd = heldDescriptor(it->second);
    if (fd >= 0 && lockHoldByte(fd, F_RDLCK, kBackupByte))
        m_fd = fd;
}

BackupMark::~BackupMark()
{
    if (m_fd < 0)
        return;
    std::lock_guard guard(lockMutex());
    // A hold that ended first took the mark with its descriptor.
    const auto it = entries().find(m_lockFile);
    if (it != entries().end()
        && std::find(it->second.databaseFds.begin(), it->second.databaseFds.end(), m_fd)
            != it->second.databaseFds.end())
        lockHoldByte(m_fd, F_UNLCK, kBackupByte);
}

bool BackupMark::othersWriting() const
{
    std::lock_guard guard(lockMutex());
    return m_fd >= 0 && othersHold(m_fd, kBackupByte);
}

ExclusiveDatabaseHold::ExclusiveDatabaseHold(const QString& databaseFile)
    : m_lockFile(keyOf(databaseFile))
{
    std::lock_guard guard(lockMutex());
    Entry& entry = entries()[m_lockFile];
    if (entry.shared > 0 || entry.exclusive) {
        m_holder = ThisProcess;
        return;
    }
    entry.database = QFile::encodeName(databaseOf(databaseFile));
    try {
        const LockFile locked = lockAt(m_lockFile, entry, F_WRLCK);
        entry.fd = locked.fd;
        entry.fdWritable = locked.writable;
        // Taken: another copy has the database open though nobody held the lock file: it was
        // removed, renamed or replaced. The lock file now at the name stays, marking the database
        // as in use again; that copy's last connection removes it.
        if (entry.fd < 0 || holdDatabaseFile(entry, F_WRLCK) == FileHold::Taken) {
            dropEntry(m_lockFile);
            m_holder = AnotherProcess;
            return;
        }
    } catch (...) {
        dropEntry(m_lockFile);
        throw;
    }
    entry.exclusive = true;
}

void ExclusiveDatabaseHold::holdReplacement(const QString& replacement)
{
    std::lock_guard guard(lockMutex());
    const auto it = entries().find(m_lockFile);
    if (m_holder != Nobody || it == entries().end())
        throw VbError(vberr::GenericFailure, inUse(replacement));
    const int fd
        = ::open(QFile::encodeName(replacement).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || !lockHoldByte(fd, F_WRLCK)) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        errno = error;
        throw VbError(vberr::PathNotFound,
            QStringLiteral("无法锁定数据库文件：%1（%2）")
                .arg(replacement, QString::fromLocal8Bit(std::strerror(errno))));
    }
    it->second.databaseFds.push_back(fd);
}

ExclusiveDatabaseHold::~ExclusiveDatabaseHold()
{
    if (m_holder != Nobody)
        return;
    std::lock_guard guard(lockMutex());
    const auto it = entries().find(m_lockFile);
    if (it == entries().end())
        return;
    letGo(m_lockFile, it->second);
    entries().erase(it);
}

}
