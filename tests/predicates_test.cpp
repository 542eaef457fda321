// Grid snapping and the heading comparison of two point pairs.

#include <gtest/gtest.h>

#include <cmath>

#include "config/Config.h"
#include "core/Predicates.h"
#include "support/Globals.h"

namespace {

class PredicatesTest : public ::testing::Test {
protected:
    void SetUp() override { resetAllGlobals(); }
};

struct SnapCase {
    const char* name;
    Point input;
    double x;
    double y;
};

TEST_F(PredicatesTest, SnapToGrid) {
    const SnapCase cases[] = {
        {"rounds both coordinates", {19.123456, 50.000004, true}, 19.12346, 50.0},
        {"below the anchor, down", {9.999994, 50.0, false}, 9.99999, 50.0},
        {"below the anchor, up", {9.999996, 50.0, true}, 10.0, 50.0},
        {"on the anchor", {10.0, 10.0, false}, 10.0, 10.0},
        {"negative coordinates", {-3.1234549, -42.9876551, false}, -3.12345, -42.98766},
    };
    for (const SnapCase& c : cases) {
        SCOPED_TRACE(c.name);
        Point result(1, 2, !c.input.bound);
        snapToGrid(&result, c.input);
        // Up to the representation of 10.0 + k * 0.00001.
        EXPECT_NEAR(result.x, c.x, 1e-9);
        EXPECT_NEAR(result.y, c.y, 1e-9);
        EXPECT_EQ(result.bound, c.input.bound);
    }
}

// A point that is already a grid point stays exactly where it is.
TEST_F(PredicatesTest, SnapToGridIsIdempotent) {
    Point once;
    snapToGrid(&once, Point(19.123456, 50.000004));
    Point twice;
    snapToGrid(&twice, once);
    EXPECT_EQ(twice.x, once.x);
    EXPECT_EQ(twice.y, once.y);
}

// Builds a pair whose geodesic heading is the given azimuth; a negative
// azimuth stands for a pair of equal points, whose heading is 0.
struct HeadingPair {
    Point from;
    Point to;
};

HeadingPair pairWithHeading(double azimuth) {
    const Point from(10.0, 50.0);
    if (azimuth < 0) return {from, from};
    Point to;
    ConfigReader::WGS84.geodesicDirect(from, 1000.0, azimuth, &to);
    return {from, to};
}

struct HeadingCase {
    double headingA;
    double headingB;
    int difference;  // 360: beyond the tolerance
};

TEST_F(PredicatesTest, HeadingDifference) {
    const HeadingCase cases[] = {
        {350.5, 10.5, 20},   // across north
        {10.5, 350.5, 20},   // across north, the other way round
        {0.0, 30.5, 30},     // the tolerance itself is within
        {0.0, 31.5, 360},
        {30.5, 0.0, 30},
        {355.5, 25.9, 30},   // 355 against trunc(385.9) = 385
        {10.9, 41.2, 360},   // truncated first: 10 and 41
        {41.2, 10.9, 360},
        {-1, 20.5, 20},      // equal points head north
        {-1, 340.5, 20},
        {180.2, 180.7, 0},
        {90.0, 270.0, 360},  // opposite directions
    };
    for (const HeadingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.headingA << " vs " << c.headingB);
        const HeadingPair a = pairWithHeading(c.headingA);
        const HeadingPair b = pairWithHeading(c.headingB);

        // The fixture must give the intended heading before it can test
        // anything about it.
        double distance = 0, azimuth = 0;
        ConfigReader::WGS84.geodesicInverse(b.from, b.to, &distance, &azimuth);
        ASSERT_NEAR(azimuth, c.headingB, 1e-3);

        EXPECT_EQ(headingDifference(a.from, a.to, b.from, b.to), c.difference);
        EXPECT_EQ(headingsWithin(a.from, a.to, b.from, b.to), c.difference != 360);
    }
}

}  // namespace
