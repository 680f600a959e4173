#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

// The program's one numeric core, below every layer that converts or shows numbers: the rounding
// that VB, its Currency and the Jet engine share (half to even), the reading of number texts under
// the Chinese desktop's regional settings, and the number pictures of VB's Format function.
namespace platform::vb {

// x to a whole number, a tie going to the even neighbour, whatever the floating-point rounding
// mode is set to.
double roundHalfEven(double x);

// VB's Round(x, digits): x * 10^digits rounded half to even, then divided back.
double roundToDigits(double x, int digits);

// value / divisor rounded half to even; divisor > 0. Ten-thousandths to cents or whole units.
qint64 divideHalfEven(qint64 value, qint64 divisor);

// A number text as the regional settings read it (CDbl, CCur, VariantChangeType): blanks, "￥" or
// "¥", grouping commas before the point, a leading or trailing sign, parentheses for a negative
// amount and an exponent are accepted. None when the text is no number or out of range.
std::optional<double> textToNumber(QStringView text);
// The same reading exact to the fourth decimal, as a count of ten-thousandths, half to even past
// it. Throws platform::VbError 13 for a text that is no number and 6 when it does not fit.
qint64 textToMoneyUnits(QStringView text);

// An exact decimal: units of 10^-scale, as money (scale 4) reaches a formatter.
struct ExactDecimal {
    qint64 units = 0;
    int scale = 4;
};

// The digits of |value| rounded half away from zero to `decimals` places ("123.45", no sign), as
// VB's Format rounds; `negative` tells the value's sign.
QString fixedDigits(double value, int decimals, bool* negative);
QString fixedDigits(ExactDecimal value, int decimals, bool* negative);

// Whole-number digits with a separator between groups of three: "1234567" -> "1,234,567".
QString groupThousands(const QString& digits, const QString& separator);

// VB's Format with a number picture, as the grid's column format and the report engine's display
// format show numbers: up to three sections (positive;negative;zero), text in quotes kept as
// written, "0" a digit always shown, "#" a digit shown when needed, "," grouping thousands, "." the
// decimal point (written as `decimalSeparator`). A whole part of 0 is left out unless the picture
// has a "0" there: 0.125 under "#,###.##" is ".13".
QString formatPicture(
    double value, const QString& picture, const QString& decimalSeparator = QStringLiteral("."));
QString formatPicture(ExactDecimal value, const QString& picture,
    const QString& decimalSeparator = QStringLiteral("."));

}
