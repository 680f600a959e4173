#include "app/core/frmSjys.h"

#include "ui_frmSjys.h"

#include "app/core/modDb.h"
#include "app/core/modMain.h"
#include "platform/ui/Interaction.h"

frmSjys::frmSjys(QWidget* owner)
    : kit::Window(owner)
    , ui(std::make_unique<Ui::frmSjys>())
{
    ui->setupUi(this);
    kit::setFixedDialog(this);
    kit::keepCentredOnOwner(this);
    connect(ui->cmdYs, &QPushButton::clicked, this, &frmSjys::cmdYs_Click);
}

frmSjys::~frmSjys() = default;

void frmSjys::cmdYs_Click()
{
    kit::trap(QString(), [&] {
        if (modMain::gDbType != 0) {
            platform::ui::MsgBox(
                QStringLiteral("请联系管理员，使用MSSql自带的企业管理器进行维护。"),
                platform::ui::vbInformation, QStringLiteral("提示"));
            return;
        }
        modMain::gAppPath = modMain::ProgramFolder().trimmed();
        if (!modMain::gAppPath.endsWith(u'/'))
            modMain::gAppPath += u'/';
        modDb::CompactDb(modMain::gAppPath + QStringLiteral("data/data.edb"),
            modMain::gAppPath + QStringLiteral("text.bak"), modMain::gDbPassword);
    });
    close();
}
