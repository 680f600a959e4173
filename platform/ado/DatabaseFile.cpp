#include "platform/ado/DatabaseFile.h"

#include "platform/ado/DatabaseJudge.h"
#include "platform/ado/DatabaseLock.h"
#include "platform/ado/SqliteEngine.h"
#include "platform/vb/VbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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

    void copyFlushed(const QString& from, const QString& to)
    {
        QFile::remove(to);
        if (!QFile::copy(from, to))
            failWith(vberr::PathNotFound, QStringLiteral("无法复制文件"),
                from + QStringLiteral(" → ") + to);
        flushFile(to);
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
    // beside the backups; it goes now, unless another copy of the program is writing a backup.
    if (!mark.othersWriting()) {
        const QDir folder = QFileInfo(target).absoluteDir();
        for (const QString& name : folder.entryList(
                 { QStringLiteral("*.bak.part") }, QDir::Files | QDir::Hidden | QDir::System))
            QFile::remove(folder.filePath(name));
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
    // database of this installation, or one the data folder's disk cannot take, never reaches it.
    // `from` is the file already opened and found a regular file.
    void judgeBeforeCopying(int from, qint64 size, const QString& database, const QString& keyHex)
    {
        if (size == 0)
            throw VbError(vberr::InvalidProcedureCall,
                QStringLiteral("所选文件是空的（0 字节），不是数据库。"));
        // The restore keeps the replaced database as a copy beside the new one.
        const qint64 old = QFileInfo(database).size();
        struct statvfs disk { };
        if (::statvfs(QFile::encodeName(QFileInfo(database).absolutePath()).constData(), &disk)
            == 0) {
            const qint64 available = qint64(disk.f_bavail) * qint64(disk.f_frsize);
            if (size + old + kSpareRoom > available)
                throw VbError(vberr::InvalidProcedureCall,
                    QStringLiteral("数据文件夹所在的磁盘空间不够：所选文件大小为 %1，恢复要放下"
                                   "它和保留的原数据库（%2）并留出 %3 余地，磁盘只有 %4 可用。")
                        .arg(sizeText(size), sizeText(old), sizeText(kSpareRoom),
                            sizeText(available)));
        }
        // Read through the descriptor that was judged, never by a name that may since have become
        // a pipe.
        int pageSize = 0;
        try {
            pageSize = probeSqliteDatabase(QStringLiteral("/proc/self/fd/%1").arg(from), keyHex);
        } catch (const VbError& e) {
            throw VbError(e.number(),
                QStringLiteral("所选文件大小为 %1，不是本软件的数据库：%2")
                    .arg(sizeText(size), e.description()));
        }
        if (pageSize <= 0 || size % pageSize != 0)
            throw VbError(vberr::InvalidProcedureCall,
                QStringLiteral("所选文件大小为 %1，不是整数个数据页（每页 %2 字节），文件不完整。")
                    .arg(sizeText(size))
                    .arg(pageSize));
    }

}

QString stageDatabaseFile(
    const QString& source, const QString& database, const QString& keyHex, const QString& schemaSql)
{
    // Opened without waiting, then judged by what was opened: a pipe or a device would make the
    // copy wait for a writer or never end.
    const int from
        = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (from < 0) {
        if (errno == ENOENT)
            throw VbError(vberr::FileNotFound, QStringLiteral("文件不存在：%1").arg(source));
        failWith(vberr::PathNotFound, QStringLiteral("无法打开文件"), source);
    }
    struct stat st { };
    if (::fstat(from, &st) != 0 || !S_ISREG(st.st_mode)) {
        const mode_t mode = st.st_mode;
        ::close(from);
        const QString what = S_ISDIR(mode)   ? QStringLiteral("文件夹")
            : S_ISFIFO(mode)                 ? QStringLiteral("管道")
            : S_ISCHR(mode) || S_ISBLK(mode) ? QStringLiteral("设备")
            : S_ISSOCK(mode)                 ? QStringLiteral("套接字")
                                             : QStringLiteral("特殊文件");
        throw VbError(vberr::FileNotFound,
            QStringLiteral("所选的不是普通文件，而是%1：%2").arg(what, source));
    }
    try {
        judgeBeforeCopying(from, qint64(st.st_size), database, keyHex);
    } catch (...) {
        ::close(from);
        throw;
    }
    QByteArray name = QFile::encodeName(database + QStringLiteral(".restore-XXXXXX"));
    const int to = ::mkostemp(name.data(), O_CLOEXEC);
    if (to < 0) {
        ::close(from);
        failWith(vberr::PathNotFound, QStringLiteral("无法创建文件"), database);
    }
    const QString staged = QFile::decodeName(name);
    try {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(from, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failWith(vberr::PathNotFound, QStringLiteral("无法读取文件"), source);
            if (n == 0)
                break;
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(to, buffer + done, size_t(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0)
                    failWith(vberr::PathNotFound, QStringLiteral("无法写入文件"), staged);
                done += w;
            }
        }
        ::close(from);
        ::close(to);
    } catch (...) {
        ::close(from);
        ::close(to);
        QFile::remove(staged);
        throw;
    }
    try {
        // The journal mode first: a file in WAL mode cannot be read without its second file.
        convertToRollbackJournal(staged, keyHex);
        checkSqliteDatabase(staged, keyHex, schemaSql, true);
        flushFile(staged);
    } catch (...) {
        QFile::remove(staged);
        QFile::remove(staged + QStringLiteral("-journal"));
        QFile::remove(staged + QStringLiteral("-wal"));
        QFile::remove(staged + QStringLiteral("-shm"));
        throw;
    }
    return staged;
}

void replaceDatabaseFile(
    const QString& source, const QString& target, bool move, const QString& keepOldAs)
{
    QString fresh = source;
    if (!move) {
        fresh = target + QStringLiteral(".new");
        copyFlushed(source, fresh);
    } else {
        flushFile(fresh);
    }
    try {
        if (!keepOldAs.isEmpty() && QFileInfo::exists(target))
            copyFlushed(target, keepOldAs);
        if (beforeReplace())
            beforeReplace()();
        renameOver(fresh, target);
    } catch (...) {
        if (!move)
            QFile::remove(fresh);
        throw;
    }
}

void setBeforeReplaceHook(std::function<void()> hook) { beforeReplace() = std::move(hook); }

}
