#pragma once

#include "platform/ado/Money.h"
#include "platform/vb/DateTime.h"

#include <QDate>
#include <QString>

#include <concepts>
#include <iosfwd>
#include <variant>

namespace platform::ado {

enum class ValueType { Empty, Null, Integer, Float, Money, Text, Date, Bool };

// An integer, a floating-point number or money: a value a number picture formats.
constexpr bool isNumberType(ValueType t)
{
    return t == ValueType::Integer || t == ValueType::Float || t == ValueType::Money;
}

// One value of a field, a parameter or a variable, VB's Variant with the subtypes the program
// uses. The to...() conversions are VB's CStr, CDbl, CLng, CInt, CSng, CCur, CBool and CDate: they
// throw platform::VbError 94 on Null, 13 on a text or type that does not convert and 6 when the
// result does not fit. Texts convert under the Chinese desktop's regional settings
// (platform::vb::Regional), so "￥5.00" is money 5 and "2024/1/5" a date.
class Value {
public:
    Value(); // Empty
    static Value null();
    // Out of line: inlined copies of the variant make GCC warn falsely (maybe-uninitialized).
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T v)
        : m_data(qint64(v))
    {
    }
    Value(bool v)
        : m_data(v)
    {
    }
    Value(double v)
        : m_data(v)
    {
    }
    // A 32-bit float keeps its single precision for display (CStr shows 7 digits).
    Value(float v)
        : m_data(double(v))
        , m_single(true)
    {
    }
    Value(Money v)
        : m_data(v)
    {
    }
    Value(const QString& v)
        : m_data(v)
    {
    }
    Value(QString&& v)
        : m_data(std::move(v))
    {
    }
    Value(const char* utf8)
        : m_data(QString::fromUtf8(utf8))
    {
    }
    Value(const char16_t* v)
        : m_data(QString::fromUtf16(v))
    {
    }
    // A value is never a date that is no date: one refuses with VbError 13.
    Value(const vb::DateTime& v);
    Value(const QDate& v)
        : Value(vb::DateTime(v))
    {
    }

    ValueType type() const;
    bool isNull() const { return type() == ValueType::Null; }
    bool isEmpty() const { return type() == ValueType::Empty; }
    // A 32-bit float (a single-precision column or Value(float)).
    bool isSingle() const { return m_single && type() == ValueType::Float; }
    // Integer, Float or Money (VB's numeric subtypes); Bool and Date are not counted.
    bool isNumber() const;

    QString toString() const; // CStr
    QString str() const; // the value & "": Null and Empty give ""
    double toDouble() const; // CDbl
    float toSingle() const; // CSng
    qint32 toLong() const; // CLng, half to even
    qint16 toInt() const; // CInt, half to even
    qint64 toInt64() const; // CLng without the 32-bit limit
    Money toMoney() const; // CCur
    bool toBool() const; // CBool
    vb::DateTime toDate() const; // CDate

    // VB's "=" between Variants: Null equals nothing; Empty equals 0, "" and False; numbers,
    // money, truth values and dates compare by value (True is -1); a text compares with a number
    // or a date by converting the text, and with a text by its exact characters.
    friend bool operator==(const Value& a, const Value& b);

    // VB date serial number (days since 1899-12-30, time as the fraction) and back, to the second;
    // fromDateSerial fails with 6 outside VB's dates, 100-01-01 to 9999-12-31.
    static double toDateSerial(const vb::DateTime& dateTime);
    static vb::DateTime fromDateSerial(double serial);

private:
    struct NullTag {
        bool operator==(const NullTag&) const = default;
    };
    using Data
        = std::variant<std::monostate, NullTag, qint64, double, Money, QString, vb::DateTime, bool>;
    explicit Value(NullTag)
        : m_data(NullTag {})
    {
    }
    double number() const;

    Data m_data;
    bool m_single = false;
};

// For test output.
void PrintTo(const Value& value, std::ostream* os);
void PrintTo(const Money& value, std::ostream* os);

}
