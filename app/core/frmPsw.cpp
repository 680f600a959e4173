#include "app/core/frmPsw.h"

#include "ui_frmPsw.h"

#include "app/core/EDclass.h"
#include "app/core/modChangyong.h"
#include "app/core/modMain.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Statement.h"
#include "platform/ui/Interaction.h"
#include "platform/vb/VbError.h"

#include <QColor>
#include <QLineEdit>
#include <QPalette>

using namespace Qt::StringLiterals;
using modMain::gRs;
using platform::ui::MsgBox;
using platform::ui::vbCritical;

namespace {

constexpr int kName = 0;
constexpr int kPassword = 1;

void paintCyan(QWidget* box)
{
    QPalette p = box->palette();
    p.setColor(QPalette::Base, QColor(0, 255, 255));
    box->setPalette(p);
}

}

frmPsw::frmPsw(QWidget* owner)
    : kit::Window(owner)
    , ui(std::make_unique<Ui::frmPsw>())
{
    ui->setupUi(this);
    for (QLineEdit* box : { ui->txtPsw, ui->txtPsw0, ui->txtPsw1 })
        kit::maskWithStars(box);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(sizeHint());

    connect(ui->eButton1, &QPushButton::clicked, this, &frmPsw::eButton1_Click);
    connect(ui->edCommand1, &QPushButton::clicked, this, &QDialog::reject);
}

frmPsw::~frmPsw() = default;

void frmPsw::load() { ui->txtUser->setText(modMain::gUserName); }

void frmPsw::eButton1_Click()
{
    kit::trap(QString(), [&] {
        if (!modChangyong::Jctxt(ui->txtUser, u"用户登录"_s, 0) || !nameGiven()
            || !modChangyong::Jctxt(ui->txtPsw, u"原始密码"_s, 0)
            || !modChangyong::Jctxt(ui->txtPsw0, u"新密码"_s, 0)
            || !modChangyong::Jctxt(ui->txtPsw1, u"再次输入"_s, 0))
            return;

        // Every user's row: the own row is the first whose name is exactly the login name (names
        // that differ only in letter case are other users'), and the new name is checked against
        // the others.
        modMain::gSql = platform::ado::Statement(u"select 名称,密码 from PJ_Admin"_s);
        modMain::OpenSqlRs();
        platform::ado::Recordset& rows = *gRs;
        const int count = int(rows.RecordCount());
        int own = -1;
        for (int i = 0; i < count && own < 0; ++i) {
            if (rows.value(i, kName).str() == modMain::gUserName)
                own = i;
        }

        if (own < 0
            || !EDclass::CheckPassword(ui->txtPsw->text(), rows.value(own, kPassword).str())
                    .matches) {
            modMain::CloseRs(gRs);
            MsgBox(u"原始密码错误，请重新输入！"_s, vbCritical);
            ui->txtPsw->clear();
            modChangyong::markErr(ui->txtPsw);
            return;
        }

        if (ui->txtPsw0->text() != ui->txtPsw1->text()) {
            modMain::CloseRs(gRs);
            MsgBox(u"新密码两次输入不一致，请重新输入！"_s, vbCritical);
            ui->txtPsw0->clear();
            modChangyong::markErr(ui->txtPsw0);
            ui->txtPsw1->clear();
            paintCyan(ui->txtPsw1);
            return;
        }

        // The login looks the chosen name up without its surrounding blanks; stored with them the
        // user could never log in again.
        const QString name = ui->txtUser->text().trimmed();
        if (name != modMain::gUserName && heldByAnother(name, own)) {
            modMain::CloseRs(gRs);
            MsgBox(u"该用户名已存在，请重新输入！"_s, vbCritical);
            modChangyong::markErr(ui->txtUser);
            return;
        }

        const QString hashed = EDclass::HashPassword(ui->txtPsw0->text());
        if (hashed.isEmpty())
            throw platform::VbError(platform::vberr::InternalError);
        rows.setAbsolutePosition(own + 1);
        rows.Fields(kName).setValue(name);
        rows.Fields(kPassword).setValue(hashed);
        rows.Update();
        MsgBox(u"密码修改成功，请重新登录！"_s, platform::ui::vbInformation);
        // The ending path lets go of the shared record set and connection, and with them the lock
        // file.
        platform::ui::EndProgram();
    });
}

// The name is stored and looked up without its surrounding blanks, so a name of blanks alone would
// become an empty user name that can log in.
bool frmPsw::nameGiven()
{
    if (!ui->txtUser->text().trimmed().isEmpty())
        return true;
    MsgBox(u"用户登录不能为空！"_s, vbCritical);
    modChangyong::markErr(ui->txtUser);
    return false;
}

bool frmPsw::heldByAnother(const QString& name, int ownRow)
{
    const platform::ado::Recordset& rows = *gRs;
    for (int i = 0; i < rows.rowCount(); ++i) {
        if (i != ownRow
            && rows.value(i, kName).str().trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
