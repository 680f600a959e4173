/*
 * Runs one database backup or one restore, as chosen by PJ_Lx, on a path the user may pick with
 * cmdPath. load sets the titles and, for a backup, the default folder Databackup under the program
 * folder. cmdPath_Click picks a folder for a backup or a .bak file for a restore. In the cmbDk
 * button array, index 1 closes the window and any other index starts the action.
 */
#include "app/core/frmbackup.h"

#include "ui_frmbackup.h"

#include "app/core/modDb.h"
#include "app/core/modMain.h"
#include "platform/ui/Interaction.h"

frmbackup::frmbackup(QWidget* owner)
    : kit::Window(owner)
    , ui(std::make_unique<Ui::frmbackup>())
{
    ui->setupUi(this);
    kit::setFixedDialog(this);
    kit::keepCentredOnOwner(this);
    connect(ui->cmdPath, &QPushButton::clicked, this, &frmbackup::cmdPath_Click);
    kit::onClicked(kit::controlArray<QAbstractButton>(this, QStringLiteral("cmbDk")),
        [this](int i) { cmbDk_Click(i); });
}

frmbackup::~frmbackup() = default;

void frmbackup::load()
{
    // gAppPath gets a trailing slash so that folder names can be appended to it directly.
    modMain::gAppPath = modMain::ProgramFolder();
    if (!modMain::gAppPath.endsWith(u'/'))
        modMain::gAppPath += u'/';
    if (PJ_Lx == 0) {
        setWindowTitle(QStringLiteral("备份数据库"));
        ui->cmbDk_0->setText(QStringLiteral("数据备份"));
        ui->txtPath->setText(modMain::gAppPath + QStringLiteral("Databackup/"));
    } else {
        setWindowTitle(QStringLiteral("恢复数据库"));
        ui->cmbDk_0->setText(QStringLiteral("恢复数据库"));
    }
}

QString frmbackup::BrowseFolder(const QString& title)
{
    return platform::ui::BrowseForFolder(title, ui->txtPath->text());
}

void frmbackup::cmdPath_Click()
{
    kit::trap(QStringLiteral("运行时"), [&] {
        if (PJ_Lx == 0) {
            QString folder = BrowseFolder(QString());
            if (folder.isEmpty())
                return;
            if (!folder.endsWith(u'/'))
                folder += u'/';
            ui->txtPath->setText(folder);
            return;
        }
        const QString file = platform::ui::GetOpenFileName(QStringLiteral("恢复数据库"),
            QStringLiteral("数据库备份文件 (*.bak)|*.bak"),
            modMain::gAppPath + QStringLiteral("Databackup/"));
        if (!file.isEmpty())
            ui->txtPath->setText(file);
    });
}

void frmbackup::cmbDk_Click(int index)
{
    if (index == 1) {
        close();
        return;
    }
    // Only gDbType 0 and 1 have backup modes, and any other type leaves the click without effect.
    // Type 1 uses BackupData modes 2 and 3, and type 0 uses modes 0 and 1.
    if (modMain::gDbType != 0 && modMain::gDbType != 1)
        return;
    const bool server = modMain::gDbType == 1;
    const bool ran = kit::trap(QStringLiteral("运行时"), [&] {
        if (PJ_Lx == 0)
            modDb::BackupData(server ? 2 : 0, ui->txtPath->text());
        else
            modDb::BackupData(server ? 3 : 1, ui->txtPath->text());
    });
    // The window stays open when the action failed or gBakDone is not -1.
    if (!ran || modDb::gBakDone != -1)
        return;
    if (PJ_Lx == 0) {
        close();
        return;
    }
    // A restored database is read only by a fresh start of the program.
    platform::ui::EndProgram();
    close();
}
