/*
 * Value stores one alternative of a variant (empty, null, 64-bit integer, double, money, text,
 * date or truth value) and converts it under VB's rules. Each conversion dispatches on the stored
 * alternative, either with std::visit over an Overloaded set of lambdas or with get_if checks in a
 * set order. Null makes number, text, money and date conversions fail with VbError, and
 * out-of-range results fail with Overflow. Equality compares values across alternatives, and
 * PrintTo writes values in readable form for test output.
 */
#include "platform/ado/Value.h"

#include "platform/vb/Numeric.h"
#include "platform/vb/Regional.h"
#include "platform/vb/VbError.h"

#include <cmath>
#include <ostream>

namespace platform::ado {

using vb::Regional;

namespace {

    // Overloaded merges several lambdas into one callable, so std::visit picks the lambda whose
    // parameter matches the stored alternative.
    template <class... F> struct Overloaded : F... {
        using F::operator()...;
    };
    // GCC deduces the aggregate's arguments by itself; Clang before 17 needs the guide.
    template <class... F> Overloaded(F...) -> Overloaded<F...>;

    // VB rounds to an integer half to even, and fails with 6 outside the target's range.
    qint64 roundToInteger(double x, double low, double high)
    {
        // NaN and infinities are rejected before rounding, because the range test below would let
        // NaN through.
        if (!std::isfinite(x))
            throw VbError(vberr::Overflow);
        const double r = vb::roundHalfEven(x);
        // The bounds are compared on the rounded double, so the qint64 conversion that follows is
        // always in range.
        if (r < low || r > high)
            throw VbError(vberr::Overflow);
        return qint64(r);
    }

    // Money counts ten-thousandths, so 25000 units (2.5) gives 2 and 35000 units (3.5) gives 4
    // when the half rounds to even.
    qint64 moneyToInteger(Money m) { return vb::divideHalfEven(m.units(), 10000); }

    QString floatText(double x, bool single)
    {
        // Zero is handled first so that a negative zero prints as "0" too.
        if (x == 0)
            return QStringLiteral("0");
        // A single keeps 7 significant digits and a double keeps 15, and the exponent letter is
        // made upper case, so 1e+20 prints as "1E+20".
        QString s = QString::number(x, 'g', single ? 7 : 15);
        const qsizetype e = s.indexOf(u'e');
        if (e >= 0)
            s[e] = u'E';
        return s;
    }

}

Value::Value() = default;
Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

Value Value::null() { return Value(NullTag {}); }

Value::Value(const vb::DateTime& v)
    : m_data(v)
{
    // An invalid date is refused at construction, so a stored date is always valid.
    if (!v.isValid())
        throw VbError(vberr::TypeMismatch);
}

ValueType Value::type() const
{
    return std::visit(Overloaded {
                          [](const std::monostate&) { return ValueType::Empty; },
                          [](const NullTag&) { return ValueType::Null; },
                          [](qint64) { return ValueType::Integer; },
                          [](double) { return ValueType::Float; },
                          [](Money) { return ValueType::Money; },
                          [](const QString&) { return ValueType::Text; },
                          [](const vb::DateTime&) { return ValueType::Date; },
                          [](bool) { return ValueType::Bool; },
                      },
        m_data);
}

bool Value::isNumber() const { return isNumberType(type()); }

double Value::toDateSerial(const vb::DateTime& dateTime) { return dateTime.toSerial(); }

vb::DateTime Value::fromDateSerial(double serial)
{
    // The serial must lie in the half-open range from -657434 to 2958466; anything else, and any
    // non-finite value, fails with Overflow.
    if (!std::isfinite(serial) || serial < -657434.0 || serial >= 2958466.0)
        throw VbError(vberr::Overflow);
    return vb::DateTime::fromSerial(serial, 1000);
}

// Empty counts as 0 and true as -1, while Null fails with InvalidUseOfNull.
double Value::number() const
{
    return std::visit(Overloaded {
                          [](const std::monostate&) -> double { return 0; },
                          [](const NullTag&) -> double { throw VbError(vberr::InvalidUseOfNull); },
                          [](qint64 v) { return double(v); },
                          [](double v) { return v; },
                          [](Money v) { return v.toDouble(); },
                          [](const QString& v) { return Regional::textToDouble(v); },
                          [](const vb::DateTime& v) { return toDateSerial(v); },
                          [](bool v) -> double { return v ? -1 : 0; },
                      },
        m_data);
}

QString Value::toString() const
{
    // The single flag is copied so the double lambda can choose 7 or 15 significant digits.
    const bool single = m_single;
    return std::visit(
        Overloaded {
            [](const std::monostate&) { return QString(); },
            [](const NullTag&) -> QString { throw VbError(vberr::InvalidUseOfNull); },
            [](qint64 v) { return QString::number(v); },
            [single](double v) { return floatText(v, single); },
            [](Money v) { return v.toPlainString(); },
            [](const QString& v) { return v; },
            [](const vb::DateTime& v) { return Regional::generalDate(v); },
            [](bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); },
        },
        m_data);
}

// Unlike toString, Null gives an empty string here instead of failing.
QString Value::str() const { return isNull() ? QString() : toString(); }

double Value::toDouble() const { return number(); }

float Value::toSingle() const
{
    const double x = number();
    // The magnitude is checked against the largest float before narrowing, so values beyond float
    // range fail with Overflow.
    if (std::fabs(x) > double(std::numeric_limits<float>::max()))
        throw VbError(vberr::Overflow);
    return float(x);
}

qint64 Value::toInt64() const
{
    // Integers and money convert without passing through a double, so no precision is lost on
    // large values.
    if (const auto* i = std::get_if<qint64>(&m_data))
        return *i;
    if (const auto* m = std::get_if<Money>(&m_data))
        return moneyToInteger(*m);
    if (const auto* t = std::get_if<QString>(&m_data)) {
        // Through money first, so "2.5" rounds on its exact decimal value.
        const Money exact = Money::fromUnits(Regional::textToMoneyUnits(*t));
        return moneyToInteger(exact);
    }
    // The upper bound 9223372036854774784 is the largest double below 2^63, which keeps the cast
    // to qint64 defined.
    return roundToInteger(number(), -9223372036854775808.0, 9223372036854774784.0);
}

qint32 Value::toLong() const
{
    const qint64 v = toInt64();
    // Range is checked after the 64-bit conversion, so text "3000000000" fails here with Overflow.
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        throw VbError(vberr::Overflow);
    return qint32(v);
}

qint16 Value::toInt() const
{
    const qint64 v = toInt64();
    if (v < std::numeric_limits<qint16>::min() || v > std::numeric_limits<qint16>::max())
        throw VbError(vberr::Overflow);
    return qint16(v);
}

Money Value::toMoney() const
{
    return std::visit(
        Overloaded {
            [](const std::monostate&) { return Money(); },
            [](const NullTag&) -> Money { throw VbError(vberr::InvalidUseOfNull); },
            [](qint64 v) { return Money::fromInteger(v); },
            [](double v) { return Money::fromDouble(v); },
            [](Money v) { return v; },
            [](const QString& v) { return Money::fromUnits(Regional::textToMoneyUnits(v)); },
            [](const vb::DateTime& v) { return Money::fromDouble(toDateSerial(v)); },
            [](bool v) { return Money::fromInteger(v ? -1 : 0); },
        },
        m_data);
}

bool Value::toBool() const
{
    // Text "True" or "False", trimmed and in any case, is read as a truth value; any other text
    // goes through number below.
    if (const auto* t = std::get_if<QString>(&m_data)) {
        const QString s = t->trimmed();
        if (s.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
            return false;
    }
    if (const auto* b = std::get_if<bool>(&m_data))
        return *b;
    // Money is tested on its units, so no conversion to double is needed.
    if (const auto* m = std::get_if<Money>(&m_data))
        return m->units() != 0;
    // Empty gives false, any non-zero number gives true, and Null fails inside number.
    return number() != 0;
}

vb::DateTime Value::toDate() const
{
    return std::visit(
        Overloaded {
            [](const std::monostate&) { return vb::DateTime(Regional::zeroDay()); },
            [](const NullTag&) -> vb::DateTime { throw VbError(vberr::InvalidUseOfNull); },
            [](qint64 v) { return fromDateSerial(double(v)); },
            [](double v) { return fromDateSerial(v); },
            [](Money v) { return fromDateSerial(v.toDouble()); },
            [](const QString& v) {
                // Text is first parsed as a date, then read as a numeric serial, and only then
                // fails with TypeMismatch.
                if (const auto d = Regional::parseDate(v))
                    return *d;
                if (const auto n = Regional::toNumber(v))
                    return fromDateSerial(*n);
                throw VbError(vberr::TypeMismatch);
            },
            [](const vb::DateTime& v) { return v; },
            [](bool v) { return fromDateSerial(v ? -1 : 0); },
        },
        m_data);
}

bool operator==(const Value& a, const Value& b)
{
    const ValueType ta = a.type();
    const ValueType tb = b.type();
    // Null equals nothing, not even another Null.
    if (ta == ValueType::Null || tb == ValueType::Null)
        return false;
    if (ta == ValueType::Empty && tb == ValueType::Empty)
        return true;
    if (ta == ValueType::Text && tb == ValueType::Text)
        return std::get<QString>(a.m_data) == std::get<QString>(b.m_data);
    // Empty equals text only when that text is empty.
    if ((ta == ValueType::Empty && tb == ValueType::Text)
        || (ta == ValueType::Text && tb == ValueType::Empty))
        return a.str().isEmpty() && b.str().isEmpty();
    if (ta == ValueType::Date || tb == ValueType::Date) {
        const Value& other = ta == ValueType::Date ? b : a;
        // Text that does not parse as a date makes the comparison false, so toDate never gets the
        // chance to throw for it.
        if (other.type() == ValueType::Text
            && !Regional::parseDate(std::get<QString>(other.m_data)))
            return false;
        return Value::toDateSerial(a.toDate()) == Value::toDateSerial(b.toDate());
    }
    if (ta == ValueType::Text || tb == ValueType::Text) {
        const QString& text
            = ta == ValueType::Text ? std::get<QString>(a.m_data) : std::get<QString>(b.m_data);
        // Non-numeric text compared with a number is unequal instead of an error. Text "3" against
        // Integer 3 passes this check and then compares 3 == 3 below.
        if (!Regional::isNumeric(text))
            return false;
    }
    if (ta == ValueType::Integer && tb == ValueType::Integer)
        return std::get<qint64>(a.m_data) == std::get<qint64>(b.m_data);
    // Integer and money are compared as money, which is exact to four decimals. Integer 2 equals
    // money 2.0000 without any double rounding.
    if ((ta == ValueType::Money || ta == ValueType::Integer)
        && (tb == ValueType::Money || tb == ValueType::Integer)) {
        // An integer too large for money cannot equal any amount of money.
        try {
            return a.toMoney() == b.toMoney();
        } catch (const VbError&) {
            return false;
        }
    }
    // Everything else compares as doubles. Bool true is -1, so it equals Integer -1 but not
    // Integer 1.
    return a.number() == b.number();
}

void PrintTo(const Value& value, std::ostream* os)
{
    // The names are indexed by the ValueType number, so their order must follow that enumeration.
    static const char* const names[]
        = { "Empty", "Null", "Integer", "Float", "Money", "Text", "Date", "Bool" };
    *os << names[int(value.type())];
    // Empty and Null print only their type name, because toString fails on Null.
    if (!value.isNull() && !value.isEmpty())
        *os << "(" << value.toString().toStdString() << ")";
}

void PrintTo(const Money& value, std::ostream* os) { *os << value.toPlainString().toStdString(); }

}
