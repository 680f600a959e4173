#pragma once

#include "platform/report/model/Template.h"
#include "platform/vb/DateTime.h"

#include <QString>
#include <QVariant>

namespace platform::report {

// Text of a value without a display format: numbers in their plain shortest form, dates in the
// Chinese short form, truth values as True and False.
QString plainText(const QVariant& value);

// Text of a value under a memo's display format. A value the format does not fit (text under a
// number format) falls back to its plain text.
QString formatValue(const QVariant& value, const DisplayFormat& format);

// A number rounded to `decimals` places as the number formats print it, half away from zero:
// the figure on paper, to work further figures out from. Money stays exact; other values are
// given back as they are.
QVariant roundAsPrinted(const QVariant& value, int decimals);

bool isNumber(const QVariant& value);
// A value as a number: numbers and truth values as they are, a text that reads as a number (as
// the regional settings read it) as that number, exact when it is a plain decimal of up to four
// places; an invalid QVariant for anything else.
QVariant numberOf(const QVariant& value);
double toDouble(const QVariant& value);
bool isZero(const QVariant& value);

// The two format languages of the template: printf-like ("%2.2f", "%n", "%d", "%g") and the
// picture form ("#,##0.00"), and date-time patterns ("yyyy-mm-dd hh:nn").
QString formatNumber(const QVariant& value, const QString& format, const QString& decimalSeparator);
QString formatDateTime(const vb::DateTime& value, const QString& format);

} // namespace platform::report
