#include "platform/com/Variant.h"
#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"

#include <gtest/gtest.h>

using namespace platform::com;

TEST(Variant, ConvertsAsInvokeNeeds)
{
    std::int16_t shortVar = 7;
    std::int32_t longVar = -3;
    QString textVar = QStringLiteral("  42 ");
    Variant inner(std::int16_t(9));
    struct Case {
        const char* name;
        Variant from;
        VarType to;
        HRESULT hr;
        Variant expected;
    };
    const Case cases[] = {
        { "16-bit to 32-bit", Variant(std::int16_t(-5)), VT_I4, S_OK, Variant(-5) },
        { "16-bit by reference", Variant::byRef(&shortVar), VT_I4, S_OK, Variant(7) },
        { "32-bit by reference", Variant::byRef(&longVar), VT_I4, S_OK, Variant(-3) },
        { "variant by reference", Variant::byRef(&inner), VT_I4, S_OK, Variant(9) },
        { "double half to even down", Variant(2.5), VT_I4, S_OK, Variant(2) },
        { "double half to even up", Variant(3.5), VT_I4, S_OK, Variant(4) },
        { "money half to even", Variant(Currency { 25000 }), VT_I4, S_OK, Variant(2) },
        { "money negative", Variant(Currency { -15000 }), VT_I4, S_OK, Variant(-2) },
        { "text with blanks", Variant::byRef(&textVar), VT_I4, S_OK, Variant(42) },
        { "truth", Variant(true), VT_I4, S_OK, Variant(-1) },
        { "empty", Variant(), VT_I4, S_OK, Variant(0) },
        { "not a number", Variant(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, Variant() },
        { "null", Variant::null(), VT_I4, DISP_E_TYPEMISMATCH, Variant() },
        { "too big", Variant(3e9), VT_I4, DISP_E_OVERFLOW, Variant() },
        { "too big for 16 bits", Variant(40000), VT_I2, DISP_E_OVERFLOW, Variant() },
        { "integer text", Variant(42), VT_BSTR, S_OK, Variant(u"42") },
        { "truth text", Variant(false), VT_BSTR, S_OK, Variant(u"False") },
        { "money text", Variant(Currency { 125000 }), VT_BSTR, S_OK, Variant(u"12.5") },
        { "double text", Variant(0.1), VT_BSTR, S_OK, Variant(u"0.1") },
        { "empty text", Variant(), VT_BSTR, S_OK, Variant(QString()) },
        { "null text", Variant::null(), VT_BSTR, DISP_E_TYPEMISMATCH, Variant() },
        { "date text",
            Variant(
                OleDate::fromDateTime(platform::vb::DateTime(QDate(2024, 1, 5), QTime(9, 3, 7)))),
            VT_BSTR, S_OK, Variant(u"2024/1/5 9:03:07") },
        { "date past any calendar", Variant(OleDate { 1e300 }), VT_BSTR, DISP_E_OVERFLOW,
            Variant() },
        { "text of a date", Variant(u"1948-05-01"), VT_DATE, S_OK,
            Variant(OleDate::fromDateTime(platform::vb::DateTime(QDate(1948, 5, 1)))) },
        { "double to money", Variant(1.23456), VT_CY, S_OK, Variant(Currency { 12346 }) },
        { "empty to dispatch", Variant(), VT_DISPATCH, S_OK,
            Variant(static_cast<IDispatch*>(nullptr)) },
        { "text to dispatch", Variant(u"x"), VT_DISPATCH, DISP_E_TYPEMISMATCH, Variant() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Variant out;
        EXPECT_EQ(c.from.changeType(c.to, out), c.hr);
        if (c.hr == S_OK) {
            EXPECT_TRUE(out == c.expected) << out.vt();
        }
    }
}

TEST(Variant, OleDateRoundTrips)
{
    const platform::vb::DateTime t(QDate(2026, 12, 14), QTime(8, 59, 34));
    EXPECT_EQ(OleDate::fromDateTime(t).toDateTime(), t);
    EXPECT_EQ(
        OleDate::fromDateTime(platform::vb::DateTime(QDate(1899, 12, 30), QTime(0, 0))).value, 0.0);
    EXPECT_EQ(
        OleDate::fromDateTime(platform::vb::DateTime(QDate(1900, 1, 1), QTime(12, 0))).value, 2.5);
}

TEST(Variant, WritesThroughReference)
{
    std::int16_t target = 0;
    const Variant ref = Variant::byRef(&target);
    EXPECT_EQ(ref.assignThroughRef(Variant(12)), S_OK);
    EXPECT_EQ(target, 12);
    EXPECT_EQ(ref.assignThroughRef(Variant(70000)), DISP_E_OVERFLOW);
    EXPECT_EQ(target, 12);
}

TEST(Guid, ParsesAndPrints)
{
    constexpr Guid g = Guid::parse("{0AED5E2C-92ED-41A0-922C-A2A65E245B90}");
    EXPECT_EQ(g.toString(), QStringLiteral("{0AED5E2C-92ED-41A0-922C-A2A65E245B90}"));
    EXPECT_EQ(Guid::fromString(u"0aed5e2c-92ed-41a0-922c-a2a65e245b90"), g);
    EXPECT_EQ(g.data4[0], 0x92);
    EXPECT_FALSE(Guid::fromString(u"{0AED5E2C-92ED-41A0-922C-A2A65E245B9}"));
    EXPECT_FALSE(Guid::fromString(u"{0AED5E2C-92ED-41A0-922C-A2A65E245BXX}"));
}
