/*
 * Turns the prescription editor's boxes into a line and writes that line into a record set row.
 * read checks the drug box, then the dose box, then the placeholders and the drug id, stopping at
 * the first failure with a message and a marked box. It then loads the drug through the shared
 * gSql and gRs, prices it with LinePricing::priceLine and closes gRs. store copies the line's
 * fields into the current row and calls Update.
 */
#include "app/prescribing/LineEditor.h"

#include "app/core/modChangyong.h"
#include "app/core/modMain.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Statement.h"
#include "platform/ado/Value.h"
#include "platform/ui/Interaction.h"

#include <QCheckBox>
#include <QLineEdit>

using namespace Qt::StringLiterals;
using modMain::CloseRs;
using modMain::gRs;
using modMain::gSql;
using platform::ado::Statement;
using platform::ado::Value;
using platform::ui::MsgBox;
using platform::ui::vbCritical;

namespace LineEditor {

QString drugPlaceholder() { return u"药品名称"_s; }
QString advicePlaceholder() { return u"常用医嘱"_s; }
QString adviceAfterReset() { return u"常用处方"_s; }

bool read(const Boxes& boxes, qint32 drugId, bool resetAdviceIsEmpty, Line& line)
{
    QLineEdit* drug = boxes.drug;
    // The && stops at the drug box, so when both boxes are wrong only the drug box is reported.
    if (!modChangyong::Jctxt(drug, u"药品"_s, 0) || !modChangyong::Jctxt(boxes.dose, u"剂量"_s, 1))
        return false;
    if (drug->text() == drugPlaceholder()) {
        MsgBox(u"请单击药品名称查找药品！"_s, vbCritical);
        modChangyong::markErr(drug);
        return false;
    }
    // The placeholder advice is cleared before the drug-id check, so it is emptied even when read
    // then fails.
    if (boxes.advice->text() == advicePlaceholder())
        boxes.advice->clear();
    // An id of 0 means no drug was picked; it is rejected without a query.
    if (drugId == 0) {
        MsgBox(u"药品输入错误，请重新输入！"_s, vbCritical);
        modChangyong::markErr(drug);
        return false;
    }
    gSql = Statement(u"select * from PJ_Spxx where 编号=?"_s, { drugId });
    modMain::OpenSqlRs();
    platform::ado::Recordset& rs = *gRs;
    // An id missing from PJ_Spxx also clears the drug box, so the user must pick the drug again.
    if (rs.eof()) {
        CloseRs(gRs);
        MsgBox(u"药品输入错误，请重新输入！"_s, vbCritical);
        drug->clear();
        modChangyong::markErr(drug);
        return false;
    }
    // The line gets the catalogue's name of the drug, whatever the box reads.
    line.药品编号 = rs.Fields("编号").value().toLong();
    line.学名 = rs.Fields("学名").value().toString();
    line.规格 = rs.Fields("规格").value().toString();
    line.单位 = rs.Fields("单位").value().toString();
    line.剂量 = Value(boxes.dose->text()).toSingle();
    line.拆包 = boxes.split->isChecked();
    // The dose is read from the box first because the price depends on it; a pricing failure
    // throws out of read before CloseRs.
    line.price
        = LinePricing::priceLine(rs.Fields("售价"), rs.Fields("拆包量"), line.剂量, line.拆包);
    const QString advice = boxes.advice->text();
    // Only with resetAdviceIsEmpty does the reset text count as no advice; otherwise the box's
    // text is kept exactly.
    line.医嘱 = resetAdviceIsEmpty && advice == adviceAfterReset() ? QString() : advice;
    line.报销 = rs.Fields("报销").value().toBool();
    line.类别 = rs.Fields("类别").value().toString();
    CloseRs(gRs);
    return true;
}

void store(platform::ado::Recordset& rs, const Line& line)
{
    // The row's 药品名称 column takes the catalogue's 学名.
    rs.Fields("药品名称") = Value(line.学名);
    rs.Fields("规格") = Value(line.规格);
    rs.Fields("单位") = Value(line.单位);
    rs.Fields("剂量") = Value(line.剂量);
    rs.Fields("拆包") = Value(line.拆包);
    rs.Fields("医嘱") = Value(line.医嘱);
    rs.Fields("单价") = Value(line.price.单价);
    rs.Fields("小计") = Value(line.price.小计);
    rs.Fields("药品编号") = Value(line.药品编号);
    rs.Fields("报销") = Value(line.报销);
    rs.Fields("类别") = Value(line.类别);
    // The caller positions rs on a new or existing row beforehand; Update commits all eleven
    // assignments together.
    rs.Update();
}

}
