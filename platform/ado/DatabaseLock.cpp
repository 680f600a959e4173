#include "platform/ado/DatabaseLock.h"

#include "platform/vb/VbError.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::ado {

namespace {

    // What this process holds, per lock file. Never destroyed: connections held by program-wide
    // values are released while statics are destroyed at exit, and must still find it.
    struct Entry {
        int fd = -1;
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
            for (auto& [path, entry] : *map)
                ::close(entry.fd);
            map->clear();
            owner = ::getpid();
        }
        return *map;
    }

    QString keyOf(const QString& databaseFile)
    {
        return QDir::cleanPath(lockFileOf(QFileInfo(databaseFile).absoluteFilePath()));
    }

    bool setLock(int fd, short type)
    {
        struct flock fl { };
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 0;
        return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
    }

    bool sameFile(int fd, const QByteArray& path)
    {
        struct stat byFd { };
        struct stat byName { };
        return ::fstat(fd, &byFd) == 0 && ::lstat(path.constData(), &byName) == 0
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

    // The lock is let go; the file goes with it when no other process holds it (the shared lock
    // then becomes an exclusive one at once).
    void letGo(const QString& lockFile, int fd)
    {
        const QByteArray path = QFile::encodeName(lockFile);
        if (setLock(fd, F_WRLCK) && sameFile(fd, path))
            ::unlink(path.constData());
        ::close(fd);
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
    const QDeadlineTimer deadline(qint64(qMax(timeoutSeconds, 1)) * 1000);
    for (;;) {
        {
            std::lock_guard guard(lockMutex());
            Entry& entry = entries()[lockFile];
            if (entry.exclusive)
                throw VbError(vberr::GenericFailure, inUse(databaseFile));
            if (entry.shared > 0) {
                ++entry.shared;
                return;
            }
            const int fd = lockAt(lockFile, F_RDLCK);
            if (fd >= 0) {
                entry.fd = fd;
                entry.shared = 1;
                return;
            }
            entries().erase(lockFile);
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
        letGo(lockFile, it->second.fd);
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
    entry.fd = fd;
    entry.exclusive = true;
}

ExclusiveDatabaseHold::~ExclusiveDatabaseHold()
{
    if (m_holder != Nobody)
        return;
    std::lock_guard guard(lockMutex());
    const auto it = entries().find(m_lockFile);
    if (it == entries().end())
        return;
    letGo(m_lockFile, it->second.fd);
    entries().erase(it);
}

}
