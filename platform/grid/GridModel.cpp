#include "platform/grid/GridModel.h"

#include "platform/vb/Numeric.h"

namespace platform::grid {

void GridModel::bind(std::shared_ptr<const BoundTable> table)
{
    beginResetModel();
    m_table = std::move(table);
    m_boundRows = m_table ? m_table->rowCount() : 0;
    m_boundCols = m_table ? m_table->columnCount() : 0;
    m_rows = 1 + m_boundRows;
    m_cols = m_boundCols;
    m_header.clear();
    for (int c = 0; c < m_cols; ++c)
        m_header << m_table->columnName(c);
    m_texts.clear();
    m_colors.clear();
    m_mergeRows.clear();
    endResetModel();
}

void GridModel::clear() { bind(nullptr); }

void GridModel::releaseRows()
{
    setRows(1);
    // No row is bound any more, so no cell reads the table.
    m_table.reset();
}

void GridModel::setRows(int rows)
{
    rows = std::max(rows, 1);
    if (rows > m_rows) {
        beginInsertRows({}, m_rows - 1, rows - 2);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        beginRemoveRows({}, rows - 1, m_rows - 2);
        m_rows = rows;
        m_boundRows = std::min(m_boundRows, rows - 1);
        dropBeyond(m_rows, m_cols);
        endRemoveRows();
    }
}

void GridModel::setCols(int cols)
{
    cols = std::max(cols, 0);
    if (cols > m_cols) {
        beginInsertColumns({}, m_cols, cols - 1);
        m_cols = cols;
        while (m_header.size() < cols)
            m_header << QString();
        endInsertColumns();
    } else if (cols < m_cols) {
        beginRemoveColumns({}, cols, m_cols - 1);
        m_cols = cols;
        m_boundCols = std::min(m_boundCols, cols);
        m_header = m_header.mid(0, cols);
        dropBeyond(m_rows, m_cols);
        endRemoveColumns();
    }
}

void GridModel::dropBeyond(int rows, int cols)
{
    for (auto it = m_texts.begin(); it != m_texts.end();) {
        const int r = int(it.key() >> 32);
        const int c = int(it.key() & 0xFFFFFFFF);
        it = (r >= rows || c >= cols) ? m_texts.erase(it) : std::next(it);
    }
    for (auto it = m_mergeRows.begin(); it != m_mergeRows.end();)
        it = *it >= rows ? m_mergeRows.erase(it) : std::next(it);
}

QString GridModel::text(int row, int col) const
{
    if (row == 0)
        return m_header.value(col);
    const auto it = m_texts.constFind(key(row, col));
    if (it != m_texts.constEnd())
        return *it;
    return isBound(row, col) ? m_table->text(row - 1, col) : QString();
}

void GridModel::setText(int row, int col, const QString& text)
{
    if (row == 0) {
        m_header[col] = text;
        emit headerDataChanged(Qt::Horizontal, col, col);
        return;
    }
    m_texts.insert(key(row, col), text);
    changed(row, col, row, col);
}

bool GridModel::isNumber(int row, int col) const
{
    if (row == 0)
        return false;
    const auto it = m_texts.constFind(key(row, col));
    if (it != m_texts.constEnd())
        return isPlainNumber(*it);
    return isBound(row, col) && m_table->isNumber(row - 1, col);
}

double GridModel::number(int row, int col) const
{
    const auto it = m_texts.constFind(key(row, col));
    if (it != m_texts.constEnd())
        return it->toDouble();
    return isBound(row, col) ? m_table->number(row - 1, col) : 0;
}

std::optional<ado::Money> GridModel::exactAmount(int row, int col) const
{
    if (row == 0 || !isBound(row, col) || m_texts.contains(key(row, col)))
        return std::nullopt;
    return m_table->exactAmount(row - 1, col);
}

QString GridModel::displayText(int row, int col) const
{
    const QString picture = row > 0 ? m_formats.value(col) : QString();
    if (picture.isEmpty() || !isNumber(row, col))
        return text(row, col);
    return vb::formatPicture(number(row, col), picture);
}

std::optional<ShownKey> GridModel::shownKey(int row, int col) const
{
    if (!isBound(row, col) || m_texts.contains(key(row, col)))
        return std::nullopt;
    std::optional<ado::CellKey> cell = m_table->key(row - 1, col);
    if (!cell)
        return std::nullopt;
    const bool number = ado::isNumberType(cell->type);
    return ShownKey { std::move(*cell), number ? m_formats.value(col) : QString() };
}

void GridModel::setColor(
    ColorKind kind, int row1, int col1, int row2, int col2, const QColor& color)
{
    // Earlier ranges that the new one covers can never show again.
    std::erase_if(m_colors, [&](const ColorRange& r) {
        return r.kind == kind && r.row1 >= row1 && r.row2 <= row2 && r.col1 >= col1
            && r.col2 <= col2;
    });
    m_colors.push_back({ kind, row1, col1, row2, col2, color });
    changed(row1, col1, row2, col2);
}

std::optional<QColor> GridModel::color(ColorKind kind, int row, int col) const
{
    for (auto it = m_colors.rbegin(); it != m_colors.rend(); ++it)
        if (it->kind == kind && it->contains(row, col))
            return it->color;
    return std::nullopt;
}

void GridModel::setFormat(int col, const QString& picture)
{
    m_formats.insert(col, picture);
    changed(1, col, m_rows - 1, col);
}

void GridModel::setMergeRow(int row, bool on)
{
    if (on)
        m_mergeRows.insert(row);
    else
        m_mergeRows.remove(row);
}

void GridModel::setDefaultBack(const QColor& color)
{
    m_defaultBack = color;
    changed(1, 0, m_rows - 1, m_cols - 1);
}

void GridModel::changed(int row1, int col1, int row2, int col2)
{
    row1 = std::max(row1, 1);
    if (row2 < row1 || col2 < col1 || m_cols == 0)
        return;
    emit dataChanged(index(row1 - 1, col1), index(row2 - 1, col2));
}

bool GridModel::isPlainNumber(const QString& text)
{
    qsizetype i = 0;
    if (text.startsWith(u'-'))
        ++i;
    const qsizetype intStart = i;
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128)
        ++i;
    const qsizetype intDigits = i - intStart;
    if (intDigits == 0 || (intDigits > 1 && text[intStart] == u'0'))
        return false;
    qsizetype fracDigits = 0;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) {
            ++i;
            ++fracDigits;
        }
        if (fracDigits == 0)
            return false;
    }
    return i == text.size() && intDigits + fracDigits <= 15;
}

int GridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows - 1;
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_cols;
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row() + 1;
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return displayText(row, col);
    case Qt::BackgroundRole:
        return color(ColorKind::Back, row, col).value_or(m_defaultBack);
    case Qt::ForegroundRole:
        if (const auto fore = color(ColorKind::Fore, row, col))
            return *fore;
        return {};
    case Qt::TextAlignmentRole:
        return int((isNumber(row, col) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_header.value(section);
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;
    return {};
}

} // namespace platform::grid
