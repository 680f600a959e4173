#pragma once

#include <QDate>

#include <vector>

namespace testkit {

// The days whose midnight Asia/Shanghai, the clinics' zone, skipped: its summer times of 1919 and
// of 1940 to 1949 began at 00:00. Each comes with the day after, the first midnight of summer
// time. A date of these days goes wrong wherever it passes through local time.
inline std::vector<QDate> skippedMidnights()
{
    std::vector<QDate> days;
    for (const QDate day :
        { QDate(1919, 4, 13), QDate(1940, 6, 1), QDate(1941, 3, 15), QDate(1942, 1, 31),
            QDate(1946, 5, 15), QDate(1947, 4, 15), QDate(1948, 5, 1), QDate(1949, 5, 1) }) {
        days.push_back(day);
        days.push_back(day.addDays(1));
    }
    return days;
}

}
