/*
 * Turns a parsed template and its data into pages of drawing primitives. prepareReport drives a
 * Run, which walks each template page: it groups the page's data bands into header, master and
 * footer by their top, places bands at a moving cursor, starts a new page when one does not fit,
 * evaluates each memo's expressions against the current row, and places page footers last. Along
 * the way it refuses, with a PrepareError naming the band or page and its source line, any report
 * past the options' bounds on pages, rows, objects and text. When anything names the page count,
 * the whole report runs a second time with the count known, reusing the text layouts the first run
 * kept.
 */
#include "platform/report/prepare/Preparer.h"

#include "platform/report/prepare/Formatting.h"
#include "platform/report/prepare/TextLayout.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace platform::report {

// Lines reach out by their pen width on every side, twice that for a double line: a width-1 double
// line from (0,0) to (10,0) bounds (-2,-2) to (12,2). Rectangles reach out by their pen width;
// texts and images keep their rect.
QRectF boundsOf(const Primitive& primitive)
{
    return std::visit(
        [](const auto& p) -> QRectF {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, LinePrimitive>) {
                const double w = p.pen.style == LineStyle::Double ? p.pen.width * 2 : p.pen.width;
                return QRectF(p.from, p.to).normalized().adjusted(-w, -w, w, w);
            } else if constexpr (std::is_same_v<T, RectPrimitive>) {
                return p.rect.adjusted(-p.pen.width, -p.pen.width, p.pen.width, p.pen.width);
            } else {
                return p.rect;
            }
        },
        primitive);
}

// Only text primitives count, and a memo with empty text pushes none, so it leaves no entry.
QStringList PreparedPage::texts() const
{
    QStringList result;
    for (const Primitive& p : primitives) {
        if (const auto* text = std::get_if<TextPrimitive>(&p))
            result << text->text;
    }
    return result;
}

// emLines keeps its default of false here.
TextStyle textStyleOf(const Item& item)
{
    TextStyle style;
    style.font = item.font;
    style.hAlign = item.hAlign;
    style.vAlign = item.vAlign;
    style.wordWrap = item.wordWrap;
    style.gapX = item.gapX;
    style.gapY = item.gapY;
    style.lineSpacing = item.lineSpacing;
    return style;
}

// Memos and pictures push fill, then content, then frame lines, so the frame draws over both; a
// memo with empty text still gets its fill and frame. A line item runs from its rect's top-left to
// its bottom-right.
void appendItemPrimitives(
    const Item& item, const QRectF& rect, const QString& text, std::vector<Primitive>* out)
{
    const auto frameLines = [&] {
        const PenSpec& pen = item.frame.pen;
        if (item.frame.sides & FrameTop)
            out->push_back(LinePrimitive { rect.topLeft(), rect.topRight(), pen });
        if (item.frame.sides & FrameBottom)
            out->push_back(LinePrimitive { rect.bottomLeft(), rect.bottomRight(), pen });
        if (item.frame.sides & FrameLeft)
            out->push_back(LinePrimitive { rect.topLeft(), rect.bottomLeft(), pen });
        if (item.frame.sides & FrameRight)
            out->push_back(LinePrimitive { rect.topRight(), rect.bottomRight(), pen });
    };
    switch (item.kind) {
    case ItemKind::Memo:
        if (item.fill.isValid())
            out->push_back(RectPrimitive { rect, ShapeKind::Rectangle, item.fill, false, {} });
        if (!text.isEmpty())
            out->push_back(TextPrimitive { rect, text, textStyleOf(item), item.name });
        frameLines();
        break;
    case ItemKind::Line:
        out->push_back(LinePrimitive { rect.topLeft(), rect.bottomRight(), item.frame.pen });
        break;
    case ItemKind::Shape:
        // The two diagonal shapes become single lines; every other shape is an outlined rectangle
        // with the item's fill and pen.
        if (item.shape == ShapeKind::Diagonal1)
            out->push_back(LinePrimitive { rect.bottomLeft(), rect.topRight(), item.frame.pen });
        else if (item.shape == ShapeKind::Diagonal2)
            out->push_back(LinePrimitive { rect.topLeft(), rect.bottomRight(), item.frame.pen });
        else
            out->push_back(RectPrimitive { rect, item.shape, item.fill, true, item.frame.pen });
        break;
    case ItemKind::Picture:
        if (item.fill.isValid())
            out->push_back(RectPrimitive { rect, ShapeKind::Rectangle, item.fill, false, {} });
        if (!item.image.isNull())
            out->push_back(
                ImagePrimitive { rect, item.image, item.stretched, item.keepAspect, item.center });
        frameLines();
        break;
    }
}

// The runtime_error message is the template error's text; the structured error is kept alongside
// it.
PrepareError::PrepareError(TemplateError error)
    : std::runtime_error(error.toString().toStdString())
    , m_error(std::move(error))
{
}

namespace {

    // About what a laid-out text holds, its glyphs kept for drawing: measured on the sheet's
    // faces, a kilobyte of engine and lines and some eighty bytes a character.
    qint64 keptLayoutBytes(qint64 chars) { return 1024 + 96 * chars; }

    // Looks for the page count in any memo's parsed text or any variable's expression; only then
    // does prepareReport run twice.
    bool usesTotalPages(const Template& report)
    {
        for (const Page& page : report.pages)
            for (const Band& band : page.bands)
                for (const Item& item : band.items)
                    if (item.kind == ItemKind::Memo && item.parsedText.usesTotalPages)
                        return true;
        for (const Variable& v : report.variables)
            if (expressionUses(v.value, QStringLiteral("TotalPages#"))
                || expressionUses(v.value, QStringLiteral("TotalPages")))
                return true;
        return false;
    }

    // One master band with the header above it and the footer below it; header and footer may each
    // be null.
    struct DataGroup {
        const Band* header = nullptr;
        const Band* master = nullptr;
        const Band* footer = nullptr;
    };

    // A memo's text laid out down to `depth`: the paper's foot for a stretched memo, its box's for
    // one that shrinks its text to fit.
    struct MemoLayout {
        std::shared_ptr<const TextLayout> layout;
        // Compared exactly against the depth asked for, so a layout made for another depth is
        // never reused.
        double depth = 0;
    };
    // The layouts of the memos a run placed, by memo in the order it placed them.
    using PlacedLayouts = std::unordered_map<const Item*, std::vector<MemoLayout>>;

    // Holds the state of one pass over the template: the pages made so far, the cursor, the row
    // each data set is on, and running counts checked against the options' bounds. A Run is used
    // once: run(), then takePlaced() if a second pass needs its layouts.
    class Run {
    public:
        // `earlier`: what a run over the same data placed, taken again where a text is the same.
        Run(const Template& report, const PrepareOptions& options, int totalPages,
            const PlacedLayouts* earlier = nullptr)
            : m_report(report)
            , m_options(options)
            , m_totalPages(totalPages)
            , m_now(options.now.isValid() ? options.now : QDateTime::currentDateTime())
            , m_earlier(earlier)
            , m_variables(report)
        {
        }

        // Moves the kept layouts out; the Run holds none afterwards.
        PlacedLayouts takePlaced() { return std::move(m_placed); }

        PreparedDocument run()
        {
            // Template pages run in order, each starting on a fresh prepared page.
            for (const Page& page : m_report.pages)
                runPage(page);
            PreparedDocument doc;
            doc.pages = std::move(m_pages);
            return doc;
        }

    private:
        const Band* firstBand(const Page& page, BandKind kind) const
        {
            for (const Band& band : page.bands)
                if (band.kind == kind)
                    return &band;
            return nullptr;
        }

        [[noreturn]] void refuse(int line, const QString& message) const
        {
            throw PrepareError({ m_report.fileName, line, message });
        }

        void runPage(const Page& page)
        {
            m_page = &page;
            // Remembered so the page-footer pass below covers only this template page's pages.
            m_firstPageOfTemplate = static_cast<int>(m_pages.size());
            const Band* pageFooter = firstBand(page, BandKind::PageFooter);
            // The body ends above the bottom margin and above the page footer's fixed height,
            // whether or not the footer prints on a given page.
            m_bottom = page.heightUnits() - page.bottomMarginMm * kUnitsPerMm
                - (pageFooter ? pageFooter->height : 0);
            // Line# is 0 outside a master band's rows.
            m_line = 0;
            m_activeHeader = nullptr;
            startPage(nullptr);

            std::vector<const Band*> dataBands;
            for (const Band& band : page.bands)
                if (band.kind == BandKind::Header || band.kind == BandKind::MasterData
                    || band.kind == BandKind::Footer)
                    dataBands.push_back(&band);
            // Bands are grouped by position, ties keeping template order: a header joins the next
            // master, a footer the last group still without one. A header with no master after it,
            // a footer before any master, or a group's second footer is dropped; of two headers in
            // a row the later wins.
            std::stable_sort(dataBands.begin(), dataBands.end(),
                [](const Band* a, const Band* b) { return a->top < b->top; });
            std::vector<DataGroup> groups;
            const Band* pendingHeader = nullptr;
            for (const Band* band : dataBands) {
                if (band->kind == BandKind::Header) {
                    pendingHeader = band;
                } else if (band->kind == BandKind::MasterData) {
                    groups.push_back({ pendingHeader, band, nullptr });
                    pendingHeader = nullptr;
                } else if (!groups.empty() && !groups.back().footer) {
                    groups.back().footer = band;
                }
            }
            for (const DataGroup& group : groups)
                runGroup(group);
            // The summary follows the last group, on a new page if it does not fit.
            if (const Band* summary = firstBand(page, BandKind::ReportSummary))
                placeFitting(*summary);

            // Page footers last: every page of this template is known by now.
            const int last = static_cast<int>(m_pages.size()) - 1;
            for (int i = m_firstPageOfTemplate; i <= last; ++i) {
                if (!pageFooter)
                    break;
                const bool first = i == m_firstPageOfTemplate;
                // The footer skips the first page unless printOnFirstPage, and the last unless
                // printOnLastPage; a single page counts as first, so only printOnFirstPage decides
                // it.
                if ((first && !pageFooter->printOnFirstPage)
                    || (i == last && !pageFooter->printOnLastPage && !first))
                    continue;
                // Pointing m_current at the page makes Page# and the counts in count() apply to
                // it.
                m_current = i;
                m_line = 0;
                // Footers go at the body's bottom, not at the cursor, so every footer sits at the
                // same height.
                placeBand(*pageFooter, m_bottom);
            }
        }

        // m_current counts from 0, Page# from 1.
        int pageNumber() const { return m_current + 1; }

        // The first page of a template page has no cause; later ones the band that did not fit.
        void startPage(const Band* cause)
        {
            const bool first = !cause;
            // Refused before the page is added: a maxPages of 0 or less refuses the very first
            // page.
            if (m_pages.size() >= static_cast<std::size_t>(std::max(m_options.maxPages, 0))) {
                const QString what = cause ? QStringLiteral("band %1").arg(cause->name)
                                           : QStringLiteral("page %1").arg(m_page->name);
                refuse(cause ? cause->sourceLine : m_page->sourceLine,
                    QStringLiteral("%1 starts page %2; expected at most %3 pages in one report")
                        .arg(what)
                        .arg(m_pages.size() + 1)
                        .arg(m_options.maxPages));
            }
            PreparedPage prepared;
            prepared.size = QSizeF(m_page->widthUnits(), m_page->heightUnits());
            m_pages.push_back(std::move(prepared));
            // Each page gets its own object and character counts, at the same index as in m_pages.
            m_pageCounts.push_back({});
            m_current = static_cast<int>(m_pages.size()) - 1;
            m_y = m_page->topMarginMm * kUnitsPerMm;
            // The report title prints only on a template page's first page; titleBeforeHeader
            // decides whether it goes above or below the page header.
            const Band* title = first ? firstBand(*m_page, BandKind::ReportTitle) : nullptr;
            const Band* header = firstBand(*m_page, BandKind::PageHeader);
            if (title && m_page->titleBeforeHeader)
                m_y += placeBand(*title, m_y);
            if (header && (!first || header->printOnFirstPage))
                m_y += placeBand(*header, m_y);
            if (title && !m_page->titleBeforeHeader)
                m_y += placeBand(*title, m_y);
            // A header marked to reprint goes under the page header on each page its group breaks
            // onto.
            if (!first && m_activeHeader)
                m_y += placeBand(*m_activeHeader, m_y);
            // Where the body starts: placeFitting uses it to tell an empty page from a full one.
            m_bodyTop = m_y;
        }

        // Places a band at the cursor, on a new page when it does not fit on this one; a band
        // taller than an empty page is placed all the same rather than breaking forever.
        void placeFitting(const Band& band, double extra = 0)
        {
            // The 0.01 absorbs rounding in the sums. With the cursor at 1000, a band of 50 and the
            // bottom at 1040, 1050 goes past and a new page starts, unless nothing has been placed
            // below the page's headers yet. extra reserves room for what must follow.
            if (m_y + bandHeight(band) + extra > m_bottom + 0.01 && m_y > m_bodyTop + 0.01)
                startPage(&band);
            m_y += placeBand(band, m_y);
        }

        void runGroup(const DataGroup& group)
        {
            const Band& master = *group.master;
            const DataView* data
                = master.dataSetName.isEmpty() ? nullptr : findData(master.dataSetName);
            // A master with no data set repeats for its own row count; one whose data set is not
            // found prints no rows.
            const int rows
                = master.dataSetName.isEmpty() ? master.rowCount : (data ? data->rowCount() : 0);
            if (rows <= 0)
                return;
            // Rows add up over every group of the report before the check.
            m_rowsPrinted += rows;
            if (m_rowsPrinted > m_options.maxRows) {
                refuse(master.sourceLine,
                    QStringLiteral("band %1 brings the report to %2 rows; expected at most %3 rows "
                                   "in one report")
                        .arg(master.name)
                        .arg(m_rowsPrinted)
                        .arg(m_options.maxRows));
            }
            // Every row places the master band's objects: the whole group is weighed before any of
            // it is laid out.
            const qint64 perRow = qint64(master.items.size());
            // Worked in 64 bits so that, say, 100000 rows of 50 objects stays exact; this only
            // weighs the group, and count() adds the objects as each band is placed.
            const qint64 groupObjects = perRow * rows
                + qint64(group.header ? group.header->items.size() : 0)
                + qint64(group.footer ? group.footer->items.size() : 0);
            if (m_objects + groupObjects > m_options.maxObjects) {
                refuse(master.sourceLine,
                    QStringLiteral("band %1 of %2 objects over %3 rows brings the report to %4 "
                                   "objects; expected at most %5 objects in one report")
                        .arg(master.name)
                        .arg(perRow)
                        .arg(rows)
                        .arg(m_objects + groupObjects)
                        .arg(m_options.maxObjects));
            }
            const QString key = master.dataSetName.toLower();
            // The row is set to 0 before the header so the header reads the first row's fields;
            // the key is lower-case because fieldValue looks it up that way.
            m_rows[key] = 0;
            // The header sees Line# 1.
            m_line = 1;
            if (group.header) {
                // The header never stands alone at the foot of a page.
                placeFitting(*group.header, bandHeight(master));
                if (group.header->reprintOnNewPage)
                    m_activeHeader = group.header;
            }
            // Each row sets the row and Line# before its band is laid out, so the master's
            // expressions read that row.
            for (int row = 0; row < rows; ++row) {
                m_rows[key] = row;
                m_line = row + 1;
                placeFitting(master);
            }
            m_activeHeader = nullptr;
            if (group.footer) {
                placeFitting(*group.footer);
            }
            // After the group m_rows keeps its last row, so a later band naming this data set
            // reads the last row printed.
            m_line = 0;
        }

        const DataView* findData(const QString& name) const
        {
            return m_options.data ? m_options.data(name) : nullptr;
        }

        QVariant fieldValue(const QString& dataSet, const QString& field) const
        {
            // An unknown data set or field, or a row past the end, gives an invalid QVariant; a
            // data set whose group has not run reads row 0.
            const DataView* data = findData(dataSet);
            if (!data)
                return {};
            const int index = data->fieldIndex(field);
            if (index < 0)
                return {};
            const int row = m_rows.value(dataSet.toLower(), 0);
            if (row >= data->rowCount())
                return {};
            return data->value(row, index);
        }

        QVariant nameValue(const QString& name, int depth) const
        {
            // Built-in names match without case, with or without #, and come before variables and
            // the caller's values. Date gives today's date; Time gives text, not a QTime.
            const QString upper = name.toUpper();
            if (upper == QLatin1String("PAGE#") || upper == QLatin1String("PAGE"))
                return pageNumber();
            if (upper == QLatin1String("TOTALPAGES#") || upper == QLatin1String("TOTALPAGES"))
                return m_totalPages;
            if (upper == QLatin1String("LINE#") || upper == QLatin1String("LINE"))
                return m_line;
            if (upper == QLatin1String("DATE"))
                return m_now.date();
            if (upper == QLatin1String("TIME"))
                return m_now.time().toString(QStringLiteral("HH:mm:ss"));
            // A variable past kMaxVariableNesting levels of variables within variables is not
            // evaluated, which stops a variable naming itself from recursing forever; the name
            // then falls to the caller's values.
            if (const Variable* v = m_variables.find(name)) {
                if (v->value && depth < kMaxVariableNesting) {
                    try {
                        return evaluate(v->value, depth + 1);
                    } catch (const RoundRefusal& r) {
                        // A refused Round inside the variable is reported at the variable's line,
                        // its offset made 1-based.
                        refuse(v->sourceLine,
                            QStringLiteral("variable %1 = \"%2\" at character %3: %4")
                                .arg(v->name, shownInMessage(v->valueText))
                                .arg(r.offset + 1)
                                .arg(r.message));
                    }
                }
            }
            // A name nothing above knows and the caller's provider cannot answer is invalid and
            // prints as nothing.
            if (m_options.values) {
                const QVariant answer = m_options.values(name);
                if (answer.isValid())
                    return answer;
            }
            return {};
        }

        // A text that is no number and not blank: what + joins.
        static bool isWord(const QVariant& v)
        {
            // "12" and " " are not words, so "12" + 3 adds to 15 while "No." + 3 joins to "No.3".
            return v.metaType().id() == QMetaType::QString && !v.toString().trimmed().isEmpty()
                && !numberOf(v).isValid();
        }

        static QVariant arithmetic(ExprNode::Kind kind, const QVariant& a, const QVariant& b)
        {
            // Only Add joins text; any other operator on a word gives invalid below, since
            // numberOf of a word is invalid.
            if (kind == ExprNode::Kind::Add && (isWord(a) || isWord(b)))
                return plainText(a) + plainText(b);
            // A figure worked out from a value that is not there is not there either: a sheet
            // without its visit prints no amounts, not zeros.
            const QVariant first = numberOf(a);
            const QVariant second = numberOf(b);
            if (!first.isValid() || !second.isValid())
                return {};
            const QMetaType decimal = QMetaType::fromType<Decimal>();
            // Two exact decimals add or subtract exactly by scaling the coarser one up: 1.5 (15 at
            // scale 1) plus 0.25 (25 at scale 2) becomes 150 + 25, 1.75 at scale 2. Multiplying,
            // dividing and mixed types fall to doubles.
            if ((kind == ExprNode::Kind::Add || kind == ExprNode::Kind::Subtract)
                && first.metaType() == decimal && second.metaType() == decimal) {
                Decimal x = first.value<Decimal>();
                Decimal y = second.value<Decimal>();
                while (x.scale < y.scale) {
                    x.units *= 10;
                    ++x.scale;
                }
                while (y.scale < x.scale) {
                    y.units *= 10;
                    ++y.scale;
                }
                return QVariant::fromValue(Decimal {
                    kind == ExprNode::Kind::Add ? x.units + y.units : x.units - y.units, x.scale });
            }
            // Truth values take part as -1 and 0.
            const double x = toDouble(first);
            const double y = toDouble(second);
            switch (kind) {
            case ExprNode::Kind::Add:
                return x + y;
            case ExprNode::Kind::Subtract:
                return x - y;
            case ExprNode::Kind::Multiply:
                return x * y;
            case ExprNode::Kind::Divide:
                // Division by zero gives an invalid value, which prints as nothing.
                return y == 0 ? QVariant() : QVariant(x / y);
            default:
                return {};
            }
        }

        // Round's decimals that it cannot honour: the call's place in its expression and why.
        struct RoundRefusal {
            int offset;
            QString message;
        };

        // Accepts a whole number of at least 0, capped at 99: 2 and "2" both give 2. A fraction, a
        // negative, a non-number or an empty value throws, NaN failing the first comparison.
        static int roundDecimals(const ExprNode& call, const QVariant& decimals)
        {
            const QVariant number = numberOf(decimals);
            const double d = number.isValid() ? toDouble(number) : std::nan("");
            if (d >= 0 && d == std::floor(d))
                return static_cast<int>(std::min(d, 99.0));
            // The message shows a number as read, a text that is no number in quotes, and anything
            // else as empty.
            const QString shown = number.isValid() ? plainText(number)
                : decimals.metaType().id() == QMetaType::QString && !decimals.toString().isEmpty()
                ? u'"' + shownInMessage(decimals.toString()) + u'"'
                : QStringLiteral("empty");
            throw RoundRefusal { call.offset,
                QStringLiteral("Round's decimals are %1; expected a whole number of at least 0")
                    .arg(shown) };
        }

        QVariant evaluate(const Expression& e, int depth = 0) const
        {
            // A missing expression gives an invalid value.
            if (!e)
                return {};
            switch (e->kind) {
            case ExprNode::Kind::Literal:
                return e->literal;
            case ExprNode::Kind::Field:
                return fieldValue(e->dataSet, e->name);
            case ExprNode::Kind::Name:
                return nameValue(e->name, depth);
            case ExprNode::Kind::Negate: {
                // Negation keeps a Decimal exact; any other number becomes a negated double, and a
                // non-number gives invalid.
                const QVariant v = numberOf(evaluate(e->left, depth));
                if (!v.isValid())
                    return {};
                if (v.metaType() == QMetaType::fromType<Decimal>()) {
                    Decimal d = v.value<Decimal>();
                    d.units = -d.units;
                    return QVariant::fromValue(d);
                }
                return -toDouble(v);
            }
            case ExprNode::Kind::Round: {
                // The decimals are evaluated before the value; Round with one argument rounds to
                // whole numbers.
                const int decimals = e->right ? roundDecimals(*e, evaluate(e->right, depth)) : 0;
                const QVariant value = evaluate(e->left, depth);
                const QVariant number = numberOf(value);
                // A text that is no number is printed as it stands.
                return number.isValid() ? roundAsPrinted(number, decimals) : value;
            }
            default:
                return arithmetic(e->kind, evaluate(e->left, depth), evaluate(e->right, depth));
            }
        }

        QString memoText(const Item& item) const
        {
            QString text;
            for (const MemoSegment& segment : item.parsedText.segments) {
                // Literal segments are copied; each expression segment is evaluated and formatted
                // under the memo's display format.
                if (!segment.expression) {
                    text += segment.literal;
                    continue;
                }
                QVariant value;
                try {
                    value = evaluate(segment.expression);
                } catch (const RoundRefusal& r) {
                    // The character reported is the Round's offset within its segment plus the
                    // segment's offset within the text, made 1-based.
                    refuse(item.sourceLine,
                        QStringLiteral("%1 text \"%2\" at character %3: %4")
                            .arg(item.name, shownInMessage(item.text))
                            .arg(segment.offset + r.offset + 1)
                            .arg(r.message));
                }
                // With hideZeros a zero value contributes nothing; the other segments still print.
                if (item.hideZeros && isZero(value))
                    continue;
                text += formatValue(value, item.format);
            }
            return text;
        }

        // Each vector holds one entry per band item, in item order; height is the band's height
        // after stretching.
        struct Laid {
            std::vector<QString> texts;
            std::vector<double> heights;
            std::vector<std::shared_ptr<const TextLayout>> layouts; // of the stretched memos
            double height = 0;
        };

        // A stretched memo's text laid out down to the paper's foot (lines below it are never
        // seen). A band is laid out to learn whether it fits and again to be placed, mostly with
        // the same texts, so each memo's last layout is taken again while its text is the same;
        // so is the one an earlier run placed at the same turn.
        std::shared_ptr<const TextLayout> layMemo(const Item& item, const QString& text) const
        {
            const TextStyle style = textStyleOf(item);
            const double width = item.geometry.width();
            // Laid out to the paper's full height, whatever the band's size.
            const double depth = m_page->heightUnits();
            // A layout is reused only at the same depth and when downTo accepts this text, style
            // and width.
            const auto fits = [&](const MemoLayout& laid) {
                return laid.layout && laid.depth == depth
                    && laid.layout->downTo(text, style, width, depth);
            };
            // One last layout per memo, kept across calls; a new text replaces it.
            MemoLayout& last = m_lastLayouts[&item];
            if (fits(last))
                return last.layout;
            // Next comes what the earlier run kept at the same turn for this memo; taking it also
            // makes it the last layout.
            if (const MemoLayout* earlier = earlierAtThisTurn(item); earlier && fits(*earlier)) {
                last = *earlier;
                return last.layout;
            }
            last = { std::make_shared<const TextLayout>(text, style, width, depth), depth };
            return last.layout;
        }

        // What an earlier run placed for the memo at the turn this run has reached.
        const MemoLayout* earlierAtThisTurn(const Item& item) const
        {
            if (!m_earlier)
                return nullptr;
            const auto earlier = m_earlier->find(&item);
            const auto placed = m_placed.find(&item);
            // The turn is how many layouts this run has kept for the memo so far, so the nth
            // placement here meets the earlier run's nth kept one.
            const std::size_t turn = placed == m_placed.end() ? 0 : placed->second.size();
            if (earlier == m_earlier->end() || turn >= earlier->second.size())
                return nullptr;
            return &earlier->second[turn];
        }

        // `heightOnly` leaves out the texts of the objects that do not stretch: the band's height
        // does not depend on them.
        Laid layBand(const Band& band, bool heightOnly = false) const
        {
            Laid laid;
            laid.height = band.height;
            laid.layouts.resize(band.items.size());
            for (std::size_t i = 0; i < band.items.size(); ++i) {
                const Item& item = band.items[i];
                // Only memos that may stretch in a stretched band are laid out; their height is
                // the taller of their box and their text.
                const bool stretches = band.stretched && item.kind == ItemKind::Memo
                    && item.stretch != StretchMode::DontStretch;
                // With heightOnly, non-stretching items get an empty text; placement calls with
                // heightOnly false, so every memo's text is there.
                laid.texts.push_back(item.kind == ItemKind::Memo && (stretches || !heightOnly)
                        ? memoText(item)
                        : QString());
                double h = item.geometry.height();
                if (stretches) {
                    laid.layouts[i] = layMemo(item, laid.texts.back());
                    h = std::max(h, laid.layouts[i]->height());
                    // The band grows to the lowest stretched memo's foot: a memo at top 10 whose
                    // text needs 60 makes the band at least 70.
                    laid.height = std::max(laid.height, item.geometry.top() + h);
                }
                laid.heights.push_back(h);
            }
            if (band.stretched && laid.height > band.height) {
                // Objects that reach the band's foot grow with it, so frames and rules stay joined.
                for (std::size_t i = 0; i < band.items.size(); ++i) {
                    const Item& item = band.items[i];
                    // Within half a unit of the band's original foot counts as reaching it;
                    // MaxHeight memos grow to the new foot wherever they end.
                    const bool reachesFoot = std::abs(item.geometry.bottom() - band.height) < 0.5;
                    if (reachesFoot || item.stretch == StretchMode::MaxHeight)
                        laid.heights[i] = laid.height - item.geometry.top();
                }
            }
            return laid;
        }

        double bandHeight(const Band& band) const
        {
            // Measuring lays a stretched band out fully; layMemo caches the layouts, so placing
            // right after reuses them.
            return band.stretched ? layBand(band, true).height : band.height;
        }

        // Counts what the band adds to its page and to the report, refusing it past the bounds
        // before its objects are laid out. Its texts are evaluated by then, each within the bounds
        // of its expressions.
        void count(const Band& band, const std::vector<QString>& texts)
        {
            const qint64 objects = qint64(band.items.size());
            qint64 chars = 0;
            for (const QString& text : texts)
                chars += text.size();
            PageCount& page = m_pageCounts[m_current];
            const auto onPage = [&](qint64 now, qint64 bound, const QString& what) {
                if (now > bound)
                    refuse(band.sourceLine,
                        QStringLiteral("band %1 brings page %2 to %3 %4; expected at most %5 %4 on "
                                       "one page")
                            .arg(band.name)
                            .arg(m_current + 1)
                            .arg(now)
                            .arg(what)
                            .arg(bound));
            };
            const auto inReport = [&](qint64 now, qint64 bound, const QString& what) {
                if (now > bound)
                    refuse(band.sourceLine,
                        QStringLiteral("band %1 brings the report to %2 %3; expected at most %4 %3 "
                                       "in one report")
                            .arg(band.name)
                            .arg(now)
                            .arg(what)
                            .arg(bound));
            };
            const QString objectsWord = QStringLiteral("objects");
            const QString charsWord = QStringLiteral("characters of text");
            // Each bound is checked with the band's additions before any count changes, so a
            // refused band leaves the totals as they were; objects are checked before characters,
            // the page before the report.
            onPage(page.objects + objects, m_options.maxObjectsPerPage, objectsWord);
            inReport(m_objects + objects, m_options.maxObjects, objectsWord);
            onPage(page.chars + chars, m_options.maxTextCharsPerPage, charsWord);
            inReport(m_chars + chars, m_options.maxTextChars, charsWord);
            page.objects += objects;
            page.chars += chars;
            m_objects += objects;
            m_chars += chars;
        }

        double placeBand(const Band& band, double y)
        {
            // Texts are evaluated and counted before any primitive is pushed, so a refused band
            // adds nothing to the page.
            const Laid laid = layBand(band);
            count(band, laid.texts);
            const double left = m_page->leftMarginMm * kUnitsPerMm;
            std::vector<Primitive>& out = m_pages[m_current].primitives;
            for (std::size_t i = 0; i < band.items.size(); ++i) {
                const Item& item = band.items[i];
                // Item geometry is relative to the band; the left margin and the band's top put it
                // on paper, and the laid height replaces the item's own.
                QRectF rect = item.geometry.translated(left, y);
                rect.setHeight(laid.heights[i]);
                const std::size_t first = out.size();
                appendItemPrimitives(item, rect, laid.texts[i], &out);
                // A stretched memo keeps the layout made while measuring; a non-stretching memo
                // that shrinks its text is fitted here instead.
                if (laid.layouts[i])
                    keepLayout(item, { laid.layouts[i], m_page->heightUnits() },
                        laid.texts[i].size(), out, first);
                else if (item.autoShrink)
                    shrinkText(item, out, first, rect.size());
            }
            // Returned so the caller moves its cursor by the band's stretched height.
            return laid.height;
        }

        // A memo that shrinks its text to fit does so where it is placed (a stretched one grows to
        // its text instead), and keeps the layout it found for drawing. Its depth is the box's.
        void shrinkText(
            const Item& item, std::vector<Primitive>& out, std::size_t first, const QSizeF& box)
        {
            // Fits the first text primitive the item pushed; an empty memo pushes none, and
            // nothing is done.
            for (std::size_t i = first; i < out.size(); ++i) {
                auto* text = std::get_if<TextPrimitive>(&out[i]);
                if (!text)
                    continue;
                // The recorded depth is the box's height, so a later run matches it only for the
                // same box.
                MemoLayout found { {}, box.height() };
                // The run that counts the pages found the same font for the same text.
                if (const MemoLayout* earlier = earlierAtThisTurn(item); earlier
                    && earlier->depth == box.height()
                    && earlier->layout->downTo(
                        text->text, earlier->layout->style(), box.width(), box.height() + 1))
                    found.layout = earlier->layout;
                else
                    found.layout = shrunkToFit(text->text, text->style, box);
                // The primitive takes the layout's shrunk style, so the renderer draws it at the
                // size found.
                text->style = found.layout->style();
                keepLayout(item, found, text->text.size(), out, i);
                return;
            }
        }

        // Hands a placed memo's layout to its text on the page, so that drawing it lays nothing
        // out again, while the layouts the report keeps stay within the options' bound: from the
        // first that goes past it on, none is kept.
        void keepLayout(const Item& item, const MemoLayout& laid, qsizetype chars,
            std::vector<Primitive>& out, std::size_t first)
        {
            const qint64 bytes = keptLayoutBytes(chars);
            // Once a layout would pass maxKeptLayoutBytes, the count sticks at -1 and no later
            // layout is kept, however small; those texts are laid out when drawn and are not
            // offered to a second run. A 1000-character text counts 1024 + 96000 = 97024 bytes.
            if (m_keptBytes < 0 || m_keptBytes + bytes > m_options.maxKeptLayoutBytes) {
                m_keptBytes = -1;
                return;
            }
            m_keptBytes += bytes;
            // Recorded per memo in placement order, which a later run indexes by turn.
            m_placed[&item].push_back(laid);
            for (std::size_t i = first; i < out.size(); ++i) {
                if (auto* text = std::get_if<TextPrimitive>(&out[i])) {
                    text->layout = laid.layout;
                    return;
                }
            }
        }

        const Template& m_report;
        const PrepareOptions& m_options;
        // 0 in the first run; the first run's page count in the second.
        int m_totalPages;
        // Fixed once per run, so Date and Time agree across the report.
        QDateTime m_now;
        std::vector<PreparedPage> m_pages;
        const Page* m_page = nullptr;
        // The header reprinted on each new page while its group runs; null otherwise.
        const Band* m_activeHeader = nullptr;
        // Index into m_pages of the page being filled; the footer pass moves it back over earlier
        // pages.
        int m_current = 0;
        int m_firstPageOfTemplate = 0;
        // The cursor: the y where the next band goes, in template units.
        double m_y = 0;
        // The lowest y a band may reach on the current template page.
        double m_bottom = 0;
        double m_bodyTop = 0;
        int m_line = 0;
        qint64 m_rowsPrinted = 0;
        struct PageCount {
            qint64 objects = 0;
            qint64 chars = 0;
        };
        std::vector<PageCount> m_pageCounts; // one for each of m_pages
        qint64 m_objects = 0;
        qint64 m_chars = 0;
        // Mutable because layMemo is called from const layout code.
        mutable std::unordered_map<const Item*, MemoLayout> m_lastLayouts;
        qint64 m_keptBytes = 0; // as keptLayoutBytes counts them; -1 once past the bound
        PlacedLayouts m_placed; // the layouts kept, which a later run may take again
        const PlacedLayouts* m_earlier = nullptr;
        // The current row for each lower-case data set name.
        QHash<QString, int> m_rows;
        VariableIndex m_variables;
    };

} // namespace

PreparedDocument prepareReport(const Template& report, const PrepareOptions& options)
{
    // The first run knows no page count, so TotalPages reads 0 there.
    Run first(report, options, 0);
    PreparedDocument doc = first.run();
    if (usesTotalPages(report)) {
        // The second run places the same texts but those naming the page count, mostly.
        const PlacedLayouts placed = first.takePlaced();
        // The second run's document replaces the first; its TotalPages reads the first run's page
        // count.
        doc = Run(report, options, doc.pageCount(), &placed).run();
    }
    return doc;
}

} // namespace platform::report
