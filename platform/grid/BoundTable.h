#pragma once

#include "platform/ado/CellKey.h"
#include "platform/ado/Money.h"

#include <QString>

#include <optional>

namespace platform::grid {

// The rows a grid is bound to, read in place: the grid asks for a cell only when it shows, sums or
// saves it. Row and column numbers are 0-based rows of the table, not grid rows.
class BoundTable {
public:
    virtual ~BoundTable() = default;
    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    virtual QString columnName(int col) const = 0;
    // The cell as text, as the grid stores it; a cell without a value is an empty text.
    virtual QString text(int row, int col) const = 0;
    // A number cell (integer, floating point or money) and its value.
    virtual bool isNumber(int row, int col) const = 0;
    virtual double number(int row, int col) const = 0;
    // The exact amount of a cell whose text reads back as that amount: money, a whole number money
    // can hold, a double whose text has at most four decimals. None for any other cell, whose text
    // then tells what it counts for.
    virtual std::optional<ado::Money> exactAmount(int row, int col) const
    {
        Q_UNUSED(row);
        Q_UNUSED(col);
        return std::nullopt;
    }
    // The stored cell as a key (ado::CellKey), where the table can give one: equal keys, equal
    // texts, numbers and amounts. A text key may view the table's own characters.
    virtual std::optional<ado::CellKey> key(int row, int col) const
    {
        Q_UNUSED(row);
        Q_UNUSED(col);
        return std::nullopt;
    }
};

} // namespace platform::grid
