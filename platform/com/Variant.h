#pragma once

#include "platform/com/HResult.h"
#include "platform/vb/DateTime.h"

#include <QString>

#include <cstdint>

namespace platform::com {

struct IUnknown;
struct IDispatch;

// Type tags of a Variant, numbered as the Automation VARTYPE so that traces compare with Windows.
enum VarType : std::uint16_t {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I8 = 20,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// The Automation currency: a 64-bit count of ten-thousandths.
struct Currency {
    std::int64_t int64 = 0;
    friend constexpr bool operator==(Currency, Currency) = default;
};

// The Automation date: days since 1899-12-30, the time of day as the fraction.
struct OleDate {
    double value = 0;
    friend constexpr bool operator==(OleDate, OleDate) = default;
    static OleDate fromDateTime(const vb::DateTime& dateTime);
    // No date for a number no calendar day has.
    vb::DateTime toDateTime() const;
};

// A VARIANT-like value. Copies hold their own text and their own reference on an interface;
// a by-reference Variant only points at the caller's variable and owns nothing.
class Variant {
public:
    Variant() noexcept { }
    Variant(std::int16_t v)
        : m_vt(VT_I2)
    {
        m_u.i2 = v;
    }
    Variant(std::int32_t v)
        : m_vt(VT_I4)
    {
        m_u.i4 = v;
    }
    Variant(long v)
        : m_vt(VT_I8)
    {
        m_u.i8 = v;
    }
    Variant(long long v)
        : m_vt(VT_I8)
    {
        m_u.i8 = v;
    }
    Variant(float v)
        : m_vt(VT_R4)
    {
        m_u.r8 = v;
    }
    Variant(double v)
        : m_vt(VT_R8)
    {
        m_u.r8 = v;
    }
    Variant(Currency v)
        : m_vt(VT_CY)
    {
        m_u.cy = v.int64;
    }
    Variant(OleDate v)
        : m_vt(VT_DATE)
    {
        m_u.r8 = v.value;
    }
    Variant(bool v)
        : m_vt(VT_BOOL)
    {
        m_u.b = v;
    }
    Variant(const QString& v)
        : m_vt(VT_BSTR)
        , m_text(v)
    {
    }
    Variant(const char16_t* v)
        : m_vt(VT_BSTR)
        , m_text(QString::fromUtf16(v))
    {
    }
    Variant(const char*) = delete;
    Variant(IDispatch* v);
    Variant(IUnknown* v);

    static Variant null();
    // VT_ERROR, the form an omitted optional argument takes.
    static Variant error(HRESULT scode);
    static Variant byRef(std::int16_t* p) { return fromRef(VT_I2, p); }
    static Variant byRef(std::int32_t* p) { return fromRef(VT_I4, p); }
    static Variant byRef(double* p) { return fromRef(VT_R8, p); }
    static Variant byRef(Currency* p) { return fromRef(VT_CY, p); }
    static Variant byRef(QString* p) { return fromRef(VT_BSTR, p); }
    static Variant byRef(IDispatch** p) { return fromRef(VT_DISPATCH, p); }
    static Variant byRef(Variant* p) { return fromRef(VT_VARIANT, p); }

    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(Variant other) noexcept;
    ~Variant();
    void swap(Variant& other) noexcept;
    void clear();

    std::uint16_t vt() const { return m_vt; }
    bool isByRef() const { return (m_vt & VT_BYREF) != 0; }
    bool isEmpty() const { return m_vt == VT_EMPTY; }
    bool isNull() const { return m_vt == VT_NULL; }

    // Exact readers; they do not convert and expect the matching vt().
    std::int16_t i2() const { return m_u.i2; }
    std::int32_t i4() const { return m_u.i4; }
    std::int64_t i8() const { return m_u.i8; }
    float r4() const { return static_cast<float>(m_u.r8); }
    double r8() const { return m_u.r8; }
    Currency cy() const { return Currency { m_u.cy }; }
    OleDate date() const { return OleDate { m_u.r8 }; }
    bool boolVal() const { return m_u.b; }
    HRESULT scode() const { return m_u.i4; }
    const QString& bstr() const { return m_text; }
    IDispatch* dispatch() const { return m_u.dispatch; }
    IUnknown* unknown() const { return m_u.unknown; }
    void* ref() const { return m_u.ref; }

    // The value a by-reference Variant points at, as a by-value copy (itself when not by
    // reference).
    Variant dereferenced() const;

    // Conversion with the rules of VariantChangeType: numbers round half to even, an out-of-range
    // value gives DISP_E_OVERFLOW, anything that cannot be converted DISP_E_TYPEMISMATCH. A
    // by-reference source is read through its reference. VT_VARIANT as the target copies the value.
    HRESULT changeType(VarType to, Variant& out) const;

    // Reading a value as text the way an Automation client's own conversion does: empty gives "",
    // truth values "True"/"False", Null fails with DISP_E_TYPEMISMATCH.
    HRESULT toText(QString& out) const;
    HRESULT toInt32(std::int32_t& out) const;

    // Writes through a by-reference Variant into the caller's variable, converting to its type.
    HRESULT assignThroughRef(const Variant& value) const;

    // Same type and same value (by-reference Variants compare their targets).
    friend bool operator==(const Variant& a, const Variant& b);

private:
    static Variant fromRef(std::uint16_t vt, void* p)
    {
        Variant v;
        v.m_vt = static_cast<std::uint16_t>(vt | VT_BYREF);
        v.m_u.ref = p;
        return v;
    }
    void addRefInterface();

    std::uint16_t m_vt = VT_EMPTY;
    union {
        std::int16_t i2;
        std::int32_t i4;
        std::int64_t i8;
        double r8;
        std::int64_t cy;
        bool b;
        IDispatch* dispatch;
        IUnknown* unknown;
        void* ref;
    } m_u {};
    QString m_text;
};

// Argument block of IDispatch::Invoke. As in Automation, rgvarg holds the arguments in reverse
// order: rgvarg[cArgs - 1] is the first argument.
struct DispParams {
    Variant* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    std::uint32_t cArgs = 0;
    std::uint32_t cNamedArgs = 0;
};

// What a late-bound caller learns of a failed method (DISP_E_EXCEPTION).
struct ExcepInfo {
    std::uint16_t wCode = 0;
    QString bstrSource;
    QString bstrDescription;
    QString bstrHelpFile;
    std::uint32_t dwHelpContext = 0;
    HRESULT scode = S_OK;
};

enum : std::uint16_t {
    DISPATCH_METHOD = 1,
    DISPATCH_PROPERTYGET = 2,
    DISPATCH_PROPERTYPUT = 4,
    DISPATCH_PROPERTYPUTREF = 8,
};

}
