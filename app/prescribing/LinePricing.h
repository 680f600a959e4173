#pragma once

#include "platform/ado/Money.h"
#include "platform/ado/Value.h"

// How a prescription line is priced from the catalogue: the one rule for the visit window's line
// editor and the templates editor, and the variant the template import of a visit uses.
struct LinePrice {
    platform::ado::Money 单价;
    platform::ado::Money 小计;
};

namespace LinePricing {

// The line pricing rule. 单价 is the drug's 售价, or with `split` (a split-pack line) 售价 ÷ 拆包量
// taken to money; 小计 is that rounded 单价 × dose taken to money, so 10.00 over 3 at dose 3 gives
// 3.3333 and 9.9999. Every step to money rounds half to even at the fourth decimal. A missing
// 售价 raises VbError 94; with `split`, a missing 拆包量 94 and a 拆包量 of 0 VbError 11.
LinePrice priceLine(
    const platform::ado::Value& 售价, const platform::ado::Value& 拆包量, float dose, bool split);

// A template line copied into a visit: the same 单价, but 小计 is dose × (售价 ÷ 拆包量) with the
// quotient not rounded first (10.00 over 3 at dose 3 gives 10.0000). Same failures.
LinePrice priceImportedLine(
    const platform::ado::Value& 售价, const platform::ado::Value& 拆包量, float dose, bool split);

}
