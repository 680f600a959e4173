#include "app/core/modDb.h"

#include "app/core/modChangyong.h"
#include "platform/ado/Connection.h"
#include "platform/ado/ConnectionOptions.h"
#include "platform/ado/DatabaseFile.h"
#include "platform/ado/DatabaseLock.h"
#include "platform/ado/SqliteEngine.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/vb/VbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace modDb {

QString gBakPath;
qint16 gBakDone = 0;
modMain::ConnectionPtr gBakConn;
platform::ado::Statement gBakSql;

namespace {

    namespace ui = platform::ui;
    using platform::VbError;

    QString q(const QString& value) { return platform::ado::odbcQuote(value); }

    void makeBackupFolder()
    {
        const QString folder = gBakPath + QStringLiteral("Databackup");
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
            throw VbError(
                platform::vberr::PathNotFound, QStringLiteral("无法创建文件夹：") + folder);
    }

    using platform::ado::ExclusiveDatabaseHold;

    // The database is in use elsewhere: a state the user ends by closing what holds it, not a
    // failure of the program, and told as such.
    class DatabaseInUse : public VbError {
    public:
        using VbError::VbError;
    };

    // Every connection of the program to the database file is let go, and the file is then held
    // for this process alone until the value ends; the refusal says what still holds it.
    std::unique_ptr<ExclusiveDatabaseHold> takeDatabaseFile(const QString& databaseFile)
    {
        modMain::ReleaseDatabase();
        auto hold = std::make_unique<ExclusiveDatabaseHold>(databaseFile);
        switch (hold->holder()) {
        case ExclusiveDatabaseHold::Nobody:
            return hold;
        case ExclusiveDatabaseHold::ThisProcess:
            throw DatabaseInUse(platform::vberr::GenericFailure,
                QStringLiteral("数据库文件仍在使用中，请关闭其他窗口后再试：") + databaseFile);
        case ExclusiveDatabaseHold::AnotherProcess:
            break;
        }
        throw DatabaseInUse(platform::vberr::GenericFailure,
            QStringLiteral("数据库文件仍在使用中，请先退出正在使用它的其他本软件"
                           "（本机的其他登录或其他工作站）后再试：")
                + databaseFile);
    }

    // The kept copies of one database file, oldest first.
    QStringList oldCopies(const QString& databaseFile)
    {
        const QFileInfo info(databaseFile);
        static const QRegularExpression pattern(
            QStringLiteral("^\\.(\\d{14})(?:-(\\d{1,6}))?\\.old$"));
        std::vector<std::tuple<QString, int, QString>> found;
        for (const QString& name : info.absoluteDir().entryList(QDir::Files)) {
            if (!name.startsWith(info.fileName()))
                continue;
            const auto m = pattern.match(name.mid(info.fileName().size()));
            if (m.hasMatch())
                found.emplace_back(m.captured(1),
                    m.captured(2).isEmpty() ? 1 : m.captured(2).toInt(),
                    info.absoluteDir().filePath(name));
        }
        std::sort(found.begin(), found.end());
        QStringList out;
        for (const auto& f : found)
            out << std::get<2>(f);
        return out;
    }

    void removeOldCopiesBeyondTheLast(const QString& databaseFile, int keep)
    {
        const QStringList copies = oldCopies(databaseFile);
        for (qsizetype i = 0; i + keep < copies.size(); ++i)
            QFile::remove(copies[i]);
    }

    // The folder a backup goes into: one typed without its closing "/" is the folder all the same,
    // not the start of a file name beside it. An empty text stays empty: the stamp alone, in the
    // current folder.
    QString backupFolder(const QString& typed)
    {
        return typed.isEmpty() || typed.endsWith(u'/') ? typed : typed + u'/';
    }

    // Whether the backup folder is there; when not, the user is told so and nothing is backed up.
    bool backupFolderExists(const QString& folder)
    {
        if (folder.isEmpty() || QFileInfo(folder).isDir())
            return true;
        ui::MsgBox(QStringLiteral("备份目录“") + folder + QStringLiteral("”不存在，数据没有备份！"),
            ui::vbCritical);
        return false;
    }

    void backupFile(const QString& folder, const QString& stamp)
    {
        makeBackupFolder();
        if (!backupFolderExists(folder))
            return;
        // Stamps repeat (01:11:23 and 11:01:23 read alike, and two copies may back up in one
        // second): a backup never takes the place of another.
        const QString target = modChangyong::ClaimFreeName(folder + stamp, QStringLiteral(".bak"));
        try {
            platform::ado::backupDatabaseFile(
                gBakPath + QStringLiteral("data/data.edb"), target, modMain::gDbPassword);
        } catch (...) {
            QFile::remove(target);
            throw;
        }
        ui::MsgBox(QStringLiteral("恭喜，数据已成功备份为‘") + target + QStringLiteral("’!"),
            ui::vbInformation);
        gBakDone = -1;
    }

    void restoreFile(const QString& chosen)
    {
        if (chosen.isEmpty()) {
            ui::MsgBox(QStringLiteral("备份目录不能为空!"), ui::vbCritical);
            return;
        }
        const QString database = gBakPath + QStringLiteral("data/data.edb");
        // A database shared by a link is restored where it lies, for every installation sharing it.
        const QString file = platform::ado::fileToReplace(database);
        // The chosen file is copied beside the database and that copy is checked: a whole database
        // of this installation with nothing but the program's schema. The copy, not the chosen
        // file, then takes the database's place.
        platform::ado::WorkFile staged;
        try {
            staged = platform::ado::stageDatabaseFile(
                chosen, file, modMain::gDbPassword, ProgramSchema());
        } catch (const VbError& e) {
            ui::MsgBox(QStringLiteral("所选文件不能用于恢复数据，数据库没有改变。")
                    + QStringLiteral("\r\n") + chosen + QStringLiteral("\r\n") + e.description(),
                ui::vbCritical);
            return;
        }
        try {
            const auto hold = takeDatabaseFile(database);
            hold->holdReplacement(staged.name());
            // A journal left by a copy that died while writing belongs to the old file: it is
            // rolled back into that file now, and never meets the restored one.
            try {
                platform::ado::convertToRollbackJournal(database, modMain::gDbPassword);
            } catch (const VbError&) {
            }
            platform::ado::replaceDatabaseFile(
                std::move(staged), file, OldCopyName(file, ui::Clock::now()));
            for (const char* companion : { "-journal", "-wal", "-shm" })
                QFile::remove(file + QLatin1String(companion));
        } catch (const DatabaseInUse& e) {
            ui::MsgBox(e.description() + QStringLiteral("\r\n数据恢复没有进行，数据库没有改变。"),
                ui::vbOKOnly);
            return;
        }
        removeOldCopiesBeyondTheLast(file, kKeptOldCopies);
        ui::MsgBox(QStringLiteral("数据恢复已经完成，请重启本软件！"), ui::vbInformation,
            QStringLiteral("数据库恢复情况"));
        gBakDone = -1;
    }

    void backupServer(const QString& folder, const QString& stamp)
    {
        makeBackupFolder();
        if (!backupFolderExists(folder))
            return;
        // The server adds a backup to a file of that name and keeps those it holds.
        const QString target = folder + stamp + QStringLiteral(".bak");
        {
            QFile file(target);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
                throw VbError(
                    platform::vberr::PathNotFound, QStringLiteral("无法创建文件：") + target);
        }
        gBakSql = SqlServerBackup(modMain::gSqlName, target);
        if (!gBakConn)
            gBakConn = platform::ado::Connection::create();
        gBakConn->Open(QStringLiteral("driver={sql server};server=") + q(modMain::gSqlIP)
            + QStringLiteral(";database=") + q(modMain::gSqlName) + QStringLiteral(";Pwd=")
            + q(modMain::gSqlPass) + QStringLiteral(";persist security info=false; Uid=")
            + q(modMain::gSqlUser));
        // The server refuses BACKUP inside a transaction: the statement runs on its own.
        bool done = false;
        try {
            gBakConn->Execute(gBakSql);
            done = true;
        } catch (const std::exception&) {
        }
        if (done)
            ui::MsgBox(QStringLiteral("数据备份成功！数据备份文件存放路径:") + target, ui::vbOKOnly,
                QStringLiteral("提示"));
        else
            ui::MsgBox(QStringLiteral("数据备份失败！请检查数据库是否正在打开！"), ui::vbCritical,
                QStringLiteral("提示"));
        if (gBakConn->State() == platform::ado::adStateOpen)
            gBakConn->Close();
        gBakConn.reset();
        gBakDone = -1;
    }

}

const QStringList& ProgramTables()
{
    static const QStringList tables
        = { QStringLiteral("PJ_Sys"), QStringLiteral("PJ_Conn"), QStringLiteral("PJ_Admin"),
              QStringLiteral("PJ_Spxx"), QStringLiteral("PJ_Chry"), QStringLiteral("PJ_Zaxiang"),
              QStringLiteral("PJ_Zxlb"), QStringLiteral("PJ_Cf"), QStringLiteral("PJ_Cfmx"),
              QStringLiteral("PJ_Sfjl"), QStringLiteral("PJ_mzjl"), QStringLiteral("PJ_Sjdrtem") };
    return tables;
}

QString OldCopyName(const QString& databaseFile, const platform::vb::DateTime& time)
{
    const QString base = databaseFile + u'.' + time.toString(QStringLiteral("yyyyMMddHHmmss"));
    QString name = base + QStringLiteral(".old");
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = base + u'-' + QString::number(n) + QStringLiteral(".old");
    return name;
}

platform::ado::Statement SqlServerBackup(const QString& database, const QString& file)
{
    QString name = database;
    name.replace(QStringLiteral("]"), QStringLiteral("]]"));
    return platform::ado::Statement(
        QStringLiteral("BACKUP DATABASE [") + name + QStringLiteral("] TO DISK = ?"), { file });
}

void BackupData(qint16 kind, const QString& folder)
{
    gBakPath = modMain::ProgramFolder();
    if (!gBakPath.endsWith(u'/'))
        gBakPath += u'/';
    const QString stamp = modChangyong::Stamp(ui::Clock::now());
    gBakDone = 0;
    switch (kind) {
    case 0:
        backupFile(backupFolder(folder), stamp);
        break;
    case 1:
        restoreFile(folder);
        break;
    case 2:
        backupServer(backupFolder(folder), stamp);
        break;
    case 3:
        ui::MsgBox(QStringLiteral("为了避免意外，请使用MSSql自带的企业管理器进行数据恢复!"),
            ui::vbInformation, QStringLiteral("提示"));
        gBakDone = -1;
        break;
    default:
        break;
    }
}

qint16 CompactDb(const QString& databaseFile, const QString& workFile, const QString& password)
{
    try {
        modMain::CloseDb();
        // A database file that cannot be replaced as it stands is told before any work.
        platform::ado::fileToReplace(databaseFile);
        if (QFileInfo::exists(workFile)) {
            const int answer = ui::MsgBox(QStringLiteral("此压缩文件已存在是否将其覆盖？"),
                ui::vbQuestion | ui::vbYesNo, QStringLiteral("压缩工程数据文件"));
            if (answer != ui::vbYes)
                return 0;
            if (!QFile::remove(workFile))
                throw VbError(
                    platform::vberr::PathNotFound, QStringLiteral("无法删除文件：") + workFile);
        }
        // No other connection may write between the compaction's snapshot and the rename, or its
        // rows would be lost with the old file.
        const auto hold = takeDatabaseFile(databaseFile);
        platform::ado::compactDatabase(databaseFile, workFile, password);
        // The compacted copy must be whole before it takes the database's place; until the rename
        // the old file stays as it was.
        platform::ado::checkDatabaseFile(workFile, password, ProgramSchema());
        hold->holdReplacement(workFile);
        platform::ado::replaceDatabaseFile(workFile, databaseFile, true, QString());
    } catch (const std::exception& e) {
        platform::Err().set(e);
        const QString description = platform::Err().Description;
        platform::Err().Clear();
        ui::MsgBox(description + QStringLiteral("\r\n数据压缩没有完成，数据库文件保持原样。"),
            ui::vbOKOnly);
        return 0;
    }
    ui::MsgBox(QStringLiteral("数据压缩") + QStringLiteral("成功！"), ui::vbInformation,
        QStringLiteral("数据压缩"));
    return -1;
}

}
