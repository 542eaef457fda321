// The shared conversions: the C library's documented parsing, saturating
// instead of overflowing.

#include <gtest/gtest.h>

#include <climits>

#include "core/Numbers.h"
#include "support/Globals.h"

namespace {

class NumbersTest : public ::testing::Test {
protected:
    // Each test starts from reset globals, so state left by an earlier test cannot change a parse.
    void SetUp() override { resetAllGlobals(); }
};

TEST_F(NumbersTest, SaturateInsteadOfOverflowing) {
    EXPECT_EQ(parseInt32("  -12abc"), -12);
    EXPECT_EQ(parseInt32("abc"), 0);
    EXPECT_EQ(parseInt32("99999999999"), INT32_MAX);
    EXPECT_EQ(parseInt32("-99999999999"), INT32_MIN);
    // Base 0 takes the base from the prefix: "0x1A" is hex, giving 26, and a leading 0 makes "012"
    // octal, giving 10.
    EXPECT_EQ(parseInt64("0x1A", 0), 26);
    EXPECT_EQ(parseInt64("012", 0), 10);
    EXPECT_EQ(parseInt64("99999999999999999999999", 0), INT64_MAX);
    EXPECT_DOUBLE_EQ(parseDouble(" 5.5x"), 5.5);
    EXPECT_DOUBLE_EQ(parseDouble("abc"), 0.0);
}

}  // namespace
