#include "app/core/frmMain.h"

#include "app/core/frmLogin.h"
#include "app/core/frmZxgl.h"
#include "app/core/modMain.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/Regional.h"
#include "platform/vb/VbError.h"

#include "ui_frmMain.h"

#include <QColor>
#include <QLabel>
#include <QMenu>
#include <QPalette>

#include <utility>

namespace {

const char16_t* const kSupportText = u"技术支持：请与本软件的维护人员联系";

}

frmMain::frmMain(QWidget* parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::frmMain>())
{
    ui->setupUi(this);

    QPalette background = ui->centralwidget->palette();
    background.setColor(QPalette::Window, QColor(0, 64, 64));
    ui->centralwidget->setPalette(background);

    const int stretch[3] = {3, 2, 2};
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(ui->SBar);
        m_panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        m_panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        ui->SBar->addWidget(m_panels[i], stretch[i]);
    }

    // Items stay disabled until their window is part of the program; addItem enables them.
    for (QMenu* menu : {ui->mnu_jbzl, ui->mnu_jbzla_4, ui->mnu_mz, ui->mnu_sjwh}) {
        for (QAction* item : menu->actions()) {
            if (!item->menu())
                item->setEnabled(false);
        }
    }

    const std::pair<QAction*, const char16_t*> dictionaries[] = {
        {ui->mnu_qt_0, u"药品规格"}, {ui->mnu_qt_1, u"药品类别"}, {ui->mnu_qt_2, u"村组"},
        {ui->mnu_qt_3, u"单位"}, {ui->mnu_qt_4, u"常用医嘱"}, {ui->mnu_qt_5, u"疾病名称"},
    };
    for (const auto& [item, name] : dictionaries) {
        addItem(item, QString(), [this, name = QString::fromUtf16(name)] {
            frmZxgl::frmUp = 0;
            frmZxgl::Lbmc = name;
            frmZxgl dlg(this);
            dlg.exec();
        });
    }

    connect(ui->mnu_ext, &QAction::triggered, this, [] { platform::ui::EndProgram(); });
}

frmMain::~frmMain() = default;

void frmMain::addItem(QAction* item, const QString& failureLabel, std::function<void()> open)
{
    item->setEnabled(true);
    connect(item, &QAction::triggered, this, [failureLabel, open = std::move(open)] {
        try {
            open();
        } catch (const std::exception& e) {
            platform::Err().set(e);
            modMain::ShowErr(failureLabel);
        }
    });
}

bool frmMain::load()
{
    showMaximized();
    frmLogin dlg(this);
    return dlg.exec() == QDialog::Accepted;
}

void frmMain::初始参数()
{
    setWindowTitle(QStringLiteral("Pellora V%1.%2.%3")
                       .arg(PELLORA_VERSION_MAJOR)
                       .arg(PELLORA_VERSION_MINOR)
                       .arg(PELLORA_VERSION_PATCH));
    const QDateTime accountDate = platform::ui::Regional::textToDate(modMain::gAccountDate);
    m_panels[0]->setText(QStringLiteral("软件使用单位：") + modMain::gClinicName + QStringLiteral(" 系统建账日期：")
        + accountDate.toString(QStringLiteral("yyyy年MM月dd日")));
    m_panels[1]->setText(QStringLiteral("登录时间：") + platform::ui::Regional::generalDate(platform::ui::Clock::now()));
    m_panels[2]->setText(QString::fromUtf16(kSupportText));
}

QString frmMain::panelText(int panel) const
{
    return panel >= 1 && panel <= 3 ? m_panels[panel - 1]->text() : QString();
}
