/*
 * Checks the template reader and the value formatting used by the report pipeline. Templates are
 * read from files or from in-memory XML into Template objects, and the tests inspect their pages,
 * bands and items. A refused template must report the line and the expectation that failed.
 * formatValue and plainText are run through tables of values and display formats. The wrap helper
 * builds a minimal one-page report document around some page content, so each case states only the
 * part it exercises.
 */
#include "platform/report/model/TemplateReader.h"
#include "platform/report/prepare/DataView.h"
#include "platform/report/prepare/Formatting.h"

#include "Refusals.h"
#include "SampleSheet.h"
#include "SkippedMidnights.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace platform::report;
using namespace Qt::StringLiterals;

namespace {

QByteArray wrap(const QString& pageContent, const QString& reportAttributes = {})
{
    return (u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"4.9.31\" "_s
        + reportAttributes
        + u">\n<TfrxReportPage Name=\"Page1\" PaperWidth=\"148\" PaperHeight=\"210\">\n"_s
        + pageContent + u"\n</TfrxReportPage>\n</TfrxReport>\n"_s)
        .toUtf8();
}

} // namespace

TEST(TemplateReader, ReadsBothPrescriptionTemplates)
{
    // Both prescription templates must read to the same structure: one page, three data sets, and
    // a master-data band bound to the second set. SCOPED_TRACE names the file in any failure.
    for (const char* name : { "Chufangqian_q.fr3", "Chufangqian.fr3" }) {
        SCOPED_TRACE(name);
        Template t;
        TemplateError error;
        // ASSERT rather than EXPECT, because the checks below index into t.pages, which a failed
        // read would leave empty.
        ASSERT_TRUE(
            readTemplateFile(reporttest::templatePath(QString::fromLatin1(name)), &t, &error))
            << error.toString().toStdString();
        ASSERT_EQ(t.pages.size(), 1u);
        EXPECT_EQ(t.dataSetNames, (QStringList { u"a"_s, u"b"_s, u"c"_s }));
        EXPECT_EQ(t.pages[0].paperWidthMm, 148);
        // The master band is found by its kind rather than its position, so the test does not
        // depend on the order of bands in the file.
        const auto master = std::find_if(t.pages[0].bands.begin(), t.pages[0].bands.end(),
            [](const Band& b) { return b.kind == BandKind::MasterData; });
        ASSERT_NE(master, t.pages[0].bands.end());
        EXPECT_EQ(master->dataSetName, u"b"_s);
    }
}

TEST(TemplateReader, ReadsMemoSettings)
{
    Template t;
    TemplateError error;
    // Font.Height is given as a negative number and must come back as a positive pixel height of
    // 16. The text holds XML character references for quotes and for a CR LF pair, which must come
    // back as plain quotes and a single newline.
    const QByteArray xml = wrap(uR"(<TfrxReportTitle Name="T" Height="40" Top="10">
<TfrxMemoView Name="M" Left="5" Top="6" Width="100" Height="20" Font.Name="宋体" Font.Height="-16" Font.Style="3"
 Font.Color="255" Frame.Typ="[ftLeft,ftBottom]" Frame.Width="2" Frame.Style="fsDash" HAlign="haRight" VAlign="vaBottom"
 WordWrap="False" Color="16777215" DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="%2.2f" ParentFont="False"
 Text="金额：[a.&#34;药品费用&#34;]&#13;&#10;元"/>
<TfrxLineView Name="L" Left="0" Top="30" Width="200" Height="0" Frame.Typ="4"/></TfrxReportTitle>)"_s);
    ASSERT_TRUE(readTemplate(xml, u"t.fr3"_s, &t, &error)) << error.toString().toStdString();
    // Items keep their document order within a band: the memo is item 0 and the line is item 1.
    const Item& memo = t.pages[0].bands[0].items[0];
    EXPECT_EQ(memo.geometry, QRectF(5, 6, 100, 20));
    EXPECT_EQ(memo.font.family, u"宋体"_s);
    EXPECT_EQ(memo.font.pixelHeight, 16);
    EXPECT_TRUE(memo.font.bold && memo.font.italic && !memo.font.underline);
    EXPECT_EQ(memo.font.color, QColor(255, 0, 0));
    EXPECT_EQ(memo.frame.sides, FrameLeft | FrameBottom);
    EXPECT_EQ(memo.frame.pen.style, LineStyle::Dash);
    EXPECT_EQ(memo.hAlign, HAlign::Right);
    EXPECT_EQ(memo.vAlign, VAlign::Bottom);
    EXPECT_FALSE(memo.wordWrap);
    EXPECT_EQ(memo.fill, QColor(255, 255, 255));
    EXPECT_EQ(memo.text, u"金额：[a.\"药品费用\"]\n元"_s);
    // The text splits into three segments: the literal before the bracketed expression, the
    // expression itself, and the literal after it. The expression stores its field name without
    // the quotes.
    ASSERT_EQ(memo.parsedText.segments.size(), 3u);
    EXPECT_EQ(memo.parsedText.segments[1].expression->dataSet, u"a"_s);
    EXPECT_EQ(memo.parsedText.segments[1].expression->name, u"药品费用"_s);
    EXPECT_EQ(t.pages[0].bands[0].items[1].kind, ItemKind::Line);
}

// Each refused template names its line and what the reader expected there.
TEST(TemplateReader, RefusesWhatItCannotShowSafely)
{
    const reporttest::Refusal cases[] = {
        { "script code",
            wrap({}, uR"(ScriptText.Text="begin&#13;&#10;  ShowMessage('x');&#13;&#10;end.")"_s), 2,
            u"script code"_s },
        { "unknown object", wrap(uR"(<TfrxReportTitle Name="T" Height="40">
<TfrxChartView Name="C"/></TfrxReportTitle>)"_s),
            5, u"unknown object class \"TfrxChartView\""_s },
        { "unknown band", wrap(uR"(<TfrxGroupHeader Name="G" Height="40"/>)"_s), 4,
            u"unknown object class \"TfrxGroupHeader\""_s },
        { "event handler",
            wrap(uR"(<TfrxReportTitle Name="T" Height="40" OnBeforePrint="TOnBeforePrint"/>)"_s), 4,
            u"event handler"_s },
        { "function call",
            wrap(
                uR"(<TfrxReportTitle Name="T" Height="40"><TfrxMemoView Name="M" Text="[FormatFloat('0', 1)]"/></TfrxReportTitle>)"_s),
            4, u"functions are not supported"_s },
        { "open expression",
            wrap(
                uR"(<TfrxReportTitle Name="T" Height="40"><TfrxMemoView Name="M" Text="[a.&#34;x&#34;"/></TfrxReportTitle>)"_s),
            4, u"\"]\" closing the expression"_s },
        { "bad alignment",
            wrap(
                uR"(<TfrxReportTitle Name="T" Height="40"><TfrxMemoView Name="M" HAlign="haMiddle"/></TfrxReportTitle>)"_s),
            4, u"expected one of haBlock, haCenter, haLeft, haRight"_s },
        { "dialog page",
            QByteArray("<?xml version=\"1.0\"?>\n<TfrxReport>\n<TfrxDialogPage "
                       "Name=\"D\"/>\n</TfrxReport>"),
            3, u"TfrxDialogPage"_s },
        { "data component",
            QByteArray("<?xml version=\"1.0\"?>\n<TfrxReport>\n<TfrxDataPage "
                       "Name=\"D\">\n<TfrxADOQuery Name=\"Q\"/></TfrxDataPage>\n</TfrxReport>"),
            4, u"TfrxADOQuery"_s },
        { "encrypted", QByteArray("rij\x01\x02\x03garbage"), 1, u"encrypted"_s },
        { "not XML", QByteArray("<?xml version=\"1.0\"?>\n<TfrxReport>\n<oops\n</TfrxReport>"), 4,
            u"well-formed XML"_s },
        { "other document", QByteArray("<?xml version=\"1.0\"?>\n<html/>"), 2,
            u"expected TfrxReport"_s },
    };
    for (const reporttest::Refusal& c : cases)
        reporttest::expectRefused(c);
}

TEST(Formatting, DisplayFormats)
{
    using reporttest::money;
    // One row per formatting case: the input value, the format kind and pattern, and the exact
    // text expected.
    struct Case {
        const char* name;
        QVariant value;
        FormatKind kind;
        QString format;
        QString expected;
    };
    const QDateTime visit(QDate(2024, 3, 5), QTime(9, 7, 3));
    // The rows cover printf-like patterns (width, precision, n for grouping, m for currency, d for
    // an integer that rounds 42.6 to 43). They also cover picture patterns with optional digits
    // and quoted literals, date patterns where mm after hh means minutes, and boolean texts that
    // list false first. Money rounds half away from zero: 0.125 gives 0.13 and -3.005 gives -3.01.
    // Text under a numeric format passes through unchanged, and a null value gives a null string.
    const Case cases[] = {
        { "money two decimals", QVariant::fromValue(money("12.5")), FormatKind::Numeric, u"%2.2f"_s,
            u"12.50"_s },
        { "money half away from zero", QVariant::fromValue(money("0.125")), FormatKind::Numeric,
            u"%2.2f"_s, u"0.13"_s },
        { "money negative", QVariant::fromValue(money("-3.005")), FormatKind::Numeric, u"%.2f"_s,
            u"-3.01"_s },
        { "width pads", 3.5, FormatKind::Numeric, u"%6.1f"_s, u"   3.5"_s },
        { "grouping", 1234567.891, FormatKind::Numeric, u"%.2n"_s, u"1,234,567.89"_s },
        { "currency", QVariant::fromValue(money("1234.5")), FormatKind::Numeric, u"%.2m"_s,
            u"￥1,234.50"_s },
        { "integer", 42.6, FormatKind::Numeric, u"%d"_s, u"43"_s },
        { "picture", 1234.5, FormatKind::Numeric, u"#,##0.00"_s, u"1,234.50"_s },
        { "picture optional digits", 0.5, FormatKind::Numeric, u"#0.###"_s, u"0.5"_s },
        { "picture below one, as the grid shows it", 0.125, FormatKind::Numeric, u"#,###.##"_s,
            u".13"_s },
        { "picture whole", 2.0, FormatKind::Numeric, u"#0.###"_s, u"2"_s },
        { "picture literal", QVariant::fromValue(money("8")), FormatKind::Numeric, u"0.00'元'"_s,
            u"8.00元"_s },
        { "text under number format", u"盒"_s, FormatKind::Numeric, u"#0.###"_s, u"盒"_s },
        { "date", visit, FormatKind::DateTime, u"yyyy-mm-dd"_s, u"2024-03-05"_s },
        { "date and minutes", visit, FormatKind::DateTime, u"yyyy年m月d日 hh:mm"_s,
            u"2024年3月5日 09:07"_s },
        { "date literal", visit, FormatKind::DateTime, u"'日期' yy/mm/dd"_s, u"日期 24/03/05"_s },
        { "truth", true, FormatKind::Boolean, u"否,是"_s, u"是"_s },
        { "falsehood", false, FormatKind::Boolean, u"否,是"_s, u"否"_s },
        { "null", QVariant(), FormatKind::Numeric, u"%2.2f"_s, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row passes the same third DisplayFormat value, so the rows differ only in kind and
        // pattern.
        EXPECT_EQ(formatValue(c.value, DisplayFormat { c.kind, c.format, u"."_s }), c.expected);
    }
}

TEST(Formatting, PlainTexts)
{
    // plainText applies no display format. Money 12.5 prints as 12.5 and zero as 0, a midnight
    // date and time prints as year/month/day without leading zeros, and true prints as True.
    EXPECT_EQ(plainText(QVariant::fromValue(reporttest::money("12.5"))), u"12.5"_s);
    EXPECT_EQ(plainText(QVariant::fromValue(reporttest::money("0"))), u"0"_s);
    EXPECT_EQ(plainText(0.5), u"0.5"_s);
    EXPECT_EQ(plainText(QDateTime(QDate(2024, 3, 5), QTime(0, 0))), u"2024/3/5"_s);
    EXPECT_EQ(plainText(true), u"True"_s);
}

// Dates on the midnights the clinics' zone skipped, and on the days after, print as the day they
// are, whether they come as a date, as a date and time of no zone or as a text.
TEST(Formatting, DatesOnSkippedMidnightsPrintAsTheDayTheyAre)
{
    // In this pattern nn is the minutes token, so each midnight value is expected as that day at
    // 00:00.
    const DisplayFormat iso { FormatKind::DateTime, u"yyyy-mm-dd hh:nn"_s, u"."_s };
    for (const QDate day : testkit::skippedMidnights()) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        // Five shapes of the same day: a QDate, a QDateTime built through platform::vb::DateTime,
        // and three texts in dash, dash-with-midnight and slash forms. Each must print as that
        // day, never shifted to a neighbouring one.
        const QVariant values[]
            = { day, platform::vb::DateTime(day).toQDateTime(), day.toString(u"yyyy-MM-dd"_s),
                  day.toString(u"yyyy-MM-dd 00:00:00"_s), day.toString(u"yyyy/M/d"_s) };
        for (const QVariant& v : values) {
            SCOPED_TRACE(v.toString().toStdString());
            EXPECT_EQ(formatValue(v, iso), day.toString(u"yyyy-MM-dd 00:00"_s));
        }
        // Only the QDateTime shape is also checked through plainText, which prints a midnight
        // value as the bare date.
        EXPECT_EQ(plainText(values[1]), day.toString(u"yyyy/M/d"_s));
    }
}
