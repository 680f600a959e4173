#include "platform/grid/RecordsetTable.h"

#include "platform/ado/Recordset.h"
#include "platform/vb/VbError.h"

#include <cmath>
#include <limits>

namespace platform::grid {

RecordsetTable::RecordsetTable(std::shared_ptr<const ado::Recordset> recordset)
    : m_recordset(std::move(recordset))
{
    if (!m_recordset)
        throw VbError(vberr::ObjectNotSet);
    if (m_recordset->State() != ado::adStateOpen)
        throw VbError(vberr::ObjectClosed);
    m_rows = m_recordset->rowCount();
    for (int c = 0; c < m_recordset->fieldCount(); ++c)
        m_names << m_recordset->fieldName(c);
}

const ado::Rows* RecordsetTable::rowsHolding(int row, int col) const
{
    const ado::Rows* rows = nullptr;
    if (m_recordset->State() == ado::adStateOpen) {
        m_closed.reset();
        rows = &m_recordset->rows();
    } else {
        if (!m_closed)
            m_closed = m_recordset->closedRows();
        if (m_closed)
            rows = &m_closed->rows;
    }
    return rows && row < rows->rowCount() && col < rows->columnCount() ? rows : nullptr;
}

ado::Value RecordsetTable::at(int row, int col) const
{
    const ado::Rows* rows = rowsHolding(row, col);
    return rows ? rows->value(row, col) : ado::Value::null();
}

std::optional<ado::CellKey> RecordsetTable::key(int row, int col) const
{
    const ado::Rows* rows = rowsHolding(row, col);
    if (rows)
        return rows->key(row, col);
    ado::CellKey null;
    null.type = ado::ValueType::Null;
    return null;
}

QString RecordsetTable::text(int row, int col) const { return at(row, col).str(); }

bool RecordsetTable::isNumber(int row, int col) const { return at(row, col).isNumber(); }

double RecordsetTable::number(int row, int col) const
{
    const ado::Value v = at(row, col);
    return v.isNumber() ? v.toDouble() : 0;
}

namespace {

    // A double's text has 15 significant digits. When the double is the one nearest to an amount
    // of at most four decimals and fifteen digits, that text is the amount's own, so it reads back
    // as the amount; any other double (0.1 + 0.2, a tie at the fifth decimal) is left to its text.
    std::optional<ado::Money> amountOfDouble(double d)
    {
        constexpr double largestUnits = 1e15;
        const double scaled = d * 10000;
        if (!std::isfinite(scaled) || std::fabs(scaled) >= largestUnits)
            return std::nullopt;
        const auto units = std::llround(scaled);
        if (double(units) / 10000 != d)
            return std::nullopt;
        return ado::Money::fromUnits(units);
    }

}

std::optional<ado::Money> RecordsetTable::exactAmount(int row, int col) const
{
    const ado::Value v = at(row, col);
    if (v.type() == ado::ValueType::Money)
        return v.toMoney();
    constexpr qint64 largest = std::numeric_limits<qint64>::max() / 10000;
    if (v.type() == ado::ValueType::Integer && v.toInt64() >= -largest && v.toInt64() <= largest)
        return ado::Money::fromInteger(v.toInt64());
    if (v.type() == ado::ValueType::Float && !v.isSingle())
        return amountOfDouble(v.toDouble());
    return std::nullopt;
}

} // namespace platform::grid
