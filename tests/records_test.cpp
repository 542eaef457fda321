// Points, the 1e-6 grid rule of position equality and segment definitions.

#include <gtest/gtest.h>

#include <sstream>

#include "core/Point.h"
#include "support/Globals.h"

namespace {

class RecordsTest : public ::testing::Test {
protected:
    // Each test starts from reset globals, so state left by another test cannot carry into this
    // one.
    void SetUp() override { resetAllGlobals(); }
};

// The grid truncates toward zero, so the cell of 0 spans both signs, and the
// product is taken in double precision (0.000249 * 1e6 is just below 249).
TEST_F(RecordsTest, SamePositionTruncatesTowardZero) {
    struct Case {
        Point a, b;
        bool same;
    };
    // Worked cells: 0.9999999 gives 999999.9, cut to 999999, while 1.0000001 gives 1000000.1, cut
    // to 1000000, so they differ; -0.0000009 gives -0.9, cut to 0, the cell of 0.0000009.
    const Case cases[] = {
        {{1.0000009, 5}, {1.0000001, 5}, true},
        {{0.9999999, 5}, {1.0000001, 5}, false},
        {{0.0000009, 0}, {-0.0000009, 0}, true},
        {{-1.0000009, 5}, {-1.0000001, 5}, true},
        {{5, 0.000249}, {5, 0.000248}, true},
        {{0.000249, 0}, {0.000250, 0}, false},
        {{3, 4, true}, {3, 4, false}, true},  // the bound flag takes no part
    };
    for (const Case& c : cases) {
        std::ostringstream trace;
        // Ten digits show the seventh decimal that decides the cell; the default six would print
        // 1.0000009 as 1.
        trace.precision(10);
        trace << c.a << " vs " << c.b;
        SCOPED_TRACE(trace.str());
        // Both orders are checked for symmetry, and gridKey must agree with samePosition.
        EXPECT_EQ(c.a.samePosition(c.b), c.same);
        EXPECT_EQ(c.b.samePosition(c.a), c.same);
        EXPECT_EQ(gridKey(c.a) == gridKey(c.b), c.same);
    }
}

TEST_F(RecordsTest, PointPrintsWithDefaultStreamFormat) {
    struct Case {
        Point p;
        const char* text;
    };
    // Default format keeps six significant digits: 50.1234567 prints as 50.1235, 1234567 as
    // 1.23457e+06.
    const Case cases[] = {
        {{19.5, 50.1234567}, "(19.5,50.1235)"},
        {{-0.000001, 1234567.0}, "(-1e-06,1.23457e+06)"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        out << c.p;
        EXPECT_EQ(out.str(), c.text);
    }
}

TEST_F(RecordsTest, NewSegmentDefCarriesNoNodeAndNoRoad) {
    const SegmentDef plain;
    const SegmentDef atIndex(7);
    // Both constructors must give the same defaults; only pointIndex differs.
    for (const SegmentDef* def : {&plain, &atIndex}) {
        EXPECT_EQ(def->nodeId, -1);
        EXPECT_EQ(def->roadId, -1);
        EXPECT_EQ(def->bound, 0);
        EXPECT_FALSE(def->hasZLevel);
        EXPECT_TRUE(def->numbers().lcity.empty());
    }
    EXPECT_EQ(plain.pointIndex, 0);
    EXPECT_EQ(atIndex.pointIndex, 7);
}

TEST_F(RecordsTest, CopiedSegmentDefIsIndependentOfItsSource) {
    SegmentDef source(3);
    source.nodeId = 42;
    source.editNumbers().lcity = "Lindholm";
    source.editNumbers().rzip = "4711";

    SegmentDef copy(source);
    SegmentDef assigned;
    assigned = source;
    for (SegmentDef* target : {&copy, &assigned}) {
        EXPECT_EQ(target->pointIndex, 3);
        EXPECT_EQ(target->nodeId, 42);
        EXPECT_EQ(target->numbers().lcity, "Lindholm");
        // Each target's numbers are changed; the checks on source below prove the copy shares no
        // numbers with it.
        target->editNumbers().lcity = "X" + target->numbers().lcity.str().substr(1);
        target->editNumbers().rzip = target->numbers().rzip + "9";
    }
    EXPECT_EQ(source.numbers().lcity, "Lindholm");
    EXPECT_EQ(source.numbers().rzip, "4711");
}

}  // namespace
