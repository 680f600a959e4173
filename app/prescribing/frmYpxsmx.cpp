#include "app/prescribing/frmYpxsmx.h"

#include "ui_frmYpxsmx.h"

#include "app/core/modMain.h"
#include "platform/grid/FlexGrid.h"
#include "platform/ui/Interaction.h"

using namespace Qt::StringLiterals;
using platform::ado::Statement;

frmYpxsmx::frmYpxsmx(QWidget* owner)
    : kit::Window(owner)
    , ui(std::make_unique<Ui::frmYpxsmx>())
{
    ui->setupUi(this);
    kit::setFixedDialog(this);
    kit::keepCentredOnOwner(this);
    m_lines.attach(ui->Fg, { u"10"_s, u"共计"_s, 0 });
    m_period.attach(ui->DTPstr, ui->DTPovr);
    m_period.attachPresets(ui->Combo1);
    kit::onClicked(kit::controlArray<QAbstractButton>(this, u"eBJL"_s),
        [this](int i) { eBJL_Click(qint16(i)); });
}

frmYpxsmx::~frmYpxsmx() = default;

void frmYpxsmx::患者年度药品消费(const QString& 参数, qint16 模式)
{
    ui->Combo2->setCurrentIndex(0);
    const qint16 mode = 模式 == 0 ? 1 : 2;
    ui->Combo1->setCurrentIndex(mode);
    m_period.preset(mode);
    刷新销售明细(参数);
    ui->txtHz->setText(参数);
}

void frmYpxsmx::刷新销售明细(const QString& 参数)
{
    kit::trap(QString(), [&] {
        Statement sql(u"select a.门诊编号,b.患者姓名,b.就诊日期,a.药品名称,a.报销,a.规格,a.单位,"
                      u"a.剂量,a.拆包,a.单价,a.小计 from PJ_Sfjl a inner join PJ_mzjl b on "
                      u"a.门诊编号=b.门诊编号 where "_s);
        sql += m_period.condition(u"b.就诊日期"_s);
        if (!参数.isEmpty()) {
            // Only 患者 chosen from the list names a patient; anything else, typed or none, a drug.
            const QString column
                = kit::chosenIndex(ui->Combo2) == 0 ? u"b.患者姓名"_s : u"a.药品名称"_s;
            sql += Statement(u" and "_s + column + u"=?"_s, { 参数 });
        }
        sql += u" order by a.编号"_s;
        m_lines.fill(sql);
        platform::grid::FlexGrid* grid = ui->Fg;
        // Before the window shows, the cursor is placed and the focus given when it shows.
        if (grid->rows() > 1) {
            grid->setRow(1);
            grid->setCol(1);
        }
        if (isVisible())
            grid->setFocus();
    });
}

void frmYpxsmx::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    ui->Fg->setFocus();
}

void frmYpxsmx::eBJL_Click(qint16 index)
{
    if (index == 0) {
        刷新销售明细(ui->txtHz->text());
        return;
    }
    if (index != 1 && index != 2)
        return;
    // The totals row passes: its first cell holds 共计.
    platform::grid::FlexGrid* grid = ui->Fg;
    const int row = grid->row();
    if (row < 1 || grid->textMatrix(row, 0).isEmpty()) {
        platform::ui::MsgBox(u"请选择报表中的数据再进行操作！"_s, platform::ui::vbCritical);
        return;
    }
    if (index == 1)
        m_lines.exportTo(u"Ypxsmx"_s, this);
    else
        printList();
}

void frmYpxsmx::printList()
{
    m_lines.print(
        modMain::gClinicName + u"门诊药品销售明细"_s, QPageLayout::Portrait, m_period.subtitle());
}

void frmYpxsmx::mouseDoubleClickEvent(QMouseEvent* event)
{
    QDialog::mouseDoubleClickEvent(event);
    close();
}
