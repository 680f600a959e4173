#include "app/prescribing/ReimbursementTotals.h"

#include "TempInstall.h"
#include "WindowTest.h"
#include "app/core/modMain.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Value.h"
#include "platform/vb/VbError.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::Literals::StringLiterals;
using platform::ado::Money;
using platform::ado::Statement;
using platform::ado::Value;
namespace rt = ReimbursementTotals;

namespace {

Money m(const char* text) { return Money::parse(QString::fromUtf8(text)); }

TEST(MoneyForms, DigitsRoundsTiesToEvenAtTheSettingsDigits)
{
    struct Case {
        const char* name;
        double x;
        qint16 digits;
        const char* expected;
    };
    const Case cases[] = {
        { "tie down to even", 0.125, 2, "0.12" },
        { "tie up to even", 0.375, 2, "0.38" },
        { "whole tie down", 2.5, 0, "2" },
        { "whole tie up", 3.5, 0, "4" },
        { "negative tie", -0.125, 2, "-0.12" },
        { "one digit", 8.05, 1, "8" }, // 8.05 is just below the tie in double
        { "just above a tie", 8.008000119209290, 2, "8.01" },
        { "35 % of 0.50 through the 32-bit ratio", 0.5 * double(0.35f), 2, "0.17" },
        { "no rounding needed", 1.2, 2, "1.2" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rt::digits(c.x, c.digits).toPlainString(), QString::fromUtf8(c.expected));
    }
}

TEST(MoneyForms, DigitsRefusesNegativeDigitsAsVbRoundDoes)
{
    try {
        rt::digits(1.5, -1);
        FAIL() << "no error";
    } catch (const platform::VbError& e) {
        EXPECT_EQ(e.number(), 5);
    }
}

TEST(MoneyForms, MoneyRoundsAtTheFourthDecimalTiesToEven)
{
    EXPECT_EQ(rt::money(0.00125), Money::fromUnits(12)); // 12.5 ten-thousandths
    EXPECT_EQ(rt::money(0.00135), Money::fromUnits(14));
    EXPECT_EQ(rt::money(11.0 * double(0.8f)).toPlainString(), u"8.8"_s);
    EXPECT_EQ(rt::money(0.5 * double(0.35f)).toPlainString(), u"0.175"_s);
}

TEST(MoneyForms, RatiosAreNarrowedTo32BitsAndWidenedExactly)
{
    EXPECT_EQ(double(rt::ratioFromPercent(80)), 0.800000011920928955078125);
    EXPECT_EQ(double(rt::ratioFromPercent(90)), 0.89999997615814208984375);
    EXPECT_EQ(double(rt::ratioFromPercent(35)), 0.3499999940395355224609375);
    EXPECT_EQ(double(rt::ratioFromPercent(12.5)), 0.125);
    EXPECT_EQ(rt::times(m("10.01"), rt::ratioFromPercent(80)), 10.01 * 0.800000011920928955078125);
    // 5 × 0.8999999761581421 lies just below 4.5; money() brings it back to 4.5.
    EXPECT_LT(rt::times(m("5"), rt::ratioFromPercent(90)), 4.5);
    EXPECT_EQ(rt::feeReimbursement(m("5"), rt::ratioFromPercent(90)).toPlainString(), u"4.5"_s);
}

// One prescription line as the rules see it: its 小计 and the two columns that class it.
struct Line {
    const char* 小计;
    Value 报销;
    Value 类别;
};

const Value yes(true);
const Value no(false);
const Value null = Value::null();

using testkit::exec;

class TotalsOnStoredLines : public ::testing::Test {
protected:
    static constexpr qint16 templateNumber = 7;
    const QString visitNumber = u"202401050001"_s;

    void store(const std::vector<Line>& lines)
    {
        for (const Line& line : lines) {
            exec(Statement(
                u"insert into PJ_Sfjl (门诊编号, 药品名称, 小计, 报销, 类别) values (?, ?, ?, ?, ?)"_s,
                { visitNumber, u"药"_s, m(line.小计), line.报销, line.类别 }));
            exec(Statement(
                u"insert into PJ_Cfmx (处方编号, 药品名称, 小计, 报销, 类别) values (?, ?, ?, ?, ?)"_s,
                { templateNumber, u"药"_s, m(line.小计), line.报销, line.类别 }));
        }
        // Lines of other owners must not count.
        exec(Statement(
            u"insert into PJ_Sfjl (门诊编号, 小计, 报销, 类别) values (?, 100, -1, '西药')"_s,
            { u"202401050002"_s }));
        exec(Statement(
            u"insert into PJ_Cfmx (处方编号, 小计, 报销, 类别) values (?, 100, -1, '西药')"_s,
            { qint16(templateNumber + 1) }));
    }

    void addTemplateHeader()
    {
        exec(Statement(
            u"insert into PJ_Cf (处方编号, 处方名称) values (?, '感冒')"_s, { templateNumber }));
    }

    TempInstall inst;
};

QStringList shown(const VisitTotals& t)
{
    return { t.一般诊疗费.toPlainString(), t.诊疗费报销.toPlainString(), t.药品费用.toPlainString(),
        t.药品报销.toPlainString(), t.合规费用.toPlainString(), t.个人自付总额.toPlainString() };
}

QStringList shown(const TemplateTotals& t)
{
    return { t.药品费用.toPlainString(), t.合规费用.toPlainString(), t.药品报销.toPlainString(),
        t.个人自付总额.toPlainString() };
}

QStringList split(const char* text) { return QString::fromUtf8(text).split(u' '); }

TEST_F(TotalsOnStoredLines, ThreeRulesAgreeWithAmountsWorkedByHand)
{
    struct Case {
        const char* name;
        double drugPercent, consumablePercent, feePercent;
        qint16 digits;
        bool 复诊;
        const char* feeText;
        std::vector<Line> lines;
        // 一般诊疗费 诊疗费报销 药品费用 药品报销 合规费用 个人自付总额
        const char* visit;
        // 药品费用 合规费用 药品报销 个人自付总额
        const char* savedTemplate;
        const char* newTemplate;
    };
    const std::vector<Case> cases = {
        { "ordinary, consumable and non-reimbursable lines", 80, 50, 90, 2, false, "5",
            { { "10.01", yes, u"西药"_s }, { "0.99", yes, u"耗材"_s }, { "3.50", no, u"西药"_s } },
            "5 4.5 14.5 8.505 11 6.495", "14.5 11 8.51 5.99", "14.5 11 8.8 5.7" },
        { "no lines", 80, 50, 90, 2, false, "5", {}, "5 4.5 0 0 0 0.5", "0 0 0 0", "0 0 0 0" },
        { "only non-reimbursable lines, one of them a consumable", 80, 50, 90, 2, false, "5",
            { { "3.50", no, u"西药"_s }, { "1.25", no, u"耗材"_s } }, "5 4.5 4.75 0 0 5.25",
            "4.75 0 0 4.75", "4.75 0 0 4.75" },
        { "0.125 ties down to 0.12", 50, 50, 90, 2, false, "5", { { "0.25", yes, u"西药"_s } },
            "5 4.5 0.25 0.12 0.25 0.63", "0.25 0.25 0.12 0.13", "0.25 0.25 0.125 0.125" },
        { "2.5 ties down to 2 with no digits", 50, 50, 90, 0, true, "5",
            { { "5.00", yes, u"西药"_s } }, "0 0 5 2 5 3", "5 5 2 3", "5 5 2.5 2.5" },
        { "3.5 ties up to 4 with no digits", 50, 50, 90, 0, true, "5",
            { { "7.00", yes, u"西药"_s } }, "0 0 7 4 7 3", "7 7 4 3", "7 7 3.5 3.5" },
        { "the 32-bit 35 % lies below the tie", 35, 50, 90, 2, true, "5",
            { { "0.50", yes, u"西药"_s } }, "0 0 0.5 0.17 0.5 0.33", "0.5 0.5 0.17 0.33",
            "0.5 0.5 0.175 0.325" },
        { "four-decimal lines summed before rounding", 80, 50, 90, 2, true, "5",
            { { "0.3333", yes, u"西药"_s }, { "0.3333", yes, u"西药"_s },
                { "0.3333", yes, u"西药"_s } },
            "0 0 1 0.8 1 0.2", "1 1 0.8 0.2", "1 1 0.8 0.2" },
        { "复诊 takes no fee and leaves the fee text unread", 80, 50, 90, 2, true, "abc",
            { { "10.01", yes, u"西药"_s }, { "0.99", yes, u"耗材"_s }, { "3.50", no, u"西药"_s } },
            "0 0 14.5 8.505 11 5.995", "14.5 11 8.51 5.99", "14.5 11 8.8 5.7" },
        { "a typed fee in the desktop's currency form", 80, 50, 90, 2, false, "￥6.00",
            { { "1.00", yes, u"西药"_s } }, "6 5.4 1 0.8 1 0.8", "1 1 0.8 0.2", "1 1 0.8 0.2" },
        { "percentages above 100 give a negative share", 150, 200, 120, 2, false, "5",
            { { "10", yes, u"西药"_s }, { "2", yes, u"耗材"_s } }, "5 6 12 19 12 -8", "12 12 19 -7",
            "12 12 18 -6" },
        { "a missing category is ordinary, and so is an empty one", 80, 50, 90, 2, true, "5",
            { { "2.00", yes, null }, { "1.00", no, u"西药"_s }, { "1.00", yes, u""_s } },
            "0 0 4 2.4 3 1.6", "4 3 2.4 1.6", "4 3 2.4 1.6" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* table : { "PJ_Sfjl", "PJ_Cfmx", "PJ_Cf" })
            exec(u"delete from "_s + QString::fromUtf8(table));
        store(c.lines);
        addTemplateHeader();
        const ReimbursementRatios ratios { rt::ratioFromPercent(c.drugPercent),
            rt::ratioFromPercent(c.consumablePercent), rt::ratioFromPercent(c.feePercent),
            c.digits };

        VisitTotals visit;
        rt::visitRule(visit, visitNumber, ratios, c.复诊, QString::fromUtf8(c.feeText));
        EXPECT_EQ(shown(visit), split(c.visit));

        TemplateTotals saved;
        rt::savedTemplateRule(saved, templateNumber, ratios);
        EXPECT_EQ(shown(saved), split(c.savedTemplate));
        modMain::gSql = Statement(
            u"select 药品费用, 合规费用, 药品报销, 个人自付总额 from PJ_Cf where 处方编号=?"_s,
            { templateNumber });
        modMain::OpenSqlRs();
        QStringList stored;
        for (int i = 0; i < 4; ++i)
            stored << modMain::gRs->Fields(i).value().toMoney().toPlainString();
        modMain::CloseRs(modMain::gRs);
        EXPECT_EQ(stored, split(c.savedTemplate));

        EXPECT_EQ(
            shown(rt::newTemplateRule(templateNumber, ratios.drugRatio)), split(c.newTemplate));
    }
}

TEST_F(TotalsOnStoredLines, ALineWithoutAFlagCountsAsNonReimbursable)
{
    // The installer's yes/no columns refuse null, but a line table made by hand on SQL Server may
    // not; such a line must still count in the drug cost.
    for (const char* table : { "PJ_Sfjl", "PJ_Cfmx" }) {
        exec(u"drop table "_s + QString::fromUtf8(table));
        exec(u"create table "_s + QString::fromUtf8(table)
            + u" (编号 INTEGER PRIMARY KEY AUTOINCREMENT, 门诊编号 TEXT COLLATE NOCASE, "
              u"处方编号 SMALLINT, 药品名称 TEXT COLLATE NOCASE, 小计 MONEY, 报销 BIT, 类别 TEXT COLLATE NOCASE)"_s);
    }
    store({ { "2.00", yes, u"西药"_s }, { "1.00", null, u"西药"_s } });
    addTemplateHeader();
    const ReimbursementRatios ratios { rt::ratioFromPercent(80), rt::ratioFromPercent(50),
        rt::ratioFromPercent(90), 2 };

    VisitTotals visit;
    rt::visitRule(visit, visitNumber, ratios, true, u"5"_s);
    EXPECT_EQ(shown(visit), split("0 0 3 1.6 2 1.4"));
    TemplateTotals saved;
    rt::savedTemplateRule(saved, templateNumber, ratios);
    EXPECT_EQ(shown(saved), split("3 2 1.6 1.4"));
    EXPECT_EQ(shown(rt::newTemplateRule(templateNumber, ratios.drugRatio)), split("3 2 1.6 1.4"));
}

TEST_F(TotalsOnStoredLines, AFeeThatIsNotANumberStopsAfterTheDrugAmounts)
{
    store({ { "10.01", yes, u"西药"_s }, { "3.50", no, u"西药"_s } });
    VisitTotals totals { m("5"), m("4.5"), m("99"), m("99"), m("99"), m("99") };
    const ReimbursementRatios ratios { rt::ratioFromPercent(80), rt::ratioFromPercent(50),
        rt::ratioFromPercent(90), 2 };
    try {
        rt::visitRule(totals, visitNumber, ratios, false, u"五元"_s);
        FAIL() << "no error";
    } catch (const platform::VbError& e) {
        EXPECT_EQ(e.number(), 13);
    }
    EXPECT_EQ(shown(totals), split("5 4.5 13.51 8.01 10.01 99"));
}

TEST_F(TotalsOnStoredLines, ASavedTemplateWithoutItsHeaderRowFailsAndWritesNothing)
{
    store({ { "10.01", yes, u"西药"_s } });
    TemplateTotals totals;
    const ReimbursementRatios ratios { rt::ratioFromPercent(80), rt::ratioFromPercent(50),
        rt::ratioFromPercent(90), 2 };
    EXPECT_THROW(rt::savedTemplateRule(totals, templateNumber, ratios), platform::VbError);
    modMain::gSql = u"select count(*) from PJ_Cf"_s;
    modMain::OpenSqlRs();
    EXPECT_EQ(modMain::gRs->Fields(0).value().toLong(), 0);
    modMain::CloseRs(modMain::gRs);
}

TEST(SumStatements, BothStoragesSumTheSameColumnUnderTheSameConditions)
{
    const qint16 saved = modMain::gDbType;
    modMain::gDbType = 1;
    const QString server = rt::visitSumSql(rt::LineClass::Ordinary);
    const QString serverTemplate = rt::templateSumSql(rt::LineClass::NonReimbursable);
    modMain::gDbType = 0;
    const QString file = rt::visitSumSql(rt::LineClass::Ordinary);
    modMain::gDbType = saved;

    EXPECT_EQ(server,
        u"select  isnull(round(sum(小计),2),0) as 总金额  from PJ_Sfjl where 门诊编号=? and 报销=True and (类别<>'耗材' or 类别 is null)"_s);
    EXPECT_EQ(serverTemplate,
        u"select  isnull(round(sum(小计),2),0) as 总金额  from PJ_Cfmx where 处方编号=? and (报销=False or 报销 is null)"_s);
    EXPECT_EQ(file,
        u"select  IIf(isnull(sum(小计)),0,ROUND(sum(小计),2)) as 总金额  from PJ_Sfjl where 门诊编号=? and 报销=True and (类别<>'耗材' or 类别 is null)"_s);
}

TEST_F(TotalsOnStoredLines, TheFileStorageRunsTheSumStatementAsBuilt)
{
    store({ { "10.01", yes, u"西药"_s }, { "0.3333", yes, u"西药"_s },
        { "0.3333", yes, u"西药"_s } });
    modMain::gSql = Statement(rt::visitSumSql(rt::LineClass::Ordinary), { visitNumber });
    modMain::OpenSqlRs();
    EXPECT_EQ(modMain::gRs->Fields(0).value().toMoney(), m("10.68"));
    modMain::CloseRs(modMain::gRs);
}

}
