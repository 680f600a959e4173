#include "platform/grid/RecordsetTable.h"

#include "platform/ado/Recordset.h"
#include "platform/vb/VbError.h"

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

const ado::Value& RecordsetTable::at(int row, int col) const
{
    static const ado::Value none = ado::Value::null();
    if (m_recordset->State() == ado::adStateOpen) {
        m_closed.reset();
        if (row < m_recordset->rowCount() && col < m_recordset->fieldCount())
            return m_recordset->value(row, col);
        return none;
    }
    if (!m_closed)
        m_closed = m_recordset->closedRows();
    if (!m_closed || row >= int(m_closed->rows.size()) || col >= int(m_closed->rows[row].size()))
        return none;
    return m_closed->rows[row][col];
}

QString RecordsetTable::text(int row, int col) const { return at(row, col).str(); }

bool RecordsetTable::isNumber(int row, int col) const { return at(row, col).isNumber(); }

double RecordsetTable::number(int row, int col) const
{
    const ado::Value& v = at(row, col);
    return v.isNumber() ? v.toDouble() : 0;
}

} // namespace platform::grid
