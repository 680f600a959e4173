#include "app/core/ListWindow.h"

#include "ui_ListWindow.h"

#include "app/core/modMain.h"
#include "platform/ado/Value.h"
#include "platform/grid/FlexGrid.h"
#include "platform/ui/Interaction.h"

#include <QEvent>
#include <QListWidget>
#include <QResizeEvent>

#include <algorithm>

using namespace Qt::StringLiterals;
using modMain::gRs;
using platform::ado::Statement;
namespace ui = platform::ui;

namespace kit {

namespace {

    int px(double twips) { return qRound(twips / 15); }

}

QString containsPattern(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

ListWindow::ListWindow(QWidget* owner, ListSpec spec)
    : Window(owner)
    , ui(std::make_unique<Ui::ListWindow>())
    , m_spec(std::move(spec))
{
    ui->setupUi(this);
    setObjectName(m_spec.formName);
    setWindowTitle(m_spec.caption);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    keepCentredOnOwner(this);
    ui->framLeft->setTitle(m_spec.groupFrame);
    ui->framRight->setTitle(m_spec.listFrame);
    ui->cmdLb->setText(m_spec.groupButton);
    ui->txtCzxx->setToolTip(m_spec.searchTip);
    m_list.attach(ui->Fg, { u"0"_s, m_spec.totalsLabel, 0 });

    onClicked(controlArray<QAbstractButton>(this, u"cmdMLr"_s), [this](int i) { cmdMLr_Click(i); });
    connect(ui->cmdLb, &QPushButton::clicked, this, &ListWindow::cmdLb_Click);
    connect(ui->lstLb, &QListWidget::itemClicked, this, &ListWindow::lstLb_Click);
    connect(ui->txtCzxx, &QLineEdit::textChanged, this, &ListWindow::txtCzxx_Change);
    // A double-click on the header row is one on no record.
    connect(ui->Fg, &platform::grid::FlexGrid::dblClick, this, [this] {
        if (ui->Fg->mouseRow() > 0)
            Fg_DBlClick();
    });
    ui->txtCzxx->installEventFilter(this);
}

ListWindow::~ListWindow() = default;

QString ListWindow::loadLabel() const { return u"关闭基础输出"_s; }

void ListWindow::fillAll(int limit)
{
    const QString top = limit > 0 ? u"top %1 "_s.arg(limit) : QString();
    m_list.fill(
        u"select "_s + top + m_spec.columns + u" from "_s + m_spec.table + u" order by 编号"_s);
}

void ListWindow::fillFirst() { fillAll(PJ_Lx > 0 ? m_spec.pickerRows : 0); }

void ListWindow::fillWhere(const Statement& condition)
{
    m_list.fill(Statement(u"select "_s + m_spec.columns + u" from "_s + m_spec.table + u" where "_s)
        + condition + Statement(u" order by 编号"_s));
}

void ListWindow::fillGroups() { reloadList(u"lstLb"_s, m_spec.groupKind); }

qint32 ListWindow::currentId() const { return platform::ado::Value(m_list.current(0)).toLong(); }

QString ListWindow::currentText(int col) const { return m_list.current(col); }

void ListWindow::导入刷新()
{
    fillGroups();
    refreshAfterChange();
}

void ListWindow::cmdLb_Click()
{
    trap(QString(), [&] {
        openWindow(u"frmZxgl"_s, this,
            { { u"frmUp"_s, m_spec.groupHandBack }, { u"Lbmc"_s, m_spec.groupDictionary } });
    });
}

void ListWindow::lstLb_Click(QListWidgetItem* item)
{
    trap(QString(), [&] {
        if (item)
            fillWhere(Statement(m_spec.groupColumn + u"=?"_s, { item->text() }));
    });
}

void ListWindow::txtCzxx_Change()
{
    trap(QString(), [&] {
        const QString text = ui->txtCzxx->text();
        if (text.size() < 2)
            return;
        Statement condition;
        for (const QString& column : m_spec.searchColumns) {
            if (!condition.isEmpty())
                condition.text += u" or "_s;
            condition += Statement(column + u" like ? escape '\\'"_s, { containsPattern(text) });
        }
        fillWhere(condition);
    });
}

void ListWindow::Fg_DBlClick()
{
    trap(QString(), [&] {
        if (!m_list.rowOk())
            return;
        if (PJ_Lx == 0)
            editRecord();
        else
            pick(PJ_Lx);
    });
}

void ListWindow::cmdMLr_Click(int index)
{
    trap(u"关闭基础输出"_s, [&] {
        switch (index) {
        case 0:
            addRecord();
            break;
        case 1:
            if (m_spec.editButtonPicks)
                Fg_DBlClick();
            else if (m_list.rowOk())
                editRecord();
            break;
        case 2:
            deleteRecord();
            break;
        case 3:
            openWindow(u"frmDrExcel"_s, this);
            break;
        case 4:
            m_list.exportTo(m_spec.exportName, this);
            break;
        case 5:
            m_list.print(
                modMain::gClinicName + m_spec.printTitle, QPageLayout::Portrait, QString());
            break;
        case 6:
            close();
            break;
        }
    });
}

void ListWindow::deleteRecord()
{
    if (!m_list.rowOk())
        return;
    const qint32 id = currentId();
    modMain::gMsgRet = ui::MsgBox(u"该项操作可能引发软件运行错误，您确认要删除选择的信息吗？"_s,
        ui::vbQuestion | ui::vbYesNo);
    if (modMain::gMsgRet != ui::vbYes)
        return;
    modMain::gSql = Statement(m_spec.usageQuery, { id });
    modMain::OpenSqlRs();
    if (!gRs->eof()) {
        modMain::CloseRs(gRs);
        ui::MsgBox(m_spec.refusal, ui::vbCritical);
        return;
    }
    // On the connection the lookup opened; a failure goes to the button's report, and nothing
    // says the row is gone.
    modMain::gConn->Execute(
        Statement(u"delete from "_s + m_spec.table + u" where 编号=?"_s, { id }));
    ui::MsgBox(u"删除成功！"_s, ui::vbQuestion | ui::vbOKOnly);
    modMain::CloseRs(gRs);
    refreshAfterChange();
}

void ListWindow::unload()
{
    PJ_Lx = 0;
    Window::unload();
}

void ListWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    trap(QString(), [&] { arrange(); });
}

// The right frame takes what the left one leaves of the window; the grid fills the right frame
// under the button row. The window's size counts its frame, as the rule was made for.
void ListWindow::arrange()
{
    const QSize window = frameGeometry().size();
    const int left = ui->framLeft->width();
    ui->framRight->setGeometry(left + px(120), px(120),
        std::max(0, window.width() - left - px(120)), std::max(0, window.height() - px(800)));
    const QRect ml = ui->framML->geometry();
    ui->Fg->setGeometry(px(45), ml.bottom() + 1 + px(45),
        std::max(0, ui->framRight->width() - px(240)),
        std::max(0, ui->framRight->height() - ml.height() - ml.top() - px(100)));
}

bool ListWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Every click in the search box empties it, whatever it holds.
    if (watched == ui->txtCzxx && event->type() == QEvent::MouseButtonPress)
        ui->txtCzxx->clear();
    return QDialog::eventFilter(watched, event);
}

}
