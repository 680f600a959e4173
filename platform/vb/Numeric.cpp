#include "platform/vb/Numeric.h"

#include "platform/vb/VbError.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace platform::vb {

namespace {

    // A number text taken apart: the digits without point, how many of them are decimals, and the
    // exponent written after them.
    struct DecimalText {
        bool negative = false;
        // All the digits as written, leading zeros kept, commas and point removed: "1,234.50"
        // gives 123450 with decimals 2.
        QString digits;
        int decimals = 0;
        int exponent = 0;
    };

    bool isBlank(QChar c) { return c.isSpace() || c == QChar(0x3000); }

    bool isCurrencySign(QChar c) { return c == QChar(0xFFE5) || c == QChar(0x00A5); }

    std::optional<DecimalText> splitNumber(QStringView input)
    {
        QString s;
        s.reserve(input.size());
        // Dropped anywhere in the text, so "1 000" reads as 1000.
        for (QChar c : input) {
            if (!isBlank(c) && !isCurrencySign(c))
                s.append(c);
        }
        if (s.isEmpty())
            return std::nullopt;
        DecimalText d;
        // A sign inside the parentheses toggles the result: "(-5)" sets negative, then '-' flips
        // it back, so the value is positive.
        if (s.startsWith(u'(') && s.endsWith(u')')) {
            d.negative = true;
            s = s.mid(1, s.size() - 2);
        }
        int signs = 0;
        // Only one sign is taken, a leading one first: "-5-" keeps "5-", whose '-' ends the digit
        // loop and is not an exponent letter, so the text fails.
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
        // Commas are skipped only before the point, so "1,2,3" reads as 123; a comma after the
        // point ends the loop and then fails as an exponent letter.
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
            // "1e500" gives no number at all instead of an infinity.
            if (!ok || value > 400 || value < -400)
                return std::nullopt;
            d.exponent = value;
        }
        return d;
    }

    // One section of a picture taken apart: the literal text around the number and what its
    // placeholders ask for.
    struct PictureSection {
        QString prefix;
        QString suffix;
        int maxDecimals = 0;
        int minDecimals = 0;
        int minInt = 0;
        bool grouping = false;
    };

    PictureSection parseSection(const QString& section)
    {
        // Literal text in quotes stays as written; the placeholders are 0 # . ,
        PictureSection parsed;
        QString core;
        bool seenCore = false;
        bool inQuote = false;
        QChar quote;
        // Quoted text is copied literally, to the prefix before the number's placeholders and to
        // the suffix after them. Once a suffix has begun, placeholders count as literal text too:
        // "0.0x0" gives core "0.0" and suffix "x0".
        for (const QChar c : section) {
            if (inQuote) {
                if (c == quote)
                    inQuote = false;
                else
                    (seenCore ? parsed.suffix : parsed.prefix) += c;
                continue;
            }
            if (c == u'\'' || c == u'"') {
                inQuote = true;
                quote = c;
                continue;
            }
            if (c == u'0' || c == u'#' || c == u'.' || c == u',') {
                if (!parsed.suffix.isEmpty()) {
                    parsed.suffix += c;
                    continue;
                }
                seenCore = true;
                core += c;
            } else {
                (seenCore ? parsed.suffix : parsed.prefix) += c;
            }
        }
        const qsizetype point = core.indexOf(u'.');
        const QStringView intPattern
            = point < 0 ? QStringView(core) : QStringView(core).left(point);
        const QStringView fracPattern
            = point < 0 ? QStringView() : QStringView(core).mid(point + 1);
        // A core "#,##0.0#" gives the integer pattern "#,##0", so minInt 1 with grouping, and the
        // fraction "0#", so maxDecimals 2 and minDecimals 1.
        parsed.maxDecimals = static_cast<int>(fracPattern.count(u'0') + fracPattern.count(u'#'));
        parsed.minDecimals = static_cast<int>(fracPattern.count(u'0'));
        parsed.minInt = static_cast<int>(intPattern.count(u'0'));
        parsed.grouping = intPattern.contains(u',');
        return parsed;
    }

    // A picture's sections as the value's sign and zero choose them.
    struct ParsedPicture {
        PictureSection positive, negative, zero;
        bool hasNegative = false; // a second section that is not empty
        bool hasZero = false; // a third section, even an empty one
        bool ownSign = false; // the second section differs from the first: it writes the sign
    };

    ParsedPicture parsePicture(const QString& format)
    {
        const QStringList sections = format.split(u';');
        ParsedPicture parsed;
        parsed.positive = parseSection(sections.value(0));
        // "0;;" gives no negative section but a zero section parsed from the empty text, which
        // prints a bare "0".
        parsed.hasNegative = sections.size() > 1 && !sections.at(1).isEmpty();
        // An identical second section counts as having no sign of its own, so a '-' is still
        // prepended.
        parsed.ownSign = parsed.hasNegative && sections.at(1) != sections.at(0);
        parsed.negative = parsed.hasNegative ? parseSection(sections.at(1)) : parsed.positive;
        parsed.hasZero = sections.size() > 2;
        parsed.zero = parsed.hasZero ? parseSection(sections.at(2)) : parsed.positive;
        return parsed;
    }

    // A list shows one picture per column for every cell: each picture is taken apart once. The
    // threads share one store under a lock: a thread_local in the report server, a library that
    // is loaded and unloaded again, would leave a stale block in every thread.
    ParsedPicture pictureOf(const QString& format)
    {
        // The lookup and the insert take the lock separately and parsing happens outside it, so
        // two threads may parse the same picture; the second insert stores an equal result. The
        // whole store is cleared at 64 entries, which bounds its size.
        static std::mutex lock;
        static QHash<QString, ParsedPicture> parsed;
        {
            const std::lock_guard guard(lock);
            if (const auto it = parsed.constFind(format); it != parsed.constEnd())
                return *it;
        }
        ParsedPicture picture = parsePicture(format);
        const std::lock_guard guard(lock);
        if (parsed.size() >= 64)
            parsed.clear();
        parsed.insert(format, picture);
        return picture;
    }

    // One number under a picture; its sign and whether it is zero choose the section.
    template <class Number>
    QString picture(const Number& value, bool negative, bool zero, const QString& format,
        const QString& decimalSeparator)
    {
        const ParsedPicture parsed = pictureOf(format);
        // A value is negative or zero, never both.
        const bool useZero = zero && parsed.hasZero;
        const bool useNegative = !useZero && negative && parsed.hasNegative;
        const PictureSection& section
            = useZero ? parsed.zero : (useNegative ? parsed.negative : parsed.positive);
        const bool ownSign = useNegative && parsed.ownSign;

        bool neg = false;
        const QString digits = fixedDigits(value, section.maxDecimals, &neg);
        const qsizetype point = digits.indexOf(u'.');
        QString intPart = point < 0 ? digits : digits.left(point);
        QString fraction = point < 0 ? QString() : digits.mid(point + 1);
        // Trailing zeros beyond the required decimals go: 1.50 under "0.0#" prints "1.5".
        while (fraction.size() > section.minDecimals && fraction.endsWith(u'0'))
            fraction.chop(1);
        // With no '0' before the point the lone zero is dropped: 0.5 under "#.##" prints ".5".
        if (intPart == QLatin1String("0") && section.minInt == 0)
            intPart.clear();
        while (intPart.size() < section.minInt)
            intPart.prepend(u'0');
        // Groups always use a comma, whatever decimal separator is passed.
        if (section.grouping)
            intPart = groupThousands(intPart, QStringLiteral(","));
        QString text = fraction.isEmpty() ? intPart : intPart + decimalSeparator + fraction;
        // 0 under "#.##" loses both its fraction and its integer, so "0" is written instead of
        // nothing.
        if (text.isEmpty())
            text = QStringLiteral("0");
        const auto nonZeroDigit = [](QChar c) { return c >= u'1' && c <= u'9'; };
        // The minus appears only when a nonzero digit shows: -0.001 under "0.00" prints "0.00"
        // with no sign.
        if (negative && !ownSign && std::any_of(text.cbegin(), text.cend(), nonZeroDigit))
            text.prepend(u'-');
        return section.prefix + text + section.suffix;
    }

} // namespace

double roundHalfEven(double x)
{
    // x / 2 is exact, so a tie goes to the even neighbour whatever the rounding mode.
    if (std::fabs(x - std::trunc(x)) == 0.5)
        return 2.0 * std::round(x / 2.0);
    return std::round(x);
}

double roundToDigits(double x, int digits)
{
    const double scale = std::pow(10.0, digits);
    // The scaled product is itself rounded, so a decimal that looks like a tie may not be exactly
    // one and then rounds the ordinary way.
    return roundHalfEven(x * scale) / scale;
}

qint64 divideHalfEven(qint64 value, qint64 divisor)
{
    // Division truncates toward zero and the remainder takes the value's sign. 7/2 gives q 3 and r
    // 1; twice equals the divisor and q is odd, so 4. 5/2 stays 2, and -7/2 gives -4. The
    // comparison with twice assumes a positive divisor.
    qint64 q = value / divisor;
    const qint64 r = value % divisor;
    const qint64 twice = 2 * (r < 0 ? -r : r);
    if (twice > divisor || (twice == divisor && q % 2 != 0))
        q += r < 0 ? -1 : 1;
    return q;
}

std::optional<double> textToNumber(QStringView text)
{
    const auto d = splitNumber(text);
    if (!d)
        return std::nullopt;
    // "1,234.5e2" gives digits 12345, decimals 1 and exponent 2, so the text "12345e1", which is
    // 123450.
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

qint64 textToMoneyUnits(QStringView text)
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
        // "0.00015" gives shift -1, kept "00001" and dropped "5": a tie with an odd last digit
        // rounds up to 2 units, while "0.00005" stays 0. Dropping more digits than exist pads the
        // dropped part with zeros in front, so its first digit is 0 and nothing rounds up.
        QString dropped = drop >= digits.size() ? QString(drop - digits.size(), u'0') + digits
                                                : digits.right(drop);
        const QChar first = dropped.at(0);
        bool restNonZero = false;
        for (qsizetype i = 1; i < dropped.size(); ++i)
            restNonZero = restNonZero || dropped.at(i) != u'0';
        // No kept digits counts as an even last digit.
        const bool lastOdd = !kept.isEmpty() && (kept.back().unicode() - u'0') % 2 == 1;
        roundUp = first > u'5' || (first == u'5' && (restNonZero || lastOdd));
        digits = kept;
    }
    quint64 magnitude = 0;
    for (QChar c : digits) {
        // Each multiply and add is checked, so a long digit string overflows into the error
        // instead of wrapping.
        if (__builtin_mul_overflow(magnitude, quint64(10), &magnitude)
            || __builtin_add_overflow(magnitude, quint64(c.unicode() - u'0'), &magnitude))
            throw VbError(vberr::Overflow);
    }
    if (roundUp)
        ++magnitude;
    // A negative value may reach 2^63, the magnitude of qint64's least value.
    const quint64 limit = d->negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
    if (magnitude > limit)
        throw VbError(vberr::Overflow);
    // Negating in unsigned arithmetic gives qint64's least value for 2^63 without a signed
    // overflow.
    return d->negative ? qint64(quint64(0) - magnitude) : qint64(magnitude);
}

QString fixedDigits(double value, int decimals, bool* negative)
{
    *negative = value < 0;
    // The sign is reported separately, so the digits are always unsigned.
    return QString::number(std::fabs(value), 'f', decimals);
}

QString fixedDigits(ExactDecimal value, int decimals, bool* negative)
{
    *negative = value.units < 0;
    qint64 units = value.units < 0 ? -value.units : value.units;
    // The value is units divided by 10^scale: units 1234 with scale 2 stands for 12.34.
    int scale = value.scale;
    // Half away from zero: only the first dropped digit decides.
    while (scale > decimals) {
        const qint64 dropped = units % 10;
        units /= 10;
        --scale;
        if (scale == decimals && dropped >= 5)
            ++units;
    }
    QString digits = QString::number(units);
    while (scale < decimals) {
        digits += u'0';
        ++scale;
    }
    if (scale == 0)
        return digits;
    // Pads so that at least one digit stands before the point: units 5 at scale 2 becomes "005"
    // and then "0.05".
    while (digits.size() <= scale)
        digits.prepend(u'0');
    return digits.left(digits.size() - scale) + u'.' + digits.right(scale);
}

QString groupThousands(const QString& digits, const QString& separator)
{
    QString result;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A separator goes before every group of three counted from the right: "1234567" gives
        // "1,234,567".
        if (i > 0 && (n - i) % 3 == 0)
            result += separator;
        result += digits.at(i);
    }
    return result;
}

QString formatPicture(double value, const QString& format, const QString& decimalSeparator)
{
    // -0.0 compares equal to zero and not less than zero, so it takes the zero section when there
    // is one.
    return picture(value, value < 0, value == 0, format, decimalSeparator);
}

QString formatPicture(ExactDecimal value, const QString& format, const QString& decimalSeparator)
{
    return picture(value, value.units < 0, value.units == 0, format, decimalSeparator);
}

}
