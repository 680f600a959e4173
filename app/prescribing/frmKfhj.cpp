#include "app/prescribing/frmKfhj.h"

#include "ui_frmKfhj.h"

#include "app/core/modChangyong.h"
#include "app/core/modMain.h"
#include "app/prescribing/LineEditor.h"
#include "app/prescribing/LinePricing.h"
#include "app/prescribing/PrintCfq.h"
#include "app/prescribing/frmMenu.h"
#include "platform/ado/Recordset.h"
#include "platform/grid/FlexGrid.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Interaction.h"
#include "platform/vb/Regional.h"
#include "platform/vb/VbError.h"

#include <QCursor>
#include <QFont>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <optional>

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

// A PJ_Conn switch: only True counts as set; False and null do not.
bool isSet(const Value& v) { return !v.isNull() && !v.isEmpty() && v.toBool(); }

QString shown(Money amount) { return amount.toPlainString(); }

// The daily sequence after the day's digits of a visit number: 1 to 9 digits, nothing else. A
// number of any other shape has none.
std::optional<qint32> sequenceOf(const QString& number, qsizetype dayLength)
{
    const qsizetype length = number.size() - dayLength;
    if (length < 1 || length > 9)
        return std::nullopt;
    qint32 n = 0;
    for (qsizetype i = dayLength; i < number.size(); ++i) {
        if (number[i] < u'0' || number[i] > u'9')
            return std::nullopt;
        n = n * 10 + (number[i].unicode() - u'0');
    }
    return n;
}

}

frmKfhj::frmKfhj(QWidget* owner)
    : kit::Window(owner)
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
    m_visits.attach(ui->Fg, { u"8,9,10,11,12,13,14"_s, u"共计"_s, 0 });
    m_menu = new frmMenu(this, this);
    kit::onClicked(kit::controlArray<QAbstractButton>(this, u"eBJL"_s),
        [this](int i) { eBJL_Click(qint16(i)); });
    connect(ui->Fg, &platform::grid::FlexGrid::click, this, &frmKfhj::Fg_Click);
    connect(ui->Fg, &platform::grid::FlexGrid::mouseUp, this,
        [this](int button, int, int, int) { Fg_MouseUp(button); });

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
        // The program gives a day's numbers out in order, four digits up to 9999: the highest
        // text of the day's four-digit range of the index is then the highest number, found
        // without reading the day's visits.
        gSql = Statement(
            u"select max(门诊编号) from PJ_mzjl where 门诊编号 >= ? and 门诊编号 <= ?"_s,
            { day + u"0000"_s, day + u"9999"_s });
        modMain::OpenSqlRs();
        const Value top = gRs->eof() ? Value() : gRs->Fields(0).value();
        CloseRs(gRs);
        std::optional<qint32> highest;
        if (top.isNull() || top.isEmpty()) {
            highest = 0;
        } else if (const QString text = top.toString(); text.size() == day.size() + 4) {
            if (const auto n = sequenceOf(text, day.size()); n && *n < 9999)
                highest = n;
        }
        if (!highest) {
            // Numbers of another shape (imported, typed by another program, past 9999): every
            // number of the day is read, and a sequence that is not digits is no number.
            gSql = Statement(
                u"select 门诊编号 from PJ_mzjl where 门诊编号 like ?"_s, { day + u'%' });
            modMain::OpenSqlRs();
            highest = 0;
            for (platform::ado::Recordset& rs = *gRs; !rs.eof(); rs.MoveNext())
                if (const auto n = sequenceOf(rs.Fields(0).value().toString(), day.size()))
                    highest = std::max(*highest, *n);
            CloseRs(gRs);
        }
        number = day + QString::number(*highest + 1).rightJustified(4, u'0');
    });
    return number;
}

qint16 frmKfhj::CalcAge(const QString& datEmpDateOfBirth)
{
    const QDate birth = Value(datEmpDateOfBirth).toDate().date();
    const qint64 days = birth.daysTo(platform::ui::Clock::today());
    // Not born yet: no age, rather than a negative one.
    if (days < 0)
        return 0;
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

void frmKfhj::takeTemplate(qint32 id) { 引用处方(id); }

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

bool frmKfhj::numberStillOpen()
{
    // Two windows or stations may have drawn the same number: a second header would share the
    // first one's lines, and a line written under a saved number changes that visit.
    gSql = Statement(u"select 编号 from PJ_mzjl where 门诊编号=?"_s, { m_mzbh });
    modMain::OpenSqlRs();
    const bool taken = !gRs->eof();
    CloseRs(gRs);
    if (!taken)
        return true;
    MsgBox(u"该门诊编号已保存，请重新开方！"_s, vbCritical);
    m_mzbh = 门诊编号();
    showNumber();
    刷新药方明细(m_mzbh);
    汇总价格();
    return false;
}

void frmKfhj::save()
{
    if (!numberStillOpen())
        return;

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
    ui->txtMz_13->setText(platform::vb::Regional::shortDate(ui->DTPicker1->date()));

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

void frmKfhj::writeEditedLine(const LineEditor::Line& line)
{
    LineEditor::store(*gRs, line);
    CloseRs(gRs);
    汇总价格();
    刷新药方明细(m_mzbh);
    resetEditor();
}

void frmKfhj::addLine()
{
    if (!numberStillOpen())
        return;
    LineEditor::Line line;
    if (!LineEditor::read(editorBoxes(), 药品编号, true, line))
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
    if (!numberStillOpen())
        return;
    LineEditor::Line line;
    if (!LineEditor::read(editorBoxes(), 药品编号, true, line))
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
    if (!numberStillOpen())
        return;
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

LineEditor::Boxes frmKfhj::editorBoxes() const
{
    return { ui->txtZX_0, ui->txtZX_1, ui->txtZX_2, ui->Check1 };
}

void frmKfhj::resetEditor()
{
    ui->txtZX_0->setText(LineEditor::drugPlaceholder());
    ui->txtZX_1->setText(u"1"_s);
    ui->txtZX_2->setText(LineEditor::adviceAfterReset());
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
        if (!numberStillOpen())
            return;
        清空处方明细();
        // Past midnight the pending number is the new day's: the label shows what lines go under.
        showNumber();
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
    // The lines shown are those of the number the visit was begun under: past midnight the next
    // number is the new day's, and yesterday's lines would stay stored where nothing shows them.
    gSql = Statement(u"delete from PJ_Sfjl where 门诊编号=?"_s, { m_mzbh });
    modMain::OpenSqlRs();
    CloseRs(gRs);
    m_mzbh = 门诊编号();
}

void frmKfhj::引用处方(qint32 编号)
{
    bool numberOpen = false;
    if (!kit::trap(u"引用处方"_s, [&] { numberOpen = numberStillOpen(); }) || !numberOpen)
        return;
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
    kit::trap(QString(), [&] {
        Statement sql(u"select 合疗帐号,村组,患者姓名,性别,年龄,疾病名称,就诊日期,输液观察,"
                      u"(一般诊疗费-诊疗费报销) as 诊疗费自付,(诊疗费报销) as 诊疗费补偿,"
                      u"(一般诊疗费+合规费用) as 门诊总费用,(合规费用) as 合规药费,"
                      u"(药品费用) as 药费总额,(药品报销) as 药费报销,"
                      u"(诊疗费报销+药品报销) as 统筹补偿小计,门诊编号 from PJ_mzjl where "_s);
        if (!visitNo.isEmpty()) {
            sql += Statement(u"门诊编号=?"_s, { visitNo });
        } else {
            sql += m_period.condition(u"就诊日期"_s);
            if (!姓名.isEmpty()) {
                // The compared column comes from this fixed list only, never from a window text.
                static const QString columns[] = { u"患者姓名"_s, u"合疗帐号"_s };
                const int index = ui->Combo3->currentIndex();
                if (index < 0 || index > 1)
                    throw platform::VbError(platform::vberr::InvalidPropertyValue);
                sql += Statement(u" and "_s + columns[index] + u"=?"_s, { 姓名 });
            } else if (ui->Check4->isChecked()) {
                sql += u" and 输液观察=True"_s;
            }
            sql += u" order by 编号 desc"_s;
        }
        platform::grid::FlexGrid* grid = ui->Fg;
        m_visits.fill(sql);
        for (int col = 8; col <= 14 && col < grid->cols(); ++col)
            grid->setColFormat(col, u"#,###.###"_s);
        if (isVisible())
            grid->setFocus();
        if (grid->rows() > 1) {
            grid->setRow(1);
            grid->setCol(1);
        }
        if (!visitNo.isEmpty()) {
            grid->setBackColorSel(Qt::white);
            eBJL_Click(2);
            grid->setBackColorSel(platform::grid::FlexGrid::designedSelectionColor());
        }
    });
}

void frmKfhj::eBJL_Click(qint16 index)
{
    if (index == 0) {
        刷新门诊记录(ui->txtHz->text(), QString());
        return;
    }
    platform::grid::FlexGrid* grid = ui->Fg;
    const QString guard = u"请选择报表中的数据再进行操作！"_s;
    if (index == 1) {
        const int row = grid->row();
        if (row > 0 && !grid->textMatrix(row, 15).isEmpty())
            MsgBox(u"权限不足!"_s, platform::ui::vbExclamation);
        else
            MsgBox(guard, vbCritical);
        return;
    }
    if (index < 2 || index > 4)
        return;
    // A reprint before any visit was chosen would print a sheet without a visit.
    if (!m_visits.rowOk() || (index == 4 && m_selMzbh.isEmpty())) {
        MsgBox(guard, vbCritical);
        return;
    }
    if (index == 2)
        m_visits.exportTo(u"mzjl"_s, this);
    else if (index == 3)
        printList();
    else
        modMain::PrintCfq(m_selMzbh, m_printKind, m_templateFile, m_printDialog);
}

void frmKfhj::printList()
{
    m_visits.print(
        modMain::gClinicName + u"门诊统筹补偿记录"_s, QPageLayout::Landscape, m_period.subtitle());
}

void frmKfhj::Fg_Click()
{
    kit::trap(QString(), [&] {
        if (m_visits.rowOk())
            m_selMzbh = m_visits.current(15);
    });
}

void frmKfhj::Fg_MouseUp(int button)
{
    kit::trap(QString(), [&] {
        if (button != 2)
            return;
        platform::grid::FlexGrid* grid = ui->Fg;
        const int row = grid->mouseRow();
        // A data row: below the header, above the totals row, first cell not empty.
        if (row < 1 || row >= grid->rows() - 1 || grid->textMatrix(row, 0).isEmpty())
            return;
        grid->setRow(row);
        // Every item of the popup acts on the visit right-clicked, the reprint too.
        m_selMzbh = grid->textMatrix(row, 15);
        m_menu->popup(QCursor::pos());
    });
}

void frmKfhj::药方明细()
{
    kit::trap(QString(), [&] {
        if (m_visits.rowOk())
            kit::openWindow(u"frmMzmx"_s, this, { { u"PJ_Lx"_s, m_visits.current(15) } });
    });
}

void frmKfhj::患者年度药品消费()
{
    kit::trap(u"获得焦点"_s, [&] {
        const QString name = ui->Fg->textMatrix(ui->Fg->row(), 2);
        kit::openWindow(
            u"frmYpxsmx"_s, this, { { u"参数"_s, name }, { u"模式"_s, name.isEmpty() ? 0 : 1 } });
    });
}

QString frmKfhj::rowPatient() const { return ui->Fg->textMatrix(ui->Fg->row(), 2); }

void frmKfhj::listPatient(const QString& name)
{
    ui->txtHz->setText(name);
    eBJL_Click(0);
}

void frmKfhj::exportRow() { 刷新门诊记录(QString(), ui->Fg->textMatrix(ui->Fg->row(), 15)); }
