#pragma once

#include "platform/ado/Statement.h"

#include <QString>

class QComboBox;
class QDateEdit;

namespace kit {

// A from/to pair of date pickers with the presets 本日, 本月 and 本年 (cxSjkj modes 0, 1, 2), and
// the date-range condition of the chosen period (sqlDate).
class PeriodFilter {
public:
    PeriodFilter() = default;
    PeriodFilter(QDateEdit* from, QDateEdit* to);

    void attach(QDateEdit* from, QDateEdit* to);
    // A preset list whose item index is the cxSjkj mode; choosing an item presets the pickers.
    void attachPresets(QComboBox* presets);

    // Mode 0 today, 1 this month, 2 this year (from the date the books were opened when that lies
    // inside the period).
    void preset(qint16 mode);
    // "column >= from and column < the day after to", both bound as dates.
    platform::ado::Statement condition(const QString& column) const;

    // The period under a printed list: "开始日期：" and "  结束日期：" before the two days, in the
    // system's short date form, whatever form the pickers display.
    QString subtitle() const;

    QDateEdit* from() const { return m_from; }
    QDateEdit* to() const { return m_to; }

private:
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
};

}
