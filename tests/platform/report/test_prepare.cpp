#include "platform/report/model/TemplateReader.h"
#include "platform/report/prepare/Preparer.h"

#include "SampleSheet.h"

#include <gtest/gtest.h>

using namespace platform::report;
using namespace Qt::StringLiterals;

namespace {

Template load(const QString& name)
{
    Template t;
    TemplateError error;
    EXPECT_TRUE(readTemplateFile(reporttest::templatePath(name), &t, &error))
        << error.toString().toStdString();
    return t;
}

PreparedDocument prepareSheet(const QString& templateName, const reporttest::SampleSheet& sheet)
{
    PrepareOptions options;
    options.data = sheet.resolver();
    return prepareReport(load(templateName), options);
}

const TextPrimitive* findText(const PreparedPage& page, const QString& text)
{
    for (const Primitive& p : page.primitives)
        if (const auto* t = std::get_if<TextPrimitive>(&p); t && t->text == text)
            return t;
    return nullptr;
}

} // namespace

TEST(PrepareSheet, ThreeLinesOnOnePage)
{
    const auto sheet = reporttest::makeSampleSheet(3);
    const PreparedDocument doc = prepareSheet(u"Chufangqian_q.fr3"_s, sheet);
    ASSERT_EQ(doc.pageCount(), 1);
    const QStringList texts = doc.pages[0].texts();
    for (const QString& expected :
        { u"东王村卫生室"_s, u"新型农村合作医疗门诊处方笺"_s, u"门诊编号：202403050001"_s,
            u"就诊日期：2024-03-05"_s, u"姓名：张三"_s, u"性别：男"_s, u"年龄：45"_s, u"复诊：否"_s,
            u"输液观察：是"_s, u"临床诊断：上呼吸道感染"_s, u"1. 阿莫西林胶囊  0.25g×24粒"_s,
            u"2盒"_s, u"6.25"_s, u"12.50"_s, u"用法：口服，一次2粒，一日3次"_s,
            u"2. 复方甘草片  100片"_s, u"3.80"_s, u"3. 维生素C片  0.1g×100片"_s, u"0.5片"_s,
            u"0.02"_s, u"0.01"_s, u"自费"_s, u"药品费用：12.50"_s, u"一般诊疗费：10.00"_s,
            u"合规费用：22.50"_s, u"药品报销：10.00"_s, u"诊疗费报销：8.00"_s, u"统筹补偿：18.00"_s,
            u"个人自付总额：4.50 元"_s, u"医师：李医生"_s, u"药师：王药师"_s, u"1/1"_s }) {
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
    }
    EXPECT_EQ(texts.count(u"自费"_s), 1);
    // Rows follow each other down the page.
    const TextPrimitive* first = findText(doc.pages[0], u"1. 阿莫西林胶囊  0.25g×24粒"_s);
    const TextPrimitive* second = findText(doc.pages[0], u"2. 复方甘草片  100片"_s);
    ASSERT_TRUE(first && second);
    EXPECT_GT(second->rect.top(), first->rect.bottom());
    EXPECT_EQ(doc.pages[0].size.width(), 148 * kUnitsPerMm);
}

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
    reporttest::SampleSheet sheet = reporttest::makeSampleSheet(0);
    sheet.a = TableData(sheet.a.fieldNames());
    const PreparedDocument doc = prepareSheet(u"Chufangqian_q.fr3"_s, sheet);
    ASSERT_EQ(doc.pageCount(), 1);
    const QStringList texts = doc.pages[0].texts();
    EXPECT_TRUE(texts.contains(u"姓名："_s));
    EXPECT_TRUE(texts.contains(u"东王村卫生室"_s));
}

TEST(Prepare, LongAdviceStretchesItsRow)
{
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
    EXPECT_GT(advice->rect.height(), 30);
    EXPECT_GE(next->rect.top(), advice->rect.bottom() - 0.01);
}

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
    ASSERT_TRUE(readTemplate(xml, u"t.fr3"_s, &t, &error)) << error.toString().toStdString();
    TableData a({ u"x"_s });
    a.addRow({ 41 });
    TableData b({ u"名"_s });
    for (int i = 1; i <= 5; ++i)
        b.addRow({ u"行%1"_s.arg(i) });
    QStringList asked;
    PrepareOptions options;
    options.data = [&](const QString& name) -> const DataView* {
        return name == u"a"_s ? &a : name == u"b"_s ? &b : nullptr;
    };
    options.values = [&](const QString& name) -> QVariant {
        asked << name;
        return name == u"病人"_s ? QVariant(u"张三"_s) : QVariant();
    };
    options.now = QDateTime(QDate(2024, 3, 5), QTime(8, 0));
    // Page 60 mm = 226.8 units: title 20, header 20, rows of 40, footer band 10 at the foot.
    const PreparedDocument doc = prepareReport(t, options);
    ASSERT_EQ(doc.pageCount(), 2);
    EXPECT_EQ(doc.pages[0].texts(),
        (QStringList { u"处方-张三-8-42--xy"_s, u"表头"_s, u"1:行1"_s, u"2:行2"_s, u"3:行3"_s,
            u"4:行4"_s, u"1/2"_s }));
    EXPECT_EQ(doc.pages[1].texts(),
        (QStringList { u"表头"_s, u"5:行5"_s, u"末行 行5"_s, u"完 2024-03-05"_s, u"2/2"_s }));
    EXPECT_TRUE(asked.contains(u"病人"_s));
    EXPECT_TRUE(asked.contains(u"未知"_s));
    EXPECT_FALSE(asked.contains(u"标题"_s));
    const TextPrimitive* footer = findText(doc.pages[1], u"2/2"_s);
    ASSERT_TRUE(footer);
    EXPECT_NEAR(footer->rect.bottom(), 60 * kUnitsPerMm, 0.01);
}
