#include "platform/printer/GridPrinter.h"

#include "platform/grid/FlexGrid.h"
#include "platform/report/prepare/TextLayout.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace platform::printer {

namespace {

    using report::FontSpec;
    using report::HAlign;
    using report::LinePrimitive;
    using report::PreparedPage;
    using report::RectPrimitive;
    using report::TextPrimitive;

    constexpr double kTwipsPerUnit = 1440.0 / report::kUnitsPerInch;
    constexpr double kCellPoints = 9;
    constexpr double kLineWidth = 0.75;
    const QColor kWhite(255, 255, 255);
    // The system's button-shadow colour, which the print control draws the grid lines in.
    const QColor kButtonShadow(160, 160, 160);
    // The header row prints on the fixed cells' button face, as the grid shows it.
    const QColor kHeaderFill(240, 240, 240);
    // Title, subtitle, page number and print date.
    constexpr std::size_t kHeaderTexts = 4;

    double units(double twips) { return twips / kTwipsPerUnit; }

    FontSpec fontOf(const QString& family, double points)
    {
        FontSpec f;
        f.family = family;
        f.pixelHeight = points * report::kUnitsPerInch / 72;
        return f;
    }

    // One line of text placed as the print control places it: the top of the characters' em box at
    // y (the font's taller line box starts above it).
    TextPrimitive textLine(const QString& text, const FontSpec& font, double left, double right,
        double y, HAlign align)
    {
        const QFontMetricsF metrics(report::fontFor(font));
        const double lead = metrics.ascent() - 0.88 * font.pixelHeight;
        TextPrimitive t;
        t.text = text;
        t.style.font = font;
        t.style.hAlign = align;
        t.style.wordWrap = false;
        t.style.gapX = 0;
        t.style.gapY = 0;
        t.rect = QRectF(left, y - lead, std::max(0.0, right - left), metrics.height());
        return t;
    }

    // Neighbouring columns that print as one cell: equal texts of a merged row.
    struct Span {
        int first;
        int last;
    };

    bool merges(const grid::FlexGrid& grid, int row)
    {
        return row > 0 && grid.mergeCells() && grid.mergeRow(row);
    }

    std::vector<Span> spansOf(const grid::FlexGrid& grid, int row)
    {
        std::vector<Span> spans;
        for (int c = 0; c < grid.cols();) {
            const QString text = grid.displayText(row, c);
            int end = c + 1;
            while (end < grid.cols() && grid.displayText(row, end) == text)
                ++end;
            spans.push_back({ c, end - 1 });
            c = end;
        }
        return spans;
    }

    // Lays out one page after another; the page headers are drawn once the page count is known.
    class ListLayout {
    public:
        ListLayout(const grid::FlexGrid& grid, const ListPage& page)
            : m_grid(grid)
            , m_page(page)
        {
            m_paperWidth = page.landscape ? paperHeight() : paperWidth();
            m_paperHeight = page.landscape ? paperWidth() : paperHeight();
            // Added up as 32-bit numbers, as the print control's margins are.
            float tableWidth = float(kTableAllowance);
            for (int c = 0; c < grid.cols(); ++c)
                tableWidth += float(grid.colWidth(c));
            const double widest = m_paperWidth - 2 * kNarrowestSide;
            m_scale = tableWidth > widest ? widest / double(tableWidth) : 1.0;
            m_sideMargin = (m_paperWidth - double(tableWidth) * m_scale) / 2;
            m_x.push_back(units(m_sideMargin));
            for (int c = 0; c < grid.cols(); ++c)
                m_x.push_back(m_x.back() + units(grid.colWidth(c)) * m_scale);
            m_rowHeight = units(kRowHeight) * m_scale;
            const double room = units(m_paperHeight - kBottomMargin - kTopMargin);
            m_rowsPerPage = std::max(2, int(std::floor(room / m_rowHeight + 1e-9)));
            m_cellFont = fontOf(grid.font().family(), kCellPoints * m_scale);
            m_cellMetrics.emplace(report::fontFor(m_cellFont));
            m_widestCharacter = m_cellMetrics->maxWidth();
        }

        report::PreparedDocument run()
        {
            report::PreparedDocument doc;
            const int dataRows = m_grid.rows() - 1;
            const int perPage = m_rowsPerPage - 1;
            const int pages = std::max(1, (dataRows + perPage - 1) / perPage);
            doc.pages.reserve(std::size_t(pages));
            for (int p = 0; p < pages; ++p) {
                const int first = 1 + p * perPage;
                const int last = std::min(dataRows, first + perPage - 1);
                doc.pages.push_back(tablePage(first, last));
            }
            for (int p = 0; p < pages; ++p)
                drawHeaders(doc.pages[std::size_t(p)], p + 1, pages);
            return doc;
        }

    private:
        using MergedRows = std::vector<std::pair<int, std::vector<Span>>>;

        double yOf(int index) const { return units(kTopMargin) + index * m_rowHeight; }

        // Every printed cell of the data rows of a page (index 1 on): a span of a merged row, or
        // one column.
        template <typename Visit>
        void forEachCell(int first, int count, const MergedRows& merged, Visit visit) const
        {
            auto next = merged.begin();
            for (int i = 1; i < count; ++i) {
                const int row = first + i - 1;
                if (next != merged.end() && next->first == i) {
                    for (const Span& s : next->second)
                        visit(row, s, yOf(i), true);
                    ++next;
                    continue;
                }
                for (int c = 0; c < m_grid.cols(); ++c)
                    visit(row, Span { c, c }, yOf(i), false);
            }
        }

        // Built in drawing order straight into the page, which is reserved for all of it: fills,
        // lines, texts, then the page's headers.
        PreparedPage tablePage(int first, int last)
        {
            PreparedPage page;
            page.size = QSizeF(units(m_paperWidth), units(m_paperHeight));
            const int cols = m_grid.cols();
            const int count = last - first + 2;
            MergedRows merged;
            for (int i = 1; i < count; ++i) {
                if (merges(m_grid, first + i - 1))
                    merged.emplace_back(i, spansOf(m_grid, first + i - 1));
            }
            page.primitives.reserve(std::size_t(count) * std::size_t(cols + 1)
                + 2 * std::size_t(cols + count) + kHeaderTexts + 1);

            if (cols > 0)
                page.primitives.push_back(
                    RectPrimitive { cellRect(0, cols - 1, yOf(0)), {}, kHeaderFill, false, {} });
            forEachCell(first, count, merged, [&](int row, Span span, double y, bool) {
                const QColor back = m_grid.cellBackColor(row, span.first);
                if (back.isValid() && back != kWhite)
                    page.primitives.push_back(
                        RectPrimitive { cellRect(span.first, span.last, y), {}, back, false, {} });
            });
            addLines(page, count, merged);
            for (int c = 0; c < cols; ++c)
                addText(page, m_grid.textMatrix(0, c), c, c, yOf(0), Qt::black, HAlign::Center);
            forEachCell(first, count, merged, [&](int row, Span span, double y, bool mergedRow) {
                const HAlign align = !mergedRow && m_grid.isNumberCell(row, span.first)
                    ? HAlign::Right
                    : HAlign::Left;
                addText(page, m_grid.displayText(row, span.first), span.first, span.last, y,
                    m_grid.cellForeColor(row, span.first), align);
            });
            return page;
        }

        QRectF cellRect(int firstCol, int lastCol, double y) const
        {
            return QRectF(m_x[std::size_t(firstCol)], y,
                m_x[std::size_t(lastCol) + 1] - m_x[std::size_t(firstCol)], m_rowHeight);
        }

        void addText(PreparedPage& page, const QString& text, int firstCol, int lastCol, double y,
            const QColor& color, HAlign align) const
        {
            if (text.isEmpty())
                return;
            TextPrimitive t;
            t.rect = cellRect(firstCol, lastCol, y);
            t.style.gapX = 2 * m_scale;
            t.text = fitted(text, t.rect.width() - 2 * t.style.gapX);
            t.style.font = m_cellFont;
            t.style.font.color = color;
            t.style.hAlign = align;
            t.style.vAlign = report::VAlign::Center;
            t.style.wordWrap = false;
            t.style.gapY = 0;
            page.primitives.push_back(std::move(t));
        }

        // A text wider than its cell ends in "…" within the cell, as the grid shows it; the whole
        // text is the grid's tooltip and goes into the exported workbook.
        QString fitted(const QString& text, double room) const
        {
            if (double(text.size()) * m_widestCharacter <= room)
                return text;
            return m_cellMetrics->elidedText(text, Qt::ElideRight, std::max(room, 0.0));
        }

        // The row lines across the table; the column lines from top to foot, broken where a
        // merged cell spans them.
        void addLines(PreparedPage& page, int count, const MergedRows& merged) const
        {
            report::PenSpec pen;
            pen.width = kLineWidth;
            pen.color = m_grid.gridColor();
            const double left = m_x.front();
            const double right = m_x.back();
            for (int i = 0; i <= count; ++i)
                page.primitives.push_back(
                    LinePrimitive { QPointF(left, yOf(i)), QPointF(right, yOf(i)), pen });
            const int cols = m_grid.cols();
            for (int b = 0; b <= cols; ++b) {
                const double x = m_x[std::size_t(b)];
                int from = 0;
                for (const auto& [index, spans] : merged) {
                    const bool hidden = std::any_of(spans.begin(), spans.end(),
                        [b](const Span& s) { return s.first < b && b <= s.last; });
                    if (!hidden)
                        continue;
                    if (index > from)
                        page.primitives.push_back(
                            LinePrimitive { QPointF(x, yOf(from)), QPointF(x, yOf(index)), pen });
                    from = index + 1;
                }
                if (from < count)
                    page.primitives.push_back(
                        LinePrimitive { QPointF(x, yOf(from)), QPointF(x, yOf(count)), pen });
            }
        }

        // Texts on the side lines may stand out of a narrow table, never over each other.
        void drawHeaders(PreparedPage& page, int number, int count) const
        {
            const double paperWidth = units(m_paperWidth);
            const double left = units(m_sideMargin);
            const double right = paperWidth - left;
            const FontSpec title = fontOf(QStringLiteral("黑体"), 20);
            const FontSpec small = fontOf(QStringLiteral("宋体"), 10);
            page.primitives.push_back(textLine(m_page.head, title, 0, paperWidth,
                units(kTopMargin - kTitleAboveTop), HAlign::Center));
            const double subtitleY = units(kTopMargin - kSubtitleAboveTop);
            const QString pageNumber = QStringLiteral("%1/%2").arg(number).arg(count);
            double numberRight = right;
            if (!m_page.subtitle.isEmpty()) {
                page.primitives.push_back(
                    textLine(m_page.subtitle, small, left, paperWidth, subtitleY, HAlign::Left));
                const QFontMetricsF metrics(report::fontFor(small));
                numberRight = std::max(right,
                    left
                        + metrics.horizontalAdvance(
                            m_page.subtitle + QStringLiteral("  ") + pageNumber));
            }
            page.primitives.push_back(
                textLine(pageNumber, small, 0, numberRight, subtitleY, HAlign::Right));
            page.primitives.push_back(textLine(QStringLiteral("打印日期：")
                    + m_page.printDate.toString(QStringLiteral("yyyy年MM月dd日")),
                small, 0, right, units(m_paperHeight - kBottomMargin + kFooterBelowBottom),
                HAlign::Right));
        }

        const grid::FlexGrid& m_grid;
        const ListPage& m_page;
        double m_paperWidth = 0;
        double m_paperHeight = 0;
        double m_scale = 1;
        double m_sideMargin = 0;
        std::vector<double> m_x;
        double m_rowHeight = 0;
        int m_rowsPerPage = 2;
        FontSpec m_cellFont;
        std::optional<QFontMetricsF> m_cellMetrics;
        double m_widestCharacter = 0;
    };

}

double paperWidth() { return 210 * 1440 / 25.4; }
double paperHeight() { return 297 * 1440 / 25.4; }

PrintColours setUpForPrinting(grid::FlexGrid& grid)
{
    const PrintColours saved { grid.backColorBkg(), grid.gridColor() };
    grid.setBackColorBkg(kWhite);
    grid.setGridColor(kButtonShadow);
    if (grid.rows() > 1 && grid.cols() > 0)
        grid.setRangeBackColor(1, 0, grid.rows() - 1, grid.cols() - 1, kWhite);
    return saved;
}

void restoreColours(grid::FlexGrid& grid, const PrintColours& colours)
{
    grid.setBackColorBkg(colours.backColorBkg);
    grid.setGridColor(colours.gridColor);
}

report::PreparedDocument layOutList(const grid::FlexGrid& grid, const ListPage& page)
{
    return ListLayout(grid, page).run();
}

}
