#pragma once

#include "platform/ado/CellKey.h"
#include "platform/ado/MappedArray.h"
#include "platform/ado/Value.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <iterator>
#include <vector>

namespace platform::ado {

using Row = std::vector<Value>;

// The rows of one result, held compactly: one contiguous array of 16-byte cells, row after row,
// and one array of the texts' UTF-16 characters. A number, an amount of money, a truth value or a
// date and time sits in its cell; a text is its place in the character array. Reading a cell makes
// a Value of it, so a list of 100,000 rows costs its cells and its characters, nothing per value.
//
// Engines fill it cell by cell in column order (appendNull ... appendDate) or a row at a time with
// push_back; a row is complete once it has columnCount() cells. Rows made without a column count
// take it from the first row pushed.
class Rows {
public:
    // One row read in place: its cells as Values, or the whole row as a Row.
    class RowRef {
    public:
        Value operator[](std::size_t col) const { return m_rows->value(m_row, int(col)); }
        std::size_t size() const { return std::size_t(m_rows->columnCount()); }
        operator Row() const { return m_rows->row(m_row); }

    private:
        friend class Rows;
        RowRef(const Rows* rows, int row)
            : m_rows(rows)
            , m_row(row)
        {
        }
        const Rows* m_rows;
        int m_row;
    };

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = RowRef;

        RowRef operator*() const { return RowRef(m_rows, m_row); }
        const_iterator& operator++()
        {
            ++m_row;
            return *this;
        }
        bool operator==(const const_iterator& other) const = default;

    private:
        friend class Rows;
        const_iterator(const Rows* rows, int row)
            : m_rows(rows)
            , m_row(row)
        {
        }
        const Rows* m_rows;
        int m_row;
    };

    Rows() = default;
    explicit Rows(int columns)
        : m_columns(columns)
    {
    }

    int columnCount() const { return m_columns; }
    int rowCount() const { return m_rows; }
    std::size_t size() const { return std::size_t(m_rows); }
    bool empty() const { return m_rows == 0; }
    // Room for this many rows, so that a fill of known size does not grow the arrays.
    void reserve(std::size_t rows);

    // Row and column must lie inside (the callers check).
    Value value(int row, int col) const;
    // The cell as a key; a text key views this object's characters and lives no longer than it.
    CellKey key(int row, int col) const;
    ValueType type(int row, int col) const { return ValueType(cell(row, col).type); }
    Row row(int row) const;
    RowRef operator[](std::size_t row) const { return RowRef(this, int(row)); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, m_rows); }

    // A row of columnCount() values; a shorter one is filled up with Null.
    void push_back(const Row& row);
    void set(int row, int col, const Value& value);
    void setRow(int row, const Row& values);
    void erase(int row);

    void appendNull();
    void appendInteger(qint64 value);
    void appendDouble(double value);
    void appendSingle(float value);
    void appendMoney(Money value);
    void appendBool(bool value);
    void appendText(QStringView text);
    void appendUtf8(const char* bytes, qsizetype size);
    // A date and time as the engine stores it: the day and the time of day, no time zone. No date
    // refuses with VbError 13, as Value does.
    void appendDate(const vb::DateTime& date);
    void append(const Value& value);

    // The bytes the arrays hold, their unused room included.
    std::size_t bytes() const;

private:
    struct Cell {
        union {
            qint64 integer;
            double real;
            bool truth;
            struct {
                quint32 offset;
                quint32 size;
            } text;
        };
        quint8 type;
        bool single;
    };
    static_assert(sizeof(Cell) == 16);

    const Cell& cell(int row, int col) const
    {
        return m_cells[std::size_t(row) * std::size_t(m_columns) + std::size_t(col)];
    }
    Cell& cell(int row, int col)
    {
        return m_cells[std::size_t(row) * std::size_t(m_columns) + std::size_t(col)];
    }
    // A cell of that type holding `integer` (a number, money's units, a date's key).
    static Cell make(ValueType type, qint64 integer = 0);
    static Cell real(double value, bool single);
    static Cell truth(bool value);
    void push(const Cell& c);
    void storeText(Cell& c, QStringView text);
    Cell cellOf(const Value& value);

    MappedArray<Cell> m_cells;
    MappedArray<char16_t> m_chars;
    int m_columns = 0;
    int m_rows = 0;
    int m_filled = 0; // cells of the row being filled
    std::size_t m_reservedRows = 0;
};

}
