#include "platform/ado/DatabaseFile.h"

#include "platform/ado/SqliteEngine.h"
#include "platform/vb/VbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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
    backupSqliteDatabase(database, part, keyHex);
    try {
        flushFile(part);
        renameOver(part, target);
    } catch (...) {
        QFile::remove(part);
        throw;
    }
}

void checkDatabaseFile(const QString& file, const QString& keyHex, const QStringList& tables)
{
    checkSqliteDatabase(file, keyHex, tables);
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
