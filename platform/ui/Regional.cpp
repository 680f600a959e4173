#include "platform/ui/Regional.h"

#include "platform/vb/VbError.h"

#include <QRegularExpression>

#include <cmath>

namespace platform::ui {

namespace {

// A number text taken apart: the digits without point, how many of them are decimals, and the
// exponent written after them.
struct DecimalText {
    bool negative = false;
    QString digits;
    int decimals = 0;
    int exponent = 0;
};

bool isBlank(QChar c)
{
    return c.isSpace() || c == QChar(0x3000);
}

bool isCurrencySign(QChar c)
{
    return c == QChar(0xFFE5) || c == QChar(0x00A5);
}

std::optional<DecimalText> splitNumber(const QString& input)
{
    QString s;
    s.reserve(input.size());
    for (QChar c : input) {
        if (!isBlank(c) && !isCurrencySign(c))
            s.append(c);
    }
    if (s.isEmpty())
        return std::nullopt;
    DecimalText d;
    if (s.startsWith(u'(') && s.endsWith(u')')) {
        d.negative = true;
        s = s.mid(1, s.size() - 2);
    }
    int signs = 0;
    if (!s.isEmpty() && (s.front() == u'-' || s.front() == u'+')) {
        d.negative = d.negative != (s.front() == u'-');
        s.remove(0, 1);
        ++signs;
    } else if (!s.isEmpty() && (s.back() == u'-' || s.back() == u'+')) {
        d.negative = d.negative != (s.back() == u'-');
        s.chop(1);
        ++signs;
    }
    if (s.isEmpty())
        return std::nullopt;
    int i = 0;
    bool point = false;
    bool anyDigit = false;
    for (; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c >= u'0' && c <= u'9') {
            d.digits.append(c);
            anyDigit = true;
            if (point)
                ++d.decimals;
        } else if (c == u',' && !point) {
            continue;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    if (i < s.size()) {
        const QChar e = s.at(i);
        if (e != u'e' && e != u'E' && e != u'd' && e != u'D')
            return std::nullopt;
        bool ok = false;
        const QString exp = s.mid(i + 1);
        if (exp.isEmpty() || exp.contains(u','))
            return std::nullopt;
        const int value = exp.toInt(&ok);
        if (!ok || value > 400 || value < -400)
            return std::nullopt;
        d.exponent = value;
    }
    return d;
}

}

QLocale Regional::locale()
{
    return QLocale(QLocale::Chinese, QLocale::China);
}

QString Regional::shortDate(const QDate& date)
{
    return QStringLiteral("%1/%2/%3").arg(date.year()).arg(date.month()).arg(date.day());
}

QString Regional::longTime(const QTime& time)
{
    return QStringLiteral("%1:%2:%3")
        .arg(time.hour())
        .arg(time.minute(), 2, 10, QChar(u'0'))
        .arg(time.second(), 2, 10, QChar(u'0'));
}

QString Regional::generalDate(const QDateTime& dateTime)
{
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    const bool midnight = t.hour() == 0 && t.minute() == 0 && t.second() == 0;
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
    quint64 cents = magnitude / 100;
    if (magnitude % 100 >= 50)
        ++cents;
    const QString whole = QString::number(cents / 100);
    QString grouped;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped.append(u',');
        grouped.append(whole.at(i));
    }
    return QStringLiteral("￥%1%2.%3")
        .arg(negative && cents != 0 ? QStringLiteral("-") : QString())
        .arg(grouped)
        .arg(int(cents % 100), 2, 10, QChar(u'0'));
}

std::optional<double> Regional::toNumber(const QString& text)
{
    const auto d = splitNumber(text);
    if (!d)
        return std::nullopt;
    const QString c = QStringLiteral("%1%2e%3")
                          .arg(d->negative ? QStringLiteral("-") : QString())
                          .arg(d->digits)
                          .arg(d->exponent - d->decimals);
    bool ok = false;
    const double value = c.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool Regional::isNumeric(const QString& text)
{
    return toNumber(text).has_value();
}

double Regional::textToDouble(const QString& text)
{
    const auto value = toNumber(text);
    if (!value)
        throw VbError(vberr::TypeMismatch);
    return *value;
}

qint64 Regional::textToMoneyUnits(const QString& text)
{
    const auto d = splitNumber(text);
    if (!d)
        throw VbError(vberr::TypeMismatch);
    QString digits = d->digits;
    // Units are ten-thousandths: the digits times 10^(exponent - decimals + 4).
    const int shift = d->exponent - d->decimals + 4;
    bool roundUp = false;
    if (shift >= 0) {
        if (shift > 40)
            throw VbError(vberr::Overflow);
        digits.append(QString(shift, u'0'));
    } else {
        const int drop = -shift;
        QString kept = drop >= digits.size() ? QString() : digits.left(digits.size() - drop);
        QString dropped = drop >= digits.size()
            ? QString(drop - digits.size(), u'0') + digits
            : digits.right(drop);
        const QChar first = dropped.at(0);
        bool restNonZero = false;
        for (qsizetype i = 1; i < dropped.size(); ++i)
            restNonZero = restNonZero || dropped.at(i) != u'0';
        const bool lastOdd = !kept.isEmpty() && (kept.back().unicode() - u'0') % 2 == 1;
        roundUp = first > u'5' || (first == u'5' && (restNonZero || lastOdd));
        digits = kept;
    }
    quint64 magnitude = 0;
    for (QChar c : digits) {
        if (__builtin_mul_overflow(magnitude, quint64(10), &magnitude)
            || __builtin_add_overflow(magnitude, quint64(c.unicode() - u'0'), &magnitude))
            throw VbError(vberr::Overflow);
    }
    if (roundUp)
        ++magnitude;
    const quint64 limit = d->negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
    if (magnitude > limit)
        throw VbError(vberr::Overflow);
    return d->negative ? qint64(quint64(0) - magnitude) : qint64(magnitude);
}

std::optional<QDateTime> Regional::parseDate(const QString& text)
{
    static const QRegularExpression datePattern(QStringLiteral(
        R"(^\s*(\d{4})\s*(?:[-/.]|年)\s*(\d{1,2})\s*(?:[-/.]|月)\s*(\d{1,2})\s*日?\s*(?:(?:\s|T)\s*(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
    static const QRegularExpression timePattern(
        QStringLiteral(R"(^\s*(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s*$)"));
    QDate date;
    QTime time(0, 0, 0);
    if (const auto m = datePattern.match(text); m.hasMatch()) {
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (m.hasCaptured(4) && !m.captured(4).isEmpty())
            time = QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    } else if (const auto t = timePattern.match(text); t.hasMatch()) {
        date = zeroDay();
        time = QTime(t.captured(1).toInt(), t.captured(2).toInt(),
            t.captured(3).isEmpty() ? 0 : t.captured(3).toInt());
    } else {
        return std::nullopt;
    }
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

QDateTime Regional::textToDate(const QString& text)
{
    const auto value = parseDate(text);
    if (!value)
        throw VbError(vberr::TypeMismatch);
    return *value;
}

}
