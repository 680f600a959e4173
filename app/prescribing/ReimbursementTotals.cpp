/*
 * Computes reimbursement totals from the stored lines of a visit or a template. Each rule builds
 * an Owner (table, key column, bound number) and asks sum or present about one LineClass; every
 * query runs through modMain::gSql and gRs and closes it afterwards. Amounts are multiplied by
 * float ratios in double and taken back to money, some first rounded to the settings' digits.
 * visitRule updates its totals in place, savedTemplateRule also writes them to the PJ_Cf row, and
 * newTemplateRule only returns them.
 */
#include "app/prescribing/ReimbursementTotals.h"

#include "app/core/modChangyong.h"
#include "app/core/modMain.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Value.h"
#include "platform/vb/VbError.h"

#include <cmath>

using platform::ado::Money;
using platform::ado::Statement;
using platform::ado::Value;

namespace ReimbursementTotals {

namespace {

    // std::round sends ties away from zero, so ties are handled separately: 2.5 gives 2, 3.5 gives
    // 4 and -2.5 gives -2.
    double roundHalfEven(double x)
    {
        // x / 2 is exact, so a tie goes to the even neighbour whatever the rounding mode.
        if (std::fabs(x - std::trunc(x)) == 0.5)
            return 2.0 * std::round(x / 2.0);
        return std::round(x);
    }

    // Ordinary and Consumables together equal Reimbursable, and NonReimbursable is its complement,
    // null flags included.
    QString condition(LineClass lineClass)
    {
        switch (lineClass) {
        case LineClass::Ordinary:
            return QStringLiteral("报销=True and (类别<>'耗材' or 类别 is null)");
        case LineClass::Consumables:
            return QStringLiteral("报销=True and 类别='耗材'");
        case LineClass::Reimbursable:
            return QStringLiteral("报销=True");
        case LineClass::NonReimbursable:
            return QStringLiteral("(报销=False or 报销 is null)");
        }
        // Reached only for a value outside the enum, giving an empty condition.
        return {};
    }

    // The owner's lines in one of the two line tables.
    struct Owner {
        QString table;
        QString key;
        Value number;

        // Returns a fragment beginning " from …", with the owner's number as its only parameter;
        // callers prepend the select list.
        Statement where(LineClass lineClass) const
        {
            return Statement(
                QStringLiteral(" from %1 where %2=? and %3").arg(table, key, condition(lineClass)),
                { number });
        }
    };

    Owner visitLines(const QString& mzbh)
    {
        return { QStringLiteral("PJ_Sfjl"), QStringLiteral("门诊编号"), mzbh };
    }
    Owner templateLines(qint32 cfbh)
    {
        return { QStringLiteral("PJ_Cfmx"), QStringLiteral("处方编号"), cfbh };
    }

    Statement sumStatement(const Owner& owner, LineClass lineClass)
    {
        return Statement(QStringLiteral("select ")
                   + modChangyong::sqlNum(QStringLiteral("小计"), QStringLiteral("总金额")))
            + owner.where(lineClass);
    }

    // S(class): the storage's rounded sum, 0 when no line matches.
    Money sum(const Owner& owner, LineClass lineClass)
    {
        modMain::gSql = sumStatement(owner, lineClass);
        modMain::OpenSqlRs();
        const Money result = modMain::gRs->Fields(0).value().toMoney();
        modMain::CloseRs(modMain::gRs);
        return result;
    }

    bool present(const Owner& owner, LineClass lineClass)
    {
        modMain::gSql = Statement(QStringLiteral("select *")) + owner.where(lineClass);
        modMain::OpenSqlRs();
        // Any row at all counts as present.
        const bool found = !modMain::gRs->eof();
        modMain::CloseRs(modMain::gRs);
        return found;
    }

} // namespace

Money money(double x) { return Money::fromDouble(x); }

Money digits(double x, qint16 roundDigits)
{
    if (roundDigits < 0)
        throw platform::VbError(platform::vberr::InvalidProcedureCall);
    // For example, x 0.125 with 2 digits gives scale 100 and 12.5, a tie that rounds to 12, so the
    // result is 0.12.
    double scale = 1;
    for (int i = 0; i < roundDigits; ++i)
        scale *= 10;
    return money(roundHalfEven(x * scale) / scale);
}

float ratioFromPercent(double percent) { return static_cast<float>(percent / 100.0); }

double times(Money amount, float ratio) { return amount.toDouble() * static_cast<double>(ratio); }

Money feeReimbursement(Money fee, float feeRatio) { return money(times(fee, feeRatio)); }

// The owner value is only a bound parameter, so the statement text is the same for every visit or
// template.
QString visitSumSql(LineClass lineClass) { return sumStatement(visitLines({}), lineClass).text; }

QString templateSumSql(LineClass lineClass)
{
    return sumStatement(templateLines(0), lineClass).text;
}

void visitRule(VisitTotals& totals, const QString& mzbh, const ReimbursementRatios& ratios,
    bool 复诊, const QString& feeText)
{
    const Owner lines = visitLines(mzbh);

    const Money r = sum(lines, LineClass::Ordinary);
    totals.药品费用 = r;
    totals.合规费用 = r;
    // Only the ordinary lines' reimbursement is rounded to the settings' digits; the consumables'
    // share below is only taken to money.
    totals.药品报销 = digits(times(r, ratios.drugRatio), ratios.roundDigits);

    // The presence query runs first, so the consumables sum is queried only when such lines exist.
    const bool consumables = present(lines, LineClass::Consumables);
    if (consumables) {
        const Money c = sum(lines, LineClass::Consumables);
        totals.药品费用 += c;
        totals.药品报销 += money(times(c, ratios.consumableRatio));
        totals.合规费用 += c;
    }

    // The || skips the second presence query when consumables were found. With neither kind
    // present, 药品费用 stays equal to r.
    if (consumables || present(lines, LineClass::NonReimbursable))
        totals.药品费用 += sum(lines, LineClass::NonReimbursable);

    if (!复诊) {
        totals.一般诊疗费 = Value(feeText).toMoney();
        totals.诊疗费报销 = feeReimbursement(totals.一般诊疗费, ratios.feeRatio);
    } else {
        totals.一般诊疗费 = Money();
        totals.诊疗费报销 = Money();
    }

    // For example, a drug cost of 50 plus a fee of 10, less a fee reimbursement of 8 and a drug
    // reimbursement of 40, leaves 12.
    totals.个人自付总额 = totals.药品费用 + totals.一般诊疗费 - totals.诊疗费报销 - totals.药品报销;
}

void savedTemplateRule(TemplateTotals& totals, qint32 cfbh, const ReimbursementRatios& ratios)
{
    const Owner lines = templateLines(cfbh);

    const Money r = sum(lines, LineClass::Ordinary);
    totals.药品费用 = r;
    totals.合规费用 = r;
    totals.药品报销 = digits(times(r, ratios.drugRatio), ratios.roundDigits);

    if (present(lines, LineClass::Consumables)) {
        const Money c = sum(lines, LineClass::Consumables);
        totals.药品费用 += c;
        totals.合规费用 += c;
        // Unlike visitRule, the template rule also rounds the consumables' share to the settings'
        // digits.
        totals.药品报销 += digits(times(c, ratios.consumableRatio), ratios.roundDigits);
    }

    // The non-reimbursable sum is always queried here, without a presence check.
    totals.药品费用 += sum(lines, LineClass::NonReimbursable);

    modMain::gSql = Statement(QStringLiteral("select * from PJ_Cf where 处方编号=?"), { cfbh });
    modMain::OpenSqlRs();
    auto& row = *modMain::gRs;
    // A template has no consultation fee, so the patient pays the drug cost less its
    // reimbursement.
    totals.个人自付总额 = totals.药品费用 - totals.药品报销;
    row.Fields(QStringLiteral("药品费用")).setValue(totals.药品费用);
    row.Fields(QStringLiteral("药品报销")).setValue(totals.药品报销);
    row.Fields(QStringLiteral("合规费用")).setValue(totals.合规费用);
    row.Fields(QStringLiteral("个人自付总额")).setValue(totals.个人自付总额);
    row.Update();
    modMain::CloseRs(modMain::gRs);
}

TemplateTotals newTemplateRule(qint32 cfbh, float drugRatio)
{
    const Owner lines = templateLines(cfbh);
    TemplateTotals totals;
    // One Reimbursable sum covers ordinary lines and consumables together, and its reimbursement
    // is only taken to money.
    const Money a = sum(lines, LineClass::Reimbursable);
    totals.药品费用 = a;
    totals.合规费用 = a;
    totals.药品报销 = money(times(a, drugRatio));
    totals.药品费用 += sum(lines, LineClass::NonReimbursable);
    totals.个人自付总额 = totals.药品费用 - totals.药品报销;
    return totals;
}

} // namespace ReimbursementTotals
