#include "platform/report/prepare/Formatting.h"

#include "platform/report/prepare/DataView.h"
#include "platform/vb/Numeric.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace platform::report {

namespace {

    // Built once on first use and shared; dates are written through it, so month and day names
    // come out in Chinese.
    const QLocale& chinese()
    {
        static const QLocale locale(QLocale::Chinese, QLocale::China);
        return locale;
    }

    vb::ExactDecimal exact(const Decimal& d) { return vb::ExactDecimal { d.units, d.scale }; }

    // Digits of |value| rounded half away from zero to `decimals` places, as "123.45" (no sign).
    QString fixedDigits(const QVariant& value, int decimals, bool* negative)
    {
        if (value.metaType() == QMetaType::fromType<Decimal>())
            return vb::fixedDigits(exact(value.value<Decimal>()), decimals, negative);
        return vb::fixedDigits(toDouble(value), decimals, negative);
    }

    QString withSeparator(QString text, const QString& decimalSeparator)
    {
        // Only needed for texts built by QString::number, which writes a dot; a "." separator
        // leaves the text alone.
        if (decimalSeparator != QLatin1String("."))
            text.replace(u'.', decimalSeparator);
        return text;
    }

    // Copies the format character by character, replacing each directive
    // %[-][width][.precision]type with the formatted value; %% gives one percent sign. Every
    // directive formats the same value, so "%d / %d" prints it twice.
    QString printfNumber(
        const QVariant& value, const QString& format, const QString& decimalSeparator)
    {
        QString out;
        for (qsizetype i = 0; i < format.size(); ++i) {
            const QChar c = format.at(i);
            if (c != u'%') {
                out += c;
                continue;
            }
            if (i + 1 < format.size() && format.at(i + 1) == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            // j scans the directive after the %, leaving i on the % until the directive is done.
            qsizetype j = i + 1;
            bool leftAlign = false;
            if (j < format.size() && format.at(j) == u'-') {
                leftAlign = true;
                ++j;
            }
            // A width or precision asks for that many characters; past a few hundred it is no
            // format a sheet uses, only a way to fill memory.
            constexpr int kMaxDigits = 255;
            const auto digits = [&] {
                int n = 0;
                // Clamped at every step, so a long run of digits stays at 255 rather than
                // overflowing: "%99999f" pads to 255 characters.
                while (j < format.size() && format.at(j).isDigit())
                    n = std::min(n * 10 + format.at(j++).digitValue(), kMaxDigits);
                return n;
            };
            const int width = digits();
            int precision = -1;
            if (j < format.size() && format.at(j) == u'.') {
                ++j;
                precision = digits();
            }
            // A directive cut off by the end of the format, as "%5", is copied out as it stands.
            if (j >= format.size()) {
                out += format.mid(i);
                break;
            }
            const QChar type = format.at(j).toLower();
            QString text;
            bool negative = false;
            // Fixed point with precision defaulting to 2: "%8.2f" of 1234.5 gives digits
            // "1234.50", seven characters, right-justified to " 1234.50". n and m also group the
            // integer part with commas before the separator joins the fraction, and m puts ￥ in
            // front.
            if (type == u'f' || type == u'n' || type == u'm') {
                const QString digits = fixedDigits(value, precision < 0 ? 2 : precision, &negative);
                QString intPart = digits.section(u'.', 0, 0);
                const QString fraction
                    = digits.contains(u'.') ? digits.section(u'.', 1) : QString();
                if (type != u'f')
                    intPart = vb::groupThousands(intPart, QStringLiteral(","));
                text = fraction.isEmpty() ? intPart : intPart + decimalSeparator + fraction;
                if (type == u'm')
                    text.prepend(QStringLiteral("￥"));
            } else if (type == u'd') {
                // Rounded to a whole number; a precision pads with zeros, so "%.4d" of 42 gives
                // "0042".
                const QString digits = fixedDigits(value, 0, &negative);
                text = digits;
                if (precision > 0)
                    text = text.rightJustified(precision, u'0');
            } else if (type == u'g') {
                // g and e go through double even for Decimal values; precision defaults to 15, and
                // g takes at least 1.
                const double v = toDouble(value);
                negative = v < 0;
                text = withSeparator(
                    QString::number(std::fabs(v), 'g', precision < 0 ? 15 : std::max(precision, 1)),
                    decimalSeparator);
            } else if (type == u'e') {
                const double v = toDouble(value);
                negative = v < 0;
                text = withSeparator(
                    QString::number(std::fabs(v), 'e', precision < 0 ? 15 : precision),
                    decimalSeparator);
            } else {
                // An unknown type letter copies the whole directive, as "%5x", unchanged, and
                // scanning resumes after it.
                out += format.mid(i, j - i + 1);
                i = j;
                continue;
            }
            // The sign is added only while a nonzero digit remains, so -0.001 under "%.2f" prints
            // 0.00, not -0.00; it goes before the ￥ of m and inside any padding.
            if (negative && text.contains(QRegularExpression(QStringLiteral("[1-9]"))))
                text.prepend(u'-');
            // Width only pads; a longer text is never cut.
            if (text.size() < width)
                text = leftAlign ? text.leftJustified(width) : text.rightJustified(width);
            out += text;
            i = j;
        }
        return out;
    }

    QString pictureNumber(
        const QVariant& value, const QString& format, const QString& decimalSeparator)
    {
        if (value.metaType() == QMetaType::fromType<Decimal>())
            return vb::formatPicture(exact(value.value<Decimal>()), format, decimalSeparator);
        return vb::formatPicture(toDouble(value), format, decimalSeparator);
    }

    // A date and a date-time are read by the day and the time they show, in no zone.
    vb::DateTime toDateTime(const QVariant& value)
    {
        // QDate and QDateTime are taken as they stand; a string is trimmed and tried against the
        // four patterns in turn, the first valid result winning. Any other type, or a string no
        // pattern reads, gives an invalid DateTime.
        if (value.metaType().id() == QMetaType::QDate)
            return vb::DateTime(value.toDate());
        if (value.metaType().id() == QMetaType::QDateTime)
            return vb::DateTime::fromQDateTime(value.toDateTime());
        if (value.metaType().id() == QMetaType::QString) {
            const QString text = value.toString().trimmed();
            for (const char* pattern :
                { "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd", "yyyy/M/d H:mm:ss", "yyyy/M/d" }) {
                const vb::DateTime dt = vb::DateTime::fromString(text, QLatin1String(pattern));
                if (dt.isValid())
                    return dt;
            }
        }
        return {};
    }

} // namespace

// Only built-in numeric types and Decimal count; bool and numeric-looking strings do not, which
// numberOf handles.
bool isNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return value.metaType() == QMetaType::fromType<Decimal>();
    }
}

QVariant numberOf(const QVariant& value)
{
    if (isNumber(value) || value.metaType().id() == QMetaType::Bool)
        return value;
    if (value.metaType().id() != QMetaType::QString)
        return {};
    const QString text = value.toString();
    // Fourteen digits leave room to bring four places to a money value's scale and add.
    static const QRegularExpression plain(
        QStringLiteral(R"(^\s*([+-]?)([0-9]{1,14})(?:\.([0-9]{1,4}))?\s*$)"));
    // A plain decimal becomes an exact Decimal whose scale is the count of places written: "
    // -12.50 " gives units -1250 at scale 2. Fourteen digits plus four places make at most
    // eighteen digits, within qint64.
    if (const QRegularExpressionMatch m = plain.match(text); m.hasMatch()) {
        const QString places = m.captured(3);
        const qint64 units = (m.captured(2) + places).toLongLong();
        return QVariant::fromValue(Decimal { m.captured(1) == QLatin1String("-") ? -units : units,
            static_cast<int>(places.size()) });
    }
    // Anything else, such as text with group separators, is read by vb::textToNumber as a double;
    // a failed read gives an invalid QVariant.
    if (const std::optional<double> number = vb::textToNumber(text))
        return *number;
    return {};
}

double toDouble(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<Decimal>())
        return value.value<Decimal>().toDouble();
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? -1 : 0;
    return value.toDouble();
}

bool isZero(const QVariant& value)
{
    // A Decimal is zero by its units whatever its scale; non-numbers, text "0" included, are never
    // zero.
    if (value.metaType() == QMetaType::fromType<Decimal>())
        return value.value<Decimal>().units == 0;
    return isNumber(value) && toDouble(value) == 0;
}

QVariant roundAsPrinted(const QVariant& value, int decimals)
{
    // Past the places a double holds, rounding changes nothing.
    decimals = std::clamp(decimals, 0, 17);
    bool negative = false;
    if (value.metaType() == QMetaType::fromType<Decimal>()) {
        const Decimal d = value.value<Decimal>();
        // A Decimal already at or below the asked places keeps its value and scale: 1.5 at scale 1
        // rounded to 2 places stays at scale 1.
        if (d.scale <= decimals)
            return value;
        // Otherwise the rounded digits with the dot removed become the new units: 12345 at scale 4
        // (1.2345) to 2 places gives "1.23", then 123 at scale 2.
        QString digits = fixedDigits(value, decimals, &negative);
        digits.remove(u'.');
        const qint64 units = digits.toLongLong();
        return QVariant::fromValue(Decimal { negative ? -units : units, decimals });
    }
    const int type = value.metaType().id();
    // Integers and non-numbers come back unchanged.
    if (type != QMetaType::Double && type != QMetaType::Float)
        return value;
    // Doubles are rounded through their printed digits, so the result is the value the number
    // formats would show.
    const double rounded = fixedDigits(value, decimals, &negative).toDouble();
    return negative ? -rounded : rounded;
}

QString plainText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints 0.3.
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QDate:
        return chinese().toString(value.toDate(), QStringLiteral("yyyy/M/d"));
    case QMetaType::QDateTime: {
        const vb::DateTime dt = toDateTime(value);
        // A date-time at midnight shows as a date alone.
        if (dt.time() == QTime(0, 0))
            return chinese().toString(dt.date(), QStringLiteral("yyyy/M/d"));
        return chinese().toString(dt.toQDateTime(), QStringLiteral("yyyy/M/d H:mm:ss"));
    }
    default:
        break;
    }
    if (value.metaType() == QMetaType::fromType<Decimal>()) {
        const Decimal d = value.value<Decimal>();
        bool negative = false;
        // Digits at the Decimal's own scale with trailing zeros stripped: units 12500 at scale 4
        // gives "1.2500", then "1.25"; a value that strips to "0" gets no minus sign.
        QString text = fixedDigits(value, std::max(d.scale, 0), &negative);
        if (text.contains(u'.')) {
            while (text.endsWith(u'0'))
                text.chop(1);
            if (text.endsWith(u'.'))
                text.chop(1);
        }
        return negative && text != QLatin1String("0") ? u'-' + text : text;
    }
    // Integers, strings and other types use QVariant's own text.
    return value.toString();
}

QString formatNumber(const QVariant& value, const QString& format, const QString& decimalSeparator)
{
    // A format containing % anywhere goes to the printf-like parser; any other is read as a
    // picture.
    if (format.contains(u'%'))
        return printfNumber(value, format, decimalSeparator);
    return pictureNumber(value, format, decimalSeparator);
}

// Reads the pattern left to right: quoted text is copied without its quotes (an unclosed quote
// runs to the end), am/pm in any case prints am or pm by the hour, and a run of one pattern
// letter, counted without case, prints one field. m means minutes when it follows an hour run with
// only separators, quotes or am/pm between and runs at most two; otherwise months. n is always
// minutes.
QString formatDateTime(const vb::DateTime& value, const QString& format)
{
    QString out;
    const QString f = format;
    bool lastWasHour = false;
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f.at(i);
        const QChar lc = c.toLower();
        auto run = [&](QChar ch) {
            qsizetype n = 0;
            while (i + n < f.size() && f.at(i + n).toLower() == ch)
                ++n;
            return n;
        };
        if (c == u'\'' || c == u'"') {
            const qsizetype end = f.indexOf(c, i + 1);
            out += f.mid(i + 1, (end < 0 ? f.size() : end) - i - 1);
            i = end < 0 ? f.size() : end + 1;
            continue;
        }
        if (f.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            out += value.time().hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
            i += 5;
            continue;
        }
        const qsizetype n = (lc == u'y' || lc == u'm' || lc == u'd' || lc == u'h' || lc == u'n'
                                || lc == u's' || lc == u'z')
            ? run(lc)
            : 0;
        const QDate d = value.date();
        const QTime t = value.time();
        if (lc == u'y') {
            // One or two y give the year's last two digits, padded; three or more give the full
            // year.
            out += n <= 2 ? QString::number(d.year() % 100).rightJustified(2, u'0')
                          : QString::number(d.year());
        } else if (lc == u'm' && lastWasHour && n <= 2) {
            out += n == 1 ? QString::number(t.minute())
                          : QString::number(t.minute()).rightJustified(2, u'0');
        } else if (lc == u'm') {
            // Three m give the short month name and four or more the long one, both from the
            // Chinese locale.
            if (n == 1)
                out += QString::number(d.month());
            else if (n == 2)
                out += QString::number(d.month()).rightJustified(2, u'0');
            else
                out += chinese().monthName(
                    d.month(), n == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
        } else if (lc == u'd') {
            // Likewise for d: three or more give the weekday's name rather than the day of the
            // month.
            if (n == 1)
                out += QString::number(d.day());
            else if (n == 2)
                out += QString::number(d.day()).rightJustified(2, u'0');
            else
                out += chinese().dayName(
                    d.dayOfWeek(), n == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
        } else if (lc == u'h') {
            out += n == 1 ? QString::number(t.hour())
                          : QString::number(t.hour()).rightJustified(2, u'0');
        } else if (lc == u'n') {
            out += n == 1 ? QString::number(t.minute())
                          : QString::number(t.minute()).rightJustified(2, u'0');
        } else if (lc == u's') {
            out += n == 1 ? QString::number(t.second())
                          : QString::number(t.second()).rightJustified(2, u'0');
        } else if (lc == u'z') {
            // Milliseconds pad to three digits: 5 under "zz" prints 005.
            out += n == 1 ? QString::number(t.msec())
                          : QString::number(t.msec()).rightJustified(3, u'0');
        } else {
            // Separators between hours and minutes keep "hh:mm" meaning minutes.
            out += c;
            i += 1;
            continue;
        }
        // Set after every letter run, so "hh:mm" reads minutes while "hh dd mm" reads months, the
        // day run clearing the flag.
        lastWasHour = lc == u'h';
        i += n;
    }
    return out;
}

QString formatValue(const QVariant& value, const DisplayFormat& format)
{
    // An invalid or null value prints nothing under every format kind.
    if (!value.isValid() || value.isNull())
        return {};
    switch (format.kind) {
    case FormatKind::Text:
        return plainText(value);
    case FormatKind::Numeric: {
        if (isNumber(value))
            return formatNumber(value, format.formatStr, format.decimalSeparator);
        if (value.metaType().id() == QMetaType::QString) {
            bool ok = false;
            const double v = value.toString().trimmed().toDouble(&ok);
            if (ok)
                return formatNumber(v, format.formatStr, format.decimalSeparator);
        }
        return plainText(value);
    }
    case FormatKind::DateTime: {
        const vb::DateTime dt = toDateTime(value);
        if (!dt.isValid())
            return plainText(value);
        // A date-time format with no pattern prints the plain text, date only at midnight.
        if (format.formatStr.isEmpty())
            return plainText(dt.toQDateTime());
        return formatDateTime(dt, format.formatStr);
    }
    case FormatKind::Boolean: {
        // The format holds the false text, then the true text: "No,Yes" prints Yes for true or any
        // nonzero number, and a missing part prints empty.
        const QStringList texts = format.formatStr.split(u',');
        bool truth = false;
        if (value.metaType().id() == QMetaType::Bool)
            truth = value.toBool();
        else if (isNumber(value))
            truth = toDouble(value) != 0;
        else
            return plainText(value);
        return truth ? texts.value(1) : texts.value(0);
    }
    }
    // Reached only for a format kind outside the four cases.
    return plainText(value);
}

} // namespace platform::report
