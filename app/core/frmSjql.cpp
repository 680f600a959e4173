#include "app/core/frmSjql.h"

#include "ui_frmSjql.h"

#include "app/core/modMain.h"
#include "platform/ado/Transaction.h"
#include "platform/ui/Interaction.h"
#include "platform/vb/VbError.h"

#include <QCheckBox>

namespace {

// Each box and the statements that empty its group, in the order they run.
struct Group {
    const char* box;
    const char16_t* statements[2];
};

constexpr Group kGroups[] = {
    { "Check1", { u"delete PJ_Spxx  from PJ_Spxx", nullptr } },
    { "Check2", { u"delete PJ_Chry  from PJ_Chry", nullptr } },
    { "Check3", { u"delete PJ_Cf  from PJ_Cf", u"delete PJ_Cfmx from PJ_Cfmx" } },
    { "Check4", { u"delete PJ_mzjl  from PJ_mzjl", u"delete PJ_Sfjl from PJ_Sfjl" } },
    { "Check5", { u"delete from PJ_Zaxiang where 类别=4", nullptr } },
    { "Check6", { u"delete from PJ_Zaxiang where 类别=1", nullptr } },
};

}

frmSjql::frmSjql(QWidget* owner)
    : kit::Window(owner)
    , ui(std::make_unique<Ui::frmSjql>())
{
    ui->setupUi(this);
    kit::setFixedDialog(this);
    kit::keepCentredOnOwner(this);
    connect(ui->cmdYs, &QPushButton::clicked, this, &frmSjql::cmdYs_Click);
}

frmSjql::~frmSjql() = default;

void frmSjql::cmdYs_Click()
{
    modMain::gMsgRet = platform::ui::MsgBox(QStringLiteral("您确认要清理软件信息吗？"),
        platform::ui::vbQuestion | platform::ui::vbYesNo);
    if (modMain::gMsgRet != platform::ui::vbYes)
        return;
    // All ticked groups go in one transaction: a failure part-way deletes nothing, so no lines of
    // deleted visits are left to come back as pending lines of a later visit.
    const bool done = kit::trap(QString(), [&] {
        // Opens the shared connection of the storage in use. The statement names no table: the
        // storage settings live only in the local file, never on SQL Server.
        modMain::gSql = platform::ado::Statement(QStringLiteral("select 1"));
        modMain::OpenSqlRs();
        modMain::CloseRs(modMain::gRs);
        if (!modMain::gConn || modMain::gConn->State() != platform::ado::adStateOpen)
            throw platform::VbError(platform::vberr::ConnectionClosed);
        platform::ado::Connection& connection = *modMain::gConn;
        platform::ado::Transaction transaction(modMain::gConn);
        for (const Group& g : kGroups) {
            if (!findChild<QCheckBox*>(QString::fromLatin1(g.box))->isChecked())
                continue;
            for (const char16_t* statement : g.statements) {
                if (statement)
                    connection.Execute(platform::ado::Statement(QString::fromUtf16(statement)));
            }
        }
        transaction.commit();
    });
    if (!done)
        return;
    platform::ui::MsgBox(QStringLiteral("任务完成！"), platform::ui::vbInformation);
    close();
}
