/*
 * Holds the program-wide connection state and the database layer built on it. ConnStr picks the
 * file storage or SQL Server by gDbType, recomputing gAppPath on the way. OpenDb makes a fresh
 * shared gConn and opens a statement into a record set, while OpenRs reuses gConn as it stands.
 * Failures go through platform::Err(): connection failures ask whether to quit, and the rest are
 * shown by ShowErr and cleared. NextCode and NextCodeLong run through gSql, gRs and gConn, so they
 * replace whatever those held.
 */
#include "modMain.h"

#include "platform/ado/ConnectionOptions.h"
#include "platform/ado/Value.h"
#include "platform/ui/Interaction.h"
#include "platform/vb/VbError.h"
#include "platform/xls/ExcelProvider.h"

#include <QCoreApplication>
#include <QFileInfo>

using platform::Err;
using platform::VbError;
using platform::ado::Connection;
using platform::ado::Recordset;
using platform::ado::Statement;
namespace ui = platform::ui;

namespace modMain {

Statement gSql;
RecordsetPtr gRs;
RecordsetPtr gRs2;
ConnectionPtr gConn;
qint16 gDbType = 0;
QString gSqlIP, gSqlName, gSqlUser, gSqlPass, gSqlInstance, gSqlPort;
QString gDbPassword;
QString gAppPath;
QString gClinicName, gAccountDate, gUserName;
int gMsgRet = 0;
ConnectionPtr gXlsConn;
RecordsetPtr gXlsRs;

namespace {

    const QString kCrLf = QStringLiteral("\r\n");
    // Set on every connection opened by OpenDb and on the reopen in ExecSql.
    constexpr int kCommandTimeout = 30;

    // A function-local static, so the override is ready before any caller; empty means the
    // executable's folder.
    QString& programFolderOverride()
    {
        static QString folder;
        return folder;
    }

    // Ending the program lets go of the shared objects first, so the file storage's lock file goes
    // too.
    void releaseOnEnd()
    {
        // The lambda runs once per process, so the end hook is added only once however often
        // OpenDb is called.
        static const bool added = [] {
            ui::addBeforeEndHook([] {
                gRs.reset();
                gRs2.reset();
                gConn.reset();
                gXlsRs.reset();
                gXlsConn.reset();
                // Pooled connections hold the database and its lock file too.
                platform::ado::Connection::releasePool();
            });
            return true;
        }();
        Q_UNUSED(added);
    }

    void recomputeAppPath()
    {
        // For example, "C:/clinic " becomes "C:/clinic/"; the slash lets "data/data.edb" be
        // appended directly.
        gAppPath = ProgramFolder().trimmed();
        if (!gAppPath.endsWith(QLatin1Char('/')))
            gAppPath += QLatin1Char('/');
    }

    QString q(const QString& value) { return platform::ado::odbcQuote(value); }

    // Both the password and the path go through odbcQuote, so a ';' in either cannot end its value
    // early.
    QString fileConnStr()
    {
        return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=")
            + q(gDbPassword) + QStringLiteral(";Data Source=")
            + q(gAppPath + QStringLiteral("data/data.edb"));
    }

    // The connection question: Yes ends the program, No returns to the caller.
    void askConnectionQuestion(const std::exception& failure)
    {
        Err().set(failure);
        gMsgRet = ui::MsgBox(QStringLiteral("连接数据库出现错误！") + kCrLf
                + QString::number(Err().Number) + kCrLf + Err().Description + kCrLf
                + QStringLiteral("现在退出程序吗？"),
            ui::vbQuestion | ui::vbYesNo);
        Err().Clear();
        // On No the caller carries on with the record set it made, which was never opened.
        if (gMsgRet == ui::vbYes)
            ui::EndProgram();
    }

    void openStatement(Recordset& rs, const Statement& sql)
    {
        if (!gConn)
            throw VbError(platform::vberr::ObjectNotSet);
        // Every record set opened here uses a client-side cursor, dynamic and optimistically
        // locked.
        rs.setCursorLocation(platform::ado::adUseClient);
        rs.Open(sql, gConn, platform::ado::adOpenDynamic, platform::ado::adLockOptimistic);
    }

}

QString ProgramFolder()
{
    const QString& folder = programFolderOverride();
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

void SetProgramFolder(const QString& folder) { programFolderOverride() = folder; }

void ShowErr(const QString& label)
{
    if (!Err().pending())
        return;
    ui::MsgBox(label + QStringLiteral("程序出现异常！") + kCrLf + QString::number(Err().Number)
            + kCrLf + Err().Description,
        ui::vbCritical | ui::vbOKOnly);
    Err().Clear();
}

void OpenDb(const Statement& sql, RecordsetPtr& rs, qint16 dbType)
{
    // The first call registers the end hook; later calls do nothing.
    releaseOnEnd();
    // The objects the variables held are let go, not closed: an earlier record set keeps its own
    // connection alive until it is released.
    rs = Recordset::create();
    // A new connection every call; the old one is only released, so a record set still holding it
    // keeps it alive.
    gConn = Connection::create();
    try {
        gConn->setConnectionString(ConnStr(dbType));
        gConn->setCommandTimeout(kCommandTimeout);
        gConn->Open();
        openStatement(*rs, sql);
    } catch (const std::exception& e) {
        askConnectionQuestion(e);
    }
}

QString ConnStr(qint16 dbType)
{
    recomputeAppPath();
    // Any nonzero gDbType means SQL Server; only 0 selects the file.
    if (dbType != 0)
        return QStringLiteral("DRIVER={sql server};SERVER=") + q(gSqlIP) + QStringLiteral(";UID=")
            + q(gSqlUser) + QStringLiteral(";PWD=") + q(gSqlPass) + QStringLiteral(";DATABASE=")
            + q(gSqlName);
    return fileConnStr();
}

void OpenSqlRs()
{
    gRs = Recordset::create();
    OpenDb(gSql, gRs, gDbType);
}

void OpenRs(RecordsetPtr& rs, const Statement& sql)
{
    rs = Recordset::create();
    try {
        // An empty statement falls back to gSql.
        openStatement(*rs, sql.isEmpty() ? gSql : sql);
    } catch (const std::exception& e) {
        askConnectionQuestion(e);
    }
}

void CloseRs(RecordsetPtr& rs)
{
    if (!rs)
        return;
    try {
        // A record set that is already closed is still released.
        if (rs->State() == platform::ado::adStateOpen)
            rs->Close();
        rs.reset();
    } catch (const std::exception& e) {
        Err().set(e);
        ShowErr(QStringLiteral("关闭数据合集"));
    }
}

void CloseDb()
{
    if (!gConn)
        return;
    try {
        // SQL Server branch: the shared connection is closed and dropped only when it is open.
        if (gDbType != 0) {
            if (gConn->State() == platform::ado::adStateOpen) {
                gConn->Close();
                gConn.reset();
            }
            return;
        }
        recomputeAppPath();
        // For the file storage, the connection is closed and dropped only when the lock file
        // "data/data.ldb" exists; otherwise gConn stays as it is.
        if (QFileInfo::exists(gAppPath + QStringLiteral("data/data.ldb"))) {
            if (gConn->State() == platform::ado::adStateOpen)
                gConn->Close();
            gConn.reset();
        }
    } catch (const std::exception& e) {
        Err().set(e);
        ShowErr(QStringLiteral("关闭数据对象"));
    }
}

void ReleaseDatabase()
{
    // CloseDb may leave gConn in place, so the resets after it drop the shared objects in every
    // case.
    CloseDb();
    gRs.reset();
    gRs2.reset();
    gConn.reset();
    // Connections kept for reuse hold the file too.
    platform::ado::Connection::releasePool();
}

void ExecSql(const Statement& sql)
{
    try {
        if (!gConn)
            throw VbError(platform::vberr::ObjectNotSet);
        // A closed connection is reopened with an OLE DB string for SQL Server, not with the one
        // ConnStr builds.
        if (gConn->State() != platform::ado::adStateOpen) {
            gConn->setConnectionString(gDbType != 0
                    ? QStringLiteral("Provider = Sqloledb.1; User ID = ") + q(gSqlUser)
                        + QStringLiteral("; Password = ") + q(gSqlPass)
                        + QStringLiteral("; Initial Catalog = ") + q(gSqlName)
                        + QStringLiteral("; Data Source = ") + q(gSqlIP)
                    : fileConnStr());
            gConn->setCommandTimeout(kCommandTimeout);
            gConn->Open();
        }
        gConn->Execute(sql);
    } catch (const std::exception& e) {
        Err().set(e);
        ShowErr(QStringLiteral("自动化数据写入"));
    }
}

void OpenExcel(const QString& path, qint16 header)
{
    // The Excel provider is registered before any connection can ask for it.
    platform::xls::registerExcelProvider();
    gXlsConn = Connection::create();
    gXlsRs = Recordset::create();
    try {
        // HDR=yes when header is nonzero, so the first row gives the column names; IMEX=1 is
        // passed on as well.
        gXlsConn->setConnectionString(
            QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + q(path)
            + QStringLiteral(";Extended Properties='Excel 8.0;HDR=")
            + (header != 0 ? QStringLiteral("yes") : QStringLiteral("no"))
            + QStringLiteral(";IMEX=1'"));
        gXlsConn->Open();
    } catch (const std::exception& e) {
        Err().set(e);
        ShowErr(QStringLiteral("连接Excel"));
    }
}

// The text is discarded; nothing is written.
void WriteLog(const QString& text) { Q_UNUSED(text); }

namespace {

    // The code after the last row's (engine order), or 1 for an empty table; 0 after a reported
    // failure. `convert` narrows the number to the caller's width, raising Overflow past it.
    template <typename T>
    T nextCode(
        const QString& table, const QString& column, T (platform::ado::Value::*convert)() const)
    {
        // With no column given, the column "代码" is read.
        const QString col = column.isEmpty() ? QStringLiteral("代码") : column;
        // The table and column are spliced into the text, so they must be names the program
        // supplies.
        gSql = QStringLiteral("select ") + col + QStringLiteral(" from ") + table;
        // This replaces gRs and the shared gConn with new ones.
        OpenSqlRs();
        try {
            if (gRs->eof()) {
                CloseRs(gRs);
                return 1;
            }
            // The last row in engine order, not the largest value.
            gRs->MoveLast();
            const platform::ado::Value last = gRs->Fields(0).value();
            if (last.isNull() || last.isEmpty())
                throw VbError(platform::vberr::InvalidUseOfNull);
            // For example, a last value of 41 gives 42; for NextCode, 32767 gives 32768, which
            // toInt rejects, so it is reported and 0 is returned.
            const T next = (platform::ado::Value(last.toDouble() + 1).*convert)();
            CloseRs(gRs);
            return next;
        } catch (const std::exception& e) {
            Err().set(e);
            ShowErr(QStringLiteral("函数递增"));
            return 0;
        }
    }

}

qint16 NextCode(const QString& table, const QString& column)
{
    // Narrowed to 16 bits by Value::toInt.
    return nextCode<qint16>(table, column, &platform::ado::Value::toInt);
}

qint32 NextCodeLong(const QString& table, const QString& column)
{
    // Narrowed to 32 bits by Value::toLong.
    return nextCode<qint32>(table, column, &platform::ado::Value::toLong);
}

}
