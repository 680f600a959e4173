/*
 * Holds an amount as a 64-bit count of ten-thousandths, so 1.5 is 15000 units. Every conversion
 * and every arithmetic step checks the range and throws VbError Overflow instead of wrapping.
 * Parsing accepts only plain decimal text, and printing drops trailing fraction zeros.
 */
#include "platform/ado/Money.h"

#include "platform/vb/Numeric.h"
#include "platform/vb/Regional.h"
#include "platform/vb/VbError.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace platform::ado {

Money Money::fromDouble(double x)
{
    // Scaling comes first, and values at or beyond the range of qint64 are refused before any
    // rounding.
    const double scaled = x * 10000.0;
    // 2^63 is exactly representable; anything at or past it does not fit.
    if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0
        || scaled < -9223372036854775808.0)
        throw VbError(vberr::Overflow);
    // Ties go to even: a scaled 12345.5 becomes 12346, and 12344.5 becomes 12344. The result is
    // checked again because the cast that follows needs a value below 2^63.
    const double rounded = vb::roundHalfEven(scaled);
    if (rounded >= 9223372036854775808.0)
        throw VbError(vberr::Overflow);
    return fromUnits(qint64(rounded));
}

Money Money::fromInteger(qint64 whole)
{
    qint64 units = 0;
    if (__builtin_mul_overflow(whole, qint64(10000), &units))
        throw VbError(vberr::Overflow);
    return fromUnits(units);
}

Money Money::parse(const QString& text)
{
    // Only an optional sign, digits and one optional point are accepted: "12.5", "-.5" and "3."
    // pass. "1e3", "1,000" and a currency sign are TypeMismatch.
    static const QRegularExpression plain(QStringLiteral(R"(^\s*[-+]?(\d+\.?\d*|\.\d+)\s*$)"));
    if (!plain.match(text).hasMatch())
        throw VbError(vberr::TypeMismatch);
    return fromUnits(vb::textToMoneyUnits(text));
}

QString Money::toPlainString() const
{
    const bool negative = m_units < 0;
    // Negation is done in unsigned arithmetic, so the magnitude of the most negative value still
    // fits.
    const quint64 magnitude = negative ? quint64(0) - quint64(m_units) : quint64(m_units);
    QString text = QString::number(magnitude / 10000);
    // Trailing zeros of the fraction are dropped: 12500 units print as "1.25", and 10000 units as
    // "1".
    if (const quint64 fraction = magnitude % 10000) {
        QString digits = QStringLiteral("%1").arg(fraction, 4, 10, QChar(u'0'));
        while (digits.endsWith(u'0'))
            digits.chop(1);
        text += u'.' + digits;
    }
    return negative ? u'-' + text : text;
}

QString Money::toCurrencyString() const { return vb::Regional::currency(m_units); }

Money Money::roundedTo(int decimals) const
{
    if (decimals >= 4)
        return *this;
    if (decimals < 0)
        throw VbError(vberr::InvalidProcedureCall);
    // step is 10^(4-decimals). With decimals 2 it is 100: 12350 units divide half-even to 124,
    // giving 1.24, while 12250 units give 122, which is 1.22.
    qint64 step = 1;
    for (int i = decimals; i < 4; ++i)
        step *= 10;
    const qint64 q = vb::divideHalfEven(m_units, step);
    qint64 result = 0;
    // Scaling the rounded quotient back up can pass the range near the limits.
    if (__builtin_mul_overflow(q, step, &result))
        throw VbError(vberr::Overflow);
    return fromUnits(result);
}

Money Money::operator-() const
{
    // The most negative count has no positive counterpart.
    if (m_units == std::numeric_limits<qint64>::min())
        throw VbError(vberr::Overflow);
    return fromUnits(-m_units);
}

Money& Money::operator+=(Money other)
{
    qint64 sum = 0;
    // On overflow the value is left unchanged, because m_units is assigned only after the check.
    if (__builtin_add_overflow(m_units, other.m_units, &sum))
        throw VbError(vberr::Overflow);
    m_units = sum;
    return *this;
}

Money& Money::operator-=(Money other)
{
    qint64 difference = 0;
    if (__builtin_sub_overflow(m_units, other.m_units, &difference))
        throw VbError(vberr::Overflow);
    m_units = difference;
    return *this;
}

}
