#pragma once

#include "platform/grid/BoundTable.h"

#include <QStringList>

#include <memory>

namespace platform::ado {
class Recordset;
class Rows;
class Value;
struct QueryResult;
}

namespace platform::grid {

// A record set as the rows of a grid: read in place while it is open, and from the rows it leaves
// behind once its owner closes it, so a list stays on screen after the window closed its record
// set. The grid borrows the record set and never closes it.
class RecordsetTable : public BoundTable {
public:
    // VbError 3704 when the record set is not open.
    explicit RecordsetTable(std::shared_ptr<const ado::Recordset> recordset);

    int rowCount() const override { return m_rows; }
    int columnCount() const override { return int(m_names.size()); }
    QString columnName(int col) const override { return m_names[col]; }
    QString text(int row, int col) const override;
    bool isNumber(int row, int col) const override;
    double number(int row, int col) const override;
    std::optional<ado::Money> exactAmount(int row, int col) const override;
    std::optional<ado::CellKey> key(int row, int col) const override;

private:
    // The rows a cell is read from: the open record set's, or those it left when it was closed.
    // None for a cell outside them, which reads as Null.
    const ado::Rows* rowsHolding(int row, int col) const;
    ado::Value at(int row, int col) const;

    std::shared_ptr<const ado::Recordset> m_recordset;
    mutable std::shared_ptr<const ado::QueryResult> m_closed;
    int m_rows = 0;
    QStringList m_names;
};

} // namespace platform::grid
