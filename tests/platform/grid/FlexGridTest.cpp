#include "platform/grid/FlexGrid.h"
#include "platform/ado/Recordset.h"
#include "platform/vb/Numeric.h"
#include "platform/vb/VbError.h"
#include "platform/xls/XlsReader.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>

using platform::grid::BoundTable;
using platform::grid::FlexGrid;

namespace {

// Rows of texts and numbers; counts how often a cell is read.
class Table : public BoundTable {
public:
    Table(QStringList names, std::vector<std::vector<QVariant>> rows)
        : m_names(std::move(names))
        , m_rows(std::move(rows))
    {
    }
    int rowCount() const override { return int(m_rows.size()); }
    int columnCount() const override { return int(m_names.size()); }
    QString columnName(int col) const override { return m_names[col]; }
    QString text(int row, int col) const override
    {
        ++reads;
        return m_rows[row][col].toString();
    }
    bool isNumber(int row, int col) const override
    {
        return m_rows[row][col].typeId() == QMetaType::Double;
    }
    double number(int row, int col) const override { return m_rows[row][col].toDouble(); }
    mutable int reads = 0;

private:
    QStringList m_names;
    std::vector<std::vector<QVariant>> m_rows;
};

std::shared_ptr<Table> drugs()
{
    return std::make_shared<Table>(
        QStringList { QStringLiteral("学名"), QStringLiteral("售价"), QStringLiteral("产地") },
        std::vector<std::vector<QVariant>> {
            { QStringLiteral("阿莫西林"), 1234.5, QStringLiteral("哈药") },
            { QStringLiteral("布洛芬"), 0.125, QString() },
            { QStringLiteral("维生素C"), 3.0, QStringLiteral("华北") },
        });
}

} // namespace

TEST(FlexGrid, BindShowsHeaderRowAndStoredTexts)
{
    FlexGrid g;
    g.bind(drugs());
    EXPECT_EQ(g.rows(), 4);
    EXPECT_EQ(g.cols(), 3);
    EXPECT_EQ(g.fixedRows(), 1);
    EXPECT_EQ(g.fixedCols(), 0);
    EXPECT_EQ(g.textMatrix(0, 1), QStringLiteral("售价"));
    EXPECT_EQ(g.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("售价"));
    EXPECT_EQ(g.textMatrix(1, 0), QStringLiteral("阿莫西林"));
    EXPECT_EQ(g.textMatrix(2, 2), QString());
    EXPECT_EQ(g.row(), 1);

    g.setColFormat(1, QStringLiteral("#,###.###"));
    struct Case {
        int row;
        QString stored;
        QString shown;
    };
    // A whole part of 0 is left out, as VB's Format and the report engine write it.
    const Case cases[] = { { 1, QStringLiteral("1234.5"), QStringLiteral("1,234.5") },
        { 2, QStringLiteral("0.125"), QStringLiteral(".125") },
        { 3, QStringLiteral("3"), QStringLiteral("3") } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(g.textMatrix(c.row, 1), c.stored);
        EXPECT_EQ(g.displayText(c.row, 1), c.shown);
        EXPECT_EQ(g.model()->index(c.row - 1, 1).data().toString(), c.shown);
    }
    EXPECT_EQ(g.displayText(1, 0), QStringLiteral("阿莫西林"));

    // The picture on which the grid and the report engine once disagreed (0.13 against .13).
    g.setColFormat(1, QStringLiteral("#,###.##"));
    EXPECT_EQ(g.displayText(2, 1), QStringLiteral(".13"));
}

TEST(FlexGrid, ExactAmountsAreThoseTheCellsTextsReadBackAs)
{
    using platform::ado::ColumnKind;
    using platform::ado::Money;
    using platform::ado::Value;
    auto rs
        = platform::ado::Recordset::fromTable({ QStringLiteral("金额"), QStringLiteral("数量"),
                                                  QStringLiteral("比例"), QStringLiteral("名称") },
            { ColumnKind::Money, ColumnKind::Integer32, ColumnKind::Double, ColumnKind::Text },
            { { Value(Money::fromUnits(15000)), Value(7), Value(0.5), Value(QStringLiteral("3")) },
                { Value::null(), Value(-2), Value(1.0), Value(QStringLiteral("x")) } });
    FlexGrid g;
    g.bind(std::shared_ptr<const platform::ado::Recordset>(rs));
    EXPECT_EQ(g.exactAmount(1, 0), Money::fromUnits(15000));
    EXPECT_EQ(g.exactAmount(1, 1), Money::fromInteger(7));
    EXPECT_EQ(g.exactAmount(2, 1), Money::fromInteger(-2));
    EXPECT_EQ(g.exactAmount(1, 2), Money::fromUnits(5000));
    EXPECT_EQ(g.exactAmount(2, 2), Money::fromInteger(1));
    for (const auto& [row, col] : { std::pair { 0, 0 }, { 1, 3 }, { 2, 0 } })
        EXPECT_FALSE(g.exactAmount(row, col)) << row << "," << col;
    g.setTextMatrix(1, 0, QStringLiteral("2"));
    EXPECT_FALSE(g.exactAmount(1, 0));
    g.setRows(4);
    EXPECT_FALSE(g.exactAmount(3, 1));
    EXPECT_THROW(g.exactAmount(4, 0), platform::VbError);

    // Clearing before a refill lets the bound rows go, the row header's too; the columns keep
    // their formats for the rows bound next.
    g.setColFormat(0, QStringLiteral("#,###.###"));
    const std::weak_ptr<platform::ado::Recordset> bound = rs;
    rs.reset();
    g.clear();
    EXPECT_TRUE(bound.expired());
    EXPECT_EQ(g.rows(), 1);
    EXPECT_EQ(g.cols(), 0);
    EXPECT_EQ(g.verticalHeader()->count(), 0);
    g.bind(std::shared_ptr<const platform::ado::Recordset>(
        platform::ado::Recordset::fromTable({ QStringLiteral("金额") }, { ColumnKind::Money },
            { { Value(Money::fromUnits(12345000)) } })));
    EXPECT_EQ(g.colFormat(0), QStringLiteral("#,###.###"));
    EXPECT_EQ(g.displayText(1, 0), QStringLiteral("1,234.5"));
}

// A list about to be filled again lets its rows go and keeps its columns, without the reset that
// rebuilds them; nothing of the old rows shows in rows added afterwards.
TEST(FlexGrid, ReleasingTheRowsKeepsTheColumnsAndNothingOfTheRows)
{
    using platform::ado::ColumnKind;
    using platform::ado::Value;
    auto rs
        = platform::ado::Recordset::fromTable({ QStringLiteral("名称"), QStringLiteral("数量") },
            { ColumnKind::Text, ColumnKind::Integer32 },
            { { Value(QStringLiteral("阿莫西林")), Value(2) },
                { Value(QStringLiteral("布洛芬")), Value(3) } });
    FlexGrid g;
    g.bind(std::shared_ptr<const platform::ado::Recordset>(rs));
    g.setRows(4);
    g.setTextMatrix(3, 0, QStringLiteral("合计"));
    g.setMergeCells(true);
    g.setMergeRow(3, true);
    g.setRow(2);
    const std::weak_ptr<platform::ado::Recordset> bound = rs;
    rs.reset();

    QSignalSpy resets(g.model(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy columns(g.horizontalHeader(), &QHeaderView::sectionCountChanged);
    g.releaseRows();
    EXPECT_TRUE(bound.expired());
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(columns.count(), 0);
    EXPECT_EQ(g.rows(), 1);
    EXPECT_EQ(g.cols(), 2);
    EXPECT_EQ(g.textMatrix(0, 1), QStringLiteral("数量"));
    EXPECT_EQ(g.model()->rowCount(), 0);

    g.setRows(4);
    for (int r = 1; r < 4; ++r) {
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(g.textMatrix(r, c), QString()) << r << "," << c;
            EXPECT_FALSE(g.exactAmount(r, c));
        }
        EXPECT_FALSE(g.mergeRow(r));
    }
    g.bind(std::shared_ptr<const platform::ado::Recordset>(
        platform::ado::Recordset::fromTable({ QStringLiteral("名称") }, { ColumnKind::Text },
            { { Value(QStringLiteral("维生素C")) } })));
    EXPECT_EQ(g.cols(), 1);
    EXPECT_EQ(g.textMatrix(1, 0), QStringLiteral("维生素C"));
}

// A double counts as an amount only where its text says that amount: the text of every other double
// (a sum off in its last bit, a tie at the fifth decimal, an exponent, a single) decides.
TEST(FlexGrid, ADoublesExactAmountIsTheAmountItsTextReads)
{
    using platform::ado::ColumnKind;
    using platform::ado::Money;
    using platform::ado::Value;
    struct Case {
        const char* name;
        Value value;
        std::optional<qint64> units;
    };
    const Case cases[] = {
        { "whole", Value(12.0), 120000 },
        { "four decimals", Value(-1234567.8912), -12345678912 },
        { "zero and minus zero", Value(-0.0), 0 },
        { "largest with four decimals", Value(99999999999.9999), 999999999999999 },
        { "sum off in its last bit", Value(0.1 + 0.2), std::nullopt },
        { "tie at the fifth decimal", Value(2.00005), std::nullopt },
        { "below a unit", Value(1e-5), std::nullopt },
        { "fifteen digits and more", Value(1e11), std::nullopt },
        { "infinite", Value(std::numeric_limits<double>::infinity()), std::nullopt },
        { "not a number", Value(std::numeric_limits<double>::quiet_NaN()), std::nullopt },
        { "single", Value(0.5f), std::nullopt },
    };
    std::vector<platform::ado::Row> rows;
    for (const Case& c : cases)
        rows.push_back({ c.value });
    FlexGrid g;
    g.bind(platform::ado::Recordset::fromTable(
        { QStringLiteral("金额") }, { ColumnKind::Double }, std::move(rows)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto amount = g.exactAmount(i + 1, 0);
        ASSERT_EQ(amount.has_value(), cases[i].units.has_value());
        EXPECT_EQ(amount ? amount->units() : -1, cases[i].units.value_or(-1));
    }

    // Amounts and the sums and products a list computes: where there is an exact amount, the text
    // reads as the same units.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<qint64> units(-99999999999, 99999999999);
    std::vector<platform::ado::Row> computed;
    for (int i = 0; i < 20000; ++i) {
        const double a = double(units(random)) / 10000;
        const double b = double(units(random) % 1000000) / 100;
        computed.push_back({ Value(a) });
        computed.push_back({ Value(a - b) });
        computed.push_back({ Value(b * 0.8) });
    }
    FlexGrid sums;
    sums.bind(platform::ado::Recordset::fromTable(
        { QStringLiteral("金额") }, { ColumnKind::Double }, std::move(computed)));
    for (int r = 1; r < sums.rows(); ++r) {
        const auto amount = sums.exactAmount(r, 0);
        if (r % 3 == 1) {
            ASSERT_TRUE(amount) << "a plain amount: " << sums.textMatrix(r, 0).toStdString();
        }
        if (amount) {
            ASSERT_EQ(amount->units(), platform::vb::textToMoneyUnits(sums.textMatrix(r, 0)))
                << sums.textMatrix(r, 0).toStdString();
        }
    }
}

TEST(FlexGrid, BindingReadsNoCellBeyondTheSizingSample)
{
    std::vector<std::vector<QVariant>> rows(100000, { QStringLiteral("x"), 1.0 });
    auto t = std::make_shared<Table>(
        QStringList { QStringLiteral("a"), QStringLiteral("b") }, std::move(rows));
    FlexGrid g;
    g.resize(400, 300);
    g.bind(t);
    EXPECT_EQ(g.rows(), 100001);
    EXPECT_LT(t->reads, 2000);
    EXPECT_EQ(g.textMatrix(100000, 1), QStringLiteral("1"));
}

// Columns are as wide as their texts in the grid's font, however often the list is filled and
// whatever font it had before.
TEST(FlexGrid, ColumnsFitTheirTextsInTheFontOfTheFill)
{
    const auto widths = [](const FlexGrid& g) {
        std::vector<int> w;
        for (int c = 0; c < g.cols(); ++c)
            w.push_back(g.columnWidth(c));
        return w;
    };
    const auto freshWidths = [&](const QFont& font, const QFont& headerFont) {
        FlexGrid fresh;
        fresh.setFont(font);
        fresh.horizontalHeader()->setFont(headerFont);
        fresh.bind(drugs());
        return widths(fresh);
    };
    FlexGrid g;
    QFont font = g.font();
    const QFont headerFont = g.horizontalHeader()->font();
    g.bind(drugs());
    EXPECT_EQ(widths(g), freshWidths(font, headerFont));
    g.bind(drugs());
    EXPECT_EQ(widths(g), freshWidths(font, headerFont));

    font.setPixelSize(3 * QFontInfo(font).pixelSize());
    g.setFont(font);
    g.bind(drugs());
    EXPECT_EQ(widths(g), freshWidths(font, headerFont));
    EXPECT_GT(g.columnWidth(0), freshWidths(QFont(), headerFont)[0]);
    font.setBold(true);
    g.setFont(font);
    g.bind(drugs());
    EXPECT_EQ(widths(g), freshWidths(font, headerFont));

    // The header's texts are measured in the header's font: a large one widens a column whose
    // cells are narrow.
    QFont large = headerFont;
    large.setPixelSize(8 * QFontInfo(headerFont).pixelSize());
    g.horizontalHeader()->setFont(large);
    g.bind(drugs());
    EXPECT_EQ(widths(g), freshWidths(font, large));
    EXPECT_GT(g.columnWidth(2), freshWidths(font, headerFont)[2]);
}

// Widths are kept under what a cell holds and how its column shows it: a list filled again from
// another record set fits its new texts, also where the same stored number shows otherwise (under
// a picture, or as a single against the double it widens to).
TEST(FlexGrid, ColumnsFitTheirTextsWhenTheListIsFilledAgain)
{
    using namespace platform::ado;
    const QString picture = QStringLiteral("#,###.###");
    const auto visits = [](ColumnKind priceKind, const Value& price) {
        return Recordset::fromTable({ QStringLiteral("数量"), QStringLiteral("单价"),
                                        QStringLiteral("金额"), QStringLiteral("就诊日期") },
            { ColumnKind::Double, priceKind, ColumnKind::Money, ColumnKind::Date },
            { { Value(1234567.125), price, Value(Money::fromUnits(123456789)),
                  Value(platform::vb::DateTime(QDate(2026, 1, 5), QTime(10, 30))) },
                { Value(2.0), price, Value(Money::fromUnits(5)), Value::null() } });
    };
    const auto widths = [](const FlexGrid& g) {
        std::vector<int> w;
        for (int c = 0; c < g.cols(); ++c)
            w.push_back(g.columnWidth(c));
        return w;
    };
    // A new grid measures every text it shows.
    const auto fresh = [&](const std::shared_ptr<Recordset>& rs, bool pictures) {
        FlexGrid g;
        g.bind(rs);
        if (pictures) {
            g.setColFormat(0, picture);
            g.setColFormat(2, picture);
            g.bind(rs);
        }
        return widths(g);
    };
    const double widened = double(float(1.0 / 3));
    const auto asDouble = visits(ColumnKind::Double, Value(widened));
    const auto asSingle = visits(ColumnKind::Single, Value(float(1.0 / 3)));

    FlexGrid g;
    g.bind(asDouble);
    EXPECT_EQ(widths(g), fresh(asDouble, false));
    g.setColFormat(0, picture);
    g.setColFormat(2, picture);
    g.bind(asDouble);
    EXPECT_EQ(g.displayText(1, 0), QStringLiteral("1,234,567.125"));
    EXPECT_EQ(widths(g), fresh(asDouble, true));
    EXPECT_GT(g.columnWidth(0), fresh(asDouble, false)[0]);
    g.bind(asSingle);
    EXPECT_EQ(g.displayText(1, 1), QStringLiteral("0.3333333"));
    EXPECT_EQ(widths(g), fresh(asSingle, true));
    EXPECT_LT(g.columnWidth(1), fresh(asDouble, true)[1]);
    g.bind(asDouble);
    EXPECT_EQ(widths(g), fresh(asDouble, true));
}

TEST(FlexGrid, AppendedRowsRangesAndMerge)
{
    FlexGrid g;
    g.bind(drugs());
    g.setRows(g.rows() + 1);
    ASSERT_EQ(g.rows(), 5);
    EXPECT_EQ(g.textMatrix(4, 0), QString());
    g.setMergeCells(true);
    g.setMergeRow(4, true);
    g.setRangeText(4, 0, 4, 1, QStringLiteral("合计(记录数：3)"));
    g.setTextMatrix(4, 2, QStringLiteral("9"));
    g.setRangeForeColor(4, 0, 4, 2, QColor(255, 0, 0));
    EXPECT_EQ(g.columnSpan(3, 0), 2);
    EXPECT_EQ(g.columnSpan(3, 2), 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(g.cellForeColor(4, c), QColor(255, 0, 0));
    EXPECT_NE(g.cellForeColor(3, 0), QColor(255, 0, 0));
    EXPECT_EQ(g.cellBackColor(4, 0), QColor(Qt::white));

    g.setRangeBackColor(1, 0, 4, 2, QColor(Qt::yellow));
    g.setRangeBackColor(2, 1, 2, 1, QColor(Qt::blue));
    EXPECT_EQ(g.cellBackColor(2, 1), QColor(Qt::blue));
    EXPECT_EQ(g.cellBackColor(2, 2), QColor(Qt::yellow));
    EXPECT_EQ(g.model()->index(1, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::blue));

    // Written texts override bound ones; dropping rows drops what was written there.
    g.setTextMatrix(1, 0, QStringLiteral("改"));
    EXPECT_EQ(g.textMatrix(1, 0), QStringLiteral("改"));
    g.setRows(2);
    g.setRows(5);
    EXPECT_EQ(g.textMatrix(4, 0), QString());
    EXPECT_EQ(g.textMatrix(3, 0), QString()); // the bound row 3 is gone with the shrink
    EXPECT_EQ(g.textMatrix(1, 0), QStringLiteral("改"));
}

TEST(FlexGrid, CellsOutsideTheGridAreAnError)
{
    FlexGrid g;
    g.bind(drugs());
    const std::pair<int, int> outside[] = { { 4, 0 }, { 0, 3 }, { -1, 0 }, { 1, -1 } };
    for (const auto& [r, c] : outside) {
        SCOPED_TRACE(testing::Message() << r << "," << c);
        try {
            g.textMatrix(r, c);
            ADD_FAILURE() << "no error";
        } catch (const platform::VbError& e) {
            EXPECT_EQ(e.number(), 381);
        }
    }
}

TEST(FlexGrid, MouseEventsAndCurrentRow)
{
    FlexGrid g;
    g.resize(500, 300);
    g.bind(drugs());
    g.show();
    QSignalSpy clicks(&g, &FlexGrid::click);
    QSignalSpy doubles(&g, &FlexGrid::dblClick);
    QSignalSpy ups(&g, &FlexGrid::mouseUp);

    const QPoint row3 = g.visualRect(g.model()->index(2, 1)).center();
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, row3);
    EXPECT_EQ(g.mouseRow(), 3);
    EXPECT_EQ(g.mouseCol(), 1);
    EXPECT_EQ(g.row(), 3);
    EXPECT_EQ(g.col(), 1);
    EXPECT_EQ(clicks.count(), 1);
    ASSERT_EQ(ups.count(), 1);
    EXPECT_EQ(ups[0][0].toInt(), 1);

    const QPoint row1 = g.visualRect(g.model()->index(0, 0)).center();
    QTest::mouseClick(g.viewport(), Qt::RightButton, {}, row1);
    ASSERT_EQ(ups.count(), 2);
    EXPECT_EQ(ups[1][0].toInt(), 2);
    EXPECT_EQ(g.mouseRow(), 1);
    EXPECT_EQ(clicks.count(), 1);

    QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, row3);
    EXPECT_EQ(doubles.count(), 1);

    QTest::mouseClick(g.horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(g.mouseRow(), 0);

    g.setRow(2);
    g.setCol(2);
    EXPECT_EQ(g.currentIndex().row(), 1);
    EXPECT_EQ(g.currentIndex().column(), 2);
}

TEST(FlexGrid, ColoursWidthsAndEmptyGrid)
{
    FlexGrid g;
    EXPECT_EQ(g.backColorSel(), QColor(66, 162, 135));
    EXPECT_EQ(g.palette().color(QPalette::Highlight), QColor(66, 162, 135));
    g.setBackColorSel(Qt::white);
    EXPECT_EQ(g.palette().color(QPalette::Highlight), QColor(Qt::white));
    g.setBackColorSel(FlexGrid::designedSelectionColor());
    EXPECT_EQ(g.backColorSel(), QColor(66, 162, 135));

    g.bind(drugs());
    g.setColWidth(0, 1500);
    EXPECT_EQ(g.colWidth(0), 1500);
    EXPECT_EQ(g.columnWidth(0), 100);

    g.bind(std::make_shared<Table>(
        QStringList { QStringLiteral("a") }, std::vector<std::vector<QVariant>> {}));
    EXPECT_EQ(g.rows(), 1);
    EXPECT_EQ(g.row(), -1);
}

TEST(FlexGrid, SaveAsExcelKeepsNumbersAndTexts)
{
    FlexGrid g;
    g.bind(drugs());
    g.setRows(5);
    g.setTextMatrix(4, 0, QStringLiteral("合计"));
    g.setTextMatrix(4, 1, QStringLiteral("1237.625"));
    g.setTextMatrix(4, 2, QStringLiteral("007"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("g.xls"));
    g.saveAsExcel(path);
    const auto t = platform::xls::readSheet(
        path, QStringLiteral("Sheet1"), { .header = true, .mixedAsText = false });
    EXPECT_EQ(t.columnNames,
        (QStringList { QStringLiteral("学名"), QStringLiteral("售价"), QStringLiteral("产地") }));
    ASSERT_EQ(t.rows.size(), 4u);
    using K = platform::xls::InCell::Kind;
    EXPECT_EQ(t.rows[0][1].kind, K::Number);
    EXPECT_EQ(t.rows[0][1].number, 1234.5);
    EXPECT_EQ(t.rows[1][2].kind, K::Null);
    EXPECT_EQ(t.rows[3][1].kind, K::Number);
    EXPECT_EQ(t.rows[3][1].number, 1237.625);
    EXPECT_EQ(t.rows[3][2].kind, K::Text);
    EXPECT_EQ(t.rows[3][2].text, QStringLiteral("007"));
}

TEST(FlexGrid, BoundRecordSetStaysAfterItsOwnerClosesIt)
{
    using namespace platform::ado;
    auto rs = Recordset::fromTable(
        { QStringLiteral("编号"), QStringLiteral("小计"), QStringLiteral("医嘱") },
        { ColumnKind::Integer32, ColumnKind::Money, ColumnKind::Text },
        { { Value(1), Value(Money::fromDouble(12.5)), Value::null() },
            { Value(2), Value(Money::fromDouble(3)), Value(QStringLiteral("饭后")) } });
    FlexGrid g;
    g.bind(rs);
    rs->Close();
    rs.reset();
    EXPECT_EQ(g.rows(), 3);
    EXPECT_EQ(g.textMatrix(0, 1), QStringLiteral("小计"));
    EXPECT_EQ(g.textMatrix(1, 1), QStringLiteral("12.5"));
    EXPECT_EQ(g.textMatrix(1, 2), QString());
    EXPECT_EQ(g.textMatrix(2, 2), QStringLiteral("饭后"));
    EXPECT_TRUE(g.isNumberCell(2, 1));
    EXPECT_FALSE(g.isNumberCell(2, 2));

    auto closed = Recordset::create();
    try {
        g.bind(closed);
        ADD_FAILURE() << "no error";
    } catch (const platform::VbError& e) {
        EXPECT_EQ(e.number(), platform::vberr::ObjectClosed);
    }
    EXPECT_EQ(g.rows(), 3);
}

// Every list sizes its columns by one rule: a column of texts takes at most the bound, a column of
// numbers what its numbers need; a grid placed at its size narrows its widest texts, never below
// their headers, until its columns fit its room, so the numbers after them stay in view.
TEST(FlexGrid, TextColumnsAreBoundedAndGiveWayToTheNumbersAfterThem)
{
    const QString longText = QString(QStringLiteral("氨酚烷胺")).repeated(12);
    const auto table = [&] {
        return std::make_shared<Table>(QStringList { QStringLiteral("学名"), QStringLiteral("产地"),
                                           QStringLiteral("规格"), QStringLiteral("售价") },
            std::vector<std::vector<QVariant>> {
                { longText, longText, QStringLiteral("0.25g"), 123456789012345.0 },
                { QStringLiteral("阿莫西林"), QStringLiteral("哈药"), QStringLiteral("10g"), 1.5 },
            });
    };
    const int bound = FlexGrid::maxTextTwips / 15;
    FlexGrid loose;
    loose.bind(table());
    EXPECT_EQ(loose.columnWidth(0), bound);
    EXPECT_EQ(loose.columnWidth(1), bound);
    EXPECT_LT(loose.columnWidth(2), bound);
    EXPECT_EQ(loose.cellToolTip(1, 0), longText);
    EXPECT_EQ(loose.cellToolTip(2, 0), QString());
    const int number = loose.columnWidth(3);
    EXPECT_GT(number, loose.fontMetrics().horizontalAdvance(QStringLiteral("123456789012345")));

    struct Case {
        int width;
        bool allInView;
    };
    for (const Case c : { Case { 2 * bound + number + 120, true }, Case { number + 220, true },
             Case { 200, false } }) {
        SCOPED_TRACE(c.width);
        FlexGrid placed;
        placed.resize(c.width, 300);
        placed.bind(table());
        const int header
            = placed.horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("学名"))
            + 16;
        int sum = 0;
        for (int col = 0; col < placed.cols(); ++col) {
            EXPECT_LE(placed.columnWidth(col), bound) << col;
            EXPECT_GE(placed.columnWidth(col), std::min(header, loose.columnWidth(col))) << col;
            sum += placed.columnWidth(col);
        }
        EXPECT_EQ(placed.columnWidth(3), number) << "a column of numbers keeps its width";
        EXPECT_EQ(placed.columnWidth(2), loose.columnWidth(2)) << "a narrow text keeps its width";
        const int room = placed.contentsRect().width()
            - placed.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        EXPECT_EQ(sum <= room, c.allInView) << sum << " in " << room;
        EXPECT_EQ(placed.cellToolTip(1, 0), longText);
    }
}
