#include "app/prescribing/frmKfhj.h"

#include "ui_frmKfhj.h"

#include "app/core/modChangyong.h"
#include "app/core/modMain.h"
#include "app/prescribing/LinePricing.h"
#include "app/prescribing/PrintCfq.h"
#include "platform/ado/Recordset.h"
#include "platform/grid/FlexGrid.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/ui/Regional.h"

#include <QFont>
#include <QPalette>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using modChangyong::FgRowOk;
using modChangyong::Jctxt;
using modMain::CloseRs;
using modMain::gRs;
using modMain::gRs2;
using modMain::gSql;
using platform::ado::Money;
using platform::ado::Statement;
using platform::ado::Value;
using platform::ui::MsgBox;
using platform::ui::vbCritical;

namespace {

const QString kHeaderLabel = u"关闭基础输出"_s;
const QString kDrugPlaceholder = u"药品名称"_s;
const QString kAdvicePlaceholder = u"常用医嘱"_s;
const QString kAdviceAfterReset = u"常用处方"_s;

// A PJ_Conn switch: only True counts as set; False and null do not.
bool isSet(const Value& v) { return !v.isNull() && !v.isEmpty() && v.toBool(); }

QString shown(Money amount) { return amount.toPlainString(); }

}

struct frmKfhj::EditedLine {
    QString 学名;
    QString 规格;
    QString 单位;
    float 剂量 = 0;
    bool 拆包 = false;
    QString 医嘱;
    LinePrice price;
    bool 报销 = false;
    QString 类别;
};

frmKfhj::frmKfhj(QWidget* owner)
    : QDialog(owner)
    , ui(std::make_unique<Ui::frmKfhj>())
{
    ui->setupUi(this);
    kit::setFixedDialog(this);
    kit::keepCentredOnOwner(this);

    QFont number = ui->lblBH->font();
    number.setPointSizeF(14.25);
    number.setBold(true);
    ui->lblBH->setFont(number);
    QPalette red = ui->lblBH->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    ui->lblBH->setPalette(red);

    m_txtMz = kit::controlArray<QLineEdit>(this, u"txtMz"_s);
    m_txtZX = kit::controlArray<QLineEdit>(this, u"txtZX"_s);
    m_lines.attach(ui->Fg2, { u"9"_s, u"共计"_s, 0 });
    m_period.attach(ui->DTPstr, ui->DTPovr);
    m_period.attachPresets(ui->Combo2);

    kit::onClicked(
        kit::controlArray<QAbstractButton>(this, u"cmdMLr"_s), [this](int i) { cmdMLr_Click(i); });
    kit::onClicked(
        kit::controlArray<QAbstractButton>(this, u"eBKF"_s), [this](int i) { eBKF_Click(i); });
    connect(ui->eButton1, &QPushButton::clicked, this, &frmKfhj::eButton1_Click);
    connect(ui->eButton2, &QPushButton::clicked, this, &frmKfhj::eButton2_Click);
    // Unticking by the reset runs the click action too.
    connect(ui->Check3, &QCheckBox::toggled, this, &frmKfhj::Check3_Click);
    connect(ui->Fg2, &platform::grid::FlexGrid::click, this, &frmKfhj::Fg2_Click);

    const auto pick = [this](const QString& form, const kit::OpenArgs& args) {
        kit::trap(kHeaderLabel, [&] { kit::openWindow(form, this, args); });
    };
    kit::onClick(ui->txtMz_0, [pick] { pick(u"frmXNHry"_s, { { u"PJ_Lx"_s, 1 } }); });
    kit::onClick(ui->txtMz_7, [pick] {
        pick(u"frmZxgl"_s, { { u"Lbmc"_s, u"疾病名称"_s }, { u"frmUp"_s, 7 } });
    });
    kit::onClick(ui->txtZX_0, [pick] { pick(u"frmYpgl"_s, { { u"PJ_Lx"_s, 2 } }); });
    kit::onClick(ui->txtZX_2, [pick] {
        pick(u"frmZxgl"_s, { { u"Lbmc"_s, u"常用医嘱"_s }, { u"frmUp"_s, 6 } });
    });
    kit::onClick(ui->txtHz, [this, pick] {
        pick(u"frmXNHry"_s, { { u"PJ_Lx"_s, 2 }, { u"PJ_Lxt"_s, ui->Combo3->currentIndex() } });
    });
    // A name typed over a picked one makes the visit's patient a typed one.
    connect(ui->txtMz_0, &QLineEdit::textEdited, this, [this] { 患者编号 = 0; });

    for (int i = 0; i <= 12; ++i)
        kit::onFocusIn(m_txtMz[std::size_t(i)], [this] { txtMz_GotFocus(); });
    for (int i = 0; i <= 2; ++i)
        kit::onFocusIn(m_txtZX[std::size_t(i)], [this] { txtZX_GotFocus(); });
}

frmKfhj::~frmKfhj() = default;

void frmKfhj::load()
{
    ui->DTPicker1->setDate(platform::ui::Clock::today());
    m_period.preset(0);
    m_mzbh = 门诊编号();
    showNumber();
    药品编号 = 0;
    患者编号 = 0;
    readSettings(true);
    showFee();
    ui->Combo3->setCurrentIndex(0);
    // Lines left under this number by a visit that was never saved show again.
    刷新药方明细(m_mzbh);
    if (FgRowOk(ui->Fg2))
        汇总价格();
    刷新门诊记录(QString(), QString());
}

void frmKfhj::readSettings(bool atLoad)
{
    gSql = atLoad
        ? u"select 药品报销,诊疗报销,诊疗费,同时打印,打印预览,套打处方,显示打印对话框,"
          u"四舍五入位数,耗材报销比例 from PJ_Conn where 编号=1"_s
        : u"select 药品报销,诊疗报销,诊疗费,同时打印,耗材报销比例 from PJ_Conn where 编号=1"_s;
    modMain::OpenSqlRs();
    platform::ado::Recordset& rs = *gRs;
    m_ratios.drugRatio
        = ReimbursementTotals::ratioFromPercent(rs.Fields("药品报销").value().toDouble());
    m_ratios.feeRatio
        = ReimbursementTotals::ratioFromPercent(rs.Fields("诊疗报销").value().toDouble());
    m_ratios.consumableRatio
        = ReimbursementTotals::ratioFromPercent(rs.Fields("耗材报销比例").value().toDouble());
    m_totals.一般诊疗费 = rs.Fields("诊疗费").value().toMoney();
    m_printWithSave = isSet(rs.Fields("同时打印").value());
    if (atLoad) {
        m_printKind = isSet(rs.Fields("打印预览").value()) ? 0 : 1;
        m_templateFile
            = isSet(rs.Fields("套打处方").value()) ? u"Chufangqian.fr3"_s : u"Chufangqian_q.fr3"_s;
        m_printDialog = isSet(rs.Fields("显示打印对话框").value()) ? 1 : 0;
        m_ratios.roundDigits = rs.Fields("四舍五入位数").value().toInt();
    }
    CloseRs(gRs);
    m_totals.诊疗费报销
        = ReimbursementTotals::feeReimbursement(m_totals.一般诊疗费, m_ratios.feeRatio);
}

void frmKfhj::showNumber() { ui->lblBH->setText(u"NO."_s + m_mzbh); }

void frmKfhj::showFee()
{
    ui->txtMz_8->setText(shown(m_totals.一般诊疗费));
    ui->txtMz_9->setText(shown(m_totals.诊疗费报销));
}

QString frmKfhj::门诊编号()
{
    QString number;
    kit::trap(u"门诊编号"_s, [&] {
        const QString day = platform::ui::Clock::today().toString(u"yyyyMMdd"_s);
        // Every number starts with its day, so the day's numbers are one range of the index.
        gSql = Statement(u"select 门诊编号 from PJ_mzjl where 门诊编号 like ?"_s, { day + u'%' });
        modMain::OpenSqlRs();
        // The highest sequence as a number: the storage returns the rows in no promised order,
        // and a sequence past 9999 has five digits.
        qint32 highest = 0;
        for (platform::ado::Recordset& rs = *gRs; !rs.eof(); rs.MoveNext()) {
            const QString saved = rs.Fields(0).value().toString();
            highest = std::max(highest, Value(saved.mid(day.size())).toLong());
        }
        CloseRs(gRs);
        number = day + QString::number(highest + 1).rightJustified(4, u'0');
    });
    return number;
}

qint16 frmKfhj::CalcAge(const QString& datEmpDateOfBirth)
{
    const QDate birth = Value(datEmpDateOfBirth).toDate().date();
    const qint64 days = birth.daysTo(platform::ui::Clock::today());
    return Value(std::floor(double(days) / 365.25) + 1).toInt();
}

void frmKfhj::获取患者详细信息(qint32 编号)
{
    kit::trap(u"获取患者详细信息"_s, [&] {
        患者编号 = 编号;
        gSql = Statement(
            u"select 姓名,性别,出生日期,医疗证号,村组,身份证号,联系方式 from PJ_Chry where 编号=?"_s,
            { 编号 });
        modMain::OpenSqlRs();
        for (int i = 0; i <= 6; ++i)
            m_txtMz[std::size_t(i)]->setText(gRs->Fields(i).value().str());
        CloseRs(gRs);
        ui->Combo1->setCurrentText(ui->txtMz_1->text());
        // The box holds the birth date until it is replaced by the age.
        ui->txtMz_2->setText(QString::number(CalcAge(ui->txtMz_2->text())));
    });
}

void frmKfhj::takeDrug(qint32 id, const QString& name)
{
    药品编号 = id;
    ui->txtZX_0->setText(name);
}

void frmKfhj::takePatient(qint32 id) { 获取患者详细信息(id); }

void frmKfhj::takeTemplate(qint32 id) { 引用处方(qint16(id)); }

void frmKfhj::汇总价格()
{
    const bool followUp = !ui->txtMz_8->isEnabledTo(this);
    ReimbursementTotals::visitRule(m_totals, m_mzbh, m_ratios, followUp, ui->txtMz_8->text());
    if (!followUp)
        ui->txtMz_9->setText(shown(m_totals.诊疗费报销));
    ui->txtMz_10->setText(shown(m_totals.药品费用));
    ui->txtMz_11->setText(shown(m_totals.药品报销));
    ui->txtMz_12->setText(shown(m_totals.个人自付总额));
}

void frmKfhj::Check3_Click()
{
    kit::trap(kHeaderLabel, [&] {
        const bool followUp = ui->Check3->isChecked();
        ui->txtMz_8->setEnabled(!followUp);
        ui->txtMz_9->setEnabled(!followUp);
        汇总价格();
    });
}

void frmKfhj::txtMz_GotFocus()
{
    kit::trap(u"获得焦点"_s, [&] {
        for (int i = 0; i <= 12; ++i)
            modChangyong::markLine(m_txtMz[std::size_t(i)]);
    });
}

void frmKfhj::txtZX_GotFocus()
{
    kit::trap(u"获得焦点"_s, [&] {
        for (int i = 0; i <= 2; ++i)
            modChangyong::markLine(m_txtZX[std::size_t(i)]);
    });
}

void frmKfhj::eBKF_Click(int index)
{
    if (index == 0)
        kit::trap(kHeaderLabel, [&] { save(); });
    else if (index == 1)
        kit::trap(kHeaderLabel, [&] { reset(); });
}

void frmKfhj::save()
{
    // Two windows or stations may have drawn the same number: a second header would share the
    // first one's lines.
    gSql = Statement(u"select 编号 from PJ_mzjl where 门诊编号=?"_s, { m_mzbh });
    modMain::OpenSqlRs();
    const bool taken = !gRs->eof();
    CloseRs(gRs);
    if (taken) {
        MsgBox(u"该门诊编号已保存，请重新开方！"_s, vbCritical);
        m_mzbh = 门诊编号();
        showNumber();
        刷新药方明细(m_mzbh);
        汇总价格();
        return;
    }

    gSql = Statement(u"select 编号 from PJ_Sfjl where 门诊编号=?"_s, { m_mzbh });
    modMain::OpenSqlRs();
    const bool hasLines = !gRs->eof();
    CloseRs(gRs);
    if (!hasLines) {
        MsgBox(u"无可保存处方内容"_s, vbCritical);
        return;
    }

    汇总价格();
    const struct {
        QLineEdit* box;
        const char16_t* label;
        int mode;
    } checks[] = {
        { ui->txtMz_0, u"患者姓名", 0 },
        { ui->txtMz_2, u"患者年龄", 1 },
        { ui->txtMz_3, u"合疗证号", 0 },
        { ui->txtMz_7, u"疾病名称", 0 },
        { ui->txtMz_10, u"药品费用", 1 },
        { ui->txtMz_11, u"药品报销", 1 },
        { ui->txtMz_12, u"个人自付", 1 },
    };
    for (const auto& c : checks) {
        if (!Jctxt(c.box, QString::fromUtf16(c.label), c.mode))
            return;
    }

    ui->txtMz_1->setText(ui->Combo1->currentText());
    ui->txtMz_13->setText(platform::ui::Regional::shortDate(ui->DTPicker1->date()));

    const bool withFee = ui->txtMz_8->isEnabledTo(this);
    // No rows: the record set is opened only to add one.
    gSql = u"select * from PJ_mzjl where 1=0"_s;
    modMain::OpenSqlRs();
    platform::ado::Recordset& rs = *gRs;
    rs.AddNew();
    const char* const fromBoxes[]
        = { "患者姓名", "性别", "年龄", "合疗帐号", "村组", "身份证号", "患者电话", "疾病名称" };
    for (int i = 0; i < 8; ++i)
        rs.Fields(fromBoxes[i]) = Value(m_txtMz[std::size_t(i)]->text());
    rs.Fields("一般诊疗费") = withFee ? Value(ui->txtMz_8->text()) : Value(0);
    rs.Fields("诊疗费报销") = withFee ? Value(ui->txtMz_9->text()) : Value(0);
    rs.Fields("药品费用") = Value(ui->txtMz_10->text());
    rs.Fields("药品报销") = Value(ui->txtMz_11->text());
    rs.Fields("个人自付总额") = Value(ui->txtMz_12->text());
    rs.Fields("就诊日期") = Value(ui->txtMz_13->text());
    rs.Fields("复诊") = Value(ui->Check3->isChecked());
    rs.Fields("输液观察") = Value(ui->Check2->isChecked());
    rs.Fields("门诊编号") = Value(m_mzbh);
    rs.Fields("合规费用") = Value(m_totals.合规费用);
    rs.Fields("患者编号") = Value(患者编号);
    rs.Update();
    CloseRs(gRs);

    platform::ui::MsgBox(u"处方保存成功！"_s, platform::ui::vbInformation);
    if (m_printWithSave)
        modMain::PrintCfq(m_mzbh, m_printKind, m_templateFile, m_printDialog);
    reset();
}

void frmKfhj::reset()
{
    m_mzbh = 门诊编号();
    showNumber();
    刷新药方明细(m_mzbh);
    刷新门诊记录(QString(), QString());
    readSettings(false);
    ui->txtMz_8->setEnabled(true);
    ui->txtMz_9->setEnabled(true);
    ui->Check3->setChecked(false);
    ui->Check2->setChecked(false);
    showFee();
    for (int i = 0; i <= 7; ++i)
        m_txtMz[std::size_t(i)]->clear();
    患者编号 = 0;
    eButton1_Click();
}

void frmKfhj::cmdMLr_Click(int index)
{
    switch (index) {
    case 3:
        kit::trap(u"药品编辑"_s, [&] { addLine(); });
        break;
    case 4:
        kit::trap(u"药品编辑"_s, [&] { changeLine(); });
        break;
    case 5:
        kit::trap(u"药品编辑"_s, [&] { deleteLine(); });
        break;
    }
}

bool frmKfhj::readEditedLine(EditedLine& line)
{
    QLineEdit* drug = ui->txtZX_0;
    if (!Jctxt(drug, u"药品"_s, 0) || !Jctxt(ui->txtZX_1, u"剂量"_s, 1))
        return false;
    if (drug->text() == kDrugPlaceholder) {
        MsgBox(u"请单击药品名称查找药品！"_s, vbCritical);
        modChangyong::markErr(drug);
        return false;
    }
    if (ui->txtZX_2->text() == kAdvicePlaceholder)
        ui->txtZX_2->clear();
    if (药品编号 == 0) {
        MsgBox(u"药品输入错误，请重新输入！"_s, vbCritical);
        modChangyong::markErr(drug);
        return false;
    }
    gSql = Statement(u"select * from PJ_Spxx where 编号=?"_s, { 药品编号 });
    modMain::OpenSqlRs();
    platform::ado::Recordset& rs = *gRs;
    if (rs.eof()) {
        CloseRs(gRs);
        MsgBox(u"药品输入错误，请重新输入！"_s, vbCritical);
        drug->clear();
        modChangyong::markErr(drug);
        return false;
    }
    // The line gets the catalogue's name of the drug, whatever the box reads.
    line.学名 = rs.Fields("学名").value().toString();
    line.规格 = rs.Fields("规格").value().toString();
    line.单位 = rs.Fields("单位").value().toString();
    line.剂量 = Value(ui->txtZX_1->text()).toSingle();
    line.拆包 = ui->Check1->isChecked();
    line.price
        = LinePricing::priceLine(rs.Fields("售价"), rs.Fields("拆包量"), line.剂量, line.拆包);
    const QString advice = ui->txtZX_2->text();
    line.医嘱 = advice == kAdviceAfterReset || advice == kAdvicePlaceholder ? QString() : advice;
    line.报销 = rs.Fields("报销").value().toBool();
    line.类别 = rs.Fields("类别").value().toString();
    CloseRs(gRs);
    return true;
}

void frmKfhj::writeEditedLine(const EditedLine& line)
{
    platform::ado::Recordset& rs = *gRs;
    rs.Fields("药品名称") = Value(line.学名);
    rs.Fields("规格") = Value(line.规格);
    rs.Fields("单位") = Value(line.单位);
    rs.Fields("剂量") = Value(line.剂量);
    rs.Fields("拆包") = Value(line.拆包);
    rs.Fields("医嘱") = Value(line.医嘱);
    rs.Fields("单价") = Value(line.price.单价);
    rs.Fields("小计") = Value(line.price.小计);
    rs.Fields("药品编号") = Value(药品编号);
    rs.Fields("报销") = Value(line.报销);
    rs.Fields("类别") = Value(line.类别);
    rs.Update();
    CloseRs(gRs);
    汇总价格();
    刷新药方明细(m_mzbh);
    resetEditor();
}

void frmKfhj::addLine()
{
    EditedLine line;
    if (!readEditedLine(line))
        return;
    // No rows: the record set is opened only to add one.
    gSql = u"select * from PJ_Sfjl where 1=0"_s;
    modMain::OpenSqlRs();
    platform::ado::Recordset& rs = *gRs;
    rs.AddNew();
    rs.Fields("门诊编号") = Value(m_mzbh);
    writeEditedLine(line);
}

void frmKfhj::changeLine()
{
    if (!FgRowOk(ui->Fg2)) {
        MsgBox(u"没有可修改内容！"_s, vbCritical);
        return;
    }
    EditedLine line;
    if (!readEditedLine(line))
        return;
    // Only a line of the visit being written: the line last clicked may since have become a
    // line of a saved visit, or have been deleted.
    gSql = Statement(u"select * from PJ_Sfjl where 编号=? and 门诊编号=?"_s, { m_mxbh, m_mzbh });
    modMain::OpenSqlRs();
    platform::ado::Recordset& rs = *gRs;
    if (rs.eof()) {
        CloseRs(gRs);
        MsgBox(u"没有可修改内容！"_s, vbCritical);
        return;
    }
    writeEditedLine(line);
}

void frmKfhj::deleteLine()
{
    if (!FgRowOk(ui->Fg2)) {
        MsgBox(u"没有可删除内容！"_s, vbCritical);
        return;
    }
    const qint32 id = Value(ui->Fg2->textMatrix(ui->Fg2->row(), 0)).toLong();
    gSql = Statement(u"select 编号 from PJ_Sfjl where 编号=?"_s, { id });
    modMain::OpenSqlRs();
    const bool stored = !gRs->eof();
    CloseRs(gRs);
    if (stored) {
        gSql = Statement(u"delete from PJ_Sfjl where 编号=?"_s, { id });
        modMain::OpenSqlRs();
        CloseRs(gRs);
        MsgBox(u"删除成功！"_s, platform::ui::vbQuestion);
    } else {
        MsgBox(u"没有可删除内容！"_s, vbCritical);
    }
    刷新药方明细(m_mzbh);
}

void frmKfhj::resetEditor()
{
    ui->txtZX_0->setText(kDrugPlaceholder);
    ui->txtZX_1->setText(u"1"_s);
    ui->txtZX_2->setText(kAdviceAfterReset);
    ui->Check1->setChecked(false);
}

void frmKfhj::Fg2_Click()
{
    kit::trap(QString(), [&] {
        platform::grid::FlexGrid* grid = ui->Fg2;
        if (!FgRowOk(grid))
            return;
        const int row = grid->row();
        m_mxbh = Value(grid->textMatrix(row, 0)).toLong();
        ui->txtZX_0->setText(grid->textMatrix(row, 1));
        ui->txtZX_1->setText(grid->textMatrix(row, 4));
        ui->txtZX_2->setText(grid->textMatrix(row, 7));
        ui->Check1->setChecked(Value(grid->textMatrix(row, 5)).toBool());
        gSql = Statement(u"select 门诊编号,药品编号 from PJ_Sfjl where 编号=?"_s, { m_mxbh });
        modMain::OpenSqlRs();
        m_mzbh = gRs->Fields(0).value().toString();
        药品编号 = gRs->Fields(1).value().toLong();
        CloseRs(gRs);
    });
}

void frmKfhj::eButton1_Click()
{
    kit::trap(QString(), [&] {
        const platform::grid::FlexGrid* grid = ui->Fg2;
        const int row = grid->row();
        if (row <= 0 || grid->textMatrix(row, 0).isEmpty())
            return;
        清空处方明细();
        刷新药方明细(m_mzbh);
        resetEditor();
    });
}

void frmKfhj::eButton2_Click()
{
    kit::trap(u"引用处方"_s, [&] { kit::openWindow(u"frmCf"_s, this, { { u"PJ_Lx"_s, 1 } }); });
}

void frmKfhj::刷新药方明细(const QString& visitNo)
{
    kit::trap(QString(), [&] {
        m_lines.fill(Statement(u"select 编号,药品名称,规格,单位,剂量,拆包,报销,医嘱,单价,小计,类别 "
                               u"from PJ_Sfjl where 门诊编号=?"_s,
            { visitNo }));
    });
}

void frmKfhj::清空处方明细()
{
    m_mzbh = 门诊编号();
    gSql = Statement(u"delete from PJ_Sfjl where 门诊编号=?"_s, { m_mzbh });
    modMain::OpenSqlRs();
    CloseRs(gRs);
}

void frmKfhj::引用处方(qint16 编号)
{
    const bool finished = kit::trap(u"引用处方"_s, [&] {
        gSql = Statement(u"select 药品名称,规格,单位,剂量,拆包,医嘱,单价,小计,药品编号,报销,类别 "
                         u"from PJ_Cfmx where 处方编号=?"_s,
            { 编号 });
        modMain::OpenSqlRs();
        for (platform::ado::Recordset& lines = *gRs; !lines.eof(); lines.MoveNext()) {
            const Value drugId = lines.Fields("药品编号").value();
            modMain::OpenRs(gRs2,
                Statement(u"select 售价,报销,拆包量,单位,规格,学名 from PJ_Spxx where 编号=?"_s,
                    { drugId }));
            if (gRs2->eof()) {
                MsgBox(u"导入处方时出现错误，未在药品库中找到药品“"_s
                        + lines.Fields("药品名称").value().str()
                        + u"”，请确认该药品是否在药品库中存在！"_s,
                    vbCritical);
                CloseRs(gRs);
                CloseRs(gRs2);
                return;
            }
            platform::ado::Recordset& drug = *gRs2;
            const LinePrice price
                = LinePricing::priceImportedLine(drug.Fields("售价"), drug.Fields("拆包量"),
                    lines.Fields("剂量").value().toSingle(), lines.Fields("拆包").value().toBool());
            modMain::gConn->Execute(
                Statement(u"insert into PJ_Sfjl (药品名称,规格,单位,剂量,拆包,医嘱,单价,小计,"
                          u"药品编号,报销,门诊编号,类别) values (?,?,?,?,?,?,?,?,?,?,?,?)"_s,
                    { drug.Fields("学名").value(), drug.Fields("规格").value(),
                        drug.Fields("单位").value(), lines.Fields("剂量").value(),
                        lines.Fields("拆包").value(), lines.Fields("医嘱").value(), price.单价,
                        price.小计, drugId, drug.Fields("报销").value(), m_mzbh,
                        lines.Fields("类别").value() }));
            CloseRs(gRs2);
        }
        CloseRs(gRs);
    });
    // The lines stored before a stop are shown with their totals, or they would be saved with the
    // visit unseen.
    if (!finished) {
        CloseRs(gRs);
        CloseRs(gRs2);
    }
    kit::trap(u"引用处方"_s, [&] {
        汇总价格();
        刷新药方明细(m_mzbh);
    });
}

void frmKfhj::刷新门诊记录(const QString& 姓名, const QString& visitNo)
{
    // The list of saved visits is not filled yet: the lower frame shows its grid empty.
    Q_UNUSED(姓名);
    Q_UNUSED(visitNo);
}

void frmKfhj::done(int result)
{
    if (!m_unloaded) {
        m_unloaded = true;
        modMain::CloseDb();
    }
    QDialog::done(result);
}
