/*
 * Builds a new installation folder or updates an existing one. A new one gets a random key, a key
 * file holding it, a database made from the schema script with its users, and the program files
 * named by a tab-separated list. createInstallation assembles all of it in a staging folder beside
 * the target, renames that into place, then registers the report server library there, removing
 * the result if registration fails. updateInstallation works in place instead: it reads the stored
 * key, adds lacking indexes, replaces program files one by one and registers again. Failures
 * noticed here leave as InstallError, and database VbErrors are turned into one after the
 * connection pool is released.
 */
#include "Installation.h"

#include "SchemaText.h"

#include "app/passwords/Passwords.h"
#include "app/schema/SchemaIndexes.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Transaction.h"
#include "platform/com/Runtime.h"
#include "platform/vb/VbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace install {

namespace {

    [[noreturn]] void fail(const QString& what) { throw InstallError(what.toStdString()); }

    // The statements of a script: comment lines dropped, split at the semicolons that end them.
    QStringList statementsOf(const QString& script)
    {
        // Only whole lines whose first non-blank characters are "--" are dropped, so a semicolon
        // in such a line cannot split a statement.
        QStringList lines;
        for (const QString& line : script.split(QLatin1Char('\n')))
            if (!line.trimmed().startsWith(QLatin1String("--")))
                lines << line;
        QStringList statements;
        // Example: "a;\n\n b ;" splits into "a", "\n\n b " and "", which trimming and the empty
        // check turn into ["a", "b"].
        for (const QString& s : lines.join(QLatin1Char('\n')).split(QLatin1Char(';')))
            if (!s.trimmed().isEmpty())
                statements << s.trimmed();
        return statements;
    }

    // The key of an installation, as the program reads it: 64 hexadecimal digits.
    QString readKeyFile(const QString& folder)
    {
        QFile file(folder + QLatin1Char('/') + QLatin1String(kKeyFile));
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("cannot read the key file of %1").arg(folder));
        // At most 1024 bytes are read; trimming removes the newline writeKeyFile appends, and the
        // pattern matches the 64 digits newDatabaseKey produces from 32 bytes.
        const QString key = QString::fromLatin1(file.read(1024)).trimmed();
        static const QRegularExpression keyForm(QStringLiteral("^[0-9A-Fa-f]{64}$"));
        if (!keyForm.match(key).hasMatch())
            fail(QStringLiteral("the key file of %1 is damaged").arg(folder));
        return key;
    }

    // The indexes an older database file lacks.
    void bringDatabaseUpToDate(const QString& file, const QString& key)
    {
        try {
            const auto conn = platform::ado::Connection::create();
            conn->Open(platform::ado::fileConnectionString(file, key));
            schema::bringIndexesUpToDate(*conn);
            conn->Close();
            // The pool is released on both paths, so the caller never returns with a pooled
            // connection to the file still open.
            platform::ado::Connection::releasePool();
        } catch (const platform::VbError& e) {
            platform::ado::Connection::releasePool();
            fail(QStringLiteral("cannot update the database %1: %2").arg(file, e.description()));
        }
    }

    void makeFolder(const QString& path)
    {
        if (!QDir().mkpath(path))
            fail(QStringLiteral("cannot create the folder %1").arg(path));
    }

    // The program creates the report server by its programmatic identifier, so the registration
    // store must name the library of this installation.
    void registerReportServer(const QString& folder)
    {
        // A folder without the library is not an error; registration is just skipped.
        const QString library = folder + QStringLiteral("/libVexaprint.so");
        if (!QFileInfo::exists(library))
            return;
        const platform::com::HRESULT hr = platform::com::registerServer(library, false);
        if (platform::com::FAILED(hr))
            fail(QStringLiteral("cannot register the report server %1 (HRESULT 0x%2)")
                     .arg(library)
                     .arg(quint32(hr), 8, 16, QLatin1Char('0')));
    }

}

QString schemaSql() { return QString::fromUtf8(kSchemaSql); }

QString newDatabaseKey()
{
    // RAND_bytes returns 1 only on success; any other result stops the install rather than using
    // the zero-filled buffer.
    QByteArray key(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1)
        fail(QStringLiteral("no random bytes for the database key"));
    return QString::fromLatin1(key.toHex());
}

void createDatabase(const QString& file, const QString& key, const QList<User>& users)
{
    // Checked before the try, so the cleanup below only ever deletes a file this call created.
    if (QFileInfo::exists(file))
        fail(QStringLiteral("%1 exists already").arg(file));
    // Every pair is compared once (j < i), and the message names the earlier user first.
    for (qsizetype i = 0; i < users.size(); ++i)
        for (qsizetype j = 0; j < i; ++j)
            if (EDclass::SameUserName(users[i].name, users[j].name))
                fail(QStringLiteral("the user names %1 and %2 differ in letter case at most")
                         .arg(users[j].name, users[i].name));
    try {
        {
            // The inner block ends the connection and transaction objects before the pool is
            // released.
            const auto conn = platform::ado::createDatabase(file, key);
            platform::ado::Transaction transaction(conn);
            for (const QString& statement : statementsOf(schemaSql()))
                conn->Execute(statement);
            schema::bringIndexesUpToDate(*conn);
            // Users are numbered from 1 in list order, since number is incremented before use.
            int number = 0;
            for (const User& user : users)
                conn->Execute(
                    { QStringLiteral(
                          "insert into PJ_Admin (编号, 名称, 密码, 权限) values (?, ?, ?, ?)"),
                        { ++number, user.name, user.storedPassword, QStringLiteral("管理员") } });
            transaction.commit();
            conn->Close();
        }
        // The installer is done with the file: its pooled connection, and with it the lock, go.
        platform::ado::Connection::releasePool();
    } catch (const platform::VbError& e) {
        // The pool is released before the half-made file is removed, matching the order of the
        // success path.
        platform::ado::Connection::releasePool();
        QFile::remove(file);
        fail(QStringLiteral("cannot create the database %1: %2").arg(file, e.description()));
    } catch (...) {
        platform::ado::Connection::releasePool();
        QFile::remove(file);
        throw;
    }
}

void writeKeyFile(const QString& folder, const QString& key)
{
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kKeyFile));
    // O_EXCL makes an existing key file an error instead of overwriting it; 0600 leaves it
    // readable and writable by the owner only.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(QStringLiteral("cannot create the key file in %1").arg(folder));
    const QByteArray text = key.toLatin1() + '\n';
    // A short write counts as failure; there is no retry.
    const bool written
        = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
    // close is checked as well, and is always called so the descriptor is not lost.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(path.constData());
        fail(QStringLiteral("cannot write the key file in %1").arg(folder));
    }
}

void createDataFiles(const QString& folder, const QList<User>& users)
{
    for (const char* sub : { "data", "Databackup", "报表", "template" })
        makeFolder(folder + QLatin1Char('/') + QString::fromUtf8(sub));
    const QString key = newDatabaseKey();
    // The key file is written before the database, so the database is made with a key that is
    // already stored.
    writeKeyFile(folder, key);
    createDatabase(folder + QLatin1Char('/') + QLatin1String(kDatabaseFile), key, users);
}

QList<ProgramFile> programFiles(const QString& manifest)
{
    QFile file(manifest);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        fail(QStringLiteral("cannot read the list of program files %1").arg(manifest));
    QList<ProgramFile> files;
    while (!file.atEnd()) {
        // Each line is "source TAB folder", e.g. "build/app\tbin" in /src/list.txt gives source
        // /src/build/app and folder bin; only the first tab splits, and empty lines are skipped.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0)
            fail(QStringLiteral("damaged line in %1: %2").arg(manifest, line));
        // Relative sources count from the list's own folder.
        const QString source = line.left(tab);
        files.append({ QDir::isAbsolutePath(source)
                ? source
                : QDir::cleanPath(QFileInfo(manifest).absolutePath() + QLatin1Char('/') + source),
            line.mid(tab + 1) });
    }
    return files;
}

void copyProgramFiles(const QString& folder, const QList<ProgramFile>& files)
{
    for (const ProgramFile& f : files) {
        const QFileInfo source(f.source);
        if (!source.isFile())
            fail(QStringLiteral("the program file %1 has not been built").arg(f.source));
        // An empty folder field places the file at the installation root, since cleanPath drops
        // the trailing slash.
        const QString targetFolder = QDir::cleanPath(folder + QLatin1Char('/') + f.folder);
        makeFolder(targetFolder);
        const QString target = targetFolder + QLatin1Char('/') + source.fileName();
        // Copying to a sibling ".new" and renaming replaces the target in one step, so a failed
        // copy leaves the old file intact; the stale ".new" is removed first because QFile::copy
        // will not overwrite.
        const QString fresh = target + QStringLiteral(".new");
        QFile::remove(fresh);
        if (!QFile::copy(f.source, fresh))
            fail(QStringLiteral("cannot copy %1 to %2").arg(f.source, targetFolder));
        if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(target).constData())
            != 0) {
            QFile::remove(fresh);
            fail(QStringLiteral("cannot replace %1").arg(target));
        }
    }
}

// Either file alone marks an installation, so a folder left with just a key file still counts.
bool isInstallation(const QString& folder)
{
    return QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(kDatabaseFile))
        || QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(kKeyFile));
}

void createInstallation(
    const QString& folder, const User& firstUser, const QList<ProgramFile>& files)
{
    const QFileInfo target(folder);
    if (isInstallation(folder))
        fail(QStringLiteral("%1 holds an installation already; it is left as it is").arg(folder));
    if (target.exists() && (!target.isDir() || !QDir(folder).isEmpty()))
        fail(QStringLiteral("%1 exists and is not an empty folder").arg(folder));
    // The parent is made so the staging folder can sit beside the target, on the same file system
    // the rename needs.
    const QString parent = target.absolutePath();
    makeFolder(parent);

    // QTemporaryDir fills in the XXXXXX and deletes the staging tree when it goes out of scope,
    // which cleans up any failure before the rename.
    QTemporaryDir staging(parent + QStringLiteral("/.pellora-install-XXXXXX"));
    if (!staging.isValid())
        fail(QStringLiteral("cannot create a work folder in %1").arg(parent));
    createDataFiles(staging.path(), { firstUser });
    copyProgramFiles(staging.path(), files);

    const bool wasEmptyFolder = target.exists();
    // rmdir fails if something appeared in the folder since the check, which stops the install
    // instead of discarding those files.
    if (wasEmptyFolder && !QDir().rmdir(folder))
        fail(QStringLiteral("%1 is no longer empty").arg(folder));
    const QString placed = target.absoluteFilePath();
    if (::rename(
            QFile::encodeName(staging.path()).constData(), QFile::encodeName(placed).constData())
        != 0)
        fail(QStringLiteral("cannot move the new installation to %1").arg(folder));
    ::chmod(QFile::encodeName(placed).constData(), 0755);
    // The server can only be registered where it stays; if that fails the new installation goes
    // again, so a later run starts from the same clean state.
    try {
        registerReportServer(placed);
    } catch (const InstallError&) {
        // Removing the tree and recreating an empty folder restores what the caller had before.
        QDir(placed).removeRecursively();
        if (wasEmptyFolder)
            QDir().mkdir(placed);
        throw;
    }
    // The staging path is now the installation, so it must not be deleted when staging goes out of
    // scope.
    staging.setAutoRemove(false);
}

void updateInstallation(const QString& folder, const QList<ProgramFile>& files)
{
    const QString database = folder + QLatin1Char('/') + QLatin1String(kDatabaseFile);
    // Only the database is checked here; a missing key file fails in readKeyFile.
    if (!QFileInfo::exists(database))
        fail(QStringLiteral("%1 holds no installation").arg(folder));
    // The database is updated before any program file is replaced, so a failed update leaves the
    // old program files beside the old database.
    bringDatabaseUpToDate(database, readKeyFile(folder));
    copyProgramFiles(folder, files);
    // The absolute path is registered, as createInstallation does.
    registerReportServer(QFileInfo(folder).absoluteFilePath());
}

}
