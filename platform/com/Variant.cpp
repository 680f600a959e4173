/*
 * Implements Variant's value handling: owning interface references, reading through by-reference
 * values, and converting between value types. changeType is the hub. It unwraps references, copies
 * a value whose type already fits, rejects Null and error values, and otherwise dispatches to one
 * conversion per kind of target. Scalar conversions first read the source into a Number (an
 * integer, a real, or money counted in ten-thousandths) and then narrow it, reporting
 * DISP_E_OVERFLOW when the result is out of range. Text is read and written through the
 * platform::vb regional helpers, and toText, toInt32 and assignThroughRef are all built on
 * changeType.
 */
#include "platform/com/Variant.h"

#include "platform/com/Unknown.h"
#include "platform/vb/Numeric.h"
#include "platform/vb/Regional.h"
#include "platform/vb/VbError.h"

#include <cmath>
#include <limits>
#include <optional>

namespace platform::com {

namespace {

    // What a scalar source holds, in the widest form the conversions start from.
    struct Number {
        // For Money, integer counts ten-thousandths, so 1.5 is held as 15000; real is read only
        // for Real.
        enum Kind { Integer, Real, Money } kind = Integer;
        std::int64_t integer = 0;
        double real = 0;
    };

    HRESULT roundToInteger(double v, std::int64_t& out)
    {
        // NaN, infinities, and rounded values outside the int64 range all give DISP_E_OVERFLOW.
        // The upper bound is exclusive because 2^63 is one past the largest int64.
        if (!std::isfinite(v))
            return DISP_E_OVERFLOW;
        const double r = vb::roundHalfEven(v);
        if (r < -9223372036854775808.0 || r >= 9223372036854775808.0)
            return DISP_E_OVERFLOW;
        out = static_cast<std::int64_t>(r);
        return S_OK;
    }

    // Number texts read as the regional settings have them, as platform::ado::Value reads them.
    HRESULT parseNumber(const QString& text, double& out)
    {
        const std::optional<double> n = vb::textToNumber(text);
        if (!n)
            return DISP_E_TYPEMISMATCH;
        out = *n;
        return S_OK;
    }

    // Money from text is exact to the fourth decimal, as CCur takes it.
    HRESULT parseMoney(const QString& text, std::int64_t& units)
    {
        try {
            units = vb::textToMoneyUnits(text);
            return S_OK;
        } catch (const VbError& e) {
            // Overflow keeps its meaning; any other error number from the text reader counts as a
            // type mismatch.
            return e.number() == vberr::Overflow ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
        }
    }

    HRESULT toNumber(const Variant& v, Number& n)
    {
        switch (v.vt()) {
        case VT_EMPTY:
            n = { Number::Integer, 0, 0 };
            return S_OK;
        case VT_I2:
            n = { Number::Integer, v.i2(), 0 };
            return S_OK;
        case VT_I4:
            n = { Number::Integer, v.i4(), 0 };
            return S_OK;
        case VT_I8:
            n = { Number::Integer, v.i8(), 0 };
            return S_OK;
        case VT_BOOL:
            // True counts as -1, so converting True to an integer gives -1.
            n = { Number::Integer, v.boolVal() ? -1 : 0, 0 };
            return S_OK;
        case VT_R4:
        case VT_R8:
            n = { Number::Real, 0, v.r8() };
            return S_OK;
        // A date takes part in arithmetic as its serial value.
        case VT_DATE:
            n = { Number::Real, 0, v.date().value };
            return S_OK;
        case VT_CY:
            n = { Number::Money, v.cy().int64, 0 };
            return S_OK;
        case VT_BSTR: {
            double d = 0;
            // Surrounding spaces are ignored, and True and False are accepted in any letter case
            // before the text is tried as a number. Numeric text always gives a Real, even "12",
            // so integer targets round it.
            const QString t = v.bstr().trimmed();
            if (t.compare(u"True", Qt::CaseInsensitive) == 0) {
                n = { Number::Integer, -1, 0 };
                return S_OK;
            }
            if (t.compare(u"False", Qt::CaseInsensitive) == 0) {
                n = { Number::Integer, 0, 0 };
                return S_OK;
            }
            const HRESULT hr = parseNumber(t, d);
            if (FAILED(hr))
                return hr;
            n = { Number::Real, 0, d };
            return S_OK;
        }
        default:
            return DISP_E_TYPEMISMATCH;
        }
    }

    HRESULT numberToInt64(const Number& n, std::int64_t& out)
    {
        // Money becomes whole units by dividing by 10000 in vb::divideHalfEven. Reals go through
        // roundToInteger, the only path here that can fail.
        switch (n.kind) {
        case Number::Integer:
            out = n.integer;
            return S_OK;
        case Number::Money:
            out = vb::divideHalfEven(n.integer, 10000);
            return S_OK;
        case Number::Real:
            return roundToInteger(n.real, out);
        }
        return DISP_E_TYPEMISMATCH;
    }

    double numberToDouble(const Number& n)
    {
        switch (n.kind) {
        case Number::Integer:
            return static_cast<double>(n.integer);
        case Number::Money:
            return static_cast<double>(n.integer) / 10000.0;
        case Number::Real:
            return n.real;
        }
        return 0;
    }

    QString moneyText(std::int64_t v)
    {
        // Works on the unsigned magnitude so that negating the most negative int64 cannot
        // overflow.
        const bool negative = v < 0;
        const std::uint64_t a
            = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        QString s = QString::number(a / 10000);
        std::uint64_t frac = a % 10000;
        // The fraction is padded to four digits, then trailing zeros are dropped: 15000 gives 1.5,
        // 123400 gives 12.34, 20000 gives 2, and -5 gives -0.0005.
        if (frac) {
            QString f = QStringLiteral("%1").arg(frac, 4, 10, QLatin1Char('0'));
            while (f.endsWith(u'0'))
                f.chop(1);
            s += u'.' + f;
        }
        return negative ? u'-' + s : s;
    }

    QString realText(double v)
    {
        // Whole numbers below 1e15 in magnitude print without decimals, so 3.0 gives 3. Anything
        // else uses up to 15 significant digits with an upper-case exponent, so 1e20 gives 1E+20.
        if (v == std::trunc(v) && std::fabs(v) < 1e15)
            return QString::number(static_cast<std::int64_t>(v));
        QString s = QString::number(v, 'g', 15);
        return s.replace(u'e', u'E');
    }

    HRESULT parseDate(const QString& text, OleDate& out)
    {
        const auto date = vb::Regional::parseDate(text);
        if (!date)
            return DISP_E_TYPEMISMATCH;
        out = OleDate::fromDateTime(*date);
        return S_OK;
    }

    template <class T> HRESULT checkedInt(std::int64_t v, T& out)
    {
        // For int16, 40000 overflows while -32768 fits.
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
            return DISP_E_OVERFLOW;
        out = static_cast<T>(v);
        return S_OK;
    }

    // The conversions of changeType, one for each kind of target; the source is by value and
    // neither Null nor an error, and differs in type from the target.

    HRESULT toInteger(const Variant& from, VarType to, Variant& out)
    {
        Number n;
        std::int64_t v = 0;
        HRESULT hr = toNumber(from, n);
        if (SUCCEEDED(hr))
            hr = numberToInt64(n, v);
        if (FAILED(hr))
            return hr;
        // A VT_I8 target takes any int64. VT_I2, and otherwise VT_I4, are range-checked, so
        // "70000" converts to VT_I4 but overflows VT_I2.
        if (to == VT_I8) {
            out = Variant(static_cast<long long>(v));
            return S_OK;
        }
        if (to == VT_I2) {
            std::int16_t s = 0;
            hr = checkedInt(v, s);
            if (SUCCEEDED(hr))
                out = Variant(s);
            return hr;
        }
        std::int32_t i = 0;
        hr = checkedInt(v, i);
        if (SUCCEEDED(hr))
            out = Variant(i);
        return hr;
    }

    HRESULT toRealOrDate(const Variant& from, VarType to, Variant& out)
    {
        // Only a date target reads text as a date; text bound for a real is parsed as a number.
        if (to == VT_DATE && from.vt() == VT_BSTR) {
            OleDate d;
            const HRESULT hr = parseDate(from.bstr(), d);
            if (SUCCEEDED(hr))
                out = Variant(d);
            return hr;
        }
        Number n;
        const HRESULT hr = toNumber(from, n);
        if (FAILED(hr))
            return hr;
        const double d = numberToDouble(n);
        if (to == VT_R4) {
            // Only finite values beyond float's range overflow; infinities and NaN pass on
            // unchanged.
            if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
                return DISP_E_OVERFLOW;
            out = Variant(static_cast<float>(d));
        } else {
            out = to == VT_R8 ? Variant(d) : Variant(OleDate { d });
        }
        return S_OK;
    }

    HRESULT toCurrency(const Variant& from, Variant& out)
    {
        Number n;
        const HRESULT hr = toNumber(from, n);
        if (FAILED(hr))
            return hr;
        // Numeric text is parsed again as money so that its decimals stay exact instead of passing
        // through a double. "True" and "False" gave an Integer and take the integer path, so
        // "True" becomes -10000 units.
        if (from.vt() == VT_BSTR && n.kind == Number::Real) {
            std::int64_t units = 0;
            const HRESULT money = parseMoney(from.bstr(), units);
            if (SUCCEEDED(money))
                out = Variant(Currency { units });
            return money;
        }
        if (n.kind == Number::Integer) {
            // Checking against the int64 limits divided by 10000 first means the multiplication
            // below cannot overflow.
            if (n.integer > std::numeric_limits<std::int64_t>::max() / 10000
                || n.integer < std::numeric_limits<std::int64_t>::min() / 10000)
                return DISP_E_OVERFLOW;
            out = Variant(Currency { n.integer * 10000 });
            return S_OK;
        }
        std::int64_t v = 0;
        // Reals and dates are scaled and rounded here. A Money number never reaches this point,
        // since a currency source already matches the target and changeType copies it.
        const HRESULT rounded = roundToInteger(numberToDouble(n) * 10000.0, v);
        if (SUCCEEDED(rounded))
            out = Variant(Currency { v });
        return rounded;
    }

    HRESULT toBool(const Variant& from, Variant& out)
    {
        Number n;
        const HRESULT hr = toNumber(from, n);
        if (FAILED(hr))
            return hr;
        // Any nonzero value is True: 0.5 and -1 give True, while Empty and "0" give False.
        out = Variant(n.kind == Number::Real ? n.real != 0 : n.integer != 0);
        return S_OK;
    }

    HRESULT toBstr(const Variant& from, Variant& out)
    {
        switch (from.vt()) {
        case VT_EMPTY:
            // Empty becomes empty text.
            out = Variant(QString());
            return S_OK;
        case VT_I2:
            out = Variant(QString::number(from.i2()));
            return S_OK;
        case VT_I4:
            out = Variant(QString::number(from.i4()));
            return S_OK;
        case VT_I8:
            out = Variant(QString::number(from.i8()));
            return S_OK;
        case VT_R4:
            // Seven significant digits, with an upper-case exponent as realText uses.
            out = Variant(QString::number(from.r4(), 'g', 7).replace(u'e', u'E'));
            return S_OK;
        case VT_R8:
            out = Variant(realText(from.r8()));
            return S_OK;
        case VT_CY:
            out = Variant(moneyText(from.cy().int64));
            return S_OK;
        case VT_DATE: {
            const vb::DateTime date = from.date().toDateTime();
            // A serial that does not form a valid date-time is reported as overflow instead of
            // being printed.
            if (!date.isValid())
                return DISP_E_OVERFLOW;
            out = Variant(vb::Regional::generalDate(date));
            return S_OK;
        }
        case VT_BOOL:
            out = Variant(from.boolVal() ? QStringLiteral("True") : QStringLiteral("False"));
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
        }
    }

    HRESULT toDispatch(const Variant& from, Variant& out)
    {
        // Empty becomes a null dispatch pointer.
        if (from.vt() == VT_EMPTY) {
            out = Variant(static_cast<IDispatch*>(nullptr));
            return S_OK;
        }
        // A non-null IUnknown is asked for IDispatch; the stored Variant takes its own reference,
        // and d releases the one QueryInterface added. A null IUnknown is a type mismatch.
        if (from.vt() == VT_UNKNOWN && from.unknown()) {
            ComPtr<IDispatch> d;
            if (FAILED(from.unknown()->QueryInterface(IDispatch::iid, d.putVoid())))
                return DISP_E_TYPEMISMATCH;
            out = Variant(d.get());
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    }

    HRESULT toUnknown(const Variant& from, Variant& out)
    {
        if (from.vt() == VT_EMPTY) {
            out = Variant(static_cast<IUnknown*>(nullptr));
            return S_OK;
        }
        if (from.vt() == VT_DISPATCH) {
            // IDispatch derives from IUnknown, so the same object is stored as VT_UNKNOWN with its
            // own reference; a null dispatch stays null.
            out = Variant(static_cast<IUnknown*>(from.dispatch()));
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    }

}

OleDate OleDate::fromDateTime(const vb::DateTime& dateTime)
{
    return OleDate { dateTime.toSerial() };
}

vb::DateTime OleDate::toDateTime() const { return vb::DateTime::fromSerial(value, 1); }

// The Variant takes a reference of its own, and the caller keeps its own reference.
Variant::Variant(IDispatch* v)
    : m_vt(VT_DISPATCH)
{
    m_u.dispatch = v;
    addRefInterface();
}

Variant::Variant(IUnknown* v)
    : m_vt(VT_UNKNOWN)
{
    m_u.unknown = v;
    addRefInterface();
}

Variant Variant::null()
{
    Variant v;
    v.m_vt = VT_NULL;
    return v;
}

Variant Variant::error(HRESULT scode)
{
    Variant v;
    v.m_vt = VT_ERROR;
    v.m_u.i4 = scode;
    return v;
}

// A copy shares the interface pointer and adds a reference, so each copy releases only its own.
Variant::Variant(const Variant& other)
    : m_vt(other.m_vt)
    , m_u(other.m_u)
    , m_text(other.m_text)
{
    addRefInterface();
}

Variant::Variant(Variant&& other) noexcept
    : m_vt(other.m_vt)
    , m_u(other.m_u)
    , m_text(std::move(other.m_text))
{
    // The source is left Empty so that its destructor releases nothing.
    other.m_vt = VT_EMPTY;
    other.m_u.i8 = 0;
}

// Because other arrives by value, the swap hands the old contents to it, and they are released
// when it goes out of scope; this also covers self-assignment.
Variant& Variant::operator=(Variant other) noexcept
{
    swap(other);
    return *this;
}

Variant::~Variant() { clear(); }

void Variant::swap(Variant& other) noexcept
{
    std::swap(m_vt, other.m_vt);
    std::swap(m_u, other.m_u);
    m_text.swap(other.m_text);
}

void Variant::clear()
{
    // Only the interface types own anything in m_u. A by-reference value carries the VT_BYREF bit
    // in m_vt, so its pointer is left alone.
    if (m_vt == VT_DISPATCH && m_u.dispatch)
        m_u.dispatch->Release();
    else if (m_vt == VT_UNKNOWN && m_u.unknown)
        m_u.unknown->Release();
    m_vt = VT_EMPTY;
    m_u.i8 = 0;
    m_text.clear();
}

void Variant::addRefInterface()
{
    if (m_vt == VT_DISPATCH && m_u.dispatch)
        m_u.dispatch->AddRef();
    else if (m_vt == VT_UNKNOWN && m_u.unknown)
        m_u.unknown->AddRef();
}

// Reads the referenced value into a new by-value Variant; an interface read this way gains its own
// reference. A null reference gives Empty, and a VT_VARIANT reference is followed again. A type
// with no case here yields an error Variant holding DISP_E_BADVARTYPE instead of a failed HRESULT.
Variant Variant::dereferenced() const
{
    if (!isByRef())
        return *this;
    if (!m_u.ref)
        return Variant();
    switch (m_vt & VT_TYPEMASK) {
    case VT_I2:
        return Variant(*static_cast<std::int16_t*>(m_u.ref));
    case VT_I4:
        return Variant(*static_cast<std::int32_t*>(m_u.ref));
    case VT_R8:
        return Variant(*static_cast<double*>(m_u.ref));
    case VT_CY:
        return Variant(*static_cast<Currency*>(m_u.ref));
    case VT_BSTR:
        return Variant(*static_cast<QString*>(m_u.ref));
    case VT_DISPATCH:
        return Variant(*static_cast<IDispatch**>(m_u.ref));
    case VT_VARIANT:
        return static_cast<Variant*>(m_u.ref)->dereferenced();
    default:
        return Variant::error(DISP_E_BADVARTYPE);
    }
}

HRESULT Variant::changeType(VarType to, Variant& out) const
{
    if (isByRef())
        return dereferenced().changeType(to, out);
    // A same-type or VT_VARIANT target copies the value unchanged. That is the only way Null or an
    // error value converts successfully.
    if (to == VT_VARIANT || to == m_vt) {
        out = *this;
        return S_OK;
    }
    if (m_vt == VT_NULL || m_vt == VT_ERROR)
        return DISP_E_TYPEMISMATCH;
    switch (to) {
    case VT_EMPTY:
        out = Variant();
        return S_OK;
    case VT_NULL:
        out = Variant::null();
        return S_OK;
    case VT_I2:
    case VT_I4:
    case VT_I8:
        return toInteger(*this, to, out);
    case VT_R4:
    case VT_R8:
    case VT_DATE:
        return toRealOrDate(*this, to, out);
    case VT_CY:
        return toCurrency(*this, out);
    case VT_BOOL:
        return toBool(*this, out);
    case VT_BSTR:
        return toBstr(*this, out);
    case VT_DISPATCH:
        return toDispatch(*this, out);
    case VT_UNKNOWN:
        return toUnknown(*this, out);
    default:
        return DISP_E_BADVARTYPE;
    }
}

// On failure out is left unchanged.
HRESULT Variant::toText(QString& out) const
{
    Variant v;
    const HRESULT hr = changeType(VT_BSTR, v);
    if (SUCCEEDED(hr))
        out = v.bstr();
    return hr;
}

HRESULT Variant::toInt32(std::int32_t& out) const
{
    Variant v;
    const HRESULT hr = changeType(VT_I4, v);
    if (SUCCEEDED(hr))
        out = v.i4();
    return hr;
}

// Stores value, converted to the referenced type, into the location this by-reference Variant
// points to. A failed conversion leaves the target untouched.
HRESULT Variant::assignThroughRef(const Variant& value) const
{
    if (!isByRef() || !m_u.ref)
        return E_INVALIDARG;
    const auto target = static_cast<VarType>(m_vt & VT_TYPEMASK);
    if (target == VT_VARIANT) {
        *static_cast<Variant*>(m_u.ref) = value.dereferenced();
        return S_OK;
    }
    Variant v;
    const HRESULT hr = value.changeType(target, v);
    if (FAILED(hr))
        return hr;
    switch (target) {
    case VT_I2:
        *static_cast<std::int16_t*>(m_u.ref) = v.i2();
        return S_OK;
    case VT_I4:
        *static_cast<std::int32_t*>(m_u.ref) = v.i4();
        return S_OK;
    case VT_R8:
        *static_cast<double*>(m_u.ref) = v.r8();
        return S_OK;
    case VT_CY:
        *static_cast<Currency*>(m_u.ref) = v.cy();
        return S_OK;
    case VT_BSTR:
        *static_cast<QString*>(m_u.ref) = v.bstr();
        return S_OK;
    case VT_DISPATCH: {
        // The new pointer is AddRef'd before the old one is released, so the object survives when
        // the slot already holds that same pointer.
        auto** slot = static_cast<IDispatch**>(m_u.ref);
        if (v.dispatch())
            v.dispatch()->AddRef();
        if (*slot)
            (*slot)->Release();
        *slot = v.dispatch();
        return S_OK;
    }
    default:
        return DISP_E_BADVARTYPE;
    }
}

// Types must match exactly, so 1 as VT_I2 and 1 as VT_I4 are unequal. References compare by the
// values they point to, text compares with letter case included, and interfaces compare by pointer
// identity.
bool operator==(const Variant& a, const Variant& b)
{
    if (a.isByRef() || b.isByRef())
        return a.dereferenced() == b.dereferenced();
    if (a.m_vt != b.m_vt)
        return false;
    switch (a.m_vt) {
    case VT_EMPTY:
    case VT_NULL:
        return true;
    case VT_I2:
        return a.m_u.i2 == b.m_u.i2;
    case VT_I4:
    case VT_ERROR:
        return a.m_u.i4 == b.m_u.i4;
    case VT_I8:
    case VT_CY:
        return a.m_u.i8 == b.m_u.i8;
    case VT_R4:
    case VT_R8:
    case VT_DATE:
        return a.m_u.r8 == b.m_u.r8;
    case VT_BOOL:
        return a.m_u.b == b.m_u.b;
    case VT_BSTR:
        return a.m_text == b.m_text;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return a.m_u.ref == b.m_u.ref;
    default:
        return false;
    }
}

}
