#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <compare>
#include <iosfwd>
#include <limits>

namespace platform::vb {

// A date of the program: a day of the calendar and a time of day, in no time zone, as VB's Date
// holds it. 1948-05-01 00:00 is a birth date whether or not the clinic's zone had that midnight
// (Asia/Shanghai skipped it): no zone rule can make a valid value invalid or move it. A QDateTime
// in local time does both, so the program's dates are made, moved and read through this type, and
// are handed to Qt only as a QDateTime in UTC, which no rule shifts (toQDateTime).
class DateTime {
public:
    DateTime() = default; // no date
    // No date when the day or the time is invalid.
    DateTime(QDate date, QTime time = QTime(0, 0));
    // The day and the time of day a QDateTime shows, taken as they stand in its own zone.
    static DateTime fromQDateTime(const QDateTime& dateTime);
    // The wall clock's reading in the machine's zone, to the millisecond.
    static DateTime currentLocal();
    // A text in Qt's format of a date, or of a date, a blank and a time ("yyyy/M/d H:mm:ss"); no
    // date for a text the format does not read.
    static DateTime fromString(const QString& text, const QString& format);

    bool isValid() const { return m_key != kNone; }
    QDate date() const;
    QTime time() const;
    // The same calendar fields in a QDateTime in UTC, for Qt's interfaces; invalid for no date.
    QDateTime toQDateTime() const;
    // Qt's date and time format ("yyyy-MM-dd HH:mm:ss"); empty for no date.
    QString toString(const QString& format) const;

    DateTime addDays(qint64 days) const;

    // VB's serial number: days since the zero day 1899-12-30, the time of day as the fraction,
    // counted away from the zero day before it as well as after. fromSerial rounds the time to
    // `resolutionMs` (VB's own dates to the second) and gives no date for a number no calendar
    // day has.
    double toSerial() const;
    static DateTime fromSerial(double serial, int resolutionMs);
    static QDate zeroDay() { return QDate(1899, 12, 30); }

    // One number per value in the values' order, for compact storage; no date has the least.
    qint64 key() const { return m_key; }
    static DateTime fromKey(qint64 key);

    friend bool operator==(const DateTime&, const DateTime&) = default;
    friend std::strong_ordering operator<=>(const DateTime&, const DateTime&) = default;

private:
    static constexpr qint64 kNone = std::numeric_limits<qint64>::min();
    qint64 m_key = kNone; // milliseconds since the start of Julian day 0
};

// For test output.
void PrintTo(const DateTime& value, std::ostream* os);

}
