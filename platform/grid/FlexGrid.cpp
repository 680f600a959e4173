#include "platform/grid/FlexGrid.h"

#include "platform/grid/GridModel.h"
#include "platform/grid/RecordsetTable.h"
#include "platform/vb/VbError.h"
#include "platform/xls/XlsWriter.h"

#include <QEvent>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QToolTip>

#include <vector>

namespace platform::grid {

namespace {
    constexpr int TwipsPerPixel = 15;
    constexpr int SizingRows = 200;
    // A column of numbers never needs more; a text column gets at most maxTextTwips.
    constexpr int MaxAutoWidth = 320;
    constexpr int MaxTextWidth = FlexGrid::maxTextTwips / TwipsPerPixel;
    // A text column given up for the room of the others still shows a few characters.
    constexpr int MinTextWidth = 64;

    int vbButton(Qt::MouseButton b)
    {
        switch (b) {
        case Qt::LeftButton:
            return 1;
        case Qt::RightButton:
            return 2;
        case Qt::MiddleButton:
            return 4;
        default:
            return 0;
        }
    }

    int vbShift(Qt::KeyboardModifiers m)
    {
        return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0)
            | (m & Qt::AltModifier ? 4 : 0);
    }
}

// Mouse events on the header row arrive at the header's viewport; they count as row 0.
class HeaderMouse : public QObject {
public:
    explicit HeaderMouse(FlexGrid* grid, std::function<void(QEvent*)> handler)
        : QObject(grid)
        , m_handler(std::move(handler))
    {
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            m_handler(event);
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::function<void(QEvent*)> m_handler;
};

FlexGrid::FlexGrid(QWidget* parent)
    : QTableView(parent)
    , m_model(new GridModel(this))
{
    setModel(m_model);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    setWordWrap(false);
    m_gridColor = palette().color(QPalette::Mid);
    m_backColorBkg = palette().color(QPalette::Base);
    horizontalHeader()->viewport()->installEventFilter(new HeaderMouse(this, [this](QEvent* e) {
        auto* me = static_cast<QMouseEvent*>(e);
        m_mouseRow = 0;
        m_mouseCol = horizontalHeader()->logicalIndexAt(me->position().toPoint());
        if (e->type() == QEvent::MouseButtonRelease)
            released(me);
        else if (e->type() == QEvent::MouseButtonDblClick)
            emit dblClick();
    }));
    applyDisplaySettings();
}

FlexGrid::~FlexGrid() = default;

void FlexGrid::applyDisplaySettings()
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setAlternatingRowColors(false);
    m_backColor = Qt::white;
    m_backColorSel = designedSelectionColor();
    m_model->setDefaultBack(m_backColor);
    applyPalette();
}

void FlexGrid::applyPalette()
{
    QPalette p = palette();
    p.setColor(QPalette::Base, m_backColorBkg);
    p.setColor(QPalette::Highlight, m_backColorSel);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Inactive, QPalette::Highlight, m_backColorSel);
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::white);
    setPalette(p);
    setStyleSheet(QStringLiteral("QTableView { gridline-color: %1; }").arg(m_gridColor.name()));
}

void FlexGrid::bind(std::shared_ptr<const BoundTable> table)
{
    clearSpans();
    m_model->bind(std::move(table));
    sizeColumns();
    m_row = -1;
    m_col = -1;
    if (rows() > 1)
        setRow(1);
}

void FlexGrid::bind(std::shared_ptr<const ado::Recordset> recordset)
{
    bind(std::make_shared<RecordsetTable>(std::move(recordset)));
}

void FlexGrid::clear() { bind(std::shared_ptr<const BoundTable>()); }

void FlexGrid::releaseRows()
{
    clearSpans();
    m_model->releaseRows();
    m_row = -1;
    m_col = -1;
}

void FlexGrid::TextWidths::use(const QFont& font, const QFontMetrics& metrics)
{
    if (metrics.fontDpi() != m_dpi || font != m_font || m_widths.size() > 64 * SizingRows
        || m_cells.size() > 64 * SizingRows) {
        m_widths.clear();
        m_cells.clear();
        m_font = font;
        m_dpi = metrics.fontDpi();
    }
}

int FlexGrid::TextWidths::of(const QFontMetrics& metrics, const QString& text)
{
    auto it = m_widths.constFind(text);
    if (it == m_widths.constEnd())
        it = m_widths.insert(text, metrics.horizontalAdvance(text));
    return *it;
}

int FlexGrid::TextWidths::ofCell(
    const QFontMetrics& metrics, const GridModel& model, int row, int col)
{
    const std::optional<ShownKey> key = model.shownKey(row, col);
    if (!key)
        return of(metrics, model.displayText(row, col));
    auto it = m_cells.constFind(*key);
    if (it == m_cells.constEnd())
        it = m_cells.insert(key->kept(), of(metrics, model.displayText(row, col)));
    return *it;
}

void FlexGrid::sizeColumns()
{
    // Sized from the header and the first rows only, so binding stays independent of the row count.
    // Lists repeat their texts (categories, units, villages): each is measured once.
    const QFontMetrics fm = fontMetrics();
    QHeaderView* header = horizontalHeader();
    const QFontMetrics hm = header->fontMetrics();
    m_cellWidths.use(font(), fm);
    m_headerWidths.use(header->font(), hm);
    const int sample = std::min(rows(), SizingRows + 1);
    std::vector<int> widths(std::size_t(std::max(cols(), 0)));
    // The least each column of texts keeps, and each column of dates or truth values, which give
    // way only when the texts cannot; a column of numbers keeps its width.
    std::vector<int> leastTexts(widths.size(), 0);
    std::vector<int> leastFormatted(widths.size(), 0);
    for (int c = 0; c < cols(); ++c) {
        const int head = m_headerWidths.of(hm, m_model->text(0, c)) + 16;
        int w = head;
        bool numbers = false;
        bool formatted = false;
        for (int r = 1; r < sample; ++r) {
            w = std::max(w, m_cellWidths.ofCell(fm, *m_model, r, c) + 12);
            numbers = numbers || m_model->isNumber(r, c);
            if (!numbers && !formatted) {
                const std::optional<ShownKey> key = m_model->shownKey(r, c);
                formatted = key
                    && (key->cell.type == ado::ValueType::Date
                        || key->cell.type == ado::ValueType::Bool);
            }
        }
        const std::size_t i = std::size_t(c);
        if (numbers) {
            widths[i] = std::min(w, MaxAutoWidth);
        } else {
            widths[i] = std::min(w, MaxTextWidth);
            (formatted ? leastFormatted : leastTexts)[i]
                = std::min(std::max(head, MinTextWidth), widths[i]);
        }
    }
    fitTextColumns(widths, leastTexts);
    fitTextColumns(widths, leastFormatted);
    for (int c = 0; c < cols(); ++c)
        setColumnWidth(c, widths[std::size_t(c)]);
}

void FlexGrid::fitTextColumns(std::vector<int>& widths, const std::vector<int>& least) const
{
    // Only a grid placed at its size knows its room; one still to be placed keeps the bound. Called
    // for the texts first, then for the dates and truth values, which are cut only as a last
    // resort.
    if (!testAttribute(Qt::WA_Resized))
        return;
    const int room = contentsRect().width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The widest text columns give up width first, all down to one level, so that the columns
    // after them (the amounts) stay in view as far as the least of each allows.
    const auto total = [&](int level) {
        int sum = 0;
        for (std::size_t i = 0; i < widths.size(); ++i)
            sum += least[i] > 0 ? std::max(least[i], std::min(widths[i], level)) : widths[i];
        return sum;
    };
    if (total(MaxTextWidth) <= room)
        return;
    int low = 0;
    int high = MaxTextWidth;
    while (low < high) {
        const int level = (low + high + 1) / 2;
        if (total(level) <= room)
            low = level;
        else
            high = level - 1;
    }
    for (std::size_t i = 0; i < widths.size(); ++i)
        if (least[i] > 0)
            widths[i] = std::max(least[i], std::min(widths[i], low));
}

QString FlexGrid::cellToolTip(int row, int col) const
{
    if (row < 1 || row >= rows() || col < 0 || col >= cols())
        return {};
    const QString text = displayText(row, col);
    // The room the style gives a cell's text: the column less a focus-frame margin on each side.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int room = columnWidth(col) - 2 * margin;
    return fontMetrics().horizontalAdvance(text) > room ? text : QString();
}

bool FlexGrid::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex at = indexAt(help->pos());
        const QString tip = at.isValid() ? cellToolTip(at.row() + 1, at.column()) : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(at));
        return true;
    }
    return QTableView::viewportEvent(event);
}

int FlexGrid::rows() const { return m_model->rows(); }

void FlexGrid::setRows(int rows)
{
    m_model->setRows(rows);
    if (m_row >= this->rows())
        m_row = -1;
}

int FlexGrid::cols() const { return m_model->cols(); }

void FlexGrid::setCols(int cols)
{
    m_model->setCols(cols);
    if (m_col >= this->cols())
        m_col = -1;
}

void FlexGrid::checkCell(int row, int col) const
{
    if (row < 0 || row >= rows() || col < 0 || col >= cols())
        throw VbError(381, QStringLiteral("下标越界：第%1行第%2列不在表格内").arg(row).arg(col));
}

void FlexGrid::setRow(int row)
{
    if (row < -1 || row >= rows())
        throw VbError(381, QStringLiteral("下标越界：第%1行不在表格内").arg(row));
    if (row >= 1) {
        setCurrentIndex(m_model->index(row - 1, std::clamp(m_col, 0, std::max(cols() - 1, 0))));
    } else {
        selectionModel()->clearCurrentIndex();
        clearSelection();
    }
    m_row = row;
}

void FlexGrid::setCol(int col)
{
    if (col < -1 || col >= cols())
        throw VbError(381, QStringLiteral("下标越界：第%1列不在表格内").arg(col));
    if (m_row >= 1 && col >= 0)
        setCurrentIndex(m_model->index(m_row - 1, col));
    m_col = col;
}

void FlexGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (current.isValid()) {
        m_row = current.row() + 1;
        m_col = current.column();
    }
}

QString FlexGrid::textMatrix(int row, int col) const
{
    checkCell(row, col);
    return m_model->text(row, col);
}

void FlexGrid::setTextMatrix(int row, int col, const QString& text)
{
    checkCell(row, col);
    m_model->setText(row, col, text);
    if (m_model->mergeRow(row))
        updateSpans(row);
}

QString FlexGrid::displayText(int row, int col) const
{
    checkCell(row, col);
    return m_model->displayText(row, col);
}

bool FlexGrid::isNumberCell(int row, int col) const
{
    checkCell(row, col);
    return m_model->isNumber(row, col);
}

std::optional<ado::Money> FlexGrid::exactAmount(int row, int col) const
{
    checkCell(row, col);
    return m_model->exactAmount(row, col);
}

void FlexGrid::setRangeText(int row1, int col1, int row2, int col2, const QString& text)
{
    checkCell(row1, col1);
    checkCell(row2, col2);
    for (int r = std::min(row1, row2); r <= std::max(row1, row2); ++r) {
        for (int c = std::min(col1, col2); c <= std::max(col1, col2); ++c)
            m_model->setText(r, c, text);
        if (m_model->mergeRow(r))
            updateSpans(r);
    }
}

void FlexGrid::setRangeBackColor(int row1, int col1, int row2, int col2, const QColor& color)
{
    checkCell(row1, col1);
    checkCell(row2, col2);
    m_model->setColor(GridModel::ColorKind::Back, std::min(row1, row2), std::min(col1, col2),
        std::max(row1, row2), std::max(col1, col2), color);
}

void FlexGrid::setRangeForeColor(int row1, int col1, int row2, int col2, const QColor& color)
{
    checkCell(row1, col1);
    checkCell(row2, col2);
    m_model->setColor(GridModel::ColorKind::Fore, std::min(row1, row2), std::min(col1, col2),
        std::max(row1, row2), std::max(col1, col2), color);
}

QColor FlexGrid::cellBackColor(int row, int col) const
{
    checkCell(row, col);
    return m_model->color(GridModel::ColorKind::Back, row, col).value_or(m_backColor);
}

QColor FlexGrid::cellForeColor(int row, int col) const
{
    checkCell(row, col);
    return m_model->color(GridModel::ColorKind::Fore, row, col)
        .value_or(palette().color(QPalette::Text));
}

int FlexGrid::colWidth(int col) const
{
    checkCell(0, col);
    return columnWidth(col) * TwipsPerPixel;
}

void FlexGrid::setColWidth(int col, int twips)
{
    checkCell(0, col);
    setColumnWidth(col, std::max(twips, 0) / TwipsPerPixel);
}

QString FlexGrid::colFormat(int col) const
{
    checkCell(0, col);
    return m_model->format(col);
}

void FlexGrid::setColFormat(int col, const QString& picture)
{
    checkCell(0, col);
    m_model->setFormat(col, picture);
}

void FlexGrid::setMergeCells(bool on)
{
    m_mergeCells = on;
    for (int r = 1; r < rows(); ++r)
        if (m_model->mergeRow(r))
            updateSpans(r);
}

bool FlexGrid::mergeRow(int row) const
{
    checkCell(row, 0);
    return m_model->mergeRow(row);
}

void FlexGrid::setMergeRow(int row, bool on)
{
    if (row < 0 || row >= rows())
        throw VbError(381, QStringLiteral("下标越界：第%1行不在表格内").arg(row));
    m_model->setMergeRow(row, on);
    updateSpans(row);
}

void FlexGrid::updateSpans(int row)
{
    if (row < 1)
        return;
    const int viewRow = row - 1;
    for (int c = 0; c < cols(); ++c)
        if (rowSpan(viewRow, c) > 1 || columnSpan(viewRow, c) > 1)
            setSpan(viewRow, c, 1, 1);
    if (!m_mergeCells || !m_model->mergeRow(row))
        return;
    QStringList texts;
    texts.reserve(cols());
    for (int c = 0; c < cols(); ++c)
        texts << m_model->displayText(row, c);
    for (int c = 0; c < cols();) {
        int end = c + 1;
        while (end < cols() && texts[end] == texts[c])
            ++end;
        if (end - c > 1)
            setSpan(viewRow, c, 1, end - c);
        c = end;
    }
}

void FlexGrid::setGridColor(const QColor& color)
{
    m_gridColor = color;
    applyPalette();
}

void FlexGrid::setBackColorBkg(const QColor& color)
{
    m_backColorBkg = color;
    applyPalette();
}

void FlexGrid::setBackColor(const QColor& color)
{
    m_backColor = color;
    m_model->setDefaultBack(color);
}

void FlexGrid::setBackColorSel(const QColor& color)
{
    m_backColorSel = color;
    applyPalette();
}

void FlexGrid::saveAsExcel(const QString& path) const
{
    xls::writeWorkbook(path, QStringLiteral("Sheet1"), rows(), cols(), [this](int r, int c) {
        if (m_model->isNumber(r, c))
            return xls::OutCell::ofNumber(m_model->number(r, c));
        const QString text = m_model->text(r, c);
        return text.isEmpty() ? xls::OutCell {} : xls::OutCell::ofText(text);
    });
}

void FlexGrid::trackMouse(const QPoint& pos)
{
    const QModelIndex at = indexAt(pos);
    m_mouseRow = at.isValid() ? at.row() + 1 : -1;
    m_mouseCol = at.isValid() ? at.column() : -1;
}

void FlexGrid::mousePressEvent(QMouseEvent* event)
{
    trackMouse(event->position().toPoint());
    QTableView::mousePressEvent(event);
}

void FlexGrid::mouseMoveEvent(QMouseEvent* event)
{
    trackMouse(event->position().toPoint());
    QTableView::mouseMoveEvent(event);
}

void FlexGrid::mouseReleaseEvent(QMouseEvent* event)
{
    trackMouse(event->position().toPoint());
    QTableView::mouseReleaseEvent(event);
    released(event);
}

// VB's order: MouseUp, then Click for the left button.
void FlexGrid::released(QMouseEvent* event)
{
    const QPoint at = mapFromGlobal(event->globalPosition().toPoint());
    emit mouseUp(vbButton(event->button()), vbShift(event->modifiers()), at.x() * TwipsPerPixel,
        at.y() * TwipsPerPixel);
    if (event->button() == Qt::LeftButton)
        emit click();
}

void FlexGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    trackMouse(event->position().toPoint());
    QTableView::mouseDoubleClickEvent(event);
    emit dblClick();
}

} // namespace platform::grid
