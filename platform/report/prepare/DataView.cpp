/*
 * Converts decimals to doubles, finds fields by name ignoring case, and reads in-memory rows,
 * giving an invalid QVariant for any position out of range.
 */
#include "platform/report/prepare/DataView.h"

#include <cmath>

namespace platform::report {

double Decimal::toDouble() const { return static_cast<double>(units) / std::pow(10.0, scale); }

int DataView::fieldIndex(const QString& name) const
{
    const QStringList names = fieldNames();
    // The first match wins, so of two names differing only in case the earlier is found.
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant TableData::value(int row, int field) const
{
    if (row < 0 || row >= rowCount() || field < 0 || field >= static_cast<int>(m_rows[row].size()))
        return {};
    return m_rows[row][field];
}

} // namespace platform::report
