#pragma once

#include "platform/vb/DateTime.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

#include <optional>

namespace platform::vb {

// The regional settings of a Chinese (PRC) desktop, whatever the machine's locale: what VB's
// CStr/CDate/CDbl/CCur and the engines' text conversions do under them. Amounts of money are
// passed as 64-bit counts of ten-thousandths (platform::ado::Money::units()).
class Regional {
public:
    static QLocale locale();

    // Short date "2024/1/5" and long time "9:03:07" of zh-CN.
    static QString shortDate(const QDate& date);
    static QString longTime(const QTime& time);
    // The general date form, as CStr shows a date: the date alone at midnight, the time alone on
    // the zero day 1899-12-30, else both: "2024/1/5 9:03:07".
    static QString generalDate(const DateTime& dateTime);

    // Currency form: "￥" + grouped amount with two decimals ("￥1,234.50", "￥-5.00"); the cents
    // are rounded half away from zero, as the system's currency formatting does.
    static QString currency(qint64 units);

    // Text to number as CDbl takes it: blanks, "￥"/"¥", grouping commas, a leading or trailing
    // sign, parentheses for a negative amount and an exponent are accepted.
    static std::optional<double> toNumber(const QString& text);
    static bool isNumeric(const QString& text);
    // Throws VbError 13 when the text is no number.
    static double textToDouble(const QString& text);
    // Text to money, exact to the fourth decimal (half to even past it). Throws VbError 13 for a
    // text that is no number and 6 when the amount does not fit.
    static qint64 textToMoneyUnits(const QString& text);

    // Date text: "yyyy-m-d", "yyyy/m/d", "yyyy.m.d" and "yyyy年m月d日", each with an optional time
    // "h:mm" or "h:mm:ss"; a time alone lies on the zero day 1899-12-30.
    static std::optional<DateTime> parseDate(const QString& text);
    // Throws VbError 13 when the text is no date.
    static DateTime textToDate(const QString& text);

    // The zero day of VB's date serial numbers.
    static QDate zeroDay() { return DateTime::zeroDay(); }
};

}
