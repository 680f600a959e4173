#include "platform/ado/DatabaseLock.h"
#include "platform/ado/Connection.h"
#include "platform/vb/VbError.h"

#include "OtherCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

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
