/*
 * Prices a line from a catalogue 售价 and 拆包量. Both rules share unitPrice, which throws VbError 11
 * on a pack size of 0. They differ only in whether 小计 multiplies the money-rounded 单价 or the
 * unrounded quotient.
 */
#include "app/prescribing/LinePricing.h"

#include "platform/vb/VbError.h"

using platform::ado::Money;
using platform::ado::Value;

namespace LinePricing {

namespace {

    // 售价 per unpacked unit, in double.
    double unitPrice(Money salePrice, const Value& 拆包量)
    {
        const double pack = 拆包量.toDouble();
        // The zero check raises VB's division error rather than yielding an infinite price.
        if (pack == 0)
            throw platform::VbError(platform::vberr::DivisionByZero);
        return salePrice.toDouble() / pack;
    }

}

LinePrice priceLine(const Value& 售价, const Value& 拆包量, float dose, bool split)
{
    const Money salePrice = 售价.toMoney();
    LinePrice line;
    line.单价 = split ? Money::fromDouble(unitPrice(salePrice, 拆包量)) : salePrice;
    line.小计 = Money::fromDouble(line.单价.toDouble() * double(dose));
    return line;
}

LinePrice priceImportedLine(const Value& 售价, const Value& 拆包量, float dose, bool split)
{
    const Money salePrice = 售价.toMoney();
    LinePrice line;
    if (split) {
        const double unit = unitPrice(salePrice, 拆包量);
        line.单价 = Money::fromDouble(unit);
        // Here unit is multiplied before any rounding to money, which is why the sum can differ
        // from priceLine.
        line.小计 = Money::fromDouble(double(dose) * unit);
    } else {
        line.单价 = salePrice;
        line.小计 = Money::fromDouble(double(dose) * salePrice.toDouble());
    }
    return line;
}

}
