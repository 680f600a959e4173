/*
 * Turns dates, times and money amounts into the fixed zh-CN forms, and reads number and date
 * texts, leaving number reading to the Numeric functions. generalDate is built from shortDate,
 * longTime and the zero day. The throwing converters textToDouble and textToDate wrap the
 * optional-returning toNumber and parseDate and turn a failed read into VbError 13.
 */
#include "platform/vb/Regional.h"

#include "platform/vb/Numeric.h"
#include "platform/vb/VbError.h"

#include <QRegularExpression>

namespace platform::vb {

QLocale Regional::locale() { return QLocale(QLocale::Chinese, QLocale::China); }

QString Regional::shortDate(const QDate& date)
{
    // Month and day get no leading zero, so 2024-01-05 gives "2024/1/5".
    return QStringLiteral("%1/%2/%3").arg(date.year()).arg(date.month()).arg(date.day());
}

QString Regional::longTime(const QTime& time)
{
    // Only minutes and seconds are padded to two digits; the hour is not, so 09:03:07 gives
    // "9:03:07".
    return QStringLiteral("%1:%2:%3")
        .arg(time.hour())
        .arg(time.minute(), 2, 10, QChar(u'0'))
        .arg(time.second(), 2, 10, QChar(u'0'));
}

QString Regional::generalDate(const DateTime& dateTime)
{
    // An invalid DateTime shows as an empty text.
    if (!dateTime.isValid())
        return {};
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    const bool midnight = t.hour() == 0 && t.minute() == 0 && t.second() == 0;
    // The zero-day test comes before the midnight test, so a time on 1899-12-30 shows alone.
    // Midnight on that same day fails this test and falls to the date form "1899/12/30".
    if (d == zeroDay() && !midnight)
        return longTime(t);
    if (midnight)
        return shortDate(d);
    return shortDate(d) + u' ' + longTime(t);
}

QString Regional::currency(qint64 units)
{
    const bool negative = units < 0;
    // Work on the magnitude as unsigned so the most negative amount does not overflow.
    quint64 magnitude = negative ? quint64(0) - quint64(units) : quint64(units);
    // Units are ten-thousandths, so dividing by 100 gives cents, and a remainder of 50 or more
    // rounds the cent away from zero. For example, 12345 units gives 123 cents with 45 left over,
    // so "￥1.23"; 12350 gives "￥1.24".
    quint64 cents = magnitude / 100;
    if (magnitude % 100 >= 50)
        ++cents;
    const QString whole = QString::number(cents / 100);
    QString grouped;
    // A comma goes before each digit whose distance from the end is a multiple of three: "1234567"
    // becomes "1,234,567".
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped.append(u',');
        grouped.append(whole.at(i));
    }
    // The sign comes after the symbol and is dropped when the amount rounds to zero cents, so -49
    // units shows as "￥0.00".
    return QStringLiteral("￥%1%2.%3")
        .arg(negative && cents != 0 ? QStringLiteral("-") : QString())
        .arg(grouped)
        .arg(int(cents % 100), 2, 10, QChar(u'0'));
}

std::optional<double> Regional::toNumber(const QString& text) { return vb::textToNumber(text); }

bool Regional::isNumeric(const QString& text) { return toNumber(text).has_value(); }

double Regional::textToDouble(const QString& text)
{
    const auto value = toNumber(text);
    // A text that is no number raises 13 rather than giving zero.
    if (!value)
        throw VbError(vberr::TypeMismatch);
    return *value;
}

qint64 Regional::textToMoneyUnits(const QString& text) { return vb::textToMoneyUnits(text); }

std::optional<DateTime> Regional::parseDate(const QString& text)
{
    // The year needs four digits. The separators "-", "/", "." or the Chinese year and month marks
    // may be mixed and padded with blanks, and a time may follow after a blank or "T".
    static const QRegularExpression datePattern(QStringLiteral(
        R"(^\s*(\d{4})\s*(?:[-/.]|年)\s*(\d{1,2})\s*(?:[-/.]|月)\s*(\d{1,2})\s*日?\s*(?:(?:\s|T)\s*(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
    static const QRegularExpression timePattern(
        QStringLiteral(R"(^\s*(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s*$)"));
    QDate date;
    QTime time(0, 0, 0);
    if (const auto m = datePattern.match(text); m.hasMatch()) {
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // Seconds default to 0 when absent; without a time the value stays at midnight.
        if (m.hasCaptured(4) && !m.captured(4).isEmpty())
            time = QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    } else if (const auto t = timePattern.match(text); t.hasMatch()) {
        // A time alone lies on the zero day, which generalDate shows back as the time alone.
        date = zeroDay();
        time = QTime(t.captured(1).toInt(), t.captured(2).toInt(),
            t.captured(3).isEmpty() ? 0 : t.captured(3).toInt());
    } else {
        return std::nullopt;
    }
    // Texts that match the pattern but name no real day or time, such as 2024/2/30 or 25:00, build
    // an invalid QDate or QTime and are rejected here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return DateTime(date, time);
}

DateTime Regional::textToDate(const QString& text)
{
    const auto value = parseDate(text);
    if (!value)
        throw VbError(vberr::TypeMismatch);
    return *value;
}

}
