/*
 * Checks the two ways a prescription line is priced, priceLine for the editor and
 * priceImportedLine for an import, against one table of inputs. It also checks that both stop with
 * the same VB error when the price, or a pack size that a split needs, is missing or zero.
 */
#include "app/prescribing/LinePricing.h"

#include "platform/vb/VbError.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using platform::ado::Money;
using platform::ado::Value;

namespace {

// Parses the decimal text into a money Value, so each case states its price exactly.
Value money(const QString& text) { return Money::parse(text); }

}

TEST(LinePricing, EditorRoundsTheSplitUnitPriceBeforeTheProductAndTheImportDoesNot)
{
    struct Case {
        const char* name;
        Value 售价;
        Value 拆包量;
        float dose;
        bool split;
        QString unit;
        QString editorTotal;
        QString importTotal;
    };
    // In the first case the two differ: 10 / 3 rounds to a unit of 3.3333, the editor multiplies
    // that by 3 to get 9.9999, and the import's total comes to 10. An unsplit line prices the
    // whole pack, so a pack size of 0 is never divided by there. The last case passes 0.1f, which
    // widens to a double a little above 0.1, yet its total must still read 1.
    const Case cases[] = {
        { "split 10 over 3, dose 3", money(u"10"_s), 3.0, 3, true, u"3.3333"_s, u"9.9999"_s,
            u"10"_s },
        { "split 18.6 over 24, dose 12", money(u"18.6"_s), 24.0, 12, true, u"0.775"_s, u"9.3"_s,
            u"9.3"_s },
        { "whole pack, dose 1.5", money(u"12.5"_s), 1.0, 1.5f, false, u"12.5"_s, u"18.75"_s,
            u"18.75"_s },
        { "whole pack ignores a pack size of 0", money(u"12.5"_s), 0.0, 2, false, u"12.5"_s,
            u"25"_s, u"25"_s },
        { "dose 0", money(u"7"_s), 1.0, 0, false, u"7"_s, u"0"_s, u"0"_s },
        { "a 32-bit dose widened: 0.1 of 10", money(u"10"_s), 1.0, 0.1f, false, u"10"_s, u"1"_s,
            u"1"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LinePrice editor = LinePricing::priceLine(c.售价, c.拆包量, c.dose, c.split);
        EXPECT_EQ(editor.单价.toPlainString(), c.unit);
        EXPECT_EQ(editor.小计.toPlainString(), c.editorTotal);
        const LinePrice imported
            = LinePricing::priceImportedLine(c.售价, c.拆包量, c.dose, c.split);
        EXPECT_EQ(imported.单价.toPlainString(), c.unit);
        EXPECT_EQ(imported.小计.toPlainString(), c.importTotal);
    }
}

TEST(LinePricing, MissingPriceOrPackSizeStopsThePricing)
{
    struct Case {
        const char* name;
        Value 售价;
        Value 拆包量;
        bool split;
        long error;
    };
    const Case cases[] = {
        { "no price", Value::null(), 1.0, false, platform::vberr::InvalidUseOfNull },
        { "split without pack size", money(u"10"_s), Value::null(), true,
            platform::vberr::InvalidUseOfNull },
        { "split over a pack size of 0", money(u"10"_s), 0.0, true,
            platform::vberr::DivisionByZero },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs each case through both pricing functions, which share one signature.
        for (auto price : { &LinePricing::priceLine, &LinePricing::priceImportedLine }) {
            try {
                price(c.售价, c.拆包量, 1, c.split);
                // Reaching this line means the call returned instead of throwing.
                ADD_FAILURE() << "priced";
            } catch (const platform::VbError& e) {
                EXPECT_EQ(e.number(), c.error);
            }
        }
    }
}
