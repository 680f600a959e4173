/*
 * Tests the VB-style value layer. Money keeps a signed count of ten-thousandths and rounds half to
 * even. Value converts texts, numbers, booleans and dates as VB does under the Chinese regional
 * settings, and compares them the same way. DateTime maps to VB serial numbers and to ordered
 * keys, and Rows stores values compactly with a hashable key per cell. Several tests run the same
 * inputs through the COM Variant's changeType and expect both layers to agree, and errorOf turns a
 * VbError into its number so failures are checked as numbers.
 */
#include "platform/ado/Value.h"
#include "SkippedMidnights.h"
#include "platform/ado/Money.h"
#include "platform/ado/Rows.h"
#include "platform/com/Variant.h"
#include "platform/ui/Clock.h"
#include "platform/vb/Regional.h"
#include "platform/vb/VbError.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <optional>
#include <ostream>

// Lets gtest show a failed QString comparison as the quoted text rather than as raw bytes.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

#include <functional>

using namespace platform::ado;
using platform::VbError;
using platform::vb::DateTime;
using platform::vb::Regional;
namespace vberr = platform::vberr;

namespace {

// Only VbError is caught; any other exception escapes to the test. A return of 0 means f finished
// without throwing, which the Integer boundary check below relies on.
long errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const VbError& e) {
        return e.number();
    }
    return 0;
}

// Amounts in the tests are written as exact decimal text, so no binary double stands between a
// case and its expected units.
Money money(const char* text) { return Money::parse(QString::fromUtf8(text)); }

}

TEST(Money, ExactTextAndRounding)
{
    struct Case {
        const char* text;
        // Ten-thousandths: "12.5" is 125000.
        qint64 units;
        const char* plain;
    };
    // The small cases sit on the fourth decimal's half. 0.00005 is half a unit and goes to the
    // even 0, and 0.00015 is 1.5 units and goes to 2. -0.00025 is -2.5 units and goes to -2, and
    // 0.000151 lies above the half, so it rises to 2. The last case is the largest qint64.
    const Case cases[] = {
        { "12.5", 125000, "12.5" },
        { "13.51", 135100, "13.51" },
        { "0", 0, "0" },
        { "-0.25", -2500, "-0.25" },
        { "0.00005", 0, "0" }, // half to even past the fourth decimal
        { "0.00015", 2, "0.0002" },
        { "0.000151", 2, "0.0002" },
        { "-0.00025", -2, "-0.0002" },
        { "922337203685477.5807", 9223372036854775807LL, "922337203685477.5807" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(money(c.text).units(), c.units);
        EXPECT_EQ(money(c.text).toPlainString(), QString::fromUtf8(c.plain));
    }
    // One unit past the largest qint64 overflows instead of wrapping.
    EXPECT_EQ(errorOf([] { money("922337203685477.5808"); }), vberr::Overflow);
    // Money::parse takes no currency sign or grouping; those forms are read by Value in a later
    // test.
    EXPECT_EQ(errorOf([] { money("￥5"); }), vberr::TypeMismatch); // plain decimal text only
    EXPECT_EQ(errorOf([] { money("1,000"); }), vberr::TypeMismatch);
}

TEST(Money, FromDoubleArithmeticAndOverflow)
{
    // 0.3333 * 3 is a double near 0.9999, and fromDouble's rounding to four decimals gives exactly
    // 9999 units.
    EXPECT_EQ(Money::fromDouble(0.3333 * 3).toPlainString(), QStringLiteral("0.9999"));
    EXPECT_EQ(Money::fromDouble(12.34565).units(), 123456); // 123456.5 lies a hair below in binary
    EXPECT_EQ((money("0.1") + money("0.2")).toPlainString(), QStringLiteral("0.3"));
    EXPECT_EQ((money("5") - money("7.25")).toPlainString(), QStringLiteral("-2.25"));
    EXPECT_LT(money("-0.0001"), Money());
    // Half to even at the second decimal: 12.5 hundredths becomes 12 and 13.5 becomes 14, while
    // -2.5 at no decimals becomes -2.
    EXPECT_EQ(money("0.125").roundedTo(2), money("0.12"));
    EXPECT_EQ(money("0.135").roundedTo(2), money("0.14"));
    EXPECT_EQ(money("-2.5").roundedTo(0), money("-2"));
    // 1e20 is far past the roughly 9.2e14 that fits, and NaN is refused with the same error.
    EXPECT_EQ(errorOf([] { Money::fromDouble(1e20); }), vberr::Overflow);
    EXPECT_EQ(errorOf([] { Money::fromDouble(std::nan("")); }), vberr::Overflow);
    // Adding two unit counts is checked too: the maximum plus one unit is Overflow, not a wrapped
    // negative.
    EXPECT_EQ(
        errorOf([] { Money::fromUnits(std::numeric_limits<qint64>::max()) + Money::fromUnits(1); }),
        vberr::Overflow);
}

TEST(Money, CurrencyForm)
{
    // The currency form puts a minus after the yuan sign, groups by thousands and always shows two
    // decimals. "0.005" shows as 0.01, where roundedTo(2) at this half would give the even 0.00.
    EXPECT_EQ(money("5").toCurrencyString(), QStringLiteral("￥5.00"));
    EXPECT_EQ(money("1234.5").toCurrencyString(), QStringLiteral("￥1,234.50"));
    EXPECT_EQ(money("-5").toCurrencyString(), QStringLiteral("￥-5.00"));
    EXPECT_EQ(money("0.005").toCurrencyString(), QStringLiteral("￥0.01"));
    EXPECT_EQ(money("1234567.891").toCurrencyString(), QStringLiteral("￥1,234,567.89"));
}

TEST(Value, TextConvertsUnderChineseRegionalSettings)
{
    struct Case {
        const char* text;
        const char* money; // nullptr: type mismatch
    };
    const Case cases[] = {
        { "￥5.00", "5" },
        { "¥1,234.50", "1234.5" },
        { " -3 ", "-3" },
        { "3-", "-3" },
        { "(2.5)", "-2.5" },
        { "￥-0.125", "-0.125" },
        { "1e3", "1000" },
        { "abc", nullptr },
        { "", nullptr },
        { "5元", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Value v(QString::fromUtf8(c.text));
        if (c.money) {
            EXPECT_EQ(v.toMoney(), money(c.money));
            EXPECT_DOUBLE_EQ(v.toDouble(), money(c.money).toDouble());
        } else {
            EXPECT_EQ(errorOf([&] { v.toMoney(); }), vberr::TypeMismatch);
            EXPECT_EQ(errorOf([&] { v.toDouble(); }), vberr::TypeMismatch);
        }
    }
}

// The COM Variant reads number texts as Value does: "￥5.00" is 5 to both, money exact to the
// fourth decimal, and what is no number to one is none to the other.
TEST(Value, ComVariantReadsNumberTextsAsValueDoes)
{
    using namespace platform::com;
    // Besides accepted forms, the list has ones neither side should take ("inf", misplaced
    // grouping). It also has two that land on the fourth decimal's half, so the money paths must
    // round alike.
    const char* const texts[] = { "￥5.00", "¥1,234.50", " (2.5) ", "3-", "1e3", "2.00015",
        "0.00005", "abc", "", "5元", "inf", "1,2.5,0" };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const Value value(QString::fromUtf8(text));
        const Variant variant(QString::fromUtf8(text));
        Variant out;
        const long valueDouble = errorOf([&] { value.toDouble(); });
        // changeType reports failure by HRESULT and Value by throwing; for each text, one must
        // succeed exactly when the other does.
        EXPECT_EQ(SUCCEEDED(variant.changeType(VT_R8, out)), valueDouble == 0);
        if (valueDouble == 0) {
            EXPECT_EQ(out.r8(), value.toDouble());
        }
        const long valueMoney = errorOf([&] { value.toMoney(); });
        EXPECT_EQ(SUCCEEDED(variant.changeType(VT_CY, out)), valueMoney == 0);
        if (valueMoney == 0) {
            // Raw unit counts are compared so that a difference of a single ten-thousandth shows.
            EXPECT_EQ(out.cy().int64, value.toMoney().units());
        }
    }
    Variant five;
    ASSERT_EQ(Variant(u"￥5.00").changeType(VT_I4, five), S_OK);
    EXPECT_EQ(five.i4(), 5);
}

// One half-to-even rounding serves Money, Value and Variant, and it does not depend on the
// floating-point rounding mode a library may have left behind.
TEST(Value, RoundingIsHalfToEvenWhateverTheRoundingMode)
{
    using namespace platform::com;
    for (const int mode : { FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO }) {
        SCOPED_TRACE(mode);
        // The mode set by fesetround stays set for the thread, so each pass puts it back to
        // nearest, leaving later tests the default.
        std::fesetround(mode);
        // Each mode must give the even neighbour: 2.5 to 2, -3.5 to -4.
        EXPECT_EQ(Value(2.5).toLong(), 2);
        EXPECT_EQ(Value(0.5).toMoney().roundedTo(0), Money());
        EXPECT_EQ(Value(-3.5).toInt(), -4);
        EXPECT_EQ(money("2.345").roundedTo(2), money("2.34"));
        Variant out;
        ASSERT_EQ(Variant(2.5).changeType(VT_I4, out), S_OK);
        EXPECT_EQ(out.i4(), 2);
        // -25000 ten-thousandths is -2.5, whose even neighbour is -2; likewise -6.5 becomes -6 as
        // VT_I2.
        ASSERT_EQ(Variant(Currency { -25000 }).changeType(VT_I4, out), S_OK);
        EXPECT_EQ(out.i4(), -2);
        ASSERT_EQ(Variant(-6.5).changeType(VT_I2, out), S_OK);
        EXPECT_EQ(out.i2(), -6);
        std::fesetround(FE_TONEAREST);
    }
}

TEST(Value, IntegerConversionsRoundHalfToEvenAndOverflow)
{
    struct Case {
        Value value;
        qint64 expected; // or the error number when `error`
        bool error;
    };
    // True reads as -1 and Empty as 0. 2147483647.4 rounds down to the Long maximum, while
    // 2147483647.5 rounds to the even 2147483648 and so overflows.
    const Case longs[] = {
        { 2.5, 2, false },
        { 3.5, 4, false },
        { -2.5, -2, false },
        { QStringLiteral("2.5"), 2, false },
        { QStringLiteral("7.5"), 8, false },
        { money("0.5"), 0, false },
        { money("1.5"), 2, false },
        { true, -1, false },
        { Value(), 0, false },
        { 2147483647.4, 2147483647, false },
        { 2147483647.5, vberr::Overflow, true },
        { Value::null(), vberr::InvalidUseOfNull, true },
        { QStringLiteral("x"), vberr::TypeMismatch, true },
    };
    for (const Case& c : longs) {
        // str() rather than toString(), since toString throws on Null and the trace is built
        // before the check runs.
        SCOPED_TRACE(c.value.str().toStdString());
        if (c.error)
            EXPECT_EQ(errorOf([&] { c.value.toLong(); }), c.expected);
        else
            EXPECT_EQ(c.value.toLong(), c.expected);
    }
    EXPECT_EQ(Value(32767).toInt(), 32767);
    EXPECT_EQ(errorOf([] { Value(32768).toInt(); }), vberr::Overflow);
    // -32768.5 rounds to the even -32768, which is the Integer minimum, so no error is raised;
    // -32769 is one below it.
    EXPECT_EQ(errorOf([] { Value(-32768.5).toInt(); }), 0);
    EXPECT_EQ(errorOf([] { Value(-32769).toInt(); }), vberr::Overflow);
}

TEST(Value, StringForms)
{
    // The expected texts drop the binary tail: 0.1 + 0.2 reads 0.3, and the single 0.1f reads 0.1
    // rather than the digits of its widened double.
    EXPECT_EQ(Value(0.1 + 0.2).toString(), QStringLiteral("0.3"));
    EXPECT_EQ(Value(12.5).toString(), QStringLiteral("12.5"));
    EXPECT_EQ(Value(0.1f).toString(), QStringLiteral("0.1"));
    EXPECT_EQ(Value(42).toString(), QStringLiteral("42"));
    EXPECT_EQ(Value(money("13.51")).toString(), QStringLiteral("13.51"));
    EXPECT_EQ(Value(true).toString(), QStringLiteral("True"));
    EXPECT_EQ(Value(false).toString(), QStringLiteral("False"));
    // Dates take the short form without leading zeros in month and day, and times take H:mm:ss. A
    // moment on the zero day shows only its time.
    EXPECT_EQ(Value(QDate(2024, 3, 1)).toString(), QStringLiteral("2024/3/1"));
    EXPECT_EQ(Value(DateTime(QDate(2024, 3, 1), QTime(8, 5, 7))).toString(),
        QStringLiteral("2024/3/1 8:05:07"));
    EXPECT_EQ(
        Value(DateTime(Regional::zeroDay(), QTime(13, 0))).toString(), QStringLiteral("13:00:00"));
    // Empty gives empty text, but Null throws from toString; str() gives empty text for both.
    EXPECT_EQ(Value().toString(), QString());
    EXPECT_EQ(errorOf([] { Value::null().toString(); }), vberr::InvalidUseOfNull);
    EXPECT_EQ(Value::null().str(), QString());
    EXPECT_EQ(Value(7).str(), QStringLiteral("7"));
}

TEST(Value, Dates)
{
    struct Case {
        const char* text;
        DateTime expected; // invalid: type mismatch
    };
    // ISO, slashed and 年月日 forms are accepted. A day the calendar lacks, such as 30 February, is a
    // type mismatch just as a word is.
    const Case cases[] = {
        { "2024-03-01", DateTime(QDate(2024, 3, 1), QTime(0, 0)) },
        { "2024/3/1 8:05", DateTime(QDate(2024, 3, 1), QTime(8, 5)) },
        { "2024-03-31 23:30:15", DateTime(QDate(2024, 3, 31), QTime(23, 30, 15)) },
        { "2024年3月1日", DateTime(QDate(2024, 3, 1), QTime(0, 0)) },
        { "2024-02-30", DateTime() },
        { "yesterday", DateTime() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Value v(QString::fromUtf8(c.text));
        if (c.expected.isValid())
            EXPECT_EQ(v.toDate(), c.expected);
        else
            EXPECT_EQ(errorOf([&] { v.toDate(); }), vberr::TypeMismatch);
    }
    // The whole part counts days from 1899-12-30 and the fraction is the time of day, so .5 is
    // noon; the reverse conversion gives the same number.
    EXPECT_EQ(Value(45352.5).toDate(), DateTime(QDate(2024, 3, 1), QTime(12, 0)));
    EXPECT_DOUBLE_EQ(Value(DateTime(QDate(2024, 3, 1), QTime(12, 0))).toDouble(), 45352.5);
}

TEST(Value, ComparesAsVbDoes)
{
    // True is -1, so it equals -1 but not 1. Text against a number compares as a number, text
    // against text compares with exact case. Null equals nothing, not even Null, and Empty equals
    // both 0 and empty text.
    EXPECT_TRUE(Value(true) == Value(-1));
    EXPECT_TRUE(Value(true) == Value(true));
    EXPECT_FALSE(Value(true) == Value(1));
    EXPECT_TRUE(Value(QStringLiteral("5")) == Value(5));
    EXPECT_TRUE(Value(QStringLiteral("5.00")) == Value(money("5")));
    EXPECT_FALSE(Value(QStringLiteral("abc")) == Value(5));
    EXPECT_FALSE(Value(QStringLiteral("abc")) == Value(QStringLiteral("ABC")));
    EXPECT_FALSE(Value::null() == Value::null());
    EXPECT_TRUE(Value() == Value(0));
    EXPECT_TRUE(Value() == Value(QString()));
    EXPECT_TRUE(Value(money("0.5")) == Value(0.5));
    EXPECT_TRUE(Value(QDate(2024, 3, 1)) == Value(QStringLiteral("2024/3/1")));
}

// The runs under TZ=Asia/Shanghai test what they claim only where the zone's rules know its
// summer times: Qt's day there begins after the midnight that was skipped.
TEST(DateTime, TheClinicsZoneSkipsTheseMidnights)
{
    // Without this zone the skipped hours do not show in startOfDay, so the run is skipped rather
    // than failed.
    if (qEnvironmentVariable("TZ") != QStringLiteral("Asia/Shanghai"))
        GTEST_SKIP() << "not under TZ=Asia/Shanghai";
    // Each skipped midnight is followed by its day after, whose midnight came.
    const std::vector<QDate> days = testkit::skippedMidnights();
    for (std::size_t i = 0; i < days.size(); ++i) {
        SCOPED_TRACE(days[i].toString(Qt::ISODate).toStdString());
        // startOfDay returns 01:00 on a day whose midnight was skipped.
        EXPECT_EQ(days[i].startOfDay().time(), i % 2 == 0 ? QTime(1, 0) : QTime(0, 0));
    }
}

// A midnight the clinics' zone skipped, and the day after, are dates like any other through every
// conversion a date takes: its texts, the short form, the serial number, the Automation date, the
// Automation date's text, a comparison, the compact rows and a day's step.
TEST(DateTime, SkippedMidnightsAreDatesLikeAnyOther)
{
    using platform::com::OleDate;
    using platform::com::S_OK;
    using platform::com::Variant;
    for (const QDate day : testkit::skippedMidnights()) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        // DateTime is expected to keep 00:00 on these days, where QDate::startOfDay gives 01:00.
        const DateTime midnight(day);
        ASSERT_TRUE(midnight.isValid());
        EXPECT_EQ(midnight.date(), day);
        EXPECT_EQ(midnight.time(), QTime(0, 0));
        EXPECT_EQ(midnight.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            day.toString(QStringLiteral("yyyy-MM-dd 00:00:00")));
        // Stepping one day from the day before must land on this midnight, not an hour later.
        EXPECT_EQ(DateTime(day.addDays(-1)).addDays(1), midnight);
        EXPECT_LT(DateTime(day.addDays(-1), QTime(23, 59, 59)), midnight);
        const QString shown = Regional::shortDate(day);
        EXPECT_EQ(Value(day).toString(), shown);
        for (const QString& text : { day.toString(QStringLiteral("yyyy-MM-dd")),
                 day.toString(QStringLiteral("yyyy-MM-dd 00:00:00")), shown,
                 day.toString(QStringLiteral("yyyy年M月d日")) }) {
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(Value(text).toDate(), midnight);
            EXPECT_TRUE(Value(text) == Value(day));
            Variant date;
            ASSERT_EQ(Variant(text).changeType(platform::com::VT_DATE, date), S_OK);
            EXPECT_EQ(date.date().toDateTime(), midnight);
        }
        // The serial number, the Automation date and the Automation date's text must each bring
        // back the same midnight.
        EXPECT_EQ(Value::fromDateSerial(Value(day).toDouble()), midnight);
        EXPECT_EQ(OleDate::fromDateTime(midnight).toDateTime(), midnight);
        Variant text;
        ASSERT_EQ(Variant(OleDate::fromDateTime(midnight)).changeType(platform::com::VT_BSTR, text),
            S_OK);
        EXPECT_EQ(text.bstr(), shown);
        Rows rows(1);
        rows.append(Value(day));
        rows.appendDate(midnight);
        EXPECT_EQ(rows.value(0, 0).toDate(), midnight);
        // A date stored as a Value and one stored through appendDate must give equal keys.
        EXPECT_EQ(rows.key(0, 0), rows.key(1, 0));
    }
}

// VB's serial numbers both ways, the time counted away from the zero day on either side of it and
// rounded to the second; the keys of compact storage keep the dates' order.
TEST(DateTime, SerialNumbersAndKeys)
{
    struct Case {
        double serial;
        DateTime expected;
    };
    // Negative serials take the day toward the past but the fraction as a positive time: -1.25 is
    // day -1 at 06:00. 45352.999999999 rounds to the second and so reaches the next midnight.
    // -657434 and 2958465.999988426 are the first and last moments accepted.
    const Case cases[] = {
        { 0, DateTime(QDate(1899, 12, 30)) },
        { 2.5, DateTime(QDate(1900, 1, 1), QTime(12, 0)) },
        { -0.5, DateTime(QDate(1899, 12, 30), QTime(12, 0)) },
        { -1.25, DateTime(QDate(1899, 12, 29), QTime(6, 0)) },
        { 45352.999999999, DateTime(QDate(2024, 3, 2)) },
        { -657434, DateTime(QDate(100, 1, 1)) },
        { 2958465.999988426, DateTime(QDate(9999, 12, 31), QTime(23, 59, 59)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(Value::fromDateSerial(c.serial), c.expected);
        EXPECT_EQ(Value::fromDateSerial(Value::toDateSerial(c.expected)), c.expected);
    }
    // One day outside either end, NaN and infinity are all Overflow.
    for (const double outside : { -657435.0, 2958466.0, std::nan(""), HUGE_VAL })
        EXPECT_EQ(errorOf([&] { Value::fromDateSerial(outside); }), vberr::Overflow) << outside;
    // DateTime::fromSerial gives an invalid DateTime for such input instead of throwing.
    EXPECT_FALSE(DateTime::fromSerial(1e300, 1).isValid());

    // The list rises, starting with the invalid DateTime and including the last millisecond before
    // the zero day and a one-millisecond step. Keys must therefore keep millisecond order across
    // the zero day and below every valid date.
    const DateTime ordered[] = { DateTime(), DateTime(QDate(100, 1, 1)),
        DateTime(QDate(1899, 12, 29), QTime(23, 59, 59, 999)), DateTime(QDate(1899, 12, 30)),
        DateTime(QDate(1948, 5, 1)), DateTime(QDate(1948, 5, 1), QTime(0, 0, 0, 1)),
        DateTime(QDate(9999, 12, 31), QTime(23, 59, 59)) };
    for (std::size_t i = 0; i < std::size(ordered); ++i) {
        EXPECT_EQ(DateTime::fromKey(ordered[i].key()), ordered[i]) << i;
        if (i > 0) {
            EXPECT_LT(ordered[i - 1].key(), ordered[i].key()) << i;
        }
    }
}

// A date that is no date is refused where it would become a value, so that nothing can store it
// as an empty text and call that a success.
TEST(Value, ADateThatIsNoDateIsRefused)
{
    EXPECT_EQ(errorOf([] { Value v { DateTime() }; }), vberr::TypeMismatch);
    EXPECT_EQ(errorOf([] { Value v { QDate() }; }), vberr::TypeMismatch);
    // Hour 24 makes an invalid QTime, so this moment is refused like the empty ones.
    EXPECT_EQ(errorOf([] { Value v { DateTime(QDate(2024, 3, 5), QTime(24, 0)) }; }),
        vberr::TypeMismatch);
    Rows rows(1);
    EXPECT_EQ(errorOf([&] { rows.appendDate(DateTime()); }), vberr::TypeMismatch);
    // The refused date must leave no partly filled row behind.
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_EQ(Regional::generalDate(DateTime()), QString());
    // 2023 is not a leap year.
    EXPECT_FALSE(
        DateTime::fromString(QStringLiteral("2023-02-29"), QStringLiteral("yyyy-MM-dd")).isValid());
}

// Every kind of value goes into the compact rows and comes back as it went in.
TEST(Rows, HoldEveryKindOfValue)
{
    // One value of each kind, among them a single, money with four decimals and a text with a
    // character outside the Basic Multilingual Plane.
    const Row row = { Value(), Value::null(), Value(qint64(-5)), Value(2.5), Value(1.1f),
        Value(money("-12.3456")), Value(QStringLiteral("患者𠀀 x")), Value(QString()),
        Value(DateTime(QDate(2024, 3, 5), QTime(9, 7, 3))), Value(true) };
    Rows rows;
    rows.push_back(row);
    // A one-cell row is padded: its other nine columns read back as Null.
    rows.push_back(Row { Value(QStringLiteral("short")) });
    ASSERT_EQ(rows.rowCount(), 2);
    ASSERT_EQ(rows.columnCount(), int(row.size()));
    for (int c = 0; c < rows.columnCount(); ++c) {
        SCOPED_TRACE(c);
        const Value v = rows.value(0, c);
        EXPECT_EQ(v.type(), row[c].type());
        EXPECT_EQ(v.isSingle(), row[c].isSingle());
        // Null throws from toString and dates are compared as dates, so only the other kinds
        // compare by text.
        if (v.type() == ValueType::Date) {
            EXPECT_EQ(v.toDate(), row[c].toDate());
        } else if (!v.isNull()) {
            EXPECT_EQ(v.toString(), row[c].toString());
        }
        EXPECT_EQ(rows.value(1, c).type(), c == 0 ? ValueType::Text : ValueType::Null);
    }
    EXPECT_EQ(rows[0][5].toMoney(), money("-12.3456"));
    EXPECT_EQ(Row(rows[0]).size(), row.size());
    // A row wider than the column count is refused with a VbError.
    EXPECT_THROW(rows.push_back(Row(row.size() + 1)), VbError);

    // Writing a cell, a row, and taking a row out.
    rows.set(1, 6, Value(QStringLiteral("改")));
    EXPECT_EQ(rows.value(1, 6), Value(QStringLiteral("改")));
    EXPECT_EQ(rows.value(0, 6), row[6]);
    rows.setRow(0, Row(row.size(), Value(7)));
    EXPECT_EQ(rows.value(0, 9), Value(7));
    rows.erase(0);
    EXPECT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.value(0, 0), Value(QStringLiteral("short")));
}

// The engine's bytes become the texts QString::fromUtf8 makes of them, damaged bytes included.
TEST(Rows, TextsFromTheEngineReadAsQtReadsThem)
{
    const QByteArray texts[] = { "", "ascii", "上呼吸道感染", "\xF0\xA0\x80\x80 four bytes",
        "bad \xFF\xC3 end \xE4\xB8" };
    Rows rows(1);
    for (const QByteArray& t : texts)
        rows.appendUtf8(t.constData(), t.size());
    ASSERT_EQ(rows.rowCount(), int(std::size(texts)));
    for (int r = 0; r < rows.rowCount(); ++r)
        EXPECT_EQ(rows.value(r, 0).toString(), QString::fromUtf8(texts[r]));
}

// A cell's key is equal to another's exactly when the two hold the same value, whatever the text a
// value shows: a single and the double it widens to differ, as do 1 and 1.0, or a text and the
// number it reads as. A kept key owns its characters after the rows are gone.
TEST(Rows, CellKeysAreEqualExactlyForEqualValues)
{
    // These show alike but differ: 1, 1.0, money 1 and "1"; 0.1f and its widened double; two times
    // a second apart. The list is appended twice, so row n + a holds the same value as row a.
    const Row values
        = { Value(), Value::null(), Value(qint64(1)), Value(1.0), Value(0.1f), Value(double(0.1f)),
              Value(money("1")), Value(QStringLiteral("1")), Value(QStringLiteral("上呼吸道感染")),
              Value(QString()), Value(DateTime(QDate(2024, 3, 5), QTime(9, 7, 3))),
              Value(DateTime(QDate(2024, 3, 5), QTime(9, 7, 4))), Value(true), Value(false) };
    Rows rows(1);
    for (const Value& v : values)
        rows.append(v);
    for (const Value& v : values)
        rows.append(v);
    const int n = int(values.size());
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(a).arg(b).toStdString());
            // Keys must match exactly when the two rows hold the same index of the list.
            EXPECT_EQ(rows.key(a, 0) == rows.key(n + b, 0), a == b);
            if (a == b) {
                // Equal keys must hash alike so that keys can serve in hashed containers.
                EXPECT_EQ(qHash(rows.key(a, 0)), qHash(rows.key(n + b, 0)));
            }
        }
    }

    std::optional<CellKey> kept;
    {
        Rows gone(1);
        gone.appendText(QStringLiteral("饭后服用"));
        // kept() gives a key that owns its text, so it stays usable after gone is destroyed.
        kept = gone.key(0, 0).kept();
    }
    Rows other(1);
    other.appendText(QStringLiteral("饭后服用"));
    other.appendText(QStringLiteral("饭前服用"));
    EXPECT_EQ(*kept, other.key(0, 0));
    EXPECT_NE(*kept, other.key(1, 0));
    EXPECT_EQ(kept->text, QStringLiteral("饭后服用"));
}

// Past a megabyte the arrays move into mappings of their own; copies, moves and the values hold.
TEST(Rows, LargeResultsKeepTheirValues)
{
    Rows rows(3);
    constexpr int n = 200000;
    for (int i = 0; i < n; ++i) {
        rows.appendInteger(i);
        rows.appendText(QStringLiteral("药品%1").arg(i));
        rows.appendMoney(Money::fromUnits(i * 3));
    }
    ASSERT_EQ(rows.rowCount(), n);
    // 200000 rows of three cells at over 16 bytes each is more than 9.6 million bytes, well past
    // the megabyte.
    EXPECT_GT(rows.bytes(), size_t(n) * 3 * 16);
    // The copy is taken before the move; both the copy and the moved-to rows must still hold every
    // value.
    const Rows copy = rows;
    Rows moved = std::move(rows);
    for (const int i : { 0, 1, n / 2, n - 1 }) {
        SCOPED_TRACE(i);
        EXPECT_EQ(moved.value(i, 0), Value(i));
        EXPECT_EQ(moved.value(i, 1), Value(QStringLiteral("药品%1").arg(i)));
        EXPECT_EQ(copy.value(i, 1), Value(QStringLiteral("药品%1").arg(i)));
        EXPECT_EQ(copy.value(i, 2).toMoney(), Money::fromUnits(i * 3));
    }
}

TEST(Clock, FixedNowIsSeenUntilReset)
{
    const DateTime fixed(QDate(2024, 1, 5), QTime(9, 3, 7));
    // The fixed moment is set through a static call, so reset() below is needed before later tests
    // see real time.
    platform::ui::Clock::setFixedNow(fixed);
    EXPECT_EQ(platform::ui::Clock::now(), fixed);
    EXPECT_EQ(platform::ui::Clock::today(), QDate(2024, 1, 5));
    platform::ui::Clock::reset();
    // After reset, now() no longer returns the fixed 2024 moment.
    EXPECT_NE(platform::ui::Clock::now(), fixed);
}

TEST(ErrObject, KeepsTheFailureUntilCleared)
{
    platform::ErrObject& err = platform::Err();
    // Cleared first so that nothing left pending by earlier code affects the checks.
    err.Clear();
    EXPECT_FALSE(err.pending());
    err.set(VbError(vberr::InvalidUseOfNull));
    EXPECT_TRUE(err.pending());
    EXPECT_EQ(err.Number, vberr::InvalidUseOfNull);
    EXPECT_EQ(err.Description, QStringLiteral("无效使用 Null"));
    // A non-VB exception is recorded as InternalError, with its what() text as the description.
    err.set(std::runtime_error("disk full"));
    EXPECT_EQ(err.Number, vberr::InternalError);
    EXPECT_EQ(err.Description, QStringLiteral("disk full"));
    err.Clear();
    EXPECT_FALSE(err.pending());
}
