#include "platform/ado/Money.h"
#include "platform/ado/Value.h"
#include "platform/ui/VbError.h"

#include <gtest/gtest.h>

using namespace platform::ado;

TEST(Money, PlainText)
{
    EXPECT_EQ(Money::fromDouble(12.5).toPlainString(), QStringLiteral("12.5"));
}
