/*
 * Checks Point::samePosition, which compares positions on a 1e-6 grid, and the parseInt32,
 * parseInt64 and parseDouble helpers, which read a leading number, give 0 when there is none and
 * clamp out-of-range values to the type's limits.
 */
#include <gtest/gtest.h>

#include "core/Point.h"
#include "core/Numbers.h"

// The 1e-6 grid truncates toward zero, so the cell of 0 spans both signs.
TEST(PointGrid, TruncatesTowardZero) {
    EXPECT_TRUE(Point(1.0000009, 5).samePosition(Point(1.0000001, 5)));
    EXPECT_FALSE(Point(0.9999999, 5).samePosition(Point(1.0000001, 5)));
    EXPECT_TRUE(Point(0.0000009, 0).samePosition(Point(-0.0000009, 0)));
    EXPECT_TRUE(Point(0.000249, 0).samePosition(Point(0.000248, 0)));
    EXPECT_FALSE(Point(0.000249, 0).samePosition(Point(0.000250, 0)));
    // The third constructor argument plays no part in the comparison.
    EXPECT_TRUE(Point(3, 4, true).samePosition(Point(3, 4, false)));
}

TEST(Numbers, SaturateInsteadOfOverflowing) {
    EXPECT_EQ(parseInt32("  -12abc"), -12);
    EXPECT_EQ(parseInt32("abc"), 0);
    EXPECT_EQ(parseInt32("99999999999"), INT32_MAX);
    EXPECT_EQ(parseInt32("-99999999999"), INT32_MIN);
    // Base 0 reads the base from the prefix: 0x1A is hexadecimal 26, and 012 is octal 10.
    EXPECT_EQ(parseInt64("0x1A", 0), 26);
    EXPECT_EQ(parseInt64("012", 0), 10);
    EXPECT_EQ(parseInt64("99999999999999999999999", 0), INT64_MAX);
    EXPECT_DOUBLE_EQ(parseDouble(" 5.5x"), 5.5);
    EXPECT_DOUBLE_EQ(parseDouble("abc"), 0.0);
}
