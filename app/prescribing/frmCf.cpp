#include "app/prescribing/frmCf.h"

#include "ui_frmCf.h"

#include "app/core/modChangyong.h"
#include "app/core/modMain.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Transaction.h"
#include "platform/grid/FlexGrid.h"
#include "platform/ui/Interaction.h"
#include "platform/vb/VbError.h"

#include <QCheckBox>
#include <QLineEdit>

using namespace Qt::StringLiterals;
using modChangyong::FgRowOk;
using modMain::CloseRs;
using modMain::gRs;
using modMain::gSql;
using platform::ado::Statement;
using platform::ado::Value;
using platform::ui::MsgBox;
using platform::ui::vbCritical;
using platform::ui::vbInformation;

namespace {

const QString kButtonLabel = u"错误！"_s;
const QString kNothingToSave = u"无可保存处方内容"_s;

}

frmCf::frmCf(QWidget* owner)
    : kit::Window(owner)
    , ui(std::make_unique<Ui::frmCf>())
{
    ui->setupUi(this);
    kit::setFixedDialog(this);
    kit::keepCentredOnOwner(this);

    m_txtZX = kit::controlArray<QLineEdit>(this, u"txtZX"_s);
    m_list.attach(ui->Fg, { u"0"_s, u"常用处方"_s, 0 });
    m_lines.attach(ui->Fg2, { u"9"_s, u"共计"_s, 0 });

    kit::onClicked(
        kit::controlArray<QAbstractButton>(this, u"cmdMLr"_s), [this](int i) { cmdMLr_Click(i); });
    connect(ui->eButton1, &QPushButton::clicked, this, &frmCf::eButton1_Click);
    connect(ui->Fg, &platform::grid::FlexGrid::click, this, &frmCf::Fg_Click);
    connect(ui->Fg, &platform::grid::FlexGrid::dblClick, this, &frmCf::Fg_DblClick);
    connect(ui->Fg2, &platform::grid::FlexGrid::click, this, &frmCf::Fg2_Click);
    for (int i : { 2, 4 })
        kit::onClick(m_txtZX[std::size_t(i)], [this, i] { txtZX_Click(i); });
    for (int i = 0; i <= 4; ++i)
        kit::onFocusIn(m_txtZX[std::size_t(i)], [this] { txtZX_GotFocus(); });
}

frmCf::~frmCf() = default;

void frmCf::load()
{
    gSql = u"select 药品报销,耗材报销比例,四舍五入位数 from PJ_Conn where 编号=1"_s;
    modMain::OpenSqlRs();
    platform::ado::Recordset& rs = *gRs;
    m_ratios.drugRatio
        = ReimbursementTotals::ratioFromPercent(rs.Fields("药品报销").value().toDouble());
    m_ratios.consumableRatio
        = ReimbursementTotals::ratioFromPercent(rs.Fields("耗材报销比例").value().toDouble());
    m_ratios.roundDigits = rs.Fields("四舍五入位数").value().toInt();
    CloseRs(gRs);
    处方保存后过程();
}

void frmCf::takeDrug(qint32 id, const QString& name)
{
    B10 = id;
    ui->txtZX_2->setText(name);
}

void frmCf::处方保存后过程()
{
    m_list.fill(Statement(
        u"select 处方编号,处方名称,药品费用,合规费用,药品报销,个人自付总额 from PJ_Cf order by 编号"_s));
    m_cfbh = modMain::NextCodeLong(u"PJ_Cf"_s, u"处方编号"_s);
    刷新处方明细(m_cfbh);
    ui->txtZX_0->clear();
    resetEditor();
}

void frmCf::刷新处方明细(qint32 处方编号)
{
    kit::trap(QString(), [&] {
        m_lines.fill(Statement(u"select 编号,药品名称,规格,单位,剂量,拆包,报销,医嘱,单价,小计 "
                               u"from PJ_Cfmx where 处方编号=?"_s,
            { 处方编号 }));
    });
}

void frmCf::清空处方明细()
{
    if (!FgRowOk(ui->Fg2))
        return;
    const qint32 next = modMain::NextCodeLong(u"PJ_Cf"_s, u"处方编号"_s);
    if (m_cfbh == next) {
        gSql = Statement(u"delete from PJ_Cfmx where 处方编号=?"_s, { next });
        modMain::OpenSqlRs();
        CloseRs(gRs);
    }
    m_cfbh = next;
}

void frmCf::汇总药品()
{
    ReimbursementTotals::savedTemplateRule(m_totals, m_cfbh, m_ratios);
    m_list.refill();
}

void frmCf::resetEditor()
{
    ui->txtZX_2->setText(LineEditor::drugPlaceholder());
    ui->txtZX_3->setText(u"1"_s);
    ui->txtZX_4->setText(LineEditor::advicePlaceholder());
    ui->Check1->setChecked(false);
}

LineEditor::Boxes frmCf::editorBoxes() const
{
    return { ui->txtZX_2, ui->txtZX_3, ui->txtZX_4, ui->Check1 };
}

bool frmCf::hasLines(qint32 number)
{
    gSql = Statement(u"select 编号 from PJ_Cfmx where 处方编号=?"_s, { number });
    modMain::OpenSqlRs();
    const bool found = !gRs->eof();
    CloseRs(gRs);
    return found;
}

bool frmCf::hasHeader(qint32 number)
{
    gSql = Statement(u"select 编号 from PJ_Cf where 处方编号=?"_s, { number });
    modMain::OpenSqlRs();
    const bool found = !gRs->eof();
    CloseRs(gRs);
    return found;
}

void frmCf::cmdMLr_Click(int index)
{
    kit::trap(kButtonLabel, [&] {
        switch (index) {
        case 0:
            addTemplate();
            break;
        case 1:
            renameTemplate();
            break;
        case 2:
            deleteTemplate();
            break;
        case 3:
            addLine();
            break;
        case 4:
            changeLine();
            break;
        case 5:
            deleteLine();
            break;
        }
    });
}

void frmCf::addTemplate()
{
    if (m_cfbh == 0 || !hasLines(m_cfbh)) {
        MsgBox(kNothingToSave, vbCritical);
        return;
    }
    if (hasHeader(m_cfbh)) {
        MsgBox(u"处方不能重复添加！"_s, vbCritical);
        return;
    }
    if (!modChangyong::Jctxt(ui->txtZX_0, u"处方名称"_s, 0))
        return;
    const TemplateTotals totals = ReimbursementTotals::newTemplateRule(m_cfbh, m_ratios.drugRatio);
    modMain::gConn->Execute(Statement(u"insert into PJ_Cf (处方编号,处方名称,合规费用,药品费用,"
                                      u"药品报销,个人自付总额) values (?,?,?,?,?,?)"_s,
        { m_cfbh, ui->txtZX_0->text(), totals.合规费用, totals.药品费用, totals.药品报销,
            totals.个人自付总额 }));
    处方保存后过程();
    MsgBox(u"处方添加成功！"_s, vbInformation);
}

void frmCf::renameTemplate()
{
    if (!FgRowOk(ui->Fg2)) {
        MsgBox(kNothingToSave, vbCritical);
        modChangyong::markErr(ui->txtZX_0);
        return;
    }
    if (m_cfbh == 0) {
        MsgBox(kNothingToSave, vbCritical);
        return;
    }
    if (!hasLines(m_cfbh)) {
        MsgBox(kNothingToSave, vbCritical);
        m_cfbh = 0;
        return;
    }
    if (!modChangyong::Jctxt(ui->txtZX_0, u"处方名称"_s, 0))
        return;
    gSql = Statement(u"select * from PJ_Cf where 处方编号=?"_s, { m_cfbh });
    modMain::OpenSqlRs();
    platform::ado::Recordset& rs = *gRs;
    if (rs.eof()) {
        CloseRs(gRs);
        // Pending lines have no header to rename.
        throw platform::VbError(platform::vberr::NoCurrentRecord);
    }
    rs.Fields("处方名称") = Value(ui->txtZX_0->text());
    rs.Update();
    CloseRs(gRs);
    处方保存后过程();
    MsgBox(u"处方修改成功！"_s, vbInformation);
}

void frmCf::deleteTemplate()
{
    if (!hasHeader(m_cfbh)) {
        MsgBox(u"请选择要删除的处方！"_s, vbCritical);
        ui->Fg->setFocus();
        return;
    }
    modMain::gMsgRet
        = MsgBox(u"您确认要删除选择的信息吗？"_s, platform::ui::vbYesNo | platform::ui::vbQuestion);
    if (modMain::gMsgRet != platform::ui::vbYes)
        return;
    // Header and lines go together: lines left behind would come back as the pending lines of the
    // next new template once the freed number is the next free one again.
    {
        platform::ado::Connection& conn = *modMain::gConn;
        platform::ado::Transaction transaction(modMain::gConn);
        conn.Execute(Statement(u"delete from PJ_Cf where 处方编号=?"_s, { m_cfbh }));
        conn.Execute(Statement(u"delete from PJ_Cfmx where 处方编号=?"_s, { m_cfbh }));
        transaction.commit();
    }
    清空处方明细();
    处方保存后过程();
    MsgBox(u"处方删除成功！"_s, vbInformation);
}

bool frmCf::templateCurrent()
{
    if (m_cfbh != 0)
        return true;
    MsgBox(kNothingToSave, vbCritical);
    return false;
}

void frmCf::addLine()
{
    if (!templateCurrent())
        return;
    LineEditor::Line line;
    if (!LineEditor::read(editorBoxes(), B10, true, line))
        return;
    B10 = line.药品编号;
    // No rows: the record set is opened only to add one.
    gSql = u"select * from PJ_Cfmx where 1=0"_s;
    modMain::OpenSqlRs();
    gRs->AddNew();
    gRs->Fields("处方编号") = Value(m_cfbh);
    writeLine(line);
    B10 = 0;
}

void frmCf::changeLine()
{
    if (!FgRowOk(ui->Fg2)) {
        MsgBox(u"没有可修改内容！"_s, vbCritical);
        return;
    }
    if (!templateCurrent())
        return;
    LineEditor::Line line;
    if (!LineEditor::read(editorBoxes(), B10, false, line))
        return;
    B10 = line.药品编号;
    // Only a line of the template on screen: the line last clicked may belong to another
    // template, whose stored totals would then no longer match its lines, or be gone.
    gSql = Statement(u"select * from PJ_Cfmx where 编号=? and 处方编号=?"_s, { m_mxbh, m_cfbh });
    modMain::OpenSqlRs();
    if (gRs->eof()) {
        CloseRs(gRs);
        MsgBox(u"没有可修改内容！"_s, vbCritical);
        return;
    }
    writeLine(line);
}

void frmCf::writeLine(const LineEditor::Line& line)
{
    LineEditor::store(*gRs, line);
    CloseRs(gRs);
    if (m_cfbh != modMain::NextCodeLong(u"PJ_Cf"_s, u"处方编号"_s))
        汇总药品();
    刷新处方明细(m_cfbh);
    resetEditor();
}

void frmCf::deleteLine()
{
    if (!FgRowOk(ui->Fg2)) {
        MsgBox(u"没有可删除内容！"_s, vbCritical);
        return;
    }
    const qint32 id = Value(m_lines.current(0)).toLong();
    // Another station may have removed the line since it was listed.
    gSql = Statement(u"select 编号 from PJ_Cfmx where 编号=?"_s, { id });
    modMain::OpenSqlRs();
    const bool stored = !gRs->eof();
    CloseRs(gRs);
    if (stored) {
        gSql = Statement(u"delete from PJ_Cfmx where 编号=?"_s, { id });
        modMain::OpenSqlRs();
        CloseRs(gRs);
        MsgBox(u"删除成功！"_s, platform::ui::vbQuestion | platform::ui::vbOKOnly);
    } else {
        MsgBox(u"没有可删除内容！"_s, vbCritical);
    }
    刷新处方明细(m_cfbh);
}

void frmCf::Fg_Click()
{
    kit::trap(QString(), [&] {
        // The count row at the foot is not a template.
        if (!m_list.rowOk())
            return;
        m_cfbh = Value(m_list.current(0)).toLong();
        // A line clicked before belongs to the template left; 保存修改 must not rewrite it.
        m_mxbh = 0;
        ui->txtZX_0->setText(m_list.current(1));
        刷新处方明细(m_cfbh);
    });
}

void frmCf::Fg_DblClick()
{
    if (PJ_Lx != 1)
        return;
    qint32 picked = 0;
    kit::trap(QString(), [&] {
        if (m_list.rowOk())
            picked = Value(m_list.current(0)).toLong();
    });
    if (picked == 0)
        return;
    if (auto* target = kit::pickTarget<kit::TemplatePickTarget>(this))
        target->takeTemplate(picked);
    close();
}

void frmCf::Fg2_Click()
{
    kit::trap(QString(), [&] {
        if (!m_lines.rowOk())
            return;
        m_mxbh = Value(m_lines.current(0)).toLong();
        ui->txtZX_2->setText(m_lines.current(1));
        ui->txtZX_3->setText(m_lines.current(4));
        ui->txtZX_4->setText(m_lines.current(7));
        ui->Check1->setChecked(Value(m_lines.current(5)).toBool());
        gSql = Statement(u"select 处方编号,药品编号 from PJ_Cfmx where 编号=?"_s, { m_mxbh });
        modMain::OpenSqlRs();
        m_cfbh = gRs->Fields(0).value().toLong();
        B10 = gRs->Fields(1).value().toLong();
        CloseRs(gRs);
    });
}

void frmCf::eButton1_Click()
{
    kit::trap(QString(), [&] {
        清空处方明细();
        刷新处方明细(m_cfbh);
        resetEditor();
    });
}

void frmCf::txtZX_Click(int index)
{
    kit::trap(QString(), [&] {
        if (index == 2)
            kit::openWindow(u"frmYpgl"_s, this, { { u"PJ_Lx"_s, 1 } });
        else if (index == 4)
            kit::openWindow(
                u"frmZxgl"_s, this, { { u"Lbmc"_s, u"常用医嘱"_s }, { u"frmUp"_s, 5 } });
    });
}

void frmCf::txtZX_GotFocus()
{
    kit::trap(QString(), [&] {
        for (int i = 0; i <= 4; ++i)
            modChangyong::markLine(m_txtZX[std::size_t(i)]);
    });
}

void frmCf::unload()
{
    kit::Window::unload();
    PJ_Lx = 0;
}
