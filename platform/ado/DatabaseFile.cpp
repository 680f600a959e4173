#include "platform/ado/DatabaseFile.h"

#include "platform/ado/DatabaseJudge.h"
#include "platform/ado/DatabaseLock.h"
#include "platform/ado/SqliteEngine.h"
#include "platform/vb/VbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace platform::ado {

namespace {

    std::function<void()>& beforeReplace()
    {
        static std::function<void()> hook;
        return hook;
    }

    [[noreturn]] void failWith(long number, const QString& what, const QString& path)
    {
        throw VbError(number,
            QStringLiteral("%1：%2（%3）")
                .arg(what, path, QString::fromLocal8Bit(std::strerror(errno))));
    }

    void flushFile(const QString& path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            failWith(vberr::PathNotFound, QStringLiteral("无法打开文件"), path);
        const int rc = ::fsync(fd);
        ::close(fd);
        if (rc != 0)
            failWith(vberr::InternalError, QStringLiteral("无法写入磁盘"), path);
    }

    void flushFolderOf(const QString& path)
    {
        const QString folder = QFileInfo(path).absolutePath();
        const int fd
            = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        ::fsync(fd);
        ::close(fd);
    }

    void renameOver(const QString& from, const QString& to)
    {
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData())
            != 0)
            failWith(vberr::PathNotFound, QStringLiteral("无法替换文件"), to);
        flushFolderOf(to);
    }

}

void backupDatabaseFile(const QString& database, const QString& target, const QString& keyHex)
{
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    // A connection of its own: it holds the lock as any other, so no restore or compaction replaces
    // the file while it is read.
    holdDatabaseShared(database, 30);
    struct Release {
        QString file;
        ~Release() { releaseDatabaseShared(file); }
    } release { database };
    const BackupMark mark(database);
    // A backup that was ended midway (killed, or the machine went down) left its unfinished file
    // beside the backups, and the empty file that claimed its name; both go now, unless another
    // copy of the program is writing a backup.
    if (!mark.othersWriting()) {
        const QDir folder = QFileInfo(target).absoluteDir();
        for (const QString& name : folder.entryList(
                 { QStringLiteral("*.bak.part") }, QDir::Files | QDir::Hidden | QDir::System)) {
            QFile::remove(folder.filePath(name));
            const QFileInfo claimed(folder.filePath(name.chopped(5)));
            if (claimed.absoluteFilePath() != QFileInfo(target).absoluteFilePath()
                && claimed.isFile() && !claimed.isSymLink() && claimed.size() == 0)
                QFile::remove(claimed.absoluteFilePath());
        }
    }
    backupSqliteDatabase(database, part, keyHex);
    try {
        flushFile(part);
        renameOver(part, target);
    } catch (...) {
        QFile::remove(part);
        throw;
    }
}

void checkDatabaseFile(const QString& file, const QString& keyHex, const QString& schemaSql)
{
    checkSqliteDatabase(file, keyHex, schemaSql);
}

namespace {

    // A work file's mark: one byte that neither the engine (its locks start at 1 GiB) nor the
    // database's holds (DatabaseLock.cpp, from 0x50000000) ever lock, since a work file that has
    // taken the database's name is the database while its mark lasts.
    constexpr off_t kWorkFileByte = 0x50000100;

    bool lockWorkFileByte(int fd, short type)
    {
        struct flock fl { };
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        fl.l_start = kWorkFileByte;
        fl.l_len = 1;
        return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
    }

    // Whether `path` names the file of `fd` now, itself and not through a link.
    bool namesFileOf(const QByteArray& path, int fd)
    {
        struct stat byFd { };
        struct stat byName { };
        return ::fstat(fd, &byFd) == 0 && ::lstat(path.constData(), &byName) == 0
            && byFd.st_dev == byName.st_dev && byFd.st_ino == byName.st_ino;
    }

    const char* const kJournals[] = { "-journal", "-wal", "-shm" };

    void removeWithJournals(const QString& file)
    {
        QFile::remove(file);
        for (const char* journal : kJournals)
            QFile::remove(file + QLatin1String(journal));
    }

    // The steps whose work files lie beside the database file, as WorkFile names them.
    const char* const kSteps[] = { "restore", "new", "old" };

    // Work files of steps that ended without removing them (killed, or the machine went down)
    // beside `file`: every one that no living step marks goes, with its journals, and so do
    // journals left without their file. A marked one belongs to a step of another copy of the
    // program still under way, and stays.
    // Only work files are opened here, never the database: a descriptor of the database closed
    // here would take the engine's locks of this process with it.
    void removeLeftWorkFiles(const QString& file)
    {
        const QFileInfo info(file);
        const QDir folder = info.absoluteDir();
        QStringList steps;
        for (const char* step : kSteps)
            steps << QLatin1String(step);
        const QRegularExpression workFile(
            QStringLiteral("^%1\\.(?:%2)-[A-Za-z0-9]{6}$")
                .arg(QRegularExpression::escape(info.fileName()), steps.join(u'|')));
        const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names) {
            if (!workFile.match(name).hasMatch())
                continue;
            const QString path = folder.filePath(name);
            const QByteArray encoded = QFile::encodeName(path);
            // Read access is all a test of the mark needs: another login's file may be read-only
            // to this one, and the folder's write access decides whether it can go.
            const int fd
                = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat st { };
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lockWorkFileByte(fd, F_RDLCK)
                && namesFileOf(encoded, fd))
                removeWithJournals(path);
            ::close(fd);
        }
        for (const QString& name : names) {
            for (const char* journal : kJournals) {
                if (!name.endsWith(QLatin1String(journal)))
                    continue;
                const QString owner = name.chopped(int(std::strlen(journal)));
                if (workFile.match(owner).hasMatch() && !QFileInfo::exists(folder.filePath(owner)))
                    QFile::remove(folder.filePath(name));
            }
        }
    }

    // `size` bytes at the most from `from` to `to`; fewer when `from` ends first.
    void copyBytes(int from, int to, qint64 size, const QString& source, const QString& target)
    {
        char buffer[1 << 16];
        for (qint64 left = size; left > 0;) {
            const ssize_t n = ::read(from, buffer, size_t(std::min<qint64>(left, sizeof buffer)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failWith(vberr::PathNotFound, QStringLiteral("无法读取文件"), source);
            if (n == 0)
                break;
            left -= n;
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(to, buffer + done, size_t(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0)
                    failWith(vberr::PathNotFound, QStringLiteral("无法写入文件"), target);
                done += w;
            }
        }
    }

    // A whole copy of the file `source` names in a new work file beside `beside`.
    WorkFile copyBeside(const QString& source, const QString& beside, const char* step)
    {
        const int from = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
        if (from < 0)
            failWith(vberr::PathNotFound, QStringLiteral("无法打开文件"), source);
        struct stat st { };
        try {
            if (::fstat(from, &st) != 0)
                failWith(vberr::PathNotFound, QStringLiteral("无法读取文件"), source);
            WorkFile copy(beside, step);
            copyBytes(from, copy.descriptor(), qint64(st.st_size), source, copy.name());
            ::close(from);
            return copy;
        } catch (...) {
            ::close(from);
            throw;
        }
    }

    // The mode of the file it replaces, and its owner and group as far as this process may give
    // them: another login that shares the data folder keeps writing the database. The owner first,
    // as a change of owner may clear bits of the mode.
    void takeModeOf(const struct stat& old, int fd, const QString& name)
    {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, uid_t(-1), old.st_gid) != 0) {
            // Neither may be given: the file stays this process's own, with the old file's mode.
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            failWith(vberr::PathNotFound, QStringLiteral("无法设置文件的权限"), name);
    }

    void flushDescriptor(int fd, const QString& name)
    {
        if (::fsync(fd) != 0)
            failWith(vberr::InternalError, QStringLiteral("无法写入磁盘"), name);
    }

    // `fresh` (open as `fd`) in the place of `file`, which lies in the same folder.
    void putInPlace(const QString& fresh, int fd, const QString& file, const QString& keepOldAs)
    {
        struct stat old { };
        const bool exists = ::stat(QFile::encodeName(file).constData(), &old) == 0;
        if (exists)
            takeModeOf(old, fd, fresh);
        flushDescriptor(fd, fresh);
        if (!keepOldAs.isEmpty() && exists) {
            WorkFile copy = copyBeside(file, file, "old");
            flushDescriptor(copy.descriptor(), copy.name());
            renameOver(copy.name(), keepOldAs);
        }
        if (beforeReplace())
            beforeReplace()();
        renameOver(fresh, file);
    }

    bool onFileSystemOf(const QString& file, const QString& other)
    {
        struct stat a { };
        struct stat b { };
        return ::stat(QFile::encodeName(file).constData(), &a) == 0
            && ::stat(QFile::encodeName(QFileInfo(other).absolutePath()).constData(), &b) == 0
            && a.st_dev == b.st_dev;
    }

}

QString fileToReplace(const QString& database)
{
    const QByteArray path = QFile::encodeName(database);
    struct stat st { };
    if (::lstat(path.constData(), &st) != 0) {
        if (errno == ENOENT)
            return database;
        failWith(vberr::PathNotFound, QStringLiteral("无法读取数据库文件"), database);
    }
    QString file = database;
    if (S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.constData(), nullptr);
        if (!real || ::stat(real, &st) != 0) {
            std::free(real);
            failWith(vberr::PathNotFound,
                QStringLiteral("数据库文件是一个符号链接，找不到它指向的文件"), database);
        }
        file = QFile::decodeName(real);
        std::free(real);
    }
    if (!S_ISREG(st.st_mode))
        throw VbError(vberr::PathNotFound, QStringLiteral("数据库文件不是普通文件：%1").arg(file));
    if (st.st_nlink > 1)
        throw VbError(vberr::PathNotFound,
            QStringLiteral(
                "数据库文件 %1 另有 %2 个名称（硬链接）：替换它之后，其他名称仍会指向原来的"
                "文件。请去掉其他名称（共享数据库文件可以用符号链接）后再试。")
                .arg(file)
                .arg(qulonglong(st.st_nlink - 1)));
    return file;
}

WorkFile::WorkFile(const QString& beside, const char* step)
{
    QByteArray name
        = QFile::encodeName(beside + u'.' + QLatin1String(step) + QStringLiteral("-XXXXXX"));
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0)
        failWith(vberr::PathNotFound, QStringLiteral("无法创建文件"), beside);
    m_name = QFile::decodeName(name);
    // A file system without locks marks nothing: the file then looks in progress to every other
    // copy, and only its own step removes it.
    lockWorkFileByte(m_fd, F_WRLCK);
}

WorkFile::~WorkFile() { end(); }

WorkFile::WorkFile(WorkFile&& other) noexcept
    : m_name(std::exchange(other.m_name, QString()))
    , m_fd(std::exchange(other.m_fd, -1))
{
}

WorkFile& WorkFile::operator=(WorkFile&& other) noexcept
{
    if (this != &other) {
        end();
        m_name = std::exchange(other.m_name, QString());
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void WorkFile::end() noexcept
{
    if (m_fd < 0)
        return;
    if (namesFileOf(QFile::encodeName(m_name), m_fd))
        removeWithJournals(m_name);
    ::close(m_fd);
    m_fd = -1;
    m_name.clear();
}

namespace {

    QString sizeText(qint64 bytes)
    {
        if (bytes < 1024)
            return QStringLiteral("%1 字节").arg(bytes);
        const char* const units[] = { "KB", "MB", "GB", "TB" };
        double amount = double(bytes) / 1024;
        int unit = 0;
        while (amount >= 1024 && unit < 3) {
            amount /= 1024;
            ++unit;
        }
        return QStringLiteral("%1 字节（%2 %3）")
            .arg(QString::number(bytes), QString::number(amount, 'f', 1),
                QLatin1String(units[unit]));
    }

    // What must stay free on the data folder's disk once a restore has put its two files there,
    // for the saves of every copy of the program that works on it.
    constexpr qint64 kSpareRoom = qint64(64) << 20;

    // A chosen file is judged by what it is before a byte of it is copied: one that cannot be a
    // database of this installation, or whose database the data folder's disk cannot take, never
    // reaches it. `from` is the file already opened and found a regular file. Returns how many of
    // its bytes are the database's own: a file may hold more past them (a backup padded with
    // zeros by a copying tool), which the engine never reads and the restore never copies.
    qint64 judgeBeforeCopying(int from, qint64 size, const QString& database, const QString& keyHex)
    {
        if (size == 0)
            throw VbError(vberr::InvalidProcedureCall,
                QStringLiteral("所选文件是空的（0 字节），不是数据库。"));
        // Read through the descriptor that was judged, never by a name that may since have become
        // a pipe.
        DatabaseSize own;
        try {
            own = probeSqliteDatabase(QStringLiteral("/proc/self/fd/%1").arg(from), keyHex);
        } catch (const VbError& e) {
            throw VbError(e.number(),
                QStringLiteral("所选文件大小为 %1，不是本软件的数据库：%2")
                    .arg(sizeText(size), e.description()));
        }
        if (own.pageSize <= 0 || size % own.pageSize != 0)
            throw VbError(vberr::InvalidProcedureCall,
                QStringLiteral("所选文件大小为 %1，不是整数个数据页（每页 %2 字节），文件不完整。")
                    .arg(sizeText(size))
                    .arg(own.pageSize));
        const qint64 bytes = std::min(own.bytes(), size);
        // The restore keeps the replaced database as a copy beside the new one.
        const qint64 old = QFileInfo(database).size();
        struct statvfs disk { };
        if (::statvfs(QFile::encodeName(QFileInfo(database).absolutePath()).constData(), &disk)
            == 0) {
            const qint64 available = qint64(disk.f_bavail) * qint64(disk.f_frsize);
            if (bytes + old + kSpareRoom > available)
                throw VbError(vberr::InvalidProcedureCall,
                    QStringLiteral("数据文件夹所在的磁盘空间不够：所选数据库大小为 %1，恢复要放下"
                                   "它和保留的原数据库（%2）并留出 %3 余地，磁盘只有 %4 可用。")
                        .arg(sizeText(bytes), sizeText(old), sizeText(kSpareRoom),
                            sizeText(available)));
        }
        return bytes;
    }

}

WorkFile stageDatabaseFile(
    const QString& source, const QString& database, const QString& keyHex, const QString& schemaSql)
{
    const QString file = fileToReplace(database);
    removeLeftWorkFiles(file);
    // Opened without waiting, then judged by what was opened: a pipe or a device would make the
    // copy wait for a writer or never end.
    const int from
        = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (from < 0) {
        if (errno == ENOENT)
            throw VbError(vberr::FileNotFound, QStringLiteral("文件不存在：%1").arg(source));
        failWith(vberr::PathNotFound, QStringLiteral("无法打开文件"), source);
    }
    WorkFile staged;
    try {
        struct stat st { };
        if (::fstat(from, &st) != 0 || !S_ISREG(st.st_mode)) {
            throw VbError(vberr::FileNotFound,
                QStringLiteral("所选的不是普通文件，而是%1：%2")
                    .arg(kindOfSpecialFile(st.st_mode), source));
        }
        const qint64 bytes = judgeBeforeCopying(from, qint64(st.st_size), file, keyHex);
        staged = WorkFile(file, "restore");
        copyBytes(from, staged.descriptor(), bytes, source, staged.name());
        ::close(from);
    } catch (...) {
        ::close(from);
        throw;
    }
    // The journal mode first: a file in WAL mode cannot be read without its second file.
    convertToRollbackJournal(staged.name(), keyHex);
    checkSqliteDatabase(staged.name(), keyHex, schemaSql, true);
    flushDescriptor(staged.descriptor(), staged.name());
    return staged;
}

void replaceDatabaseFile(
    const QString& source, const QString& target, bool move, const QString& keepOldAs)
{
    const QString file = fileToReplace(target);
    removeLeftWorkFiles(file);
    if (move && onFileSystemOf(source, file)) {
        const int fd
            = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            failWith(vberr::PathNotFound, QStringLiteral("无法打开文件"), source);
        try {
            putInPlace(source, fd, file, keepOldAs);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        return;
    }
    WorkFile copy = copyBeside(source, file, "new");
    putInPlace(copy.name(), copy.descriptor(), file, keepOldAs);
    if (move)
        QFile::remove(source);
}

void replaceDatabaseFile(WorkFile source, const QString& target, const QString& keepOldAs)
{
    const QString file = fileToReplace(target);
    removeLeftWorkFiles(file);
    putInPlace(source.name(), source.descriptor(), file, keepOldAs);
}

void setBeforeReplaceHook(std::function<void()> hook) { beforeReplace() = std::move(hook); }

}
