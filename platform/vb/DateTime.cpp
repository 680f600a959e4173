/*
 * Holds each value as one qint64 of milliseconds since the start of Julian day 0, with the type's
 * least value meaning no date. Every way in checks the day against ±kLastDay, so a valid key stays
 * far from overflow. Date and time are split back out of the key with floored division, and serial
 * numbers are counted through zeroDay.
 */
#include "platform/vb/DateTime.h"

#include <QLocale>

#include <cmath>
#include <ostream>

namespace platform::vb {

namespace {

    constexpr qint64 kMsecsPerDay = 86400000;
    // Far past any calendar a clinic uses, and near enough that a day's milliseconds never
    // overflow the key.
    constexpr qint64 kLastDay = 100'000'000'000;

    qint64 dayOf(qint64 key)
    {
        // Floored division: key -1 gives -((0) / 86400000) - 1 = -1, the last millisecond of day
        // -1, where plain division would give day 0.
        return key >= 0 ? key / kMsecsPerDay : -((-key - 1) / kMsecsPerDay) - 1;
    }

} // namespace

DateTime::DateTime(QDate date, QTime time)
{
    if (!date.isValid() || !time.isValid())
        return;
    const qint64 day = date.toJulianDay();
    // With the bound, 1e11 days times 86,400,000 ms is about 8.64e18, below qint64's maximum of
    // about 9.22e18.
    if (day < -kLastDay || day > kLastDay)
        return;
    m_key = day * kMsecsPerDay + time.msecsSinceStartOfDay();
}

DateTime DateTime::fromQDateTime(const QDateTime& dateTime)
{
    return DateTime(dateTime.date(), dateTime.time());
}

DateTime DateTime::currentLocal() { return fromQDateTime(QDateTime::currentDateTime()); }

DateTime DateTime::fromString(const QString& text, const QString& format)
{
    const qsizetype formatBlank = format.indexOf(u' ');
    if (formatBlank < 0)
        return DateTime(QDate::fromString(text, format));
    const qsizetype textBlank = text.indexOf(u' ');
    if (textBlank < 0)
        return {};
    return DateTime(QDate::fromString(text.left(textBlank), format.left(formatBlank)),
        QTime::fromString(text.mid(textBlank + 1), format.mid(formatBlank + 1)));
}

QDate DateTime::date() const { return isValid() ? QDate::fromJulianDay(dayOf(m_key)) : QDate(); }

QTime DateTime::time() const
{
    return isValid() ? QTime::fromMSecsSinceStartOfDay(int(m_key - dayOf(m_key) * kMsecsPerDay))
                     : QTime();
}

QDateTime DateTime::toQDateTime() const
{
    // A UTC QDateTime carries the same fields unchanged, since no zone rule applies to it.
    return isValid() ? QDateTime(date(), time(), Qt::UTC) : QDateTime();
}

QString DateTime::toString(const QString& format) const
{
    // The C locale keeps names of months and days the same on every machine.
    return isValid() ? QLocale::c().toString(toQDateTime(), format) : QString();
}

DateTime DateTime::addDays(qint64 days) const
{
    // The bound on days is checked before QDate::addDays, and the constructor checks the result's
    // range again.
    if (!isValid() || days < -2 * kLastDay || days > 2 * kLastDay)
        return {};
    return DateTime(date().addDays(days), time());
}

double DateTime::toSerial() const
{
    const double days = double(zeroDay().daysTo(date()));
    const double fraction = time().msecsSinceStartOfDay() / double(kMsecsPerDay);
    // One day before the zero day at 06:00 gives -1 - 0.25 = -1.25, and the zero day itself at
    // 06:00 gives 0.25.
    return days < 0 ? days - fraction : days + fraction;
}

DateTime DateTime::fromSerial(double serial, int resolutionMs)
{
    if (!std::isfinite(serial) || std::fabs(serial) > double(kLastDay) || resolutionMs <= 0)
        return {};
    const double whole = std::trunc(serial);
    // The fraction is taken as positive: -1.25 splits into day -1 and 0.25, which is 06:00, the
    // inverse of toSerial.
    const double fraction = std::fabs(serial - whole);
    // The fraction is rounded in steps of resolutionMs: at 1000 there are 86,400 steps, and
    // 0.50000001 rounds to step 43,200, which is 12:00:00.
    qint64 ms = std::llround(fraction * double(kMsecsPerDay / resolutionMs)) * resolutionMs;
    qint64 days = qint64(whole);
    // Rounding up to a whole day carries away from zero: 0.9999999 at second resolution becomes
    // the next day at 00:00.
    if (ms >= kMsecsPerDay) {
        ms -= kMsecsPerDay;
        days += serial < 0 ? -1 : 1;
    }
    return DateTime(zeroDay().addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

DateTime DateTime::fromKey(qint64 key)
{
    DateTime d;
    // Only keys that one of the constructors could produce are accepted; anything else gives no
    // date.
    if (key != kNone && dayOf(key) >= -kLastDay && dayOf(key) <= kLastDay)
        d.m_key = key;
    return d;
}

void PrintTo(const DateTime& value, std::ostream* os)
{
    *os << (value.isValid()
            ? value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString()
            : std::string("no date"));
}

}
