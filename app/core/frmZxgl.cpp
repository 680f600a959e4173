/*
 * Keeps one small dictionary at a time: the PJ_Zaxiang items of the kind that PJ_Zxlb gives for
 * the name in Lbmc, listed by 排序, then added, renamed, deleted and reordered by dragging. On
 * closing it hands the selection back to the window that opened it. load turns Lbmc into m_kind,
 * and every later query filters by it. ZxglList only starts and recognises its own drag; frmZxgl
 * records the row when the drag starts, moves the row at the drop and writes the new order back
 * through renumber. Closing runs unload, which looks up frmUp and Upmod in kHandBacks through Upzx
 * and then resets frmUp.
 */
#include "app/core/frmZxgl.h"

#include "ui_frmZxgl.h"

#include "app/core/WindowKit.h"
#include "app/core/modChangyong.h"
#include "app/core/modMain.h"
#include "platform/ui/Interaction.h"
#include "platform/vb/VbError.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;
using modMain::gSql;
using platform::ado::Statement;
using platform::ui::MsgBox;
using platform::ui::vbCritical;

// Static, so the opener can set it before the window exists; load reads it, and every title,
// prompt and message names it.
QString frmZxgl::Lbmc;
qint16 frmZxgl::frmUp = 0;
qint16 frmZxgl::Upmod = 0;

namespace {

// Where each hand-back code puts the selected item. A row with a reload kind refills the opener's
// list from that kind instead of writing the text.
struct HandBack {
    qint16 code;
    qint16 mod; // 0: any
    const char* window;
    const char* control;
    qint16 reloadKind; // 0: write the text
};

// Upzx takes the first row whose code equals frmUp and whose mod is 0 or equals Upmod. frmUp 2
// with Upmod 2 writes into frmAEDyp's txtZX_3, while Upmod 4 matches no row and nothing is handed
// back. A code with no row, 0 among them, hands back nothing.
constexpr HandBack kHandBacks[] = {
    { 1, 0, "frmYpgl", "lstLb", 1 },
    { 2, 1, "frmAEDyp", "txtZX_0", 0 },
    { 2, 2, "frmAEDyp", "txtZX_3", 0 },
    { 2, 3, "frmAEDyp", "txtZX_4", 0 },
    { 3, 0, "frmXNHry", "lstLb", 4 },
    { 5, 0, "frmCf", "txtZX_4", 0 },
    { 6, 0, "frmKfhj", "txtZX_2", 0 },
    { 7, 0, "frmKfhj", "txtMz_7", 0 },
    { 8, 0, "frmAEDry", "txtZX_0", 0 },
};

}

ZxglList::ZxglList(QWidget* parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(true);
}

// Replaces the view's own drag: the drag carries only the item's text, and the list itself moves
// nothing.
void ZxglList::startDrag(Qt::DropActions)
{
    QListWidgetItem* item = currentItem();
    // Only a selected current item starts a drag, because the window takes the dragged row from
    // the selection.
    if (!item || !item->isSelected())
        return;
    emit dragStarted();
    auto* mime = new QMimeData;
    mime->setText(item->text());
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // exec blocks until the drop or the cancel, so m_dragging is true exactly while this list's
    // own drag runs; the drag handlers use it to turn away drags from anywhere else.
    m_dragging = true;
    drag->exec(Qt::MoveAction);
    m_dragging = false;
}

void ZxglList::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_dragging)
        event->acceptProposedAction();
    else
        event->ignore();
}

void ZxglList::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_dragging)
        event->acceptProposedAction();
    else
        event->ignore();
}

void ZxglList::dropEvent(QDropEvent* event)
{
    if (!m_dragging) {
        event->ignore();
        return;
    }
    // The base dropEvent is not called, so the list moves no item itself; the window does the move
    // from the point.
    event->acceptProposedAction();
    emit dropped(event->position().toPoint());
}

frmZxgl::frmZxgl(QWidget* parent)
    : kit::Window(parent)
    , ui(std::make_unique<Ui::frmZxgl>())
{
    ui->setupUi(this);
    kit::setFixedDialog(this);
    kit::keepCentredOnOwner(this);

    // The eCmdzx buttons form an array, and the index picks the action in eCmdzx_Click: 0 add, 1
    // rename, 2 delete, 3 close.
    kit::onClicked(
        kit::controlArray<QAbstractButton>(this, u"eCmdzx"_s), [this](int i) { eCmdzx_Click(i); });
    connect(ui->ListM, &ZxglList::dragStarted, this, &frmZxgl::ListM_OLEStartDrag);
    connect(ui->ListM, &ZxglList::dropped, this, &frmZxgl::ListM_OLEDragDrop);
}

frmZxgl::~frmZxgl() = default;

void frmZxgl::load()
{
    setWindowTitle(Lbmc + u"管理"_s);
    // The kind comes from PJ_Zxlb by the dictionary name. Every PJ_Zaxiang query afterwards
    // filters by m_kind, so the dictionaries share one table without seeing each other's items.
    gSql = Statement(u"select 类别 from PJ_Zxlb where 名称=?"_s, { Lbmc });
    modMain::OpenSqlRs();
    const platform::ado::Value kind = modMain::gRs->Fields(0).value();
    modMain::CloseRs(modMain::gRs);
    // A dictionary name without a kind of its own would show and change another kind's items.
    if (kind.str().isEmpty())
        throw platform::VbError(platform::vberr::InvalidUseOfNull);
    m_kind = kind.toInt();
    刷新杂项();
    // With a hand-back code the closing button reads 引用, because closing then hands the selection
    // to the opener through unload.
    ui->eCmdzx_3->setText(frmUp > 0 ? u"引用(&E)"_s : u"退出(&E)"_s);
}

void frmZxgl::刷新杂项()
{
    try {
        // Only 名称 reaches the list, because addSqltoList takes the first column, and it arrives in
        // 排序 order. The refill clears the list and its selection with it.
        gSql = Statement(
            u"select 名称,代码 from PJ_Zaxiang where 类别=? order by 排序"_s, { m_kind });
        modChangyong::addSqltoList(ui->ListM);
        modMain::CloseRs(modMain::gRs);
    } catch (const std::exception&) {
        // A list that cannot be refilled keeps what it shows.
    }
}

void frmZxgl::eCmdzx_Click(int index)
{
    switch (index) {
    case 0:
        addItem();
        break;
    case 1:
        renameItem();
        break;
    case 2:
        deleteItem();
        break;
    case 3:
        close();
        break;
    }
}

// Empty when nothing is selected; in single selection the first selected item is the only one.
QString frmZxgl::selectedText() const
{
    const QList<QListWidgetItem*> items = ui->ListM->selectedItems();
    return items.isEmpty() ? QString() : items.first()->text();
}

int frmZxgl::selectedIndex() const
{
    const QList<QListWidgetItem*> items = ui->ListM->selectedItems();
    return items.isEmpty() ? -1 : ui->ListM->row(items.first());
}

void frmZxgl::selectItem(const QString& text)
{
    // Selected, not only current: 引用 hands back the selection, and a current row alone shows
    // its frame without being one.
    const QList<QListWidgetItem*> found = ui->ListM->findItems(text, Qt::MatchExactly);
    if (found.isEmpty())
        return;
    ui->ListM->setCurrentItem(found.first(), QItemSelectionModel::ClearAndSelect);
    ui->ListM->scrollToItem(found.first());
}

bool frmZxgl::requireSelection()
{
    if (selectedIndex() >= 0)
        return true;
    MsgBox(u"请点击选取要修改的内容！"_s, vbCritical);
    ui->ListM->setFocus();
    return false;
}

bool frmZxgl::askName(const QString& title, const QString& defaultText)
{
    const std::optional<QString> name
        = platform::ui::InputBox(u"请输入"_s + Lbmc + u"名称"_s, title, defaultText);
    // nullopt is the cancel button; an entered empty text is a separate case and gets its own
    // message.
    if (!name)
        return false;
    m_name = *name;
    if (m_name.isEmpty()) {
        MsgBox(Lbmc + u"不能为空"_s, vbCritical);
        return false;
    }
    // The name is checked within the kind only, exactly as typed. On a rename, an unchanged old
    // name is found here too and refused.
    gSql = Statement(u"select 名称 from PJ_Zaxiang where 类别=? and 名称=?"_s, { m_kind, m_name });
    modMain::OpenSqlRs();
    const bool held = !modMain::gRs->eof();
    modMain::CloseRs(modMain::gRs);
    if (held) {
        MsgBox(Lbmc + u"不能重复！"_s, vbCritical);
        return false;
    }
    return true;
}

void frmZxgl::addItem()
{
    kit::trap(QString(), [&] {
        m_code = modMain::NextCode(u"PJ_Zaxiang"_s, u"代码"_s);
        if (!askName(u"添加"_s + Lbmc, QString()))
            return;
        // 排序 becomes the item count plus one, which puts a new item at the end: with 4 items it
        // gets 5.
        modMain::OpenRs(modMain::gRs2,
            Statement(u"select count(*) from PJ_Zaxiang where 类别=?"_s, { m_kind }));
        m_count = modMain::gRs2->Fields(0).value().toInt();
        modMain::CloseRs(modMain::gRs2);
        modMain::ExecSql(
            Statement(u"insert into PJ_Zaxiang (排序,名称,类别,代码) values (?,?,?,?)"_s,
                { qint16(m_count + 1), m_name, m_kind, m_code }));
        刷新杂项();
        // The refill dropped the selection; selecting the new item by name lets 修改 and 删除 act on
        // it straight away.
        selectItem(m_name);
    });
}

void frmZxgl::renameItem()
{
    kit::trap(QString(), [&] {
        if (!requireSelection())
            return;
        const QString old = selectedText();
        if (!askName(u"修改"_s + Lbmc, old))
            return;
        // Drugs, persons, visits and lines keep the text they were stored with.
        modMain::ExecSql(Statement(
            u"update PJ_Zaxiang set 名称=? where 类别=? and 名称=?"_s, { m_name, m_kind, old }));
        刷新杂项();
    });
}

void frmZxgl::deleteItem()
{
    kit::trap(QString(), [&] {
        if (!requireSelection())
            return;
        // The delete runs through OpenSqlRs and its record set is closed at once; no confirmation
        // is asked. The remaining items keep their 排序 values with a gap, and those values still
        // order them.
        gSql = Statement(
            u"delete from PJ_Zaxiang where 类别=? and 名称=?"_s, { m_kind, selectedText() });
        modMain::OpenSqlRs();
        modMain::CloseRs(modMain::gRs);
        刷新杂项();
    });
}

// Recorded when ZxglList starts its drag, before exec; the drop handler moves this row.
void frmZxgl::ListM_OLEStartDrag() { m_dragIndex = selectedIndex(); }

void frmZxgl::ListM_OLEDragDrop(const QPoint& pos)
{
    kit::trap(QString(), [&] {
        QListWidget* list = ui->ListM;
        // The item nearest the point, as the list box itself reports it: the last item below the
        // items, and past every index when the point is outside the list.
        long target = -1;
        if (list->count() > 0) {
            if (!list->viewport()->rect().contains(pos)) {
                // 65536 plus the count lies past every index, and the min below clamps it to the
                // last row, so a drop outside the viewport moves the item to the end.
                target = 65536L + list->count();
            } else {
                // x is fixed at 0, so only the height of the point picks the row.
                const QModelIndex at = list->indexAt(QPoint(0, pos.y()));
                target = at.isValid() ? at.row() : list->count() - 1;
            }
        }
        // An empty list, or a recorded row that lies outside the list, ends the drop without any
        // write.
        if (target < 0 || m_dragIndex < 0 || m_dragIndex >= list->count())
            return;
        // The target counts in the list before the removal: downwards the item lands after the
        // one it was dropped on, upwards before it. The moved item stays the selected one, so
        // 修改 and 删除 act on it and not on its old row's new occupant.
        const int to = int(std::min<long>(target, list->count() - 1));
        // With five items, dragging row 1 onto row 3 gives to 3 and a moveRow destination of 4,
        // counted before the removal, so the item ends at row 3. Dragging row 3 onto row 1 uses
        // destination 1, and the item ends at row 1.
        if (to != m_dragIndex) {
            list->model()->moveRow(
                QModelIndex(), m_dragIndex, QModelIndex(), to > m_dragIndex ? to + 1 : to);
            list->setCurrentRow(to);
        }
        // Runs even when the item stays where it was.
        renumber();
    });
}

void frmZxgl::renumber()
{
    // One update per row: 排序 becomes the row number plus one, matched by name within the kind, so
    // the stored order follows the list exactly. askName refuses duplicate names, so each update
    // hits one item.
    for (int i = 0; i < ui->ListM->count(); ++i) {
        modMain::ExecSql(Statement(u"update PJ_Zaxiang set 排序=? where 名称=? and 类别=?"_s,
            { qint16(i + 1), ui->ListM->item(i)->text(), m_kind }));
    }
}

void frmZxgl::Upzx(qint16& sbUp, qint16& sbMod)
{
    // Read before the lookup; with nothing selected the text is empty and is handed over as it is.
    const QString text = selectedText();
    for (const HandBack& h : kHandBacks) {
        if (h.code != sbUp || (h.mod != 0 && h.mod != sbMod))
            continue;
        // findWindow may give null or a window without the interface; the dynamic_cast then yields
        // null and nothing is handed over. The first matching row still ends the walk.
        QWidget* window = kit::findWindow(this, QString::fromLatin1(h.window));
        const QString control = QString::fromLatin1(h.control);
        if (h.reloadKind != 0) {
            if (auto* target = dynamic_cast<kit::ListReloadTarget*>(window))
                target->reloadList(control, h.reloadKind);
        } else if (auto* target = dynamic_cast<kit::TextPickTarget*>(window)) {
            target->takeText(control, text);
        }
        return;
    }
}

void frmZxgl::unload()
{
    // The hand-back runs trapped, so a failure is reported and frmUp is still reset; Upmod keeps
    // its value until the next opener sets it.
    kit::trap(QString(), [&] { Upzx(frmUp, Upmod); });
    frmUp = 0;
}
