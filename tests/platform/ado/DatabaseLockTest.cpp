#include "platform/ado/DatabaseLock.h"
#include "platform/ado/Connection.h"
#include "platform/ado/DatabaseFile.h"
#include "platform/ado/Recordset.h"
#include "platform/vb/VbError.h"

#include "OtherCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::ado;
using platform::VbError;

namespace {

const QString key
    = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF");

QString databaseOfOtherCopy() { return qEnvironmentVariable("PELLORA_TEST_DB"); }

std::shared_ptr<Connection> openFile(const QString& file)
{
    auto c = Connection::create();
    c->Open(fileConnectionString(file, key));
    return c;
}

QString scalarOf(const QString& file, const QString& sql)
{
    auto rs = Recordset::create();
    rs->setCursorLocation(adUseClient);
    rs->Open(sql, openFile(file), adOpenStatic, adLockReadOnly);
    const QString value = rs->Fields(0).value().toString();
    rs->Close();
    return value;
}

int rowsOf(const QString& file)
{
    return scalarOf(file, QStringLiteral("select count(*) from t")).toInt();
}

mode_t modeOf(const QString& path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

class DatabaseLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkdir(QStringLiteral("data"));
        file = dir.filePath(QStringLiteral("data/data.edb"));
        lock = dir.filePath(QStringLiteral("data/data.ldb"));
        createDatabase(file, key)->Execute(QStringLiteral("CREATE TABLE t (a INTEGER)"));
        Connection::releasePool();
    }
    void TearDown() override { Connection::releasePool(); }

    // A copy that opens the database, puts its connection back into the pool and waits.
    std::unique_ptr<OtherCopy> startHolder(bool writingABackup = false)
    {
        QProcessEnvironment orders;
        orders.insert(QStringLiteral("PELLORA_TEST_DB"), file);
        if (writingABackup)
            orders.insert(QStringLiteral("PELLORA_TEST_BACKUP"), QStringLiteral("1"));
        auto other = std::make_unique<OtherCopy>(
            "DatabaseLockOtherCopy.HoldsAPooledConnection", orders, dir.filePath("stop"));
        EXPECT_FALSE(other->waitFor(QStringLiteral("holding")).isEmpty())
            << other->output().toStdString();
        return other;
    }

    QTemporaryDir dir;
    QString file;
    QString lock;
};

}

// Runs only as the other copy started by the tests below; with PELLORA_TEST_BACKUP set it also
// marks a backup of its own as being written.
TEST(DatabaseLockOtherCopy, HoldsAPooledConnection)
{
    if (!OtherCopy::isOtherCopy())
        GTEST_SKIP() << "runs only as another copy of the program";
    openFile(databaseOfOtherCopy())->Execute(QStringLiteral("insert into t (a) values (1)"));
    std::optional<BackupMark> backup;
    if (qEnvironmentVariableIsSet("PELLORA_TEST_BACKUP"))
        backup.emplace(databaseOfOtherCopy());
    OtherCopy::report(QStringLiteral("holding"));
    while (!OtherCopy::toldToStop())
        QThread::msleep(10);
}

TEST_F(DatabaseLockTest, AnotherCopyWithAPooledConnectionKeepsMaintenanceOutUntilItEnds)
{
    auto other = startHolder();
    EXPECT_TRUE(QFileInfo::exists(lock));
    {
        ExclusiveDatabaseHold hold(file);
        EXPECT_FALSE(hold.held());
        EXPECT_EQ(hold.holder(), ExclusiveDatabaseHold::AnotherProcess);
    }
    EXPECT_TRUE(QFileInfo::exists(lock)) << "another holder's lock file stays";
    // This copy's own connections share the file with the other copy.
    openFile(file)->Execute(QStringLiteral("insert into t values (2)"));
    Connection::releasePool();
    EXPECT_TRUE(QFileInfo::exists(lock)) << "the other copy still holds it";

    EXPECT_EQ(other->finish(), 0) << other->output().toStdString();
    EXPECT_FALSE(QFileInfo::exists(lock)) << "the last holder removes it";
    ExclusiveDatabaseHold hold(file);
    EXPECT_TRUE(hold.held());
    EXPECT_TRUE(QFileInfo::exists(lock)) << "kept while the file is in use";
}

// Removing the lock file is the old habit with a database said to be in use. The copy that has the
// database open still keeps maintenance out, whatever became of the lock file; the lock file marks
// the database as in use again; a copy that ends or is killed holds nothing any more.
TEST_F(DatabaseLockTest, MaintenanceSeesAnotherCopyWhateverBecameOfTheLockFile)
{
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    const QString moved = lock + QStringLiteral(".moved");
    const struct {
        const char* name;
        std::function<bool()> tamper;
    } cases[] = {
        { "removed", [&] { return QFile::remove(lock); } },
        { "renamed", [&] { return QFile::rename(lock, moved); } },
        { "symbolic link", [&] { return QFile::remove(lock) && QFile::link(elsewhere, lock); } },
    };
    for (const auto& c : cases) {
        for (const bool killed : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (killed ? ", killed" : ", ended"));
            auto other = startHolder();
            ASSERT_TRUE(c.tamper());
            {
                ExclusiveDatabaseHold hold(file);
                EXPECT_FALSE(hold.held());
                EXPECT_EQ(hold.holder(), ExclusiveDatabaseHold::AnotherProcess);
            }
            EXPECT_TRUE(QFileInfo(lock).isFile() && !QFileInfo(lock).isSymLink())
                << "the lock file is there again";
            // This copy shares the database with the other one as before.
            openFile(file)->Execute(QStringLiteral("insert into t values (2)"));
            Connection::releasePool();
            EXPECT_TRUE(QFileInfo::exists(lock)) << "the other copy still has the database open";
            EXPECT_EQ(ExclusiveDatabaseHold(file).holder(), ExclusiveDatabaseHold::AnotherProcess);
            if (killed) {
                other->killHard();
            } else {
                EXPECT_EQ(other->finish(), 0) << other->output().toStdString();
                EXPECT_FALSE(QFileInfo::exists(lock)) << "its last connection removes it";
            }
            {
                ExclusiveDatabaseHold hold(file);
                EXPECT_TRUE(hold.held());
            }
            QFile::remove(moved);
            QFile::remove(lock);
        }
    }
}

TEST_F(DatabaseLockTest, ACopyKilledHardLeavesNoLockBehind)
{
    auto other = startHolder();
    other->killHard();
    EXPECT_TRUE(QFileInfo::exists(lock)) << "a killed copy removes nothing";
    ExclusiveDatabaseHold hold(file);
    EXPECT_TRUE(hold.held());
}

TEST_F(DatabaseLockTest, ThisProcessHoldsTheFileWhileAConnectionIsOpenOrPooled)
{
    auto c = openFile(file);
    EXPECT_EQ(ExclusiveDatabaseHold(file).holder(), ExclusiveDatabaseHold::ThisProcess);
    c->Close();
    EXPECT_EQ(sharedHoldsOf(file), 1) << "the pooled connection";
    EXPECT_EQ(ExclusiveDatabaseHold(file).holder(), ExclusiveDatabaseHold::ThisProcess);
    Connection::releasePool();
    EXPECT_EQ(sharedHoldsOf(file), 0);
    {
        ExclusiveDatabaseHold hold(file);
        ASSERT_TRUE(hold.held());
        // An opening of this process while it maintains the file is refused at once.
        try {
            openFile(file);
            ADD_FAILURE() << "opened during maintenance";
        } catch (const VbError& e) {
            EXPECT_TRUE(e.description().contains(QStringLiteral("数据库文件仍在使用中")));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_NO_THROW(openFile(file));
}

// Taking a pooled connection back does no file work on the lock: the file is the same one, never
// removed and made again.
TEST_F(DatabaseLockTest, APooledConnectionKeepsItsLockFile)
{
    openFile(file)->Close();
    const int fd = ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat before { };
    ASSERT_EQ(::fstat(fd, &before), 0);
    for (int i = 0; i < 3; ++i)
        openFile(file)->Execute(QStringLiteral("select 1"));
    struct stat now { };
    ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &now), 0);
    ::close(fd);
    EXPECT_EQ(now.st_ino, before.st_ino);
}

// Another copy opening the database while this one compacts or restores it waits for the end of the
// maintenance, then opens the file that took the old one's place; also when the lock file was
// removed meanwhile, and also in the moments between the rename and the end of the maintenance.
TEST_F(DatabaseLockTest, AnOpeningWaitsForAnotherCopysMaintenance)
{
    for (const bool lockFileRemoved : { false, true }) {
        SCOPED_TRACE(lockFileRemoved ? "lock file removed" : "lock file kept");
        auto hold = std::make_unique<ExclusiveDatabaseHold>(file);
        ASSERT_TRUE(hold->held());
        if (lockFileRemoved) {
            ASSERT_TRUE(QFile::remove(lock));
        }
        auto other = std::make_unique<OtherCopy>(
            "DatabaseLockOtherCopy.HoldsAPooledConnection",
            [&] {
                QProcessEnvironment orders;
                orders.insert(QStringLiteral("PELLORA_TEST_DB"), file);
                return orders;
            }(),
            dir.filePath("stop"));
        EXPECT_TRUE(other->waitFor(QStringLiteral("holding"), 500).isEmpty()) << "it waits";
        const QString replacement = dir.filePath(QStringLiteral("data/new.edb"));
        createDatabase(replacement, key)
            ->Execute(QStringLiteral("CREATE TABLE t (a INTEGER, b TEXT)"));
        Connection::releasePool();
        hold->holdReplacement(replacement);
        ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(),
                      QFile::encodeName(file).constData()),
            0);
        EXPECT_TRUE(other->waitFor(QStringLiteral("holding"), 500).isEmpty())
            << "it waits for the rest of the maintenance";
        hold.reset();
        EXPECT_FALSE(other->waitFor(QStringLiteral("holding")).isEmpty())
            << other->output().toStdString();
        EXPECT_EQ(other->finish(), 0) << other->output().toStdString();
        QFile::remove(dir.filePath(QStringLiteral("data/new.ldb")));
    }
}

// A backup being written by another copy is seen, and only while that copy writes it.
TEST_F(DatabaseLockTest, ABackupOfAnotherCopyIsSeenWhileItIsWritten)
{
    auto other = startHolder(true);
    holdDatabaseShared(file, 1);
    {
        BackupMark mine(file);
        EXPECT_TRUE(mine.othersWriting());
    }
    EXPECT_EQ(other->finish(), 0) << other->output().toStdString();
    {
        BackupMark mine(file);
        EXPECT_FALSE(mine.othersWriting());
    }
    releaseDatabaseShared(file);
}

// Runs only as the other copy started by the tests below: saves a row every 20 ms, each on a
// connection opened and closed as the program's queries do, until told to stop.
TEST(DatabaseLockOtherCopy, SavesUntilToldToStop)
{
    if (!OtherCopy::isOtherCopy())
        GTEST_SKIP() << "runs only as another copy of the program";
    int saved = 0;
    int failed = 0;
    while (!OtherCopy::toldToStop()) {
        try {
            openFile(databaseOfOtherCopy())
                ->Execute({ QStringLiteral("insert into t (a) values (?)"), { saved + 1 } });
            OtherCopy::report(QStringLiteral("saved %1").arg(++saved));
        } catch (const std::exception& e) {
            ++failed;
            OtherCopy::report(QStringLiteral("failed ") + QString::fromUtf8(e.what()));
        }
        QThread::msleep(20);
    }
    OtherCopy::report(QStringLiteral("done saved=%1 failed=%2").arg(saved).arg(failed));
    EXPECT_EQ(failed, 0);
}

// A copy inside a write transaction that opens one more descriptor of the database file and closes
// it would drop every lock of its engine on the file: another copy could then save inside that
// transaction, and the two would write over each other's pages. Neither a second name of the
// database standing at the lock file's name (where the next connection looks for the lock file)
// nor a backup opens one: the other copy waits for the transaction's end, and the file stays whole.
TEST_F(DatabaseLockTest, NoDescriptorOfTheDatabaseIsClosedUnderAWriteTransaction)
{
    const struct {
        const char* name;
        std::function<void()> duringTheTransaction;
    } cases[] = {
        { "a second name of the database at the lock file's name, and one more connection",
            [&] {
                ASSERT_TRUE(QFile::remove(lock));
                ASSERT_EQ(::link(QFile::encodeName(file).constData(),
                              QFile::encodeName(lock).constData()),
                    0);
                openFile(file)->Execute(QStringLiteral("select 1"));
            } },
        { "a backup",
            [&] { backupDatabaseFile(file, dir.filePath(QStringLiteral("during.bak")), key); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = rowsOf(file);
        QProcessEnvironment orders;
        orders.insert(QStringLiteral("PELLORA_TEST_DB"), file);
        OtherCopy other("DatabaseLockOtherCopy.SavesUntilToldToStop", orders, dir.filePath("stop"));
        ASSERT_FALSE(other.waitFor(QStringLiteral("saved 3")).isEmpty())
            << other.output().toStdString();

        auto writer = openFile(file);
        writer->BeginTrans();
        writer->Execute(QStringLiteral("insert into t (a) values (-1)"));
        c.duringTheTransaction();
        const int seen = rowsOf(file);
        // The other copy saves every 20 ms; none of its saves may land inside the transaction.
        EXPECT_TRUE(other.waitFor(QStringLiteral("failed"), 600).isEmpty())
            << other.output().toStdString();
        EXPECT_EQ(rowsOf(file), seen) << "the other copy saved inside this copy's transaction";
        EXPECT_NO_THROW(writer->CommitTrans());
        writer.reset();

        ASSERT_FALSE(other.waitFor(QStringLiteral("saved")).isEmpty())
            << "it saves again once the transaction has ended\n"
            << other.output().toStdString();
        EXPECT_EQ(other.finish(), 0) << other.output().toStdString();
        static const QRegularExpression done(QStringLiteral("done saved=(\\d+) failed=0"));
        const auto m = done.match(other.output());
        ASSERT_TRUE(m.hasMatch()) << other.output().toStdString();
        EXPECT_EQ(scalarOf(file, QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
        EXPECT_EQ(rowsOf(file), before + 1 + m.captured(1).toInt());
        Connection::releasePool();
        QFile::remove(lock);
    }
}

// A backup is the database file as it stands, byte for byte, so it opens with the same key: also
// on another file system (a memory stick), where the system's own copy between files is not
// offered and the copy reads and writes itself.
TEST_F(DatabaseLockTest, ABackupIsTheDatabaseFileByteForByteOnAnyFileSystem)
{
    // More than one round of the copy's buffer.
    openFile(file)->Execute(QStringLiteral("insert into t (a) with recursive n(i) as (select 1 "
                                           "union all select i + 1 from n where i < 30) select "
                                           "randomblob(100000) from n"));
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/pellora-XXXXXX"));
    struct stat here { };
    struct stat there { };
    const bool otherFileSystem = elsewhere.isValid()
        && ::stat(QFile::encodeName(dir.path()).constData(), &here) == 0
        && ::stat(QFile::encodeName(elsewhere.path()).constData(), &there) == 0
        && here.st_dev != there.st_dev;
    const struct {
        const char* name;
        QString folder;
    } cases[] = {
        { "beside the database", dir.path() },
        { "on another file system", otherFileSystem ? elsewhere.path() : QString() },
    };
    const auto bytes = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.folder.isEmpty()) {
            std::cout << "no other file system to write to: " << c.name << " left out\n";
            continue;
        }
        const QString backup = c.folder + QStringLiteral("/copy.bak");
        backupDatabaseFile(file, backup, key);
        EXPECT_FALSE(QFileInfo::exists(backup + QStringLiteral(".part")));
        const QByteArray copied = bytes(backup);
        EXPECT_GT(copied.size(), 3 << 20);
        EXPECT_TRUE(copied == bytes(file));
        EXPECT_EQ(rowsOf(backup), 30);
        Connection::releasePool();
    }
}

// Whatever stands at the lock file's name and is no lock file is looked at before it is opened
// and, unless it can be taken away, refused with a message that says what it is; the database
// file under a second name is never opened there at all.
TEST_F(DatabaseLockTest, WhatStandsAtTheLockFilesNameIsSaidOrTakenAway)
{
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    int held = -1;
    const auto link = [&](const QString& target) {
        return ::link(QFile::encodeName(target).constData(), QFile::encodeName(lock).constData())
            == 0;
    };
    const struct {
        const char* name;
        std::function<bool()> make;
        QString refusal; // empty: taken away, and the database opens
    } cases[] = {
        { "the database under a second name", [&] { return link(file); },
            QStringLiteral("这个名字是数据库文件 %1 的另一个名字，即硬链接").arg(file) },
        { "a folder", [&] { return QDir().mkdir(lock); },
            QStringLiteral("这个名字下是一个文件夹") },
        { "a pipe", [&] { return ::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0; },
            QStringLiteral("这个名字下是一个管道") },
        { "a second name of a file in use",
            [&] {
                held = ::open(QFile::encodeName(elsewhere).constData(), O_RDONLY | O_CLOEXEC);
                struct flock fl { };
                fl.l_type = F_RDLCK;
                return held >= 0 && ::fcntl(held, F_OFD_SETLK, &fl) == 0 && link(elsewhere);
            },
            QStringLiteral("这个名字是另一个正被使用的文件的硬链接，该文件共有 2 个名字") },
        { "a second name of a file nobody uses", [&] { return link(elsewhere); }, QString() },
        { "a symbolic link", [&] { return QFile::link(elsewhere, lock); }, QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile f(elsewhere);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("another file");
        }
        ASSERT_TRUE(c.make());
        if (c.refusal.isEmpty()) {
            EXPECT_NO_THROW(openFile(file)->Execute(QStringLiteral("insert into t values (1)")));
            EXPECT_TRUE(S_ISREG(modeOf(lock))) << "a lock file of its own stands there";
        } else {
            try {
                openFile(file);
                ADD_FAILURE() << "opened";
            } catch (const VbError& e) {
                EXPECT_EQ(e.number(), 76);
                EXPECT_TRUE(e.description().startsWith(
                    QStringLiteral("无法建立数据库的锁定文件：") + lock + QStringLiteral("（")))
                    << e.description().toStdString();
                EXPECT_TRUE(e.description().contains(c.refusal)) << e.description().toStdString();
            }
            EXPECT_NE(modeOf(lock), mode_t(0)) << "left where it stands";
        }
        Connection::releasePool();
        EXPECT_EQ(sharedHoldsOf(file), 0);
        QFile other(elsewhere);
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        EXPECT_EQ(other.readAll(), QByteArray("another file")) << "the other file is untouched";
        if (held >= 0)
            ::close(std::exchange(held, -1));
        if (S_ISDIR(modeOf(lock)))
            QDir().rmdir(lock);
        QFile::remove(lock);
        EXPECT_EQ(scalarOf(file, QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
        Connection::releasePool();
    }
}

// The last copy removes the lock file as it lets go; a copy starting at that moment, which has
// just opened the file, finds it without a name and makes a new one.
TEST_F(DatabaseLockTest, ANewCopyOpensTheDatabaseWhenTheLastHolderRemovesTheLockFileAsItIsOpened)
{
    auto other = startHolder();
    bool ended = false;
    bool removedMeanwhile = false;
    setLockFileOpenedHook([&] {
        if (std::exchange(ended, true))
            return;
        EXPECT_EQ(other->finish(), 0) << other->output().toStdString();
        removedMeanwhile = !QFileInfo::exists(lock);
    });
    EXPECT_NO_THROW(openFile(file)->Execute(QStringLiteral("insert into t values (3)")));
    setLockFileOpenedHook({});
    EXPECT_TRUE(removedMeanwhile) << "the last holder removed the file the new copy had opened";
    EXPECT_TRUE(QFileInfo::exists(lock)) << "a new lock file marks the database as in use";
    Connection::releasePool();
    EXPECT_FALSE(QFileInfo::exists(lock));
}

// Runs only as the other copy started by the test below: another login of the machine (the user
// PELLORA_TEST_UID) that reads and then writes the database, and holds it until told to stop.
TEST(DatabaseLockOtherCopy, IsAnotherLogin)
{
    if (!OtherCopy::isOtherCopy())
        GTEST_SKIP() << "runs only as another copy of the program";
    ASSERT_TRUE(OtherCopy::becomeUser(qEnvironmentVariable("PELLORA_TEST_UID").toUInt()));
    try {
        OtherCopy::report(QStringLiteral("read %1").arg(rowsOf(databaseOfOtherCopy())));
    } catch (const VbError& e) {
        OtherCopy::report(QStringLiteral("refused ") + e.description());
    }
    try {
        openFile(databaseOfOtherCopy())->Execute(QStringLiteral("insert into t values (7)"));
        OtherCopy::report(QStringLiteral("wrote"));
    } catch (const VbError& e) {
        OtherCopy::report(QStringLiteral("refused ") + e.description());
    }
    while (!OtherCopy::toldToStop())
        QThread::msleep(10);
    Connection::releasePool();
}

// Another login of the machine shares the data folder: while this copy holds the database, the
// other user's copy opens it as far as the database file lets it (both read, writing as the file's
// mode allows), whatever umask made the lock file.
TEST_F(DatabaseLockTest, AnotherLoginSharesTheDatabaseWhileThisCopyHoldsIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a copy as another user";
    const uid_t nobody = 65534;
    const struct {
        const char* name;
        mode_t database;
        mode_t umask;
        mode_t lockFile;
        bool reads;
        QString writeRefused; // empty: the other user writes
    } cases[] = {
        { "database shared for writing", 0666, 022, 0666, true, QString() },
        { "database shared for writing, strict umask", 0666, 077, 0666, true, QString() },
        { "database shared for reading", 0644, 022, 0644, true,
            QStringLiteral("attempt to write a readonly database") },
        { "database of its owner alone", 0600, 022, 0644, false,
            QStringLiteral("无法锁定数据库文件：%1（Permission denied）").arg(file) },
    };
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(
        ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("data"))).constData(), 0777), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.database), 0);
        const mode_t umaskBefore = ::umask(c.umask);
        auto mine = openFile(file);
        ::umask(umaskBefore);
        EXPECT_EQ(modeOf(lock) & 0777, c.lockFile);

        const int rows = rowsOf(file);
        QProcessEnvironment orders;
        orders.insert(QStringLiteral("PELLORA_TEST_DB"), file);
        orders.insert(QStringLiteral("PELLORA_TEST_UID"), QString::number(nobody));
        OtherCopy other("DatabaseLockOtherCopy.IsAnotherLogin", orders, dir.filePath("stop"));
        const QString read = other.waitFor(QStringLiteral("re"));
        if (c.reads) {
            EXPECT_EQ(read, QStringLiteral("read %1").arg(rows)) << other.output().toStdString();
        }
        const QString wrote = other.waitFor(QString());
        if (c.writeRefused.isEmpty()) {
            EXPECT_EQ(wrote, QStringLiteral("wrote")) << other.output().toStdString();
            EXPECT_EQ(rowsOf(file), rows + 1);
        } else {
            EXPECT_TRUE(wrote.startsWith(QStringLiteral("refused "))) << wrote.toStdString();
            EXPECT_TRUE(wrote.contains(c.writeRefused)) << wrote.toStdString();
            EXPECT_EQ(rowsOf(file), rows);
        }
        mine->Execute(QStringLiteral("insert into t values (8)"));
        EXPECT_EQ(other.finish(), 0) << other.output().toStdString();
        mine.reset();
        Connection::releasePool();
        EXPECT_FALSE(QFileInfo::exists(lock));
    }
}
