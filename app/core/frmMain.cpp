#include "app/core/frmMain.h"

#include "app/core/WindowKit.h"
#include "app/core/frmLogin.h"
#include "app/core/modMain.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/vb/Regional.h"

#include "ui_frmMain.h"

#include <QColor>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPalette>

namespace {

// A status panel that gives up width before the window does: past its room the text ends in "…",
// and the whole text stays in the panel's text and its tooltip.
class StatusPanel : public QLabel {
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
    QSize sizeHint() const override { return QSize(0, QLabel::sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        drawFrame(&painter);
        const QRect room = contentsRect().adjusted(margin() + 2, 0, -margin() - 2, 0);
        painter.drawText(room, Qt::AlignVCenter | Qt::AlignLeft,
            fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    }
};

const char16_t* const kSupportText = u"技术支持：请与本软件的维护人员联系";

// What each menu item opens: the window by its form name, the public variables the menu sets in
// it, and the label a failure to open it is reported under. An item whose window the program
// does not register stays disabled.
struct MenuItem {
    const char* item;
    const char* form;
    const char* variable; // null: none set
    QVariant value;
    // The dictionaries of 其他 report under no label, so their message begins "程序出现异常！".
    bool labelled = true;
};

const MenuItem kMenuItems[] = {
    { "mnu_jbzls_0", "frmJichu", nullptr, {} },
    { "mnu_jbzls_1", "frmYpgl", "PJ_Lx", 0 },
    { "mnu_jbzls_2", "frmXNHry", "PJ_Lx", 0 },
    { "mnu_jbzls_3", "frmCf", "PJ_Lx", 0 },
    { "mnu_qt_0", "frmZxgl", "Lbmc", QStringLiteral("药品规格"), false },
    { "mnu_qt_1", "frmZxgl", "Lbmc", QStringLiteral("药品类别"), false },
    { "mnu_qt_2", "frmZxgl", "Lbmc", QStringLiteral("村组"), false },
    { "mnu_qt_3", "frmZxgl", "Lbmc", QStringLiteral("单位"), false },
    { "mnu_qt_4", "frmZxgl", "Lbmc", QStringLiteral("常用医嘱"), false },
    { "mnu_qt_5", "frmZxgl", "Lbmc", QStringLiteral("疾病名称"), false },
    { "mnu_mzs_0", "frmKfhj", nullptr, {} },
    { "mnu_mzypxs", "frmYpxsmx", nullptr, {} },
    { "mnu_bfsj_0", "frmbackup", "PJ_Lx", 0 },
    { "mnu_bfsj_1", "frmbackup", "PJ_Lx", 1 },
    { "mnu_bfsj_2", "frmSjys", nullptr, {} },
    { "mnu_bfsj_3", "frmSjql", nullptr, {} },
    { "mnu_bfsj_4", "frmPsw", nullptr, {} },
};

}

frmMain::frmMain(QWidget* parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::frmMain>())
{
    ui->setupUi(this);

    QPalette background = ui->centralwidget->palette();
    background.setColor(QPalette::Window, QColor(0, 64, 64));
    ui->centralwidget->setPalette(background);

    const int stretch[3] = { 3, 2, 2 };
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new StatusPanel(ui->SBar);
        m_panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        m_panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        ui->SBar->addWidget(m_panels[i], stretch[i]);
    }

    // Items stay disabled until their window is registered; the table below enables them.
    for (QMenu* menu : { ui->mnu_jbzl, ui->mnu_jbzla_4, ui->mnu_mz, ui->mnu_sjwh }) {
        for (QAction* item : menu->actions()) {
            if (!item->menu())
                item->setEnabled(false);
        }
    }

    for (const MenuItem& m : kMenuItems) {
        const QString form = QString::fromLatin1(m.form);
        if (!kit::isRegistered(form))
            continue;
        kit::OpenArgs args;
        if (m.variable)
            args.insert(QString::fromLatin1(m.variable), m.value);
        // Opened from the menu, a dictionary window hands nothing back.
        if (form == u"frmZxgl")
            args.insert(QStringLiteral("frmUp"), 0);
        auto* item = findChild<QAction*>(QString::fromLatin1(m.item));
        item->setEnabled(true);
        const QString label = m.labelled ? QStringLiteral("关闭基础输出") : QString();
        connect(item, &QAction::triggered, this, [this, form, args, label] {
            kit::trap(label, [&] { kit::openWindow(form, this, args); });
        });
    }

    connect(ui->mnu_ext, &QAction::triggered, this, [] { platform::ui::EndProgram(); });
}

frmMain::~frmMain() = default;

bool frmMain::load()
{
    showMaximized();
    frmLogin dlg(this, [this] { 初始参数(); });
    return platform::ui::execModal(dlg) == QDialog::Accepted;
}

void frmMain::初始参数()
{
    setWindowTitle(QStringLiteral("Pellora V%1.%2.%3")
                       .arg(PELLORA_VERSION_MAJOR)
                       .arg(PELLORA_VERSION_MINOR)
                       .arg(PELLORA_VERSION_PATCH));
    const platform::vb::DateTime accountDate
        = platform::vb::Regional::textToDate(modMain::gAccountDate);
    m_panels[0]->setText(QStringLiteral("软件使用单位：") + modMain::gClinicName
        + QStringLiteral(" 系统建账日期：")
        + accountDate.toString(QStringLiteral("yyyy年MM月dd日")));
    m_panels[1]->setText(QStringLiteral("登录时间：")
        + platform::vb::Regional::generalDate(platform::ui::Clock::now()));
    m_panels[2]->setText(QString::fromUtf16(kSupportText));
    for (QLabel* panel : m_panels)
        panel->setToolTip(panel->text());
}

QString frmMain::panelText(int panel) const
{
    return panel >= 1 && panel <= 3 ? m_panels[panel - 1]->text() : QString();
}
