#pragma once

#include <QString>
#include <QtGlobal>

#include <compare>

namespace platform::ado {

// Money: a signed 64-bit count of ten-thousandths (VB's Currency). Sums and differences are exact
// and raise VbError 6 on overflow; products with other numbers are formed in double by the caller
// and brought back with fromDouble, which rounds half to even at the fourth decimal.
class Money {
public:
    constexpr Money() = default;

    static constexpr Money fromUnits(qint64 units)
    {
        Money m;
        m.m_units = units;
        return m;
    }
    // CCur: x * 10000 rounded half to even; VbError 6 when it does not fit or is not a number.
    static Money fromDouble(double x);
    static Money fromInteger(qint64 whole);
    // Plain decimal text ("12.5", "-0.25", "3"), exact, half to even past four decimals.
    // VbError 13 for anything else, 6 when it does not fit. See also Regional for "￥" texts.
    static Money parse(const QString& text);

    constexpr qint64 units() const { return m_units; }
    double toDouble() const { return double(m_units) / 10000.0; }
    // "12.5", "13.51", "0", "-0.25": no grouping, no trailing zeros.
    QString toPlainString() const;
    // The desktop's currency form, "￥1,234.50".
    QString toCurrencyString() const;

    // Half to even to the given number of decimals (0 to 4).
    Money roundedTo(int decimals) const;

    Money operator-() const;
    Money& operator+=(Money other);
    Money& operator-=(Money other);
    friend Money operator+(Money a, Money b) { return a += b; }
    friend Money operator-(Money a, Money b) { return a -= b; }
    friend constexpr bool operator==(Money a, Money b) = default;
    friend constexpr std::strong_ordering operator<=>(Money a, Money b) = default;

private:
    qint64 m_units = 0;
};

}
