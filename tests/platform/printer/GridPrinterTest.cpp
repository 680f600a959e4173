#include "platform/printer/GridPrinter.h"

#include "platform/ado/Recordset.h"
#include "platform/grid/FlexGrid.h"
#include "platform/report/prepare/TextLayout.h"
#include "platform/report/render/Output.h"

#include <QDir>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;
using platform::ado::ColumnKind;
using platform::ado::Money;
using platform::ado::Recordset;
using platform::ado::Value;
using platform::grid::FlexGrid;
using platform::printer::ListPage;
using platform::report::LinePrimitive;
using platform::report::PreparedDocument;
using platform::report::PreparedPage;
using platform::report::TextPrimitive;
namespace printer = platform::printer;

namespace {

constexpr double kTwips = 15; // twips per template unit (1/96 inch)
const QDate kPrintDay(2024, 3, 5);

// A list of `count` drugs with a count-only totals row in red, merged across, as the list windows
// leave their grids; column widths fixed so that positions do not follow the screen's font.
class PrintedList : public ::testing::Test {
protected:
    void fill(int count, bool totals = true)
    {
        std::vector<platform::ado::Row> rows;
        for (int i = 1; i <= count; ++i)
            rows.push_back(
                { Value(i), Value(u"药品%1"_s.arg(i)), Value(Money::fromDouble(i * 1.5)) });
        grid.bind(Recordset::fromTable({ u"编号"_s, u"学名"_s, u"售价"_s },
            { ColumnKind::Integer32, ColumnKind::Text, ColumnKind::Money }, std::move(rows)));
        for (int c = 0; c < 3; ++c)
            grid.setColWidth(c, widths[c]);
        if (!totals || count == 0)
            return;
        const int r = grid.rows();
        grid.setRows(r + 1);
        grid.setMergeCells(true);
        grid.setMergeRow(r, true);
        grid.setRangeText(r, 0, r, 2, u"药品记录数：%1"_s.arg(count));
        grid.setRangeForeColor(r, 0, r, 2, QColor(255, 0, 0));
    }

    PreparedDocument layOut(bool landscape = false, const QString& subtitle = {})
    {
        return printer::layOutList(
            grid, ListPage { u"村卫生室药品列表"_s, landscape, subtitle, kPrintDay });
    }

    static std::optional<TextPrimitive> text(const PreparedPage& page, const QString& wanted)
    {
        for (const auto& p : page.primitives)
            if (const auto* t = std::get_if<TextPrimitive>(&p); t && t->text == wanted)
                return *t;
        return std::nullopt;
    }

    // Where the characters' em box of a header text starts, in twips from the paper's top.
    static double emTop(const TextPrimitive& t)
    {
        const QFontMetricsF m(platform::report::fontFor(t.style.font));
        return (t.rect.top() + m.ascent() - 0.88 * t.style.font.pixelHeight) * kTwips;
    }

    // The table's texts of a page: everything but the title, subtitle, page number and date.
    static QStringList cells(const PreparedPage& page)
    {
        QStringList texts;
        for (const auto& p : page.primitives)
            if (const auto* t = std::get_if<TextPrimitive>(&p); t && t->rect.top() * kTwips >= 1399)
                if (!t->text.startsWith(u"打印日期"_s))
                    texts << t->text;
        return texts;
    }

    double tableLeft() const
    {
        return (printer::paperWidth() - (widths[0] + widths[1] + widths[2] + 30)) / 2;
    }

    FlexGrid grid;
    const int widths[3] = { 1200, 3000, 1500 };
};

}

TEST_F(PrintedList, A120RowListTakesThreePagesEachNumberedAgainstTheFinalCount)
{
    fill(120);
    const PreparedDocument doc = layOut();
    ASSERT_EQ(doc.pageCount(), 3);
    // 14,438 twips between the margins hold 48 rows of 300: the header and 47 more a page.
    const struct {
        QString number;
        QString firstName;
        QString lastText;
    } pages[] = {
        { u"1/3"_s, u"药品1"_s, u"70.5"_s },
        { u"2/3"_s, u"药品48"_s, u"141"_s },
        { u"3/3"_s, u"药品95"_s, u"药品记录数：120"_s },
    };
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p + 1);
        const PreparedPage& page = doc.pages[std::size_t(p)];
        EXPECT_NEAR(page.size.width() * kTwips, 11906, 1);
        EXPECT_NEAR(page.size.height() * kTwips, 16838, 1);
        ASSERT_TRUE(text(page, pages[p].number));
        ASSERT_TRUE(text(page, u"村卫生室药品列表"_s));
        ASSERT_TRUE(text(page, u"打印日期：2024年03月05日"_s));
        const QStringList table = cells(page);
        ASSERT_GE(table.size(), 5);
        EXPECT_EQ(table.mid(0, 3), (QStringList { u"编号"_s, u"学名"_s, u"售价"_s }));
        EXPECT_EQ(table[4], pages[p].firstName);
        EXPECT_EQ(table.last(), pages[p].lastText);
    }
}

TEST_F(PrintedList, HeadersStandWhereThePageLayoutPutsThem)
{
    fill(3);
    const PreparedPage page
        = layOut(false, u"开始日期：2024/3/1  结束日期：2024/3/31"_s).pages.at(0);
    const double left = tableLeft();
    const double right = printer::paperWidth() - left;

    const auto title = text(page, u"村卫生室药品列表"_s);
    ASSERT_TRUE(title);
    EXPECT_NEAR(emTop(*title), 1400 - 800, 1);
    EXPECT_NEAR(title->rect.center().x() * kTwips, printer::paperWidth() / 2, 1);
    EXPECT_EQ(title->style.hAlign, platform::report::HAlign::Center);
    EXPECT_NEAR(title->style.font.pixelHeight, 20 * 96 / 72.0, 0.01);
    EXPECT_EQ(title->style.font.family, u"黑体"_s);

    const auto subtitle = text(page, u"开始日期：2024/3/1  结束日期：2024/3/31"_s);
    const auto number = text(page, u"1/1"_s);
    ASSERT_TRUE(subtitle && number);
    EXPECT_NEAR(emTop(*subtitle), 1400 - 210, 1);
    EXPECT_NEAR(subtitle->rect.left() * kTwips, left, 1);
    EXPECT_NEAR(emTop(*number), 1400 - 210, 1);
    EXPECT_NEAR(number->rect.right() * kTwips, right, 1);
    EXPECT_EQ(number->style.hAlign, platform::report::HAlign::Right);
    EXPECT_EQ(subtitle->style.font.family, u"宋体"_s);
    EXPECT_NEAR(subtitle->style.font.pixelHeight, 10 * 96 / 72.0, 0.01);

    const auto footer = text(page, u"打印日期：2024年03月05日"_s);
    ASSERT_TRUE(footer);
    EXPECT_NEAR(emTop(*footer), printer::paperHeight() - 1000 + 50, 1);
    EXPECT_NEAR(footer->rect.right() * kTwips, right, 1);

    // The header row right under the top margin, the table centred, one row every 300 twips,
    // numbers to the right of their cells.
    const auto header = text(page, u"编号"_s);
    const auto price = text(page, u"3"_s);
    const auto name = text(page, u"药品2"_s);
    ASSERT_TRUE(header && price && name);
    EXPECT_NEAR(header->rect.top() * kTwips, 1400, 0.5);
    EXPECT_NEAR(header->rect.left() * kTwips, left, 0.5);
    EXPECT_NEAR(header->rect.width() * kTwips, 1200, 0.5);
    EXPECT_NEAR(name->rect.top() * kTwips, 1400 + 2 * 300, 0.5);
    EXPECT_NEAR(name->rect.left() * kTwips, left + 1200, 0.5);
    EXPECT_EQ(price->style.hAlign, platform::report::HAlign::Right);
    EXPECT_NEAR(price->rect.left() * kTwips, left + 1200 + 3000, 0.5);
}

TEST_F(PrintedList, OrientationAndSubtitle)
{
    struct Case {
        const char* name;
        bool landscape;
        QString subtitle;
        double width;
        int pages;
        QStringList subtitleLine;
    };
    // Landscape leaves 9,506 twips for 31 rows a page: 30 after the header.
    const Case cases[] = {
        { "portrait without subtitle", false, QString(), 11906, 3, { u"1/3"_s } },
        { "landscape with subtitle", true, u"开始日期：2024/3/1"_s, 16838, 5,
            { u"开始日期：2024/3/1"_s, u"1/5"_s } },
    };
    fill(120);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PreparedDocument doc = layOut(c.landscape, c.subtitle);
        EXPECT_EQ(doc.pageCount(), c.pages);
        const PreparedPage& page = doc.pages.at(0);
        EXPECT_NEAR(page.size.width() * kTwips, c.width, 1);
        QStringList line;
        for (const auto& p : page.primitives)
            if (const auto* t = std::get_if<TextPrimitive>(&p); t && std::abs(emTop(*t) - 1190) < 1)
                line << t->text;
        EXPECT_EQ(line, c.subtitleLine);
    }
}

TEST_F(PrintedList, TheSideTextsOfANarrowTableShowWholeAndApart)
{
    fill(3);
    for (int c = 0; c < 3; ++c)
        grid.setColWidth(c, 600);
    const QString subtitle = u"开始日期：2024/3/1  结束日期：2024/3/31"_s;
    const PreparedPage page = layOut(true, subtitle).pages.at(0);
    auto advance = [](const TextPrimitive& t) {
        return QFontMetricsF(platform::report::fontFor(t.style.font)).horizontalAdvance(t.text);
    };
    const auto date = text(page, u"打印日期：2024年03月05日"_s);
    const auto number = text(page, u"1/1"_s);
    const auto line = text(page, subtitle);
    ASSERT_TRUE(date && number && line);
    EXPECT_GE(date->rect.width(), advance(*date));
    EXPECT_GE(date->rect.left(), 0);
    EXPECT_GE(number->rect.right() - advance(*number), line->rect.left() + advance(*line));
    EXPECT_GE(line->rect.width(), advance(*line));
}

TEST_F(PrintedList, TheMergedTotalsRowPrintsAsOneRedCellWithoutInnerLines)
{
    fill(2);
    const PreparedPage page = layOut().pages.at(0);
    const auto totals = text(page, u"药品记录数：2"_s);
    ASSERT_TRUE(totals);
    EXPECT_EQ(cells(page).count(u"药品记录数：2"_s), 1);
    EXPECT_NEAR(totals->rect.width() * kTwips, 1200 + 3000 + 1500, 0.5);
    EXPECT_EQ(totals->style.font.color, QColor(255, 0, 0));
    EXPECT_EQ(text(page, u"药品1"_s)->style.font.color, grid.cellForeColor(1, 1));

    // Inner column lines stop above the totals row; the outer ones run to the table's foot.
    const double rowTop = (1400 + 3 * 300) / kTwips;
    const double foot = (1400 + 4 * 300) / kTwips;
    int inner = 0, outer = 0;
    for (const auto& p : page.primitives) {
        const auto* l = std::get_if<LinePrimitive>(&p);
        if (!l || l->from.x() != l->to.x())
            continue;
        const bool crossesTotals = std::max(l->from.y(), l->to.y()) > rowTop + 0.01;
        const double x = l->from.x() * kTwips;
        const bool edge = std::abs(x - tableLeft()) < 1 || std::abs(x - (tableLeft() + 5700)) < 1;
        if (crossesTotals) {
            EXPECT_TRUE(edge) << x;
            EXPECT_NEAR(std::max(l->from.y(), l->to.y()), foot, 0.01);
            ++outer;
        } else {
            ++inner;
        }
    }
    EXPECT_EQ(outer, 2);
    EXPECT_EQ(inner, 2);
}

TEST_F(PrintedList, AHeaderOnlyGridPrintsOnePage)
{
    fill(0);
    const PreparedDocument doc = layOut();
    ASSERT_EQ(doc.pageCount(), 1);
    EXPECT_EQ(cells(doc.pages[0]), (QStringList { u"编号"_s, u"学名"_s, u"售价"_s }));
    EXPECT_TRUE(text(doc.pages[0], u"1/1"_s));
}

TEST_F(PrintedList, AGridWiderThanThePageIsScaledToFitIt)
{
    fill(5);
    grid.setColWidth(1, 20000);
    const PreparedPage page = layOut().pages.at(0);
    const auto header = text(page, u"编号"_s);
    ASSERT_TRUE(header);
    EXPECT_NEAR(header->rect.left() * kTwips, 360, 1);
    double right = 0;
    for (const auto& p : page.primitives)
        if (const auto* l = std::get_if<LinePrimitive>(&p))
            right = std::max(right, l->to.x() * kTwips);
    EXPECT_LE(right, printer::paperWidth() - 360 + 1);
    EXPECT_LT(header->style.font.pixelHeight, 12);
}

// A text wider than its column ends in "…" inside its cell, as the grid shows it, and never runs
// into the next column; the texts that fit print whole.
TEST_F(PrintedList, ALongTextIsCutWithinItsCell)
{
    fill(3);
    const QString longName = u"复方"_s + QString(u"氨酚烷胺"_s).repeated(8) + u"胶囊"_s;
    grid.setTextMatrix(2, 1, longName);
    const PreparedPage page = layOut().pages.at(0);
    EXPECT_TRUE(text(page, u"药品1"_s));
    EXPECT_TRUE(text(page, u"药品3"_s));
    std::optional<TextPrimitive> cut;
    for (const auto& p : page.primitives)
        if (const auto* t = std::get_if<TextPrimitive>(&p); t && t->text.startsWith(u"复方"_s))
            cut = *t;
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->text.endsWith(u"…"_s)) << cut->text.toStdString();
    EXPECT_TRUE(longName.startsWith(cut->text.chopped(1))) << cut->text.toStdString();
    const QFontMetricsF m(platform::report::fontFor(cut->style.font));
    EXPECT_LE(m.horizontalAdvance(cut->text) + 2 * cut->style.gapX, cut->rect.width());
    const auto next = text(page, u"3"_s);
    ASSERT_TRUE(next);
    EXPECT_LE(cut->rect.right(), next->rect.left() + 0.01) << "the cell reaches into the next";
}

TEST_F(PrintedList, PrintColoursAreSetForPaperAndPutBackButTheCellsStayWhite)
{
    fill(3);
    grid.setGridColor(QColor(10, 20, 30));
    grid.setBackColorBkg(QColor(40, 50, 60));
    grid.setRangeBackColor(2, 1, 2, 1, QColor(255, 255, 0));
    const printer::PrintColours saved = printer::setUpForPrinting(grid);
    EXPECT_EQ(grid.gridColor(), QColor(160, 160, 160));
    EXPECT_EQ(grid.backColorBkg(), QColor(255, 255, 255));
    EXPECT_EQ(grid.cellBackColor(2, 1), QColor(255, 255, 255));
    EXPECT_EQ(grid.cellBackColor(4, 2), QColor(255, 255, 255));
    const PreparedPage page = layOut().pages.at(0);
    for (const auto& p : page.primitives) {
        if (const auto* l = std::get_if<LinePrimitive>(&p)) {
            EXPECT_EQ(l->pen.color, QColor(160, 160, 160));
        }
    }
    printer::restoreColours(grid, saved);
    EXPECT_EQ(grid.gridColor(), QColor(10, 20, 30));
    EXPECT_EQ(grid.backColorBkg(), QColor(40, 50, 60));
    EXPECT_EQ(grid.cellBackColor(2, 1), QColor(255, 255, 255));
}

TEST_F(PrintedList, PicturesOfAPortraitAndALandscapePage)
{
    fill(120);
    const QString folder
        = qEnvironmentVariable("PELLORA_BINARY_DIR", QDir::tempPath()) + u"/pictures"_s;
    QDir().mkpath(folder);
    const PreparedDocument portrait = layOut();
    EXPECT_TRUE(platform::report::renderPageImage(portrait.pages.at(2), 100)
                    .save(folder + u"/printed-list-portrait-3.png"_s));
    const PreparedDocument landscape = layOut(true, u"开始日期：2024/3/1  结束日期：2024/3/31"_s);
    EXPECT_TRUE(platform::report::renderPageImage(landscape.pages.at(0), 100)
                    .save(folder + u"/printed-list-landscape-1.png"_s));
}
