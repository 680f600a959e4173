#include "app/core/Main.h"

#include "app/core/EDclass.h"
#include "app/core/frmMain.h"
#include "app/core/modMain.h"
#include "app/schema/SchemaIndexes.h"
#include "platform/ui/Interaction.h"

#include <QPointer>

namespace modMain {

namespace {

    QPointer<frmMain> g_mainForm;

    // Start-up goes on past every failure; a value it cannot read keeps what it held.
    template <typename Step> void skipOnFailure(Step step)
    {
        try {
            step();
        } catch (const std::exception&) {
        }
    }

    void readText(QString& target, const char* column)
    {
        skipOnFailure([&] { target = gRs->Fields(QString::fromUtf8(column)).value().toString(); });
    }

}

void Main()
{
    platform::ui::setDefaultTitle(QStringLiteral("Pellora"));
    // Without its key the database cannot be opened, and no other file may be opened in its
    // place: the user hears once what is wrong with the key file, and the program ends.
    QString keyFault;
    gDbPassword = EDclass::mySys(1, &keyFault);
    if (gDbPassword.isEmpty()) {
        platform::ui::MsgBox(keyFault, platform::ui::vbCritical);
        platform::ui::EndProgram();
        return;
    }

    gSql = platform::ado::Statement(
        QStringLiteral("select 数据库类型,SqlIP,SqlName,SqlUser,SqlPass,数据库实例,数据库端口 from "
                       "PJ_Sys where 编号=1"));
    skipOnFailure([] { OpenDb(gSql, gRs, 0); });
    readText(gSqlIP, "SqlIP");
    readText(gSqlInstance, "数据库实例");
    readText(gSqlPort, "数据库端口");
    readText(gSqlName, "SqlName");
    readText(gSqlUser, "SqlUser");
    readText(gSqlPass, "SqlPass");
    skipOnFailure([] { gDbType = gRs->Fields(QStringLiteral("数据库类型")).value().toInt(); });
    skipOnFailure([] { CloseRs(gRs); });
    // A file made before an index joined the schema gets it here, on the local file whatever the
    // storage; one that cannot take it (read-only, busy) still serves as it is.
    skipOnFailure([] {
        if (gConn && gConn->State() == platform::ado::adStateOpen)
            schema::bringIndexesUpToDate(*gConn);
    });

    gSql = platform::ado::Statement(
        QStringLiteral("select 门诊名称,建账日期 from PJ_Conn where 编号=1"));
    skipOnFailure([] { OpenDb(gSql, gRs, 0); });
    readText(gClinicName, "门诊名称");
    readText(gAccountDate, "建账日期");
    skipOnFailure([] { CloseRs(gRs); });

    delete g_mainForm;
    g_mainForm = new frmMain;
    g_mainForm->setAttribute(Qt::WA_DeleteOnClose);
    g_mainForm->load();
}

frmMain* MainForm() { return g_mainForm; }

}
