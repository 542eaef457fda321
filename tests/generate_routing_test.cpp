// Generic routing generation: which points join, the node ids they get, the
// mapping of replaced ids, the clean-up of repeated nodes, z-levels, the
// junction tolerance and the progress display.

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "support/RoutingNetwork.h"

namespace {

class GenerateRoutingTest : public RoutingNetworkTest {
protected:
    std::string generate(bool useZLevels = false) {
        std::stable_sort(network.lines.begin(), network.lines.end(),
                         [](const Line* a, const Line* b) { return a->minX < b->minX; });
        return consoleOf([&] { network.generateRouting(useZLevels); });
    }
};

// A road along y = 50 and one whose middle point is the case's point.
struct CrossingCase {
    const char* name;
    int64_t otherRoadId;
    Point otherMiddle;
    bool joins;
};

void PrintTo(const CrossingCase& c, std::ostream* out) { *out << c.name; }

class CrossingTest : public GenerateRoutingTest, public testing::WithParamInterface<CrossingCase> {};

TEST_P(CrossingTest, JoinsOnlyPointsOnOneGridCellOfDifferentRoutableRoads) {
    const CrossingCase& c = GetParam();
    Line& road = add({Point(19.5, 50.0), Point(19.501, 50.0), Point(19.502, 50.0)}, 1);
    Line& other = add({Point(19.501, 49.999), c.otherMiddle, Point(19.501, 50.001)}, c.otherRoadId);
    LineMerge::nextNodeId = 5;

    generate();

    // The counter's value on entry is skipped: the first node is 6.
    if (c.joins) {
        EXPECT_EQ(nodesOf(road), (Nodes{{1, 6}}));
        EXPECT_EQ(nodesOf(other), (Nodes{{1, 6}}));
        EXPECT_EQ(LineMerge::nextNodeId, 7);
    } else {
        EXPECT_TRUE(road.segments.empty());
        EXPECT_TRUE(other.segments.empty());
        EXPECT_EQ(LineMerge::nextNodeId, 6);
    }
    // On the grid nothing moves.
    EXPECT_EQ(other.points[1].x, c.otherMiddle.x);
    EXPECT_TRUE(LineMerge::nodIdMapping.empty());
}

const CrossingCase crossingCases[] = {
    {"SharedVertex", 2, Point(19.501, 50.0), true},
    {"SameGridCell", 2, Point(19.5010004, 50.0000009), true},
    {"NextGridCell", 2, Point(19.501001, 50.0), false},
    {"SameRoadId", 1, Point(19.501, 50.0), false},
    {"OtherNotRoutable", -1, Point(19.501, 50.0), false},
};

INSTANTIATE_TEST_SUITE_P(GenerateRouting, CrossingTest, testing::ValuesIn(crossingCases),
                         [](const testing::TestParamInfo<CrossingCase>& info) { return info.param.name; });

// Boxes are widened by 0.0001 degree; two ends 0.0002 degree apart have
// boxes that just touch, and the tolerance reaches across.
struct TouchingCase {
    const char* name;
    bool alongX;
    bool gap;  // the second box starts one step beyond the first
};

void PrintTo(const TouchingCase& c, std::ostream* out) { *out << c.name; }

class TouchingBoxesTest : public GenerateRoutingTest, public testing::WithParamInterface<TouchingCase> {};

TEST_P(TouchingBoxesTest, BoxesThatOnlyTouchAreTestedPointByPoint) {
    const TouchingCase& c = GetParam();
    ConfigReader::tolerance = 25.0;
    const Point end(19.5, 50.0);
    const Point start = c.alongX ? Point(19.5002, 50.0) : Point(19.5, 50.0002);
    Line& first = add({c.alongX ? Point(19.499, 50.0) : Point(19.5, 49.999), end}, 1);
    Line& second = add({start, c.alongX ? Point(19.5012, 50.0) : Point(19.5, 50.0012)}, 2);
    double& firstEdge = c.alongX ? first.maxX : first.maxY;
    double& secondEdge = c.alongX ? second.minX : second.minY;
    secondEdge = c.gap ? std::nextafter(firstEdge, 100.0) : firstEdge;

    generate();

    if (c.gap) {
        EXPECT_TRUE(first.segments.empty());
        EXPECT_TRUE(second.segments.empty());
        EXPECT_EQ(second.points[0].x, start.x);
    } else {
        EXPECT_EQ(nodesOf(first), (Nodes{{1, 2}}));
        EXPECT_EQ(nodesOf(second), (Nodes{{0, 2}}));
        EXPECT_EQ(first.points[1].x, second.points[0].x);
        EXPECT_EQ(first.points[1].y, second.points[0].y);
    }
}

const TouchingCase touchingCases[] = {
    {"TouchInX", true, false},
    {"GapInX", true, true},
    {"TouchInY", false, false},
    {"GapInY", false, true},
};

INSTANTIATE_TEST_SUITE_P(GenerateRouting, TouchingBoxesTest, testing::ValuesIn(touchingCases),
                         [](const testing::TestParamInfo<TouchingCase>& info) { return info.param.name; });

// Three roads meet at P with nodes 1, 2 and 3. Every ordered pair joins
// again with the ids the earlier joins left, so each join maps both ids to a
// fresh one; the chains all end at the last id.
TEST_F(GenerateRoutingTest, ReplacedIdsResolveToTheEndOfTheirChain) {
    const Point p(19.5, 50.0);
    Line& first = add({Point(19.499, 50.0), p}, 1);
    Line& second = add({Point(19.4995, 49.999), p}, 2);
    Line& third = add({p, Point(19.501, 50.0)}, 3);
    Line& elsewhere = add({Point(19.6, 50.1), Point(19.601, 50.1)}, 4);
    Line& unroutable = add({p, Point(19.5, 50.01)}, -1);
    addSegment(first, 1, 1);
    addSegment(second, 1, 2);
    addSegment(third, 0, 3);
    addSegment(elsewhere, 0, 2);
    addSegment(unroutable, 0, 1);
    LineMerge::nextNodeId = 10;

    generate();

    const std::map<int64_t, int64_t> expected{{1, 11},  {2, 11},  {3, 12},  {11, 13},
                                              {12, 14}, {13, 15}, {14, 16}, {15, 16}};
    EXPECT_EQ(LineMerge::nodIdMapping, expected);
    EXPECT_EQ(LineMerge::nextNodeId, 17);
    EXPECT_EQ(nodesOf(first), (Nodes{{1, 16}}));
    EXPECT_EQ(nodesOf(second), (Nodes{{1, 16}}));
    EXPECT_EQ(nodesOf(third), (Nodes{{0, 16}}));
    // Replaced ids are resolved on every routable line, joined or not; a
    // line that is not routable keeps what it had.
    EXPECT_EQ(nodesOf(elsewhere), (Nodes{{0, 16}}));
    EXPECT_EQ(nodesOf(unroutable), (Nodes{{0, 1}}));
}

struct RepeatCase {
    const char* name;
    Nodes before;
    Nodes after;
};

void PrintTo(const RepeatCase& c, std::ostream* out) { *out << c.name; }

class RepeatedNodesTest : public GenerateRoutingTest, public testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatedNodesTest, ConsecutiveDefinitionsOfOneNodeAreReducedToTheFirst) {
    const RepeatCase& c = GetParam();
    Line& road = add({Point(19.5, 50.0), Point(19.501, 50.0), Point(19.502, 50.0)}, 1);
    for (const auto& [index, id] : c.before) addSegment(road, index, id);
    add({Point(19.5, 49.999), Point(19.5, 50.0)}, 2);
    LineMerge::nextNodeId = 20;

    generate();

    EXPECT_EQ(nodesOf(road), c.after);
}

const RepeatCase repeatCases[] = {
    {"ThreeInARow", {{0, 5}, {1, 5}, {2, 5}}, {{0, 5}}},
    {"BrokenByDefinitionWithoutNode", {{0, 5}, {1, -1}, {2, 5}}, {{0, 5}, {1, -1}, {2, 5}}},
    {"DifferentNodes", {{0, 5}, {1, 6}, {2, 6}}, {{0, 5}, {1, 6}}},
};

INSTANTIATE_TEST_SUITE_P(GenerateRouting, RepeatedNodesTest, testing::ValuesIn(repeatCases),
                         [](const testing::TestParamInfo<RepeatCase>& info) { return info.param.name; });

// A join whose node lies 2.5 m from another node of its line pushes the two
// apart (0.5 m and 0.3 m), and every point on them goes along: on every line
// whose road id is not -1, keeping its own bound mark.
TEST_F(GenerateRoutingTest, NodeMovesTakeAlongEveryRoutablePointAndKeepBoundMarks) {
    const Point junction(19.5, 50.0);
    const Point close(19.5, 50.0000225);  // about 2.5 m north
    Line& road = add({junction, close, Point(19.5, 50.001)}, 1);
    addSegment(road, 0, 1);
    addSegment(road, 1, 2);
    Line& crossing = add({Point(19.499, 50.0), Point(junction.x, junction.y, true)}, 2);
    Line& otherNegative = add({Point(19.4995, 50.0005), junction}, -2);
    Line& unroutable = add({Point(19.4996, 50.0005), junction, close}, -1);
    LineMerge::nextNodeId = 10;

    generate();

    const Point& moved = road.points[0];
    EXPECT_FALSE(moved.samePosition(junction));
    EXPECT_NEAR(metresBetween(moved, road.points[1]), 3.3, 0.01);
    EXPECT_EQ(crossing.points[1].x, moved.x);
    EXPECT_EQ(crossing.points[1].y, moved.y);
    EXPECT_TRUE(crossing.points[1].bound);
    EXPECT_EQ(otherNegative.points[1].x, moved.x);
    EXPECT_EQ(unroutable.points[1].x, junction.x);
    EXPECT_EQ(unroutable.points[1].y, junction.y);
    EXPECT_EQ(unroutable.points[2].y, close.y);
    EXPECT_TRUE(unroutable.segments.empty());
    EXPECT_EQ(crossing.segments.at(0).nodeId, road.segments.at(0).nodeId);
}

struct ZLevelCase {
    const char* name;
    bool firstHasDefinition;
    int32_t firstLevel;
    bool secondHasDefinition;
    int32_t secondLevel;
    bool joins;
};

void PrintTo(const ZLevelCase& c, std::ostream* out) { *out << c.name; }

class ZLevelTest : public GenerateRoutingTest, public testing::WithParamInterface<ZLevelCase> {};

TEST_P(ZLevelTest, PointsJoinOnlyOnTheSameLevel) {
    const ZLevelCase& c = GetParam();
    const Point p(19.501, 50.0);
    Line& first = add({Point(19.5, 50.0), p}, 1);
    Line& second = add({p, Point(19.502, 50.0)}, 2);
    if (c.firstHasDefinition) addSegment(first, 1, -1).zLevel = c.firstLevel;
    if (c.secondHasDefinition) {
        SegmentDef& d = addSegment(second, 0, -1);
        d.zLevel = c.secondLevel;
        d.hasZLevel = true;
    }

    generate(true);

    // Where the levels differ, both lines keep a definition without node.
    const int64_t id = c.joins ? 2 : -1;
    EXPECT_EQ(nodesOf(first), (Nodes{{1, id}}));
    EXPECT_EQ(nodesOf(second), (Nodes{{0, id}}));
}

const ZLevelCase zLevelCases[] = {
    {"SameLevel", true, 1, true, 1, true},
    {"DifferentLevels", true, 0, true, 1, false},
    {"NewDefinitionIsLevelZero", false, 0, true, 0, true},
    {"NewDefinitionAgainstLevelOne", true, 1, false, 0, false},
};

INSTANTIATE_TEST_SUITE_P(GenerateRouting, ZLevelTest, testing::ValuesIn(zLevelCases),
                         [](const testing::TestParamInfo<ZLevelCase>& info) { return info.param.name; });

// Within the tolerance both points meet halfway, and every point on either
// old position, on any line whose road id is not -1, goes with them.
TEST_F(GenerateRoutingTest, ToleranceJoinsAtTheMidpointAndTakesTheJunctionAlong) {
    ConfigReader::tolerance = 1.5;
    const Point p(19.5, 50.0);
    const Point q(19.5, 50.00001);  // 1.1 m north
    Line& first = add({p, Point(19.501, 50.0)}, 1);
    Line& second = add({q, Point(19.4999, 50.001)}, 2);
    Line& third = add({Point(19.4998, 50.001), q}, 3);
    Line& unroutable = add({Point(19.4997, 50.001), q}, -1);

    generate();

    const Point mid((p.x + q.x) * 0.5, (p.y + q.y) * 0.5);
    for (const Point* point : {&first.points[0], &second.points[0], &third.points[1]}) {
        EXPECT_EQ(point->x, mid.x);
        EXPECT_EQ(point->y, mid.y);
    }
    EXPECT_EQ(unroutable.points[1].y, q.y);
    EXPECT_EQ(nodesOf(first), (Nodes{{0, 2}}));
    EXPECT_EQ(nodesOf(second), (Nodes{{0, 2}}));
    EXPECT_EQ(nodesOf(third), (Nodes{{1, 2}}));
}

// Points equal on the grid measure 0 and still meet at their exact mean;
// with z-levels that keep them apart they meet without joining.
TEST_F(GenerateRoutingTest, ToleranceMovesEvenWhereLevelsKeepThePointsApart) {
    ConfigReader::tolerance = 0.5;
    const Point p(19.5000001, 50.0000002);
    const Point q(19.5000008, 50.0000007);
    Line& first = add({Point(19.499, 50.0), p}, 1);
    Line& second = add({q, Point(19.501, 50.0)}, 2);
    addSegment(first, 1, -1).zLevel = 1;

    generate(true);

    EXPECT_EQ(first.points[1].x, (p.x + q.x) * 0.5);
    EXPECT_EQ(first.points[1].y, (p.y + q.y) * 0.5);
    EXPECT_EQ(second.points[0].x, first.points[1].x);
    EXPECT_EQ(nodesOf(first), (Nodes{{1, -1}}));
    EXPECT_EQ(nodesOf(second), (Nodes{{0, -1}}));
}

// One point within reach of two points of the other road joins both; the
// second test measures from the point as the first join moved it, and the
// second midpoint takes the first joined point along.
TEST_F(GenerateRoutingTest, OnePointJoinsTwoMeasuringFromWhereTheFirstJoinPutIt) {
    ConfigReader::tolerance = 1.5;
    const Point p(19.5, 50.0);
    const Point near(19.5, 50.00001);  // 1.1 m
    const Point far(19.5, 50.000017);  // 1.9 m from p, 1.3 m from the first midpoint
    Line& road = add({p, Point(19.501, 50.0)}, 1);
    Line& other = add({near, far}, 2);

    generate();

    const Point firstMid((p.x + near.x) * 0.5, (p.y + near.y) * 0.5);
    const double secondMidY = (firstMid.y + far.y) * 0.5;
    EXPECT_EQ(road.points[0].y, secondMidY);
    EXPECT_EQ(other.points[0].y, secondMidY);
    EXPECT_EQ(other.points[1].y, secondMidY);
    EXPECT_EQ(nodesOf(road), (Nodes{{0, 2}}));
    EXPECT_EQ(nodesOf(other), (Nodes{{0, 2}}));
}

TEST_F(GenerateRoutingTest, ConnectAtPointJoinsOnePointWithEveryMatchOnTheOtherRoad) {
    Line& road = add({Point(19.5, 50.0), Point(19.501, 50.0)}, 1);
    Line& other = add({Point(19.5, 49.999), Point(19.5, 50.0), Point(19.501, 50.0)}, 2);
    LineMerge::nextNodeId = 7;

    network.connectAtPoint(network.lines[0], network.lines[1], 1, false);

    EXPECT_EQ(nodesOf(road), (Nodes{{1, 7}}));
    EXPECT_EQ(nodesOf(other), (Nodes{{2, 7}}));
    EXPECT_EQ(LineMerge::nextNodeId, 8);
}

struct ProgressCase {
    const char* name;
    int routable;
    int unroutable;  // listed first
    std::vector<std::string> shown;
    std::vector<std::string> notShown;
};

void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.name; }

class ProgressTest : public GenerateRoutingTest, public testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressTest, ShowsTheShareOfLinesBeforeEachRoutableLine) {
    const ProgressCase& c = GetParam();
    for (int k = 0; k < c.unroutable; ++k) add({Point(19.0, 50.0 + k * 0.01)}, -1);
    for (int k = 0; k < c.routable; ++k) add({Point(19.5 + k * 0.01, 50.0)}, k + 1);

    const std::string console = generate();

    EXPECT_EQ(console.rfind("Generic routing generation\n", 0), 0u);
    for (const std::string& s : c.shown) EXPECT_NE(console.find(s), std::string::npos) << s;
    for (const std::string& s : c.notShown) EXPECT_EQ(console.find(s), std::string::npos) << s;
}

const ProgressCase progressCases[] = {
    {"FourLines", 4, 0, {"Generic routing generation\n\r0%\r25%\r50%\r75%"}, {"100%"}},
    {"TruncatedInDoublePrecision", 100, 0, {"\r28%\r30%", "\r57%\r59%", "\r99%"}, {"\r29%", "\r58%", "100%"}},
    {"TotalCountsEveryLine", 2, 2, {"Generic routing generation\n\r0%\r25%"}, {"50%"}},
    {"NoRoutableLine", 0, 3, {"Generic routing generation\n"}, {"%"}},
};

INSTANTIATE_TEST_SUITE_P(GenerateRouting, ProgressTest, testing::ValuesIn(progressCases),
                         [](const testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

// Twenty roads ending at one point, each with its own node there: every
// ordered pair joins once, each join makes a new node, and all twenty end on
// the last one, to which every old id and a restriction's id from the way
// resolve. One road that ends a metre short of its next point would be
// pushed apart on the way; so would a node move onto a road of the point.
struct CrowdedCase {
    const char* name;
    bool shortRoad;
};

void PrintTo(const CrowdedCase& c, std::ostream* out) { *out << c.name; }

class CrowdedPointTest : public GenerateRoutingTest, public testing::WithParamInterface<CrowdedCase> {};

TEST_P(CrowdedPointTest, EveryRoadEndsOnTheNodeOfTheLastJoin) {
    const int roads = 20;
    for (int k = 0; k < roads; ++k) {
        const double angle = 6.283185307179586 * k / roads;
        const double length = GetParam().shortRoad && k == 7 ? 0.00001 : 0.001;
        Line& road = add({Point(19.5, 50.0), Point(19.5 + length * std::cos(angle), 50.0 + length * std::sin(angle))},
                         k + 1);
        addSegment(road, 0, 100 + k);
        addSegment(road, 1, 200 + k);
    }
    LineMerge::nextNodeId = 300;
    Restriction named;
    named.nodeId2 = 400;  // an id made on the way
    network.restrictions.push_back(named);

    generate();

    // The id on entry is skipped; 20 * 19 joins follow.
    const int64_t last = 300 + roads * (roads - 1);
    EXPECT_EQ(LineMerge::nextNodeId, last + 1);
    if (GetParam().shortRoad) return;
    for (const Line* road : network.lines) {
        ASSERT_EQ(road->segments.size(), 2u);
        EXPECT_EQ(road->segments[0].nodeId, last);
        EXPECT_EQ(road->segments[1].nodeId, 200 + road->roadId - 1);
    }
    for (int k = 0; k < roads; ++k) EXPECT_EQ(LineMerge::resolveNodeId(100 + k), last);
    EXPECT_EQ(LineMerge::resolveNodeId(400), last);
}

const CrowdedCase crowdedCases[] = {{"RoadsOfTheDistanceApart", false}, {"OneRoadTooShort", true}};

INSTANTIATE_TEST_SUITE_P(GenerateRouting, CrowdedPointTest, testing::ValuesIn(crowdedCases),
                         [](const testing::TestParamInfo<CrowdedCase>& info) { return info.param.name; });

}  // namespace
