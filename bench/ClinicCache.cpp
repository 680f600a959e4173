/*
 * Finds or builds a cached benchmark installation folder whose name ends in a tag hashed from the
 * schema SQL, the generator checksum macro and every size field, so that a change to any of them
 * selects a different folder. tenYearInstallation reuses a folder that already holds the database.
 * Otherwise it builds one in a scratch folder named after this process and renames it into place.
 * useInstallation then points modMain's globals at a folder, copyInstallation gives a benchmark
 * that writes its own copy, flushed to disk, and installationKey reads the key file.
 */
#include "ClinicCache.h"

#include "Installation.h"
#include "app/core/EDclass.h"
#include "app/core/modMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include <unistd.h>

namespace bench {

namespace {

    // The size fields are joined with slashes after the two hashed inputs, with the last day in
    // ISO form, so two sizes differing in any field give different tags.
    QString tagOf(const ClinicSize& size)
    {
        QCryptographicHash hash(QCryptographicHash::Sha1);
        hash.addData(install::schemaSql().toUtf8());
        hash.addData(QByteArrayLiteral(PELLORA_TEN_YEAR_CLINIC_SHA1));
        hash.addData(QStringLiteral("%1/%2/%3/%4/%5")
                         .arg(size.drugs)
                         .arg(size.persons)
                         .arg(size.visits)
                         .arg(size.linesPerVisit)
                         .arg(size.lastDay.toString(Qt::ISODate))
                         .toUtf8());
        // Only the first 12 of SHA-1's 40 hex digits are kept, which is enough to tell the folders
        // apart.
        return QString::fromLatin1(hash.result().toHex().left(12));
    }

    QString fileOf(const QString& folder, const char* name)
    {
        return folder + u'/' + QString::fromLatin1(name);
    }

}

QString tenYearInstallation(const ClinicSize& size)
{
    const QString folder = QStringLiteral(PELLORA_BENCH_DATA_DIR "/ten-years-") + tagOf(size);
    if (QFileInfo::exists(fileOf(folder, install::kDatabaseFile)))
        return folder;
    // Made aside and moved into place, so that an interrupted run leaves no half database.
    const QString making = folder + QStringLiteral(".making-%1").arg(getpid());
    // A scratch folder left by an earlier run with the same process id is cleared before reuse.
    QDir(making).removeRecursively();
    QDir().mkpath(making);
    try {
        // createDataFiles has to come first, because installationKey reads the key file it writes
        // into the scratch folder.
        install::createDataFiles(making, {});
        generateTenYearClinic(
            fileOf(making, install::kDatabaseFile), installationKey(making), size);
    } catch (...) {
        QDir(making).removeRecursively();
        throw;
    }
    // The rename fails when another process has already moved its own copy into place; that is
    // accepted as long as the database file is there.
    if (!QDir().rename(making, folder)) {
        QDir(making).removeRecursively();
        if (!QFileInfo::exists(fileOf(folder, install::kDatabaseFile)))
            throw std::runtime_error("cannot move the benchmark database into place");
    }
    return folder;
}

void useInstallation(const QString& folder)
{
    modMain::SetProgramFolder(folder);
    modMain::gDbPassword = EDclass::mySys(1);
    modMain::gDbType = 0;
}

void copyInstallation(const QString& folder, const QString& into)
{
    QDir().mkpath(into + QStringLiteral("/data"));
    for (const char* name : { install::kDatabaseFile, install::kKeyFile }) {
        if (!QFile::copy(fileOf(folder, name), fileOf(into, name)))
            throw std::runtime_error("cannot copy the benchmark database");
        // On disk before anything is timed: the copy's writing back would otherwise fall on the
        // first runs' flushes.
        QFile copy(fileOf(into, name));
        // fsync on a read-only handle still flushes the file's data; a failure to open or flush
        // throws.
        if (!copy.open(QIODevice::ReadOnly) || ::fsync(copy.handle()) != 0)
            throw std::runtime_error("cannot flush the benchmark database");
    }
    // The copied key file is left readable and writable by its owner only.
    QFile::setPermissions(fileOf(into, install::kKeyFile), QFile::ReadOwner | QFile::WriteOwner);
}

QString installationKey(const QString& folder)
{
    QFile file(fileOf(folder, install::kKeyFile));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing or unreadable key file gives an empty string; surrounding whitespace such as a
    // trailing newline is dropped.
    return QString::fromLatin1(file.readAll()).trimmed();
}

}
