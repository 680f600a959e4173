#pragma once

#include "platform/ado/Money.h"

#include <QString>

// What the scheme reimburses of a visit or a prescription template and what the patient pays.
// The visit window (汇总价格) and the templates editor (汇总药品, 新增处方) call these rules; every
// rule reads the owner's stored lines from the database through the shared query protocol, never
// from a grid, so it replaces gSql and gRs.

// The six amounts the visit window keeps from one computation to the next, named after the
// PJ_mzjl columns they are saved to.
struct VisitTotals {
    platform::ado::Money 一般诊疗费;
    platform::ado::Money 诊疗费报销;
    platform::ado::Money 药品费用;
    platform::ado::Money 药品报销;
    platform::ado::Money 合规费用;
    platform::ado::Money 个人自付总额;
};

// The four stored amounts of a template (PJ_Cf columns); a template has no consultation fee.
struct TemplateTotals {
    platform::ado::Money 药品费用;
    platform::ado::Money 合规费用;
    platform::ado::Money 药品报销;
    platform::ado::Money 个人自付总额;
};

// The window's copies of the PJ_Conn settings the rules use.
struct ReimbursementRatios {
    float drugRatio = 0; // 药品报销 / 100
    float consumableRatio = 0; // 耗材报销比例 / 100
    float feeRatio = 0; // 诊疗报销 / 100, visits only
    qint16 roundDigits = 0; // 四舍五入位数
};

namespace ReimbursementTotals {

// x taken to money: x * 10000 in double, rounded to an integer with ties to even.
platform::ado::Money money(double x);

// x rounded to `roundDigits` decimals (x * 10^d in double, ties to even, / 10^d), then money().
// Negative digits raise VB error 5, as VB's Round does.
platform::ado::Money digits(double x, qint16 roundDigits);

// A PJ_Conn percentage (80 means 80 %) as the 32-bit ratio: divided in double, then narrowed.
float ratioFromPercent(double percent);

// amount × ratio in double, the ratio widened exactly (80 % takes part as 0.800000011920929).
double times(platform::ado::Money amount, float ratio);

// The consultation fee's reimbursement; the visit window also uses it when it loads and resets.
platform::ado::Money feeReimbursement(platform::ado::Money fee, float feeRatio);

// The line classes the rules sum. A reimbursable line without a category counts as ordinary and a
// line without a 报销 flag as non-reimbursable, so that every line lands in the drug cost.
enum class LineClass { Ordinary, Consumables, Reimbursable, NonReimbursable };

// The statement of one class's rounded sum ("总金额") over the lines of a visit or a template, in
// the dialect of the selected storage. The owner is a bound parameter.
QString visitSumSql(LineClass lineClass);
QString templateSumSql(LineClass lineClass);

// The visit rule (汇总价格). Updates `totals` step by step, so a failure (a query that cannot be
// opened, a fee text that is not a number) leaves the amounts assigned before it with their new
// values and the later ones as they were. `复诊` ticked means no fee: both fee amounts become 0 and
// `feeText` is not read.
void visitRule(VisitTotals& totals, const QString& mzbh, const ReimbursementRatios& ratios,
    bool 复诊, const QString& feeText);

// The saved-template rule (汇总药品): recomputes `totals` from the lines of template `cfbh` and
// writes them into its PJ_Cf row. A template without a PJ_Cf row fails before anything is written.
void savedTemplateRule(TemplateTotals& totals, qint32 cfbh, const ReimbursementRatios& ratios);

// The new-template rule of 新增处方: the totals the new PJ_Cf row of pending template `cfbh` is
// inserted with. Consumables count at `drugRatio` and nothing is rounded to the settings' digits.
TemplateTotals newTemplateRule(qint32 cfbh, float drugRatio);

} // namespace ReimbursementTotals
