/*
 * Tests that turn report templates into prepared pages and check what gets printed. Each test
 * reads a template, either from a sample file or from inline XML. It fills PrepareOptions with a
 * data-set resolver, and sometimes with a value provider and a fixed clock. It then calls
 * prepareReport and inspects the pages of primitives that come back. The checks cover texts and
 * their order, positions and page breaks, how amounts are rounded, fonts that shrink to fit, and
 * the errors that expressions raise. The helpers find primitives by printed text or by memo name,
 * and they measure where a text's glyphs land.
 */
#include "platform/report/model/TemplateReader.h"
#include "platform/report/prepare/Formatting.h"
#include "platform/report/prepare/Preparer.h"
#include "platform/report/prepare/TextLayout.h"

#include "SampleSheet.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::report;
using namespace Qt::StringLiterals;

namespace {

// Returns the template, or a default Template when reading fails; the failure is recorded with
// EXPECT because gtest's ASSERT macros only work in functions that return void.
Template load(const QString& name)
{
    Template t;
    TemplateError error;
    EXPECT_TRUE(readTemplateFile(reporttest::templatePath(name), &t, &error))
        << error.toString().toStdString();
    return t;
}

// The template is read afresh on every call, and the sheet's data sets reach the preparer only
// through its resolver.
PreparedDocument prepareSheet(const QString& templateName, const reporttest::SampleSheet& sheet)
{
    PrepareOptions options;
    options.data = sheet.resolver();
    return prepareReport(load(templateName), options);
}

// Returns the first text primitive whose printed text matches exactly, skipping lines and other
// primitive kinds; returns nullptr if there is no match. The pointer is valid only while the page
// lives.
const TextPrimitive* findText(const PreparedPage& page, const QString& text)
{
    for (const Primitive& p : page.primitives)
        if (const auto* t = std::get_if<TextPrimitive>(&p); t && t->text == text)
            return t;
    return nullptr;
}

// Matches on the template's memo name instead of the printed text, so a memo can be found whatever
// it printed, including a shrunk or labelled text.
const TextPrimitive* findMemo(const PreparedPage& page, const QString& objectName)
{
    for (const Primitive& p : page.primitives)
        if (const auto* t = std::get_if<TextPrimitive>(&p); t && t->objectName == objectName)
            return t;
    return nullptr;
}

// The sheet's data with the visit's fields in `changes` set as given.
reporttest::SampleSheet sheetWith(const std::vector<std::pair<QString, QVariant>>& changes)
{
    // Sample sheet with three drug lines, so every test built on this helper fits on one page.
    reporttest::SampleSheet sheet = reporttest::makeSampleSheet(3);
    reporttest::setVisitFields(sheet, changes);
    return sheet;
}

// Where a printed text's characters stand on the page.
QRectF inkOf(const TextPrimitive& text)
{
    // Lays out the text at the width of its box and asks where the glyphs fall inside that box;
    // the shrink tests compare this against the box and against its neighbours.
    return TextLayout(text.text, text.style, text.rect.width()).inkRect(text.rect);
}

} // namespace

// Three lines on the labelled form: every label, value, line, amount and the page number must be
// printed on a single A5-wide page.
TEST(PrepareSheet, ThreeLinesOnOnePage)
{
    const auto sheet = reporttest::makeSampleSheet(3);
    const PreparedDocument doc = prepareSheet(u"Chufangqian_q.fr3"_s, sheet);
    ASSERT_EQ(doc.pageCount(), 1);
    const QStringList texts = doc.pages[0].texts();
    for (const QString& expected : { u"东王村卫生室"_s, u"新型农村合作医疗门诊处方笺"_s,
             u"门诊编号："_s, u"202403050001"_s, u"就诊日期：2024-03-05"_s, u"姓名："_s, u"张三"_s,
             u"性别："_s, u"男"_s, u"年龄："_s, u"45"_s, u"复诊：否"_s, u"输液观察：是"_s,
             u"临床诊断："_s, u"上呼吸道感染"_s, u"1. 阿莫西林胶囊  0.25g×24粒"_s, u"2盒"_s,
             u"6.25"_s, u"12.50"_s, u"用法：口服，一次2粒，一日3次"_s, u"2. 复方甘草片  100片"_s,
             u"3.80"_s, u"3. 维生素C片  0.1g×100片"_s, u"0.5片"_s, u"0.02"_s, u"0.01"_s, u"自费"_s,
             u"药品费用：12.50"_s, u"一般诊疗费：10.00"_s, u"合规费用：22.50"_s,
             u"药品报销：10.00"_s, u"诊疗费报销：8.00"_s, u"统筹补偿：18.00"_s,
             u"个人自付总额：4.50 元"_s, u"医师："_s, u"李医生"_s, u"药师："_s, u"王药师"_s,
             u"1/1"_s }) {
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
    }
    // This text must appear exactly once across the page's texts.
    EXPECT_EQ(texts.count(u"自费"_s), 1);
    // Rows follow each other down the page.
    const TextPrimitive* first = findText(doc.pages[0], u"1. 阿莫西林胶囊  0.25g×24粒"_s);
    const TextPrimitive* second = findText(doc.pages[0], u"2. 复方甘草片  100片"_s);
    ASSERT_TRUE(first && second);
    // The second row must begin below the bottom of the first, so rows are stacked and never
    // overlap.
    EXPECT_GT(second->rect.top(), first->rect.bottom());
    // The page width follows the template's 148 mm paper, converted to layout units.
    EXPECT_EQ(doc.pages[0].size.width(), 148 * kUnitsPerMm);
}

// Runs both forms over twenty lines, which is more than one page holds.
TEST(PrepareSheet, TwentyLinesBreakOntoASecondPage)
{
    const auto sheet = reporttest::makeSampleSheet(20);
    for (const QString& name : { u"Chufangqian_q.fr3"_s, u"Chufangqian.fr3"_s }) {
        SCOPED_TRACE(name.toStdString());
        const PreparedDocument doc = prepareSheet(name, sheet);
        ASSERT_EQ(doc.pageCount(), 2);
        const QStringList one = doc.pages[0].texts();
        const QStringList two = doc.pages[1].texts();
        EXPECT_TRUE(one.contains(u"1/2"_s));
        EXPECT_TRUE(two.contains(u"2/2"_s));
        // Every line once, in order, across both pages; the totals only after the last line.
        int lines = 0;
        int lastNumber = 0;
        for (const QStringList& texts : { one, two })
            for (const QString& t : texts)
                if (t.contains(u". "_s) && t.section(u'.', 0, 0).toInt() > 0) {
                    EXPECT_EQ(t.section(u'.', 0, 0).toInt(), lastNumber + 1);
                    lastNumber = t.section(u'.', 0, 0).toInt();
                    ++lines;
                }
        EXPECT_EQ(lines, 20);
        // The patient's total may appear bare or after its label, so both forms are checked; it
        // must appear on page two only.
        EXPECT_FALSE(one.contains(u"4.50"_s) || one.contains(u"个人自付总额：4.50 元"_s));
        EXPECT_TRUE(two.contains(u"4.50"_s) || two.contains(u"个人自付总额：4.50 元"_s));
        // Each sheet carries the patient.
        EXPECT_TRUE(one.contains(u"张三"_s) || one.contains(u"姓名：张三"_s));
        EXPECT_TRUE(two.contains(u"张三"_s) || two.contains(u"姓名：张三"_s));
        // No primitive runs into the bottom margin.
        for (const PreparedPage& page : doc.pages)
            for (const Primitive& p : page.primitives)
                EXPECT_LE(boundsOf(p).bottom(), page.size.height() - 8 * kUnitsPerMm + 2);
    }
}

// The data-only form prints onto pre-printed paper: no text may carry a full-width colon label or
// the clinic's name, and every primitive must be text, with no lines or frames.
TEST(PrepareSheet, DataOnlySheetLeavesThePrintedLabelsToTheForm)
{
    const auto sheet = reporttest::makeSampleSheet(3);
    const PreparedDocument doc = prepareSheet(u"Chufangqian.fr3"_s, sheet);
    ASSERT_EQ(doc.pageCount(), 1);
    const QStringList texts = doc.pages[0].texts();
    for (const QString& expected :
        { u"张三"_s, u"202403050001"_s, u"2024-03-05"_s, u"12.50"_s, u"4.50"_s, u"李医生"_s })
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
    for (const QString& t : texts)
        EXPECT_FALSE(t.contains(u"："_s) || t.contains(u"东王村卫生室"_s)) << t.toStdString();
    for (const Primitive& p : doc.pages[0].primitives)
        EXPECT_TRUE(std::holds_alternative<TextPrimitive>(p));
}

TEST(PrepareSheet, EmptyDataSetsPrintTheFormWithoutData)
{
    // No drug lines, and on the next line the visit set is replaced by one with the same fields
    // and no rows, so both data sets are empty.
    reporttest::SampleSheet sheet = reporttest::makeSampleSheet(0);
    sheet.a = TableData(sheet.a.fieldNames());
    // Even with no rows the form still gives one page of static labels.
    const PreparedDocument doc = prepareSheet(u"Chufangqian_q.fr3"_s, sheet);
    ASSERT_EQ(doc.pageCount(), 1);
    const QStringList texts = doc.pages[0].texts();
    EXPECT_TRUE(texts.contains(u"姓名："_s));
    EXPECT_TRUE(texts.contains(u"东王村卫生室"_s));
}

TEST(Prepare, LongAdviceStretchesItsRow)
{
    // Starts with no lines and adds two rows by hand, the first carrying usage advice far wider
    // than its box.
    auto sheet = reporttest::makeSampleSheet(0);
    sheet.b.addRow({ u"阿莫西林胶囊"_s, u"0.25g"_s, u"盒"_s, 1.0, false,
        u"口服，一次两粒，一日三次，饭后服用，连续服用五天，如有皮疹、腹泻等不适请立即停药并到卫生室复诊，孕妇及哺乳期妇女慎用"_s,
        QVariant::fromValue(reporttest::money("1")), QVariant::fromValue(reporttest::money("1")), 1,
        true });
    sheet.b.addRow({ u"复方甘草片"_s, u"100片"_s, u"瓶"_s, 1.0, false, u"口服"_s,
        QVariant::fromValue(reporttest::money("1")), QVariant::fromValue(reporttest::money("1")), 2,
        true });
    const PreparedDocument doc = prepareSheet(u"Chufangqian_q.fr3"_s, sheet);
    const TextPrimitive* advice = nullptr;
    for (const Primitive& p : doc.pages[0].primitives)
        if (const auto* t = std::get_if<TextPrimitive>(&p);
            t && t->text.startsWith(u"用法：口服，一次两粒"_s))
            advice = t;
    const TextPrimitive* next = findText(doc.pages[0], u"2. 复方甘草片  100片"_s);
    ASSERT_TRUE(advice && next);
    // More than 30 units of height means the advice was wrapped onto several lines and its row
    // grew taller.
    EXPECT_GT(advice->rect.height(), 30);
    // The next row starts at or below the stretched advice; 0.01 absorbs floating-point error.
    EXPECT_GE(next->rect.top(), advice->rect.bottom() - 0.01);
}

// The bands are written out of order, and each has a Top value. The output still follows band
// kind: title, header, data rows, footer, summary, and the page footer at the foot.
TEST(Prepare, BandsExpressionsAndVariables)
{
    Template t;
    TemplateError error;
    const QByteArray xml = uR"X(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport>
<Variables><item Name=" 分类"/><item Name="标题" Value="'处方'"/><item Name="病人"/><item Name="倍数" Value="2 * (3 + 1)"/></Variables>
<TfrxReportPage Name="P" PaperWidth="100" PaperHeight="60" LeftMargin="0" RightMargin="0" TopMargin="0" BottomMargin="0">
<TfrxPageFooter Name="PF" Height="10" Top="200"><TfrxMemoView Name="N" Width="50" Height="10" Text="[Page#]/[TotalPages#]"/></TfrxPageFooter>
<TfrxReportSummary Name="S" Height="20" Top="150"><TfrxMemoView Name="Sum" Width="50" Height="20" Text="完 [Date]"
  DisplayFormat.Kind="fkDateTime" DisplayFormat.FormatStr="yyyy-mm-dd"/></TfrxReportSummary>
<TfrxFooter Name="F" Height="20" Top="120"><TfrxMemoView Name="Last" Width="50" Height="20" Text="末行 [b.&#34;名&#34;]"/></TfrxFooter>
<TfrxMasterData Name="M" Height="40" Top="100" DataSetName="b"><TfrxMemoView Name="Row" Width="50" Height="20" Text="[Line#]:[b.&#34;名&#34;]"/></TfrxMasterData>
<TfrxHeader Name="H" Height="20" Top="80" ReprintOnNewPage="True"><TfrxMemoView Name="Head" Width="50" Height="20" Text="表头"/></TfrxHeader>
<TfrxReportTitle Name="T" Height="20" Top="0"><TfrxMemoView Name="Title" Width="100" Height="20"
  Text="[标题]-[病人]-[倍数]-[&lt;a.&#34;x&#34;&gt; + 1]-[未知]-['x' + 'y']"/></TfrxReportTitle>
</TfrxReportPage></TfrxReport>)X"_s.toUtf8();
    // readTemplate parses XML from memory; the name passed in is used only to label errors.
    ASSERT_TRUE(readTemplate(xml, u"t.fr3"_s, &t, &error)) << error.toString().toStdString();
    TableData a({ u"x"_s });
    a.addRow({ 41 });
    TableData b({ u"名"_s });
    for (int i = 1; i <= 5; ++i)
        b.addRow({ u"行%1"_s.arg(i) });
    QStringList asked;
    PrepareOptions options;
    // Only data sets "a" and "b" exist; any other name gets nullptr.
    options.data = [&](const QString& name) -> const DataView* {
        return name == u"a"_s ? &a : name == u"b"_s ? &b : nullptr;
    };
    // Records every variable name the preparer asks the host for. Only 病人 gets a value; every
    // other name gets an empty QVariant.
    options.values = [&](const QString& name) -> QVariant {
        asked << name;
        return name == u"病人"_s ? QVariant(u"张三"_s) : QVariant();
    };
    // Fixes the time that [Date] reads, so the summary line is the same on every run.
    options.now = QDateTime(QDate(2024, 3, 5), QTime(8, 0));
    // Page 60 mm = 226.8 units: title 20, header 20, rows of 40, footer band 10 at the foot.
    const PreparedDocument doc = prepareReport(t, options);
    // Worked through with a 226.8-unit page: title 20, plus header 20, plus four rows of 40,
    // reaches 200. The page footer needs 10, so only 16.8 units are left and a fifth row does not
    // fit.
    ASSERT_EQ(doc.pageCount(), 2);
    // In the title, 标题 comes from its template value '处方' and 病人 from the host. 倍数 is 2*(3+1)=8,
    // and <a."x"> + 1 is 41+1=42. [未知] has no answer and prints nothing, and 'x'+'y' joins into
    // xy.
    EXPECT_EQ(doc.pages[0].texts(),
        (QStringList { u"处方-张三-8-42--xy"_s, u"表头"_s, u"1:行1"_s, u"2:行2"_s, u"3:行3"_s,
            u"4:行4"_s, u"1/2"_s }));
    // Page two reprints the header because ReprintOnNewPage is set, and line numbering goes on at
    // 5. The footer shows the last row's value, and the summary formats the fixed date as
    // yyyy-mm-dd.
    EXPECT_EQ(doc.pages[1].texts(),
        (QStringList { u"表头"_s, u"5:行5"_s, u"末行 行5"_s, u"完 2024-03-05"_s, u"2/2"_s }));
    EXPECT_TRUE(asked.contains(u"病人"_s));
    EXPECT_TRUE(asked.contains(u"未知"_s));
    // A variable with a value in the template is worked out from that value; the host is never
    // asked for it.
    EXPECT_FALSE(asked.contains(u"标题"_s));
    const TextPrimitive* footer = findText(doc.pages[1], u"2/2"_s);
    ASSERT_TRUE(footer);
    // The page footer sits flush against the 60 mm paper edge, because every margin is 0.
    EXPECT_NEAR(footer->rect.bottom(), 60 * kUnitsPerMm, 0.01);
}

TEST(PrepareSheet, PrintedAmountsAddUpOnBothSheets)
{
    using reporttest::money;
    // Stored amounts as the visit rule computes them, to the ten-thousandth; the sheet prints each
    // to the fen, and its patient's share is what the printed figures leave.
    struct Visit {
        // Each amount is written as decimal text for money(), so no binary rounding happens before
        // the preparer sees it.
        const char* name;
        const char* drugs; // 药品费用
        const char* eligible; // 合规费用
        const char* fee; // 一般诊疗费
        const char* feeRefund; // 诊疗费报销
        const char* drugRefund; // 药品报销
        QStringList printed; // 药品费用 一般诊疗费 药品报销 诊疗费报销 统筹补偿 个人自付总额
    };
    // Each row gives stored amounts and the six figures each form must print. In the first row,
    // drug refund 33.465 prints as 33.47, and scheme 33.47+4.50=37.97. The patient share is
    // 45.70+5.00-37.97=12.73, not the stored 12.735 rounded to 12.74.
    const Visit visits[] = {
        // R 44.08 at 50 %, with a consumable 1.62 at 25 % of 45.70: 22.04 + 11.425.
        { "drug refund ends in half a fen", "45.7", "45.7", "5", "4.5", "33.465",
            { u"45.70"_s, u"5.00"_s, u"33.47"_s, u"4.50"_s, u"37.97"_s, u"12.73"_s } },
        // R 10.01 at 80 % and 10.99 at 50 % with a consumable 0.98; fee 5.05 at 90 %.
        { "both refunds end in half a fen", "14.49", "10.99", "5.05", "4.545", "13.505",
            { u"14.49"_s, u"5.05"_s, u"13.51"_s, u"4.55"_s, u"18.06"_s, u"1.48"_s } },
        // 复诊: no fee; percentages above 100 leave the patient a negative share.
        { "refund above the cost", "12.3", "12.3", "0", "0", "12.345",
            { u"12.30"_s, u"0.00"_s, u"12.35"_s, u"0.00"_s, u"12.35"_s, u"-0.05"_s } },
        { "whole fen", "20.5", "20.5", "5", "4.5", "16.04",
            { u"20.50"_s, u"5.00"_s, u"16.04"_s, u"4.50"_s, u"20.54"_s, u"4.96"_s } },
    };
    // The memos of 药品费用, 一般诊疗费, 药品报销, 诊疗费报销, 统筹补偿 and 个人自付总额.
    const struct {
        // The labelled and the data-only form give the six amounts different memo names, listed in
        // the same order.
        const char16_t* file;
        QStringList memos;
    } sheets[] = {
        { u"Chufangqian_q.fr3",
            { u"Memo27"_s, u"Memo28"_s, u"Memo30"_s, u"Memo31"_s, u"Memo32"_s, u"Memo33"_s } },
        { u"Chufangqian.fr3",
            { u"Memo19"_s, u"Memo20"_s, u"Memo22"_s, u"Memo23"_s, u"Memo24"_s, u"Memo25"_s } },
    };
    // Turns a printed figure into whole fen, so the sums below compare integers and not doubles.
    const auto cents = [](const QString& text) { return qRound64(text.toDouble() * 100); };
    for (const Visit& v : visits) {
        const Decimal drugs = money(v.drugs);
        const Decimal fee = money(v.fee);
        const Decimal feeRefund = money(v.feeRefund);
        const Decimal drugRefund = money(v.drugRefund);
        // Both sums add raw units at scale 4, the scale the ten-thousandth amounts are given in.
        // For the second visit the scheme is 4.545+13.505=18.05, but the sheet prints
        // 4.55+13.51=18.06.
        const Decimal scheme { feeRefund.units + drugRefund.units, 4 };
        const Decimal patient { drugs.units + fee.units - feeRefund.units - drugRefund.units, 4 };
        // Only the visit's amount fields are changed; the patient and the three drug lines stay as
        // in the sample.
        const auto sheet = sheetWith({ { u"药品费用"_s, QVariant::fromValue(drugs) },
            { u"合规费用"_s, QVariant::fromValue(money(v.eligible)) },
            { u"一般诊疗费"_s, QVariant::fromValue(fee) },
            { u"诊疗费报销"_s, QVariant::fromValue(feeRefund) },
            { u"药品报销"_s, QVariant::fromValue(drugRefund) },
            { u"门诊统筹补偿"_s, QVariant::fromValue(scheme) },
            { u"个人自付总额"_s, QVariant::fromValue(patient) } });
        for (const auto& s : sheets) {
            SCOPED_TRACE(std::string(v.name) + " on " + QString::fromUtf16(s.file).toStdString());
            const PreparedDocument doc = prepareSheet(QString::fromUtf16(s.file), sheet);
            ASSERT_EQ(doc.pageCount(), 1);
            QStringList printed;
            for (const QString& memo : s.memos) {
                const TextPrimitive* text = findMemo(doc.pages[0], memo);
                ASSERT_TRUE(text) << memo.toStdString();
                // Keeps what follows the last full-width colon and drops the " 元" suffix, so
                // "药品费用：45.70" and a bare "45.70" compare as the same figure.
                printed << text->text.section(u'：', -1).remove(u" 元"_s);
            }
            EXPECT_EQ(printed.join(u' ').toStdString(), v.printed.join(u' ').toStdString());
            // The printed refunds must add up to the printed scheme total, fen for fen.
            EXPECT_EQ(cents(printed[2]) + cents(printed[3]), cents(printed[4]));
            // The printed costs minus the printed scheme total must equal the printed patient
            // share. Second visit: 1449+505-1806=148 fen.
            EXPECT_EQ(cents(printed[0]) + cents(printed[1]) - cents(printed[4]), cents(printed[5]));
        }
    }
    // Without its visit the sheet prints no amounts, not zeros worked out from none.
    auto noVisit = reporttest::makeSampleSheet(3);
    // Keeps the drug lines but empties the visit set, so there is no row for the amount memos to
    // read.
    noVisit.a = TableData(noVisit.a.fieldNames());
    for (const auto& s : sheets) {
        SCOPED_TRACE(QString::fromUtf16(s.file).toStdString());
        const PreparedDocument doc = prepareSheet(QString::fromUtf16(s.file), noVisit);
        for (const QString& memo : s.memos) {
            const TextPrimitive* text = findMemo(doc.pages[0], memo);
            // A memo may be missing or print only its label, but it must print no digit, so not
            // even a 0.00.
            EXPECT_FALSE(text && text->text.contains(QRegularExpression(u"[0-9]"_s)))
                << text->text.toStdString();
        }
    }
}

TEST(PrepareSheet, LongFreeTextsShrinkIntoTheirBoxes)
{
    // Each field's memo and the memo printed right of it on the same line, if any.
    struct Field {
        // The data set the field belongs to ("a" or "b"), the field, the long value to print, and
        // for each form the memo and its right-hand neighbour.
        const char* name;
        QString set;
        QString field;
        QString value;
        QString memoQ, nextQ; // Chufangqian_q.fr3
        QString memo, next; // Chufangqian.fr3
    };
    const Field fields[] = {
        { "sixteen-character name", u"a"_s, u"患者姓名"_s, u"阿依古丽·买买提艾力·阿不都热合"_s,
            u"Memo6"_s, u"Label7"_s, u"Memo3"_s, u"Memo4"_s },
        { "disease", u"a"_s, u"疾病名称"_s,
            u"急性上呼吸道感染；慢性支气管炎急性发作；高血压病2级（高危）；2型糖尿病伴周围神经病变"_s,
            u"Memo15"_s, {}, u"Memo12"_s, {} },
        { "village", u"a"_s, u"村组"_s, u"伊犁哈萨克自治州霍城县清水河镇二道沟村三组"_s,
            u"Memo12"_s, {}, u"Memo9"_s, {} },
        { "account", u"a"_s, u"合疗帐号"_s, u"6504230012345678901234567890123"_s, u"Memo11"_s,
            u"Label12"_s, u"Memo8"_s, u"Memo9"_s },
        { "drug and its size", u"b"_s, u"药品名称"_s, u"注射用盐酸头孢吡肟（马斯平）进口分装"_s,
            u"Memo21"_s, u"Memo22"_s, u"Memo13"_s, u"Memo14"_s },
    };
    for (const Field& f : fields) {
        // A visit field is set on the three-line sample; a drug field goes into a sheet with no
        // lines, as the only row added below.
        auto sheet = f.set == u"a"_s ? sheetWith({ { f.field, f.value } })
                                     : reporttest::makeSampleSheet(0);
        if (f.set == u"b"_s)
            sheet.b.addRow({ f.value, u"1.0g×10瓶/盒"_s, u"盒"_s, 1.0, false, u"静滴"_s,
                QVariant::fromValue(reporttest::money("25")),
                QVariant::fromValue(reporttest::money("25")), 1, true });
        for (const bool withLabels : { true, false }) {
            const QString file = withLabels ? u"Chufangqian_q.fr3"_s : u"Chufangqian.fr3"_s;
            SCOPED_TRACE(std::string(f.name) + " on " + file.toStdString());
            const PreparedDocument doc = prepareSheet(file, sheet);
            const TextPrimitive* text = findMemo(doc.pages[0], withLabels ? f.memoQ : f.memo);
            ASSERT_TRUE(text);
            EXPECT_TRUE(text->text.contains(f.value));
            // The template's font is 13 pixels (see the last check); the text must have shrunk
            // below that, but no further than the floor kMinShrunkFontPixels.
            EXPECT_LT(text->style.font.pixelHeight, 13);
            EXPECT_GE(text->style.font.pixelHeight, kMinShrunkFontPixels);
            // The glyphs, not just the box, must stay inside the memo's rect on all four sides.
            const QRectF ink = inkOf(*text);
            EXPECT_GE(ink.left(), text->rect.left());
            EXPECT_LE(ink.right(), text->rect.right());
            EXPECT_GE(ink.top(), text->rect.top());
            EXPECT_LE(ink.bottom(), text->rect.bottom());
            const QString nextName = withLabels ? f.nextQ : f.next;
            // Fields with nothing printed to their right skip the neighbour checks.
            if (nextName.isEmpty())
                continue;
            const TextPrimitive* next = findMemo(doc.pages[0], nextName);
            ASSERT_TRUE(next);
            // The shrunk text must not run into the ink of its neighbour, and its box must end
            // where the neighbour's box begins, within 0.01.
            EXPECT_LE(ink.right(), inkOf(*next).left());
            EXPECT_LE(text->rect.right(), next->rect.left() + 0.01);
        }
    }
    // A text that fits keeps the template's font.
    const PreparedDocument doc
        = prepareSheet(u"Chufangqian_q.fr3"_s, reporttest::makeSampleSheet(3));
    const TextPrimitive* name = findMemo(doc.pages[0], u"Memo6"_s);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text, u"张三"_s);
    // "张三" fits its box, so no shrinking happens and the 13-pixel font stays.
    EXPECT_EQ(name->style.font.pixelHeight, 13);
}

TEST(Prepare, RoundGivesTheFigureTheFormatsPrint)
{
    // Each case gives a value for a."x", a Round expression, and the text printed with no display
    // format.
    struct Case {
        const char* name;
        QVariant value;
        QString expression;
        QString shown; // plain, without a display format
    };
    const auto m = [](const char* text) { return QVariant::fromValue(reporttest::money(text)); };
    // A few worked cases. 12.735 rounds half up to 12.74 on the exact decimal. -0.045 rounds away
    // from zero to -0.05. Without decimals, 2.5 becomes 3, and the lowercase name works too. 12.5
    // is not padded to 12.50. 33.47+33.47-33.465 stays exactly 33.475. Text holding " 1.005 " is
    // read from its digits, so it gives 1.01. A decimals count of 400 on a double leaves 2.5.
    const Case cases[] = {
        { "half a fen up", m("12.735"), u"Round(<a.\"x\">, 2)"_s, u"12.74"_s },
        { "below half", m("12.7349"), u"Round(<a.\"x\">, 2)"_s, u"12.73"_s },
        { "negative half away from zero", m("-0.045"), u"Round(a.\"x\", 2)"_s, u"-0.05"_s },
        { "to whole units", m("2.5"), u"round(a.\"x\")"_s, u"3"_s },
        { "already short", m("12.5"), u"Round(a.\"x\", 2)"_s, u"12.5"_s },
        { "sums of rounded figures", m("33.465"),
            u"Round(a.\"x\", 2) + Round(a.\"x\", 2) - a.\"x\""_s, u"33.475"_s },
        { "decimals from an expression", m("1.2345"), u"Round(a.\"x\", 1 + 2)"_s, u"1.235"_s },
        { "a double as %2.2f prints it", 2.675, u"Round(a.\"x\", 2)"_s,
            formatNumber(2.675, u"%2.2f"_s, u"."_s) },
        { "text stays text", u"甲"_s, u"Round(a.\"x\", 2)"_s, u"甲"_s },
        { "null stays empty", QVariant(), u"Round(a.\"x\", 2)"_s, QString() },
        { "a number held as text, from its written digits", u" 1.005 "_s, u"Round(a.\"x\", 2)"_s,
            u"1.01"_s },
        { "a number held as text in the regional form", u"￥1,234.5"_s, u"Round(a.\"x\")"_s,
            u"1235"_s },
        { "decimals held as text", m("1.2345"), u"Round(a.\"x\", '2')"_s, u"1.23"_s },
        { "more decimals than a double holds", 2.5, u"Round(a.\"x\", 400)"_s, u"2.5"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expression is parsed here and put on the memo already parsed, so the template is
        // built in code without reading any XML.
        Expression e;
        ExpressionError error;
        ASSERT_TRUE(parseExpression(c.expression, &e, &error)) << error.expected.toStdString();
        Template t;
        Page page;
        Band band;
        band.kind = BandKind::ReportTitle;
        band.height = 20;
        Item memo;
        memo.name = u"M"_s;
        memo.geometry = QRectF(0, 0, 200, 20);
        // A memo of one segment that holds only this expression, placed in a title band so it
        // prints once.
        memo.parsedText.segments.push_back({ {}, c.expression, e });
        band.items.push_back(memo);
        page.bands.push_back(band);
        t.pages.push_back(page);
        TableData a({ u"x"_s });
        a.addRow({ c.value });
        PrepareOptions options;
        options.data
            = [&](const QString& name) -> const DataView* { return name == u"a"_s ? &a : nullptr; };
        const PreparedDocument doc = prepareReport(t, options);
        const QStringList texts = doc.pages[0].texts();
        // value(0) gives an empty QString when nothing is printed, which is how the null case
        // compares equal.
        EXPECT_EQ(texts.value(0), c.shown);
    }
    // Unclosed calls, a missing argument and an unknown function name must all be rejected by the
    // parser.
    for (const QString& refused : { u"Round(1"_s, u"Round(1, 2"_s, u"Round()"_s, u"Trunc(1)"_s }) {
        SCOPED_TRACE(refused.toStdString());
        Expression e;
        ExpressionError error;
        EXPECT_FALSE(parseExpression(refused, &e, &error));
    }
}

namespace {

// A template of one memo (line 5) writing `text`, with `variables` from line 3, prepared over a
// data set "a" of one row.
PreparedDocument prepareMemo(const QString& text, const TableData& a, const QString& variables = {},
    const ValueProvider& values = {})
{
    // The memo text is HTML-escaped so that quotes and < inside expressions do not break the Text
    // attribute. The path's file name is what errors report as "memo.fr3".
    const QByteArray xml = (u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport>\n"
                            u"<Variables>"_s
        + variables
        + u"</Variables>\n<TfrxReportPage Name=\"P\" PaperWidth=\"100\" PaperHeight=\"60\">\n"
          u"<TfrxReportTitle Name=\"T\" Height=\"20\"><TfrxMemoView Name=\"M\" Width=\"300\" "
          u"Height=\"20\" Text=\""_s
        + text.toHtmlEscaped() + u"\"/></TfrxReportTitle>\n</TfrxReportPage>\n</TfrxReport>\n"_s)
                               .toUtf8();
    Template t;
    TemplateError error;
    EXPECT_TRUE(readTemplate(xml, u"/x/memo.fr3"_s, &t, &error)) << error.toString().toStdString();
    PrepareOptions options;
    options.data
        = [&a](const QString& name) -> const DataView* { return name == u"a"_s ? &a : nullptr; };
    // An empty provider means no host variables are supplied.
    options.values = values;
    return prepareReport(t, options);
}

// One row holding x and y; y is null unless given.
TableData oneRow(const QVariant& x, const QVariant& y = {})
{
    TableData a({ u"x"_s, u"y"_s });
    a.addRow({ x, y });
    return a;
}

} // namespace

// Decimals that were negative, fractional, unknown, a text or no number were taken as 0 in silence:
// Round(1.2345, -1) printed 1 and Round(M1, NOSUCH) 1.00 where 1.23 was meant. Each is refused
// when the report is prepared, naming the memo or variable and where the call stands.
TEST(Prepare, RoundRefusesDecimalsItCannotHonour)
{
    // Each case gives a memo text, the value of a."x", any variable items, and the template line
    // and message text the error must carry.
    struct Case {
        const char* name;
        QString text;
        QVariant decimals; // a."x"
        QString variables;
        int line;
        QString says;
    };
    const QString expected = u"; expected a whole number of at least 0"_s;
    // Characters are counted from 1 over the whole memo text, brackets included. In "合计：[1 +
    // Round(2, -1)]", the R of Round is character 9: three label characters, '[', '1', a space,
    // '+', a space. For the variable, positions count within its value, so "2 * Round" puts the R
    // at 5.
    const Case cases[] = {
        { "negative", u"[Round(1.2345, -1)]"_s, {}, {}, 5,
            u"memo.fr3, line 5: M text \"[Round(1.2345, -1)]\" at character 2: Round's decimals "
            u"are "
            u"-1"_s
                + expected },
        { "fractional", u"[Round(1.2345, 2.9)]"_s, {}, {}, 5, u"Round's decimals are 2.9"_s },
        { "a name nothing answers", u"[Round(1.2345, NOSUCH)]"_s, {}, {}, 5,
            u"Round's decimals are empty"_s },
        { "a text", u"[Round(1.5, 'two')]"_s, {}, {}, 5, u"Round's decimals are \"two\""_s },
        { "no number from the data", u"[Round(1.5, a.\"x\")]"_s, std::nan(""), {}, 5,
            u"Round's decimals are nan"_s },
        { "an empty field", u"[Round(1.5, a.\"x\")]"_s, u""_s, {}, 5,
            u"Round's decimals are empty"_s },
        { "inside a sum after a label", u"合计：[1 + Round(2, -1)]"_s, {}, {}, 5,
            u"M text \"合计：[1 + Round(2, -1)]\" at character 9: Round's decimals are -1"_s },
        { "in a variable the memo names", u"[v]"_s, {},
            u"<item Name=\"v\" Value=\"2 * Round(1.5, -2)\"/>"_s, 3,
            u"memo.fr3, line 3: variable v = \"2 * Round(1.5, -2)\" at character 5: Round's "
            u"decimals are -2"_s
                + expected },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            prepareMemo(c.text, oneRow(c.decimals), c.variables);
            // Reached only if preparing did not throw, which counts as a failure.
            ADD_FAILURE() << "prepared";
        } catch (const PrepareError& e) {
            // The line is the template line where the memo or variable stands: 5 for the memo, 3
            // for the variables.
            EXPECT_EQ(e.error().line, c.line);
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.says)) << e.what();
        }
    }
}

// One rule for every operator: an operand that is no number (nothing, a blank text) leaves the
// figure empty, where + with an empty text used to join and print the other figure. A number held
// as text, as the host's variables always are, counts as the number; + joins only a text that is
// no number.
TEST(Prepare, OperandsHeldAsTextOrMissing)
{
    // Decimal money values, so sums of them stay exact.
    const auto m = [](const char* text) { return QVariant::fromValue(reporttest::money(text)); };
    struct Case {
        const char* name;
        QVariant x;
        QVariant y;
        QString text;
        QString printed;
    };
    // If an operand is nothing, blank text, or non-numeric text in an arithmetic operator, nothing
    // is printed. Text that reads as a number is used as that number. + joins only when one side
    // is text that is no number. Text "1.005" plus money 0 stays exact and rounds to 1.01.
    const Case cases[] = {
        { "an empty text plus a number", u""_s, {}, u"[a.\"x\" + 5]"_s, {} },
        { "an empty text minus a number", u""_s, {}, u"[a.\"x\" - 5]"_s, {} },
        { "nothing plus a number", {}, {}, u"[a.\"x\" + 5]"_s, {} },
        { "a blank text times a number", u"  "_s, {}, u"[a.\"x\" * 2]"_s, {} },
        { "an empty text negated", u""_s, {}, u"[-a.\"x\"]"_s, {} },
        { "a text that is no number in a difference", u"甲"_s, {}, u"[a.\"x\" - 1]"_s, {} },
        { "a number held as text plus a number", u"1.5"_s, {}, u"[a.\"x\" + 2]"_s, u"3.5"_s },
        { "a number held as text minus a number", u"1.5"_s, {}, u"[a.\"x\" - 2]"_s, u"-0.5"_s },
        { "numbers held as text add up", u"1"_s, u"2"_s, u"[a.\"x\" + a.\"y\"]"_s, u"3"_s },
        { "a number held as text negated", u"2.5"_s, {}, u"[-a.\"x\"]"_s, u"-2.5"_s },
        { "money held as text stays exact", u"1.005"_s, m("0"), u"[Round(a.\"x\" + a.\"y\", 2)]"_s,
            u"1.01"_s },
        { "texts join", u"x"_s, u"y"_s, u"[a.\"x\" + a.\"y\"]"_s, u"xy"_s },
        { "a number and a text join", u"盒"_s, {}, u"[2 + a.\"x\"]"_s, u"2盒"_s },
        { "a text and nothing join", u"盒"_s, {}, u"[a.\"x\" + a.\"y\"]"_s, u"盒"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PreparedDocument doc = prepareMemo(c.text, oneRow(c.x, c.y));
        ASSERT_EQ(doc.pageCount(), 1);
        // An empty expected text means the memo printed nothing, as value(0) returns.
        EXPECT_EQ(doc.pages[0].texts().value(0), c.printed);
    }
    // The host's variables are texts.
    const PreparedDocument doc = prepareMemo(u"[诊疗费 + 1]"_s, oneRow({}), {},
        [](const QString& name) { return name == u"诊疗费"_s ? QVariant(u"12.5"_s) : QVariant(); });
    EXPECT_EQ(doc.pages[0].texts().value(0), u"13.5"_s);
}
