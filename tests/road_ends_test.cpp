// Road-end nodes and bound detection: the ids they hand out, which ends are
// at the edge of the data, and the node moves of the bound detection.

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "support/RoutingNetwork.h"

namespace {

class RoadEndsTest : public RoutingNetworkTest {
protected:
    void SetUp() override {
        RoutingNetworkTest::SetUp();
        network.extentMin = Point(19.0, 49.0);
        network.extentMax = Point(20.0, 51.0);
    }

    std::string checkRoadEnds() { return consoleOf([&] { network.checkRoadEnds(); }); }
    std::string detectBounds() { return consoleOf([&] { network.detectBounds(); }); }
};

TEST_F(RoadEndsTest, EveryRoutableRoadEndsInANodeFromTheCounter) {
    Line& first = add({Point(19.5, 50.0), Point(19.501, 50.0)}, 1);
    Line& unroutable = add({Point(19.5, 50.1), Point(19.501, 50.1)}, -1);
    Line& second = add({Point(19.6, 50.0), Point(19.601, 50.0), Point(19.602, 50.0)}, 2);
    addSegment(second, 0, 5);
    Line& empty = add({}, 3);
    LineMerge::nextNodeId = 10;

    const std::string console = checkRoadEnds();

    EXPECT_EQ(nodesOf(first), (Nodes{{0, 10}, {1, 11}}));
    EXPECT_EQ(nodesOf(second), (Nodes{{0, 5}, {2, 12}}));
    EXPECT_TRUE(unroutable.segments.empty());
    EXPECT_TRUE(empty.segments.empty());
    EXPECT_EQ(LineMerge::nextNodeId, 13);
    // Three routable lines of four: the empty one is counted, not ended.
    EXPECT_EQ(console, "Checking proper ending of roads\n\r0%\r25%\r50%");
}

TEST_F(RoadEndsTest, RoadEndsMoveNoPoint) {
    const Point end(19.5, 50.0);
    const Point close(19.5, 50.000009);  // a node 1 m from the end
    Line& road = add({end, close, Point(19.5, 50.001)}, 1);
    addSegment(road, 0, 3);
    addSegment(road, 1, 4);
    LineMerge::nextNodeId = 10;

    checkRoadEnds();

    EXPECT_EQ(nodesOf(road), (Nodes{{0, 3}, {1, 4}, {2, 10}}));
    EXPECT_EQ(road.points[0].y, end.y);
    EXPECT_EQ(road.points[1].y, close.y);
}

// A one-point line has one definition for both ends; it gets one id, and
// the bound detection marks it twice without a second id.
TEST_F(RoadEndsTest, OnePointLineGetsOneNode) {
    Line& dot = add({Point(19.0, 50.0)}, 1);
    LineMerge::nextNodeId = 10;

    checkRoadEnds();
    EXPECT_EQ(nodesOf(dot), (Nodes{{0, 10}}));
    EXPECT_EQ(LineMerge::nextNodeId, 11);

    detectBounds();
    EXPECT_EQ(nodesOf(dot), (Nodes{{0, 10}}));
    EXPECT_EQ(boundsOf(dot), (std::vector<int32_t>{1}));
    EXPECT_EQ(LineMerge::nextNodeId, 12);
}

TEST_F(RoadEndsTest, BoundDetectionSkipsAnIdAndNumbersNewBoundNodes) {
    Line& road = add({Point(19.0, 50.0), Point(19.5, 50.0), Point(20.0, 50.0)}, 1);
    Line& kept = add({Point(19.5, 49.0), Point(19.5, 49.5)}, 2);
    addSegment(kept, 0, 7);
    Line& unroutable = add({Point(19.0, 50.5), Point(19.1, 50.5)}, -1);
    Line& negative = add({Point(19.0, 50.6), Point(19.1, 50.6)}, -2);
    Line& empty = add({}, 3);
    LineMerge::nextNodeId = 100;

    EXPECT_EQ(detectBounds(), "Generic bounds detection\n");

    EXPECT_EQ(nodesOf(road), (Nodes{{0, 101}, {2, 102}}));
    EXPECT_EQ(boundsOf(road), (std::vector<int32_t>{1, 1}));
    // An end that already carries a node keeps it and becomes bound.
    EXPECT_EQ(nodesOf(kept), (Nodes{{0, 7}}));
    EXPECT_EQ(boundsOf(kept), (std::vector<int32_t>{1}));
    EXPECT_TRUE(unroutable.segments.empty());
    EXPECT_TRUE(negative.segments.empty());
    EXPECT_TRUE(empty.segments.empty());
    EXPECT_EQ(LineMerge::nextNodeId, 103);
}

struct EdgeCase {
    const char* name;
    Point end;
    bool edge;
};

void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.name; }

class EdgePointTest : public RoadEndsTest, public testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgePointTest, EndsOnOrBeyondTheExtentOrMarkedBoundBecomeBoundNodes) {
    const EdgeCase& c = GetParam();
    Line& road = add({c.end, Point(19.5, 50.0)}, 1);
    LineMerge::nextNodeId = 1;

    detectBounds();

    if (c.edge) {
        EXPECT_EQ(nodesOf(road), (Nodes{{0, 2}}));
        EXPECT_EQ(boundsOf(road), (std::vector<int32_t>{1}));
    } else {
        EXPECT_TRUE(road.segments.empty());
    }
}

// The extent runs from (19, 49) to (20, 51).
const EdgeCase edgeCases[] = {
    {"OnMinimumX", Point(19.0, 50.0), true},
    {"OnMinimumY", Point(19.5, 49.0), true},
    {"OnMaximumX", Point(20.0, 50.0), true},
    {"OnMaximumY", Point(19.5, 51.0), true},
    {"BeyondMaximumX", Point(20.1, 50.0), true},
    {"JustInside", Point(19.0000001, 49.0000001), false},
    {"InsideButMarkedBound", Point(19.4, 50.0, true), true},
};

INSTANTIATE_TEST_SUITE_P(RoadEnds, EdgePointTest, testing::ValuesIn(edgeCases),
                         [](const testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

// A bound end stays; its neighbouring node 1 m away takes twice the shift,
// 2 m, and every point on the neighbour goes along, on every line whose road
// id is not -1.
TEST_F(RoadEndsTest, NeighbourOfABoundEndMovesWithEveryPointOnIt) {
    const Point end(19.5, 50.0, true);
    const Point neighbour(19.5, 50.000009);  // about 1 m north
    Line& road = add({end, neighbour, Point(19.5, 50.001)}, 1);
    addSegment(road, 0, 1);
    addSegment(road, 1, 2);
    Line& crossing = add({Point(19.501, 50.000009), neighbour}, 2);
    Line& unroutable = add({Point(19.502, 50.0), neighbour}, -1);

    detectBounds();

    EXPECT_EQ(road.points[0].x, end.x);
    EXPECT_EQ(road.points[0].y, end.y);
    EXPECT_TRUE(road.points[0].bound);
    EXPECT_NEAR(metresBetween(road.points[0], road.points[1]), 3.0, 0.01);
    EXPECT_EQ(crossing.points[1].x, road.points[1].x);
    EXPECT_EQ(crossing.points[1].y, road.points[1].y);
    EXPECT_EQ(unroutable.points[1].y, neighbour.y);
    EXPECT_EQ(boundsOf(road), (std::vector<int32_t>{1, 0}));
}

}  // namespace

namespace {

// The road ends make room for the definitions the generic routing adds at
// the junctions. A grid of crossing roads, with junctions inside and at the
// ends, a road that meets another at an existing definition, a road that
// is not routable (whose crossings make no junction) and two points of one
// road in one cell: after the routing every routable road holds exactly
// as many definitions as it has room for, and the definitions are those of
// a routing that started without the room.
TEST_F(RoadEndsTest, RoomForTheJunctionsIsWhatTheRoutingFills) {
    auto build = [&] {
        std::vector<Line*> roads;
        for (int row = 0; row < 4; ++row) {
            std::vector<Point> points;
            for (int column = 0; column < 6; ++column) points.emplace_back(19.5 + 0.001 * column, 50.0 + 0.001 * row);
            roads.push_back(&add(points, 10 + row));
        }
        for (int column = 0; column < 6; column += 2) {
            std::vector<Point> points;
            for (int row = 0; row < 4; ++row) points.emplace_back(19.5 + 0.001 * column, 50.0 + 0.001 * row);
            roads.push_back(&add(points, 20 + column));
        }
        addSegment(*roads[0], 2, 7);
        add({Point(19.501, 49.999), Point(19.501, 50.004)}, -1);
        roads.push_back(&add({Point(19.4, 50.0), Point(19.5, 50.0), Point(19.4, 50.0000001)}, 30));
        return roads;
    };
    auto definitions = [&] {
        std::vector<Nodes> all;
        for (const Line* line : network.lines) all.push_back(nodesOf(*line));
        return all;
    };

    const std::vector<Line*> roads = build();
    LineMerge::nextNodeId = 100;
    checkRoadEnds();
    consoleOf([&] { network.generateRouting(false); });
    for (const Line* road : roads) {
        SCOPED_TRACE(road->roadId);
        EXPECT_EQ(road->segments.capacity(), road->segments.size());
    }
    const std::vector<Nodes> withRoom = definitions();

    for (Line* line : network.lines) delete line;
    network.lines.clear();
    LineMerge::resetStatics();
    build();
    LineMerge::nextNodeId = 100;
    checkRoadEnds();
    for (Line* line : network.lines) line->segments.shrink_to_fit();
    consoleOf([&] { network.generateRouting(false); });
    EXPECT_EQ(definitions(), withRoom);
}

}  // namespace
