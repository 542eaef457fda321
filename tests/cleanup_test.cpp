/*
 * Tests two cleanup passes of LineMerge on lines built with makeLine and addSegment and pushed
 * into net.lines. removeEmptySegments is expected to drop a segment definition of a routable line
 * only when it repeats the city and zip of the last kept one, neither of the two has a house
 * number, and its node has no weight above 1. removeZeroLengthLines is expected to drop lines with
 * no measured length, keep the others in order and measure them afresh. Each test resets the
 * globals, starts from a fresh LineMerge, and expects each pass to print exactly one line.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/merge.h"
#include "support/Globals.h"
#include "support/LineBuilders.h"

namespace {

class CleanupTest : public ::testing::Test {
protected:
    // Globals are reset before each test so that no case sees another's state.
    void SetUp() override { resetAllGlobals(); }
    LineMerge net;
};

// A routable line of 8 points with definitions at 0, 3 and 7, all of one
// city and without house numbers: the one at 3 repeats the one at 0.
Line& addEmptyRepetitionFixture(LineMerge& net) {
    std::vector<Point> points;
    for (int i = 0; i < 8; ++i) points.emplace_back(10.0 + i * 0.001, 50.0);
    Line* line = new Line(makeLine(points, 4));
    // All three definitions share the left city and right zip, so with no change the one at 3
    // repeats the one at 0.
    for (int32_t index : {0, 3, 7}) {
        SegmentDef& def = addSegment(*line, index);
        def.editNumbers().lcity = "Ames";
        def.editNumbers().rzip = "50010";
    }
    net.lines.push_back(line);
    return *line;
}

// The definition at index, created without a node when the fixture has none.
SegmentDef& definitionAt(Line& line, int32_t index) {
    // Returns the existing definition at index or adds one; this is how cases reach index 5, which
    // the fixture lacks.
    for (SegmentDef& def : line.segments) {
        if (def.pointIndex == index) return def;
    }
    return addSegment(line, index);
}

struct EmptySegmentCase {
    const char* name;
    std::function<void(LineMerge&, Line&)> change;
    std::vector<int32_t> remaining;
};

void PrintTo(const EmptySegmentCase& c, std::ostream* out) { *out << c.name; }

class EmptySegments : public CleanupTest, public ::testing::WithParamInterface<EmptySegmentCase> {};

TEST_P(EmptySegments, AreDroppedOnlyWhenTheyRepeatTheDefinitionBefore) {
    const EmptySegmentCase& c = GetParam();
    Line& line = addEmptyRepetitionFixture(net);
    c.change(net, line);

    testing::internal::CaptureStdout();
    net.removeEmptySegments();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Removing empty segment definitions\n");

    std::vector<int32_t> remaining;
    for (const SegmentDef& def : line.segments) remaining.push_back(def.pointIndex);
    EXPECT_EQ(remaining, c.remaining);
    // Dropping definitions must leave all 8 points of the line.
    EXPECT_EQ(line.points.size(), 8u);
}

// In TwoInARowAreBothComparedWithTheFirst, the definitions at 3 and 5 both match the one at 0, the
// last kept, so both go. In ComparedWithTheLastOneKept, the one at 3 differs (Boone) and stays, so
// the one at 5 is compared with it, differs, and stays too.
const EmptySegmentCase emptySegmentCases[] = {
    // The definition at the last point stays in every case.
    {"RepetitionIsDropped", [](LineMerge&, Line&) {}, {0, 7}},
    {"HouseNumberOnTheOneBefore", [](LineMerge&, Line& l) { definitionAt(l, 0).editNumbers().lstart = 12; }, {0, 3, 7}},
    {"HouseNumberOnItself", [](LineMerge&, Line& l) { definitionAt(l, 3).editNumbers().rend = 4; }, {0, 3, 7}},
    {"NegativeHouseNumbersAreNone", [](LineMerge&, Line& l) { definitionAt(l, 3).editNumbers().lstart = -5; }, {0, 7}},
    {"NumberingTypeIsNotCompared", [](LineMerge&, Line& l) { definitionAt(l, 3).editNumbers().ltype = 2; }, {0, 7}},
    {"RealRoutingNodeStays",
     [](LineMerge& n, Line& l) {
         // Node 5 with weight 2 keeps the definition; weight 1, or no weight entry at all, lets it
         // go.
         definitionAt(l, 3).nodeId = 5;
         n.nodeWeight[5] = 2;
     },
     {0, 3, 7}},
    {"DummyNodeIsDropped",
     [](LineMerge& n, Line& l) {
         definitionAt(l, 3).nodeId = 5;
         n.nodeWeight[5] = 1;
     },
     {0, 7}},
    {"NodeWithoutWeightIsDropped", [](LineMerge&, Line& l) { definitionAt(l, 3).nodeId = 5; }, {0, 7}},
    {"OtherLeftCity", [](LineMerge&, Line& l) { definitionAt(l, 3).editNumbers().lcity = "Boone"; }, {0, 3, 7}},
    {"OtherRightZip", [](LineMerge&, Line& l) { definitionAt(l, 3).editNumbers().rzip = "50011"; }, {0, 3, 7}},
    {"TwoInARowAreBothComparedWithTheFirst",
     [](LineMerge&, Line& l) {
         SegmentDef& def = definitionAt(l, 5);
         def.editNumbers().lcity = "Ames";
         def.editNumbers().rzip = "50010";
     },
     {0, 7}},
    {"ComparedWithTheLastOneKept",
     [](LineMerge&, Line& l) {
         definitionAt(l, 3).editNumbers().lcity = "Boone";
         SegmentDef& def = definitionAt(l, 5);
         def.editNumbers().lcity = "Ames";
         def.editNumbers().rzip = "50010";
     },
     {0, 3, 5, 7}},
    {"NotRoutable", [](LineMerge&, Line& l) { l.roadId = -1; }, {0, 3, 7}},
};

INSTANTIATE_TEST_SUITE_P(Cleanup, EmptySegments, ::testing::ValuesIn(emptySegmentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CleanupTest, ZeroLengthLinesAreRemovedAndTheOthersKeepTheirOrder) {
    struct Fixture {
        const char* name;
        std::vector<Point> points;
        bool kept;
    };
    // Lines of many points are measured on their own, after the others.
    std::vector<Point> longAtOnePosition(Line::spreadMeasurePoints + 5, Point(12.0, 50.0));
    std::vector<Point> longApart;
    // spreadMeasurePoints points 0.00001 degrees apart: a long line that does have length.
    for (size_t i = 0; i < Line::spreadMeasurePoints; ++i) longApart.emplace_back(12.0 + i * 0.00001, 50.0);
    // WithinOneGridCell, 0.0000005 degrees apart, is expected to go, while TwoMicrodegreesApart,
    // 0.000002 apart, stays. The kept lines in order are Apart, TwoMicrodegreesApart and
    // LongApart.
    const Fixture fixtures[] = {
        {"LongAtOnePosition", longAtOnePosition, false},
        {"OnePoint", {Point(10.0, 50.0)}, false},
        {"Apart", {Point(10.0, 50.0), Point(10.001, 50.0)}, true},
        {"WithinOneGridCell", {Point(10.0000001, 50.0000001), Point(10.0000006, 50.0000001)}, false},
        {"EqualPoints", {Point(11.0, 50.0), Point(11.0, 50.0), Point(11.0, 50.0)}, false},
        {"NoPoints", {}, false},
        {"TwoMicrodegreesApart", {Point(10.0, 50.000001), Point(10.000002, 50.000001)}, true},
        {"LongApart", longApart, true},
    };
    std::vector<const Line*> expected;
    for (const Fixture& f : fixtures) {
        Line* line = new Line(makeLine(f.points));
        // Stale values that only a fresh measurement corrects.
        line->length = 1.0;
        line->minX = -1.0;
        net.lines.push_back(line);
        if (f.kept) expected.push_back(line);
    }

    testing::internal::CaptureStdout();
    net.removeZeroLengthLines();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Removing 0-length lines\n");

    // Pointers are compared, so the kept lines must be the very same objects, still in input
    // order.
    ASSERT_EQ(std::vector<const Line*>(net.lines.begin(), net.lines.end()), expected);
    for (const Line* line : net.lines) {
        EXPECT_GT(line->length, 0.0);
        // The fresh minX lies 0.0001 below the first point's x, which is the westmost point of
        // each kept line. For Apart, 10.0 gives 9.9999 in place of the stale -1.0.
        EXPECT_DOUBLE_EQ(line->minX, line->points.front().x - 0.0001);
    }
}

}  // namespace
