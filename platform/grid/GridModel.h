#pragma once

#include "platform/grid/BoundTable.h"
#include "platform/grid/ShownKey.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace platform::grid {

// The cells of a FlexGrid in grid coordinates (row 0 the header). The view shows data rows only:
// view row i is grid row i + 1, and the header row is the view's column header.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void bind(std::shared_ptr<const BoundTable> table);
    void clear();
    // Lets the bound rows go and keeps the columns, without a reset: a refill of the same
    // columns that follows rebuilds the header once, not twice.
    void releaseRows();

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    void setRows(int rows);
    void setCols(int cols);

    QString text(int row, int col) const;
    void setText(int row, int col, const QString& text);
    QString displayText(int row, int col) const;
    // What a bound cell's shown text is made of (ShownKey). None for the header, a written cell
    // and a cell outside the bound rows, or when the table gives no keys.
    std::optional<ShownKey> shownKey(int row, int col) const;
    bool isNumber(int row, int col) const;
    double number(int row, int col) const;
    std::optional<ado::Money> exactAmount(int row, int col) const;

    enum class ColorKind { Back, Fore };
    void setColor(ColorKind kind, int row1, int col1, int row2, int col2, const QColor& color);
    std::optional<QColor> color(ColorKind kind, int row, int col) const;

    QString format(int col) const { return m_formats.value(col); }
    void setFormat(int col, const QString& picture);
    bool mergeRow(int row) const { return m_mergeRows.contains(row); }
    void setMergeRow(int row, bool on);

    void setDefaultBack(const QColor& color);

    // A text that is a plain decimal number ("1234.5", "-3", "0"), as a number cell is written.
    static bool isPlainNumber(const QString& text);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    static quint64 key(int row, int col) { return (quint64(quint32(row)) << 32) | quint32(col); }
    bool isBound(int row, int col) const
    {
        return row >= 1 && row <= m_boundRows && col < m_boundCols;
    }
    void changed(int row1, int col1, int row2, int col2);
    void dropBeyond(int rows, int cols);

    struct ColorRange {
        ColorKind kind;
        int row1, col1, row2, col2;
        QColor color;
        bool contains(int r, int c) const
        {
            return r >= row1 && r <= row2 && c >= col1 && c <= col2;
        }
    };

    std::shared_ptr<const BoundTable> m_table;
    int m_boundRows = 0;
    int m_boundCols = 0;
    int m_rows = 1;
    int m_cols = 0;
    QStringList m_header;
    QHash<quint64, QString> m_texts;
    std::vector<ColorRange> m_colors;
    QHash<int, QString> m_formats;
    QSet<int> m_mergeRows;
    QColor m_defaultBack = Qt::white;
};

} // namespace platform::grid
