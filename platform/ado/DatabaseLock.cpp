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

    // What this process holds, per lock file: the lock file, and the database file by its hold
    // byte (the file the name gave at the first hold, and any file that took its place while held).
    // Never destroyed: connections held by program-wide values are released while statics are
    // destroyed at exit, and must still find it.
    struct Entry {
        int fd = -1;
        std::vector<int> databaseFds;
        int shared = 0;
        bool exclusive = false;
    };

    std::mutex& lockMutex()
    {
        static auto* m = new std::mutex;
        return *m;
    }

    std::map<QString, Entry>& entries()
    {
        static auto* map = new std::map<QString, Entry>;
        static pid_t owner = ::getpid();
        // A forked child shares its parent's open file descriptions, and with them the parent's
        // locks: it starts with none of its own.
        if (owner != ::getpid()) {
            for (auto& [path, entry] : *map) {
                ::close(entry.fd);
                for (const int fd : entry.databaseFds)
                    ::close(fd);
            }
            map->clear();
            owner = ::getpid();
        }
        return *map;
    }

    QString keyOf(const QString& databaseFile)
    {
        return QDir::cleanPath(lockFileOf(QFileInfo(databaseFile).absoluteFilePath()));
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

    // Whether another process (another open description) holds the byte of the database file.
    bool othersHold(int fd, off_t byte = kHoldByte)
    {
        struct flock fl { };
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = byte;
        fl.l_len = 1;
        return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    }

    bool sameFile(int fd, const QByteArray& path)
    {
        struct stat byFd { };
        struct stat byName { };
        return ::fstat(fd, &byFd) == 0 && ::lstat(path.constData(), &byName) == 0
            && byFd.st_dev == byName.st_dev && byFd.st_ino == byName.st_ino;
    }

    // Whether the database file's name (followed, as the engine follows it) gives the file of `fd`.
    bool namesFile(const QByteArray& path, int fd)
    {
        struct stat byFd { };
        struct stat byName { };
        return ::fstat(fd, &byFd) == 0 && ::stat(path.constData(), &byName) == 0
            && byFd.st_dev == byName.st_dev && byFd.st_ino == byName.st_ino;
    }

    [[noreturn]] void failOn(const QString& lockFile)
    {
        throw VbError(vberr::PathNotFound,
            QStringLiteral("无法建立数据库的锁定文件：%1（%2）")
                .arg(lockFile, QString::fromLocal8Bit(std::strerror(errno))));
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

    // The lock file open for locking; `created` when this call made it. Whatever else stands at
    // its name (a symbolic link, a second name of another file, no regular file) is no lock file
    // of the program: it is taken away when nobody holds it, and never written through.
    int openLockFile(const QString& lockFile, bool& created)
    {
        const QByteArray path = QFile::encodeName(lockFile);
        for (int attempt = 0; attempt < 100; ++attempt) {
            int fd = ::open(
                path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                created = true;
                return fd;
            }
            if (errno != EEXIST)
                failOn(lockFile);
            fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                if (errno == ENOENT)
                    continue;
                if (errno == ELOOP && ::unlink(path.constData()) == 0)
                    continue;
                failOn(lockFile);
            }
            struct stat st { };
            if (::fstat(fd, &st) != 0) {
                ::close(fd);
                failOn(lockFile);
            }
            if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
                created = false;
                return fd;
            }
            const bool free = S_ISREG(st.st_mode) && setLock(fd, F_WRLCK);
            const bool removed = free && sameFile(fd, path) && ::unlink(path.constData()) == 0;
            ::close(fd);
            if (!removed) {
                errno = EEXIST;
                failOn(lockFile);
            }
        }
        errno = EAGAIN;
        failOn(lockFile);
    }

    // Locks the lock file with `type`; -1 when another process holds it against that. The name
    // must still name the locked file afterwards: a file removed by its last holder meanwhile is
    // no lock, and a new one is made.
    int lockAt(const QString& lockFile, short type)
    {
        const QByteArray path = QFile::encodeName(lockFile);
        for (;;) {
            bool created = false;
            const int fd = openLockFile(lockFile, created);
            if (!setLock(fd, type)) {
                const int error = errno;
                ::close(fd);
                if (error == EAGAIN || error == EACCES)
                    return -1;
                errno = error;
                failOn(lockFile);
            }
            if (sameFile(fd, path)) {
                if (created)
                    writeRecord(fd);
                return fd;
            }
            ::close(fd);
        }
    }

    enum class FileHold { Held, Taken, NoFile };

    // Holds the hold byte of the file the database's name gives now, unless `held` has it already.
    // Taken: another process holds it against `type` (a maintenance step, or a copy of the program
    // when `type` is exclusive). The name must still give the locked file afterwards: a file that a
    // maintenance step renamed away meanwhile is no longer the database, and the new one is held.
    FileHold holdDatabaseFile(const QString& databaseFile, short type, std::vector<int>& held)
    {
        const QByteArray path = QFile::encodeName(databaseFile);
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (std::any_of(held.begin(), held.end(), [&](int fd) { return namesFile(path, fd); }))
                return FileHold::Held;
            const int fd = ::open(
                path.constData(), (type == F_WRLCK ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                // No file yet (the installer is making it): the lock file alone stands for it.
                if (errno == ENOENT)
                    return FileHold::NoFile;
                throw VbError(vberr::PathNotFound,
                    QStringLiteral("无法锁定数据库文件：%1（%2）")
                        .arg(databaseFile, QString::fromLocal8Bit(std::strerror(errno))));
            }
            if (!lockHoldByte(fd, type)) {
                ::close(fd);
                return FileHold::Taken;
            }
            if (namesFile(path, fd)) {
                held.push_back(fd);
                return FileHold::Held;
            }
            ::close(fd);
        }
        return FileHold::Taken;
    }

    // Whatever lock file stands at the name is taken away when nobody holds it: a refused
    // maintenance step may have made a new one beside a removed one.
    void removeUnheldLockFile(const QByteArray& path)
    {
        const int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st { };
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && setLock(fd, F_WRLCK)
            && sameFile(fd, path))
            ::unlink(path.constData());
        ::close(fd);
    }

    // The locks are let go; the lock file goes with them when no other process holds the database
    // (the shared lock then becomes an exclusive one at once). While another copy still has the
    // database open the lock file stays, even one made by somebody else after its own was removed.
    void letGo(const QString& lockFile, Entry& entry)
    {
        const QByteArray path = QFile::encodeName(lockFile);
        const bool othersOpen = std::any_of(entry.databaseFds.begin(), entry.databaseFds.end(),
            [](int fd) { return othersHold(fd); });
        if (!othersOpen) {
            if (setLock(entry.fd, F_WRLCK) && sameFile(entry.fd, path))
                ::unlink(path.constData());
            else
                removeUnheldLockFile(path);
        }
        ::close(entry.fd);
        for (const int fd : entry.databaseFds)
            ::close(fd);
        entry = Entry();
    }

    // A lock file that somebody removed or replaced while this process held it is made again, so
    // that it keeps marking the database as in use. Never waits: the old one stays held otherwise.
    void renewLockFile(const QString& lockFile, Entry& entry)
    {
        const QByteArray path = QFile::encodeName(lockFile);
        if (sameFile(entry.fd, path))
            return;
        try {
            bool created = false;
            const int fd = openLockFile(lockFile, created);
            if (!setLock(fd, F_RDLCK) || !sameFile(fd, path)) {
                ::close(fd);
                return;
            }
            if (created)
                writeRecord(fd);
            ::close(entry.fd);
            entry.fd = fd;
        } catch (const VbError&) {
        }
    }

    QString inUse(const QString& databaseFile)
    {
        return QStringLiteral("数据库文件仍在使用中（正在备份恢复或压缩），请稍后再试：")
            + databaseFile;
    }

}

QString lockFileOf(const QString& databaseFile)
{
    const QFileInfo info(databaseFile);
    return info.absoluteDir().filePath(info.completeBaseName() + QStringLiteral(".ldb"));
}

void holdDatabaseShared(const QString& databaseFile, int timeoutSeconds)
{
    const QString lockFile = keyOf(databaseFile);
    const QString database = QDir::cleanPath(QFileInfo(databaseFile).absoluteFilePath());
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
                if (holdDatabaseFile(database, F_RDLCK, entry.databaseFds) != FileHold::Taken) {
                    renewLockFile(lockFile, entry);
                    ++entry.shared;
                    return;
                }
            } else {
                const int fd = lockAt(lockFile, F_RDLCK);
                if (fd >= 0) {
                    std::vector<int> held;
                    FileHold hold = FileHold::Taken;
                    try {
                        hold = holdDatabaseFile(database, F_RDLCK, held);
                    } catch (...) {
                        ::close(fd);
                        entries().erase(lockFile);
                        throw;
                    }
                    if (hold != FileHold::Taken) {
                        entry.fd = fd;
                        entry.databaseFds = std::move(held);
                        entry.shared = 1;
                        return;
                    }
                    // A maintenance step holds the database file itself though not this lock
                    // file (its own was removed by hand): this one is left as it stands.
                    ::close(fd);
                }
                entries().erase(lockFile);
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
    if (it == entries().end() || it->second.databaseFds.empty())
        return;
    // On the hold's own descriptor: another descriptor of this process on the database file,
    // once closed, would take the engine's locks of the whole process with it.
    const int fd = it->second.databaseFds.back();
    if (lockHoldByte(fd, F_RDLCK, kBackupByte))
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
    const int fd = lockAt(m_lockFile, F_WRLCK);
    if (fd < 0) {
        entries().erase(m_lockFile);
        m_holder = AnotherProcess;
        return;
    }
    std::vector<int> held;
    try {
        if (holdDatabaseFile(
                QDir::cleanPath(QFileInfo(databaseFile).absoluteFilePath()), F_WRLCK, held)
            == FileHold::Taken) {
            // Another copy has the database open though nobody held the lock file: it was removed,
            // renamed or replaced. The lock file now at the name stays, marking the database as
            // in use again; that copy's last connection removes it.
            ::close(fd);
            entries().erase(m_lockFile);
            m_holder = AnotherProcess;
            return;
        }
    } catch (...) {
        ::close(fd);
        entries().erase(m_lockFile);
        throw;
    }
    entry.fd = fd;
    entry.databaseFds = std::move(held);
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
