#include "app/core/modDb.h"

#include "platform/ado/Connection.h"
#include "platform/ado/ConnectionOptions.h"
#include "platform/ado/DatabaseFile.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/vb/VbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

    // Every connection of the program to the database file is let go; the file must then be free.
    void freeDatabaseFile(const QString& databaseFile)
    {
        modMain::ReleaseDatabase();
        const QFileInfo info(databaseFile);
        const QString lock
            = info.absoluteDir().filePath(info.completeBaseName() + QStringLiteral(".ldb"));
        if (QFileInfo::exists(lock))
            throw VbError(platform::vberr::GenericFailure,
                QStringLiteral("数据库文件仍在使用中，请关闭其他窗口后再试：") + databaseFile);
    }

    void backupFile(const QString& target)
    {
        makeBackupFolder();
        platform::ado::backupDatabaseFile(
            gBakPath + QStringLiteral("data/data.edb"), target, modMain::gDbPassword);
        ui::MsgBox(QStringLiteral("恭喜，数据已成功备份为‘") + target + QStringLiteral("’!"),
            ui::vbInformation);
        gBakDone = -1;
    }

    void restoreFile(const QString& chosen, const QString& stamp)
    {
        if (chosen.isEmpty()) {
            ui::MsgBox(QStringLiteral("备份目录不能为空!"), ui::vbCritical);
            return;
        }
        // The chosen file must be a whole database of this installation before it replaces the only
        // one.
        try {
            platform::ado::checkDatabaseFile(chosen, modMain::gDbPassword, ProgramTables());
        } catch (const VbError& e) {
            ui::MsgBox(QStringLiteral("所选文件不能用于恢复数据，数据库没有改变。")
                    + QStringLiteral("\r\n") + chosen + QStringLiteral("\r\n") + e.description(),
                ui::vbCritical);
            return;
        }
        const QString database = gBakPath + QStringLiteral("data/data.edb");
        freeDatabaseFile(database);
        platform::ado::replaceDatabaseFile(chosen, database, false,
            database + QStringLiteral(".") + stamp + QStringLiteral(".old"));
        ui::MsgBox(QStringLiteral("数据恢复已经完成，请重启本软件！"), ui::vbInformation,
            QStringLiteral("数据库恢复情况"));
        gBakDone = -1;
    }

    void backupServer(const QString& target)
    {
        makeBackupFolder();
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

QString Stamp(const QDateTime& time)
{
    return QString::number(time.date().year()) + QString::number(time.date().month())
        + QString::number(time.date().day()) + QString::number(time.time().hour())
        + QString::number(time.time().minute()) + QString::number(time.time().second());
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
    const QString stamp = Stamp(ui::Clock::now());
    gBakDone = 0;
    switch (kind) {
    case 0:
        backupFile(folder + stamp + QStringLiteral(".bak"));
        break;
    case 1:
        restoreFile(folder, stamp);
        break;
    case 2:
        backupServer(folder + stamp + QStringLiteral(".bak"));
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
        freeDatabaseFile(databaseFile);
        if (QFileInfo::exists(workFile)) {
            const int answer = ui::MsgBox(QStringLiteral("此压缩文件已存在是否将其覆盖？"),
                ui::vbQuestion | ui::vbYesNo, QStringLiteral("压缩工程数据文件"));
            if (answer != ui::vbYes)
                return 0;
            if (!QFile::remove(workFile))
                throw VbError(
                    platform::vberr::PathNotFound, QStringLiteral("无法删除文件：") + workFile);
        }
        platform::ado::compactDatabase(databaseFile, workFile, password);
        // The compacted copy must be whole before it takes the database's place; until the rename
        // the old file stays as it was.
        platform::ado::checkDatabaseFile(workFile, password, ProgramTables());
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
