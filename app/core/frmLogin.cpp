#include "app/core/frmLogin.h"

#include "app/core/EDclass.h"
#include "app/core/WindowKit.h"
#include "app/core/modChangyong.h"
#include "app/core/modMain.h"
#include "platform/ui/Interaction.h"
#include "platform/vb/VbError.h"

#include "ui_frmLogin.h"

#include <QKeyEvent>
#include <QTimer>

using platform::ado::Statement;

frmLogin::frmLogin(QWidget* owner, std::function<void()> onStart)
    : QDialog(owner)
    , ui(std::make_unique<Ui::frmLogin>())
    , m_owner(owner)
    , m_onStart(std::move(onStart))
{
    ui->setupUi(this);
    kit::maskWithStars(ui->txtKl);
    // No close button, no minimise or maximise.
    kit::setFixedDialog(this, false);
    kit::keepCentredOnOwner(this);

    ui->txtKl->installEventFilter(this);
    connect(ui->eButOK, &QPushButton::clicked, this, &frmLogin::eButOK_Click);
    connect(ui->eButExit, &QPushButton::clicked, this, &frmLogin::eButExit_Click);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, &frmLogin::Timer1_Timer);
    Timer1->start();

    modMain::gSql = Statement(QStringLiteral("select 名称 from PJ_Admin  order by 编号"));
    modChangyong::addSqltoCbm(ui->Combo1);
    modMain::CloseRs(modMain::gRs);
}

frmLogin::~frmLogin() = default;

void frmLogin::reject() { }

void frmLogin::done(int result)
{
    modMain::CloseDb();
    QDialog::done(result);
}

bool frmLogin::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->txtKl && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // An empty box gets the same answer from the button as from Enter.
            eButOK_Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmLogin::Timer1_Timer()
{
    // Stopped first: it runs once, also when filling the main window fails.
    Timer1->stop();
    kit::trap(QStringLiteral("关闭基础输出"), [&] {
        ui->txtKl->setEnabled(true);
        ui->txtKl->setFocus();
        if (m_onStart)
            m_onStart();
    });
}

void frmLogin::eButOK_Click()
{
    const QString typed = ui->txtKl->text();
    if (typed.isEmpty()) {
        platform::ui::MsgBox(QStringLiteral("请输入您的登录密码。"), platform::ui::vbCritical);
        ui->txtKl->setFocus();
        return;
    }
    modMain::gUserName = ui->Combo1->currentText().trimmed();
    modMain::gSql = Statement(
        QStringLiteral("select 编号,名称,密码 from PJ_Admin where 名称=?"), { modMain::gUserName });
    modMain::OpenSqlRs();
    // The connection question has been asked and answered No: the user may try again.
    if (!modMain::gRs || modMain::gRs->State() != platform::ado::adStateOpen)
        return;

    bool refused = false;
    const bool checked = kit::trap(QString(), [&] {
        auto& rs = *modMain::gRs;
        bool matched = false;
        bool legacy = false;
        for (; !rs.eof(); rs.MoveNext()) {
            // Text columns compare without letter case; only the very name chosen may log in.
            if (rs.Fields(QStringLiteral("名称")).value().str() != modMain::gUserName)
                continue;
            const EDclass::PasswordCheck check
                = EDclass::CheckPassword(typed, rs.Fields(QStringLiteral("密码")).value().str());
            if (check.matches) {
                matched = true;
                legacy = check.legacy;
                break;
            }
        }
        if (!matched) {
            modMain::CloseRs(modMain::gRs);
            platform::ui::MsgBox(
                QStringLiteral("密码错误，请再次输入。"), platform::ui::vbCritical);
            ui->txtKl->clear();
            modChangyong::markErr(ui->txtKl);
            refused = true;
            return;
        }
        if (legacy) {
            // The row that matched, written back by its row identity with its old password in the
            // condition: 编号 is only the list order, repeated or missing in carried-over
            // databases, so a statement keyed by it would rewrite other users' passwords too. A
            // failed rewrite is reported and the login goes on with the password it checked.
            rs.Fields(QStringLiteral("密码")) = EDclass::HashPassword(typed);
            if (!kit::trap(QStringLiteral("自动化数据写入"), [&] { rs.Update(); }))
                rs.CancelUpdate();
        }
        modMain::CloseRs(modMain::gRs);
    });
    if (checked && !refused)
        accept();
}

void frmLogin::eButExit_Click()
{
    if (m_owner)
        m_owner->hide();
    platform::ui::EndProgram();
    // Reached only where ending the program is recorded instead of done (tests).
    done(QDialog::Rejected);
}
