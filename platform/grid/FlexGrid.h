#pragma once

#include "platform/grid/BoundTable.h"
#include "platform/grid/ShownKey.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QTableView>

#include <memory>
#include <vector>

namespace platform::ado {
class Recordset;
}

namespace platform::grid {

class GridModel;

// The program's list grid. Rows are numbered as the program addresses them: row 0 is the fixed
// header row (shown as the column header), data rows start at 1; columns start at 0 and none is
// fixed. A bound table is read in place; what the program writes into cells, their colours and
// appended rows are kept apart as overrides, so binding costs nothing per cell.
class FlexGrid : public QTableView {
    Q_OBJECT
public:
    explicit FlexGrid(QWidget* parent = nullptr);
    ~FlexGrid() override;

    // The list look every list grid starts from, given when the grid is made: whole-row
    // selection, no editing, the selection colour, white cells. The rows are left as they are.
    void applyDisplaySettings();

    // Row 0 takes the column names, one row per table row follows. Cell texts, colours, merges and
    // appended rows of the previous binding are dropped; column formats and the grid's look stay,
    // as a list filled again shows its columns as before. The grid keeps the table.
    void bind(std::shared_ptr<const BoundTable> table);
    // Binds an open record set (VbError 3704 when it is not open; the grid then keeps what it had).
    void bind(std::shared_ptr<const ado::Recordset> recordset);
    // Drops the binding and lets its rows go: the grid keeps only its header row, with no columns.
    // A list is cleared before it is filled again, so it never holds two lists at once and a fill
    // that fails leaves it empty.
    void clear();
    // Lets the bound rows go and keeps the columns: a list about to be filled again holds no two
    // lists at once, and its columns are not built twice.
    void releaseRows();

    int rows() const;
    // Appends empty rows, or drops rows from the end (row 0 stays).
    void setRows(int rows);
    int cols() const;
    void setCols(int cols);
    int fixedRows() const { return 1; }
    int fixedCols() const { return 0; }

    // The current cell; -1 when there is none (the grid has no data rows).
    int row() const { return m_row; }
    int col() const { return m_col; }
    void setRow(int row);
    void setCol(int col);
    // The row and column under the pointer at the last mouse event; -1 outside the cells.
    int mouseRow() const { return m_mouseRow; }
    int mouseCol() const { return m_mouseCol; }

    // The stored text, not its display format. Throws platform::VbError 381 outside the grid.
    QString textMatrix(int row, int col) const;
    void setTextMatrix(int row, int col, const QString& text);
    // The text as the grid shows it (column format applied).
    QString displayText(int row, int col) const;
    // Whether the cell holds a number: a bound number, or a written text that is a plain number.
    bool isNumberCell(int row, int col) const;
    // The exact amount of a bound cell that holds money or a whole number money can hold; none for
    // a cell whose text was written, an appended cell, or any other value: its text then tells.
    std::optional<ado::Money> exactAmount(int row, int col) const;

    // Over rows row1..row2 and columns col1..col2, in either order.
    void setRangeText(int row1, int col1, int row2, int col2, const QString& text);
    void setRangeBackColor(int row1, int col1, int row2, int col2, const QColor& color);
    void setRangeForeColor(int row1, int col1, int row2, int col2, const QColor& color);
    QColor cellBackColor(int row, int col) const;
    QColor cellForeColor(int row, int col) const;

    // In twips (1/1440 inch; 15 twips a pixel on the program's 96-dpi screens).
    int colWidth(int col) const;
    // The width binding gives a column of texts at most, about ten Chinese characters, so that a
    // long name, mnemonic or place never pushes the columns after it (the amounts) out of view.
    // A grid placed at its size narrows its text columns further, down to their headers, while
    // its columns are wider than its room. A text cut there ends in "…" and shows whole as the
    // cell's tooltip.
    static constexpr int maxTextTwips = 2400;
    void setColWidth(int col, int twips);
    // A display picture such as "#,###.###": thousands grouped, up to three decimals. Cells that
    // are not numbers show as stored.
    QString colFormat(int col) const;
    void setColFormat(int col, const QString& picture);

    // Equal neighbouring cells of a row marked for merging show as one, while merging is on.
    bool mergeCells() const { return m_mergeCells; }
    void setMergeCells(bool on);
    bool mergeRow(int row) const;
    void setMergeRow(int row, bool on);

    // Grid-wide colours: the grid lines, the area outside the cells, cells without a colour of
    // their own, and the selected row (designed as RGB(66, 162, 135)).
    QColor gridColor() const { return m_gridColor; }
    void setGridColor(const QColor& color);
    QColor backColorBkg() const { return m_backColorBkg; }
    void setBackColorBkg(const QColor& color);
    QColor backColor() const { return m_backColor; }
    void setBackColor(const QColor& color);
    QColor backColorSel() const { return m_backColorSel; }
    void setBackColorSel(const QColor& color);
    static QColor designedSelectionColor() { return QColor(66, 162, 135); }

    // The whole text of a cell whose column is too narrow to show it, which the grid then ends in
    // "…" and shows as the cell's tooltip; empty when the text fits.
    QString cellToolTip(int row, int col) const;

    // Writes every row, header and totals included, as a one-sheet Excel 97-2003 workbook named
    // Sheet1; number cells are written as numbers. Throws platform::xls::XlsError.
    void saveAsExcel(const QString& path) const;

    WId hWnd() { return winId(); }

signals:
    void click();
    void dblClick();
    // VB's mouse buttons: 1 left, 2 right, 4 middle; shift 1 Shift, 2 Ctrl, 4 Alt; position in
    // twips.
    void mouseUp(int button, int shift, int x, int y);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool viewportEvent(QEvent* event) override;

private:
    void checkCell(int row, int col) const;
    void trackMouse(const QPoint& pos);
    void released(QMouseEvent* event);
    void applyPalette();
    void updateSpans(int row);
    void sizeColumns();
    void fitTextColumns(std::vector<int>& widths, const std::vector<int>& least) const;

    GridModel* m_model;
    // The widths sizing measured in one font, kept across fills: a list filled again shows mostly
    // the same texts. A few pages' worth are kept.
    class TextWidths {
    public:
        // Forgets the widths when the font is not the one they were measured in.
        void use(const QFont& font, const QFontMetrics& metrics);
        int of(const QFontMetrics& metrics, const QString& text);
        // A cell's shown text's width, kept under what the text is made of: a list filled again
        // is measured without making its texts again.
        int ofCell(const QFontMetrics& metrics, const GridModel& model, int row, int col);

    private:
        QHash<QString, int> m_widths;
        QHash<ShownKey, int> m_cells;
        QFont m_font;
        qreal m_dpi = 0;
    };
    TextWidths m_cellWidths;
    TextWidths m_headerWidths;
    int m_row = -1;
    int m_col = -1;
    int m_mouseRow = -1;
    int m_mouseCol = -1;
    bool m_mergeCells = false;
    QColor m_gridColor;
    QColor m_backColorBkg;
    QColor m_backColor = Qt::white;
    QColor m_backColorSel = designedSelectionColor();
};

} // namespace platform::grid
