// The node spacing check and the connection check of imported routing data.

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "support/RoutingNetwork.h"

namespace {

// Counts overlapping matches too, since each search resumes one character past the last hit: "aa"
// occurs twice in "aaa".
int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

using NodeChecksTest = RoutingNetworkTest;

TEST_F(NodeChecksTest, WellSpacedNodesAreLeftAlone) {
    // Node 1 on the crossing sits exactly on the road's first point, so the network holds a
    // junction that needs no change.
    Line& road = add({Point(19.5, 50.0), Point(19.5, 50.0000315), Point(19.5, 50.001)}, 1);  // 3.5 m, then 108 m
    addSegment(road, 0, 1);
    addSegment(road, 1, 2);
    addSegment(road, 2, 3);
    Line& crossing = add({Point(19.499, 50.0), Point(19.5, 50.0)}, 2);
    addSegment(crossing, 1, 1);
    // A copy of the points, so the check below compares exact coordinates from before and after
    // the pass.
    const std::vector<Point> before = road.points;

    bool changed = true;
    // A pass that moves nothing prints nothing and returns false.
    EXPECT_EQ(consoleOf([&] { changed = network.checkNodes(); }), "");
    EXPECT_FALSE(changed);

    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(road.points[i].x, before[i].x);
        EXPECT_EQ(road.points[i].y, before[i].y);
    }
    EXPECT_EQ(crossing.points[1].y, 50.0);
}

// A junction of three roads with a second node of one of them 1 m away: the
// passes push the two nodes to at least 3 m, and the junction stays shared.
TEST_F(NodeChecksTest, SpacingPassesKeepAJunctionOfThreeRoadsTogether) {
    const Point junction(19.5, 50.0);
    const Point close(19.5, 50.000009);  // about 1 m north
    Line& road = add({junction, close, Point(19.5, 50.001)}, 1);
    addSegment(road, 0, 1);
    addSegment(road, 1, 2);
    Line& west = add({Point(19.499, 50.0), junction}, 2);
    addSegment(west, 1, 1);
    Line& east = add({junction, Point(19.501, 50.0)}, 3);
    addSegment(east, 0, 1);
    Line& unroutable = add({junction, close}, -1);

    // The first pass must move the close node; later passes repeat until one changes nothing, and
    // the limit of 50 stops a loop that never settles.
    EXPECT_TRUE(network.checkNodes());
    int passes = 1;
    while (passes < 50 && network.checkNodes()) ++passes;
    EXPECT_LT(passes, 50);

    EXPECT_GE(metresBetween(road.points[0], road.points[1]), 3.0);
    // Both other roads must end on exactly the coordinates of the road's moved first point, not
    // just near it.
    for (const Line* other : {&west, &east}) {
        const Point& shared = other == &west ? west.points[1] : east.points[0];
        EXPECT_EQ(shared.x, road.points[0].x);
        EXPECT_EQ(shared.y, road.points[0].y);
    }
    // The road with id -1 lies on the same two points but is never moved.
    EXPECT_EQ(unroutable.points[0].y, junction.y);
    EXPECT_EQ(unroutable.points[1].y, close.y);
}

// One setup for node 7 on a second road: its road id and position, the result checkConnections
// must return and how many mismatch errors it must print.
struct ConnectionCase {
    const char* name;
    int64_t otherRoadId;
    Point otherPosition;
    bool ok;
    int messages;
};

// Lets googletest name a failing case by its name instead of its bytes.
void PrintTo(const ConnectionCase& c, std::ostream* out) { *out << c.name; }

class ConnectionTest : public NodeChecksTest, public testing::WithParamInterface<ConnectionCase> {};

// Road 1 carries node 7 at (19.5, 50.1); another road carries it too.
TEST_P(ConnectionTest, ANodeIdMustStandAtOnePositionOnEveryRoad) {
    const ConnectionCase& c = GetParam();
    Line& road = add({Point(19.4, 50.1), Point(19.5, 50.1)}, 1);
    addSegment(road, 1, 7);
    Line& other = add({c.otherPosition, Point(19.6, 50.2)}, c.otherRoadId);
    addSegment(other, 0, 7);

    // Starts opposite to the expected result, so the check proves the call assigned it.
    bool ok = !c.ok;
    const std::string console = consoleOf([&] { ok = network.checkConnections(); });
    EXPECT_EQ(ok, c.ok);

    EXPECT_EQ(occurrences(console, "Error - intersection points have different coordinates\n"), c.messages);
    EXPECT_EQ(road.segments[0].nodeId, 7);
    // A reported mismatch clears the node id on the other road only; road 1 keeps node 7.
    EXPECT_EQ(other.segments[0].nodeId, c.messages > 0 ? -1 : 7);
}

// Positions are compared by grid cell, not exactly: 0.0000009 degrees east of road 1's node still
// matches, 0.000001 does not. Roads with the same id or with id -1 are not reported.
const ConnectionCase connectionCases[] = {
    {"SameGridCell", 2, Point(19.5000009, 50.1), true, 0},
    {"NextGridCell", 2, Point(19.500001, 50.1), false, 1},
    {"FarAway", 2, Point(19.6, 50.0), false, 1},
    {"SameRoadId", 1, Point(19.6, 50.0), true, 0},
    {"OtherNotRoutable", -1, Point(19.6, 50.0), true, 0},
    // Compared as another road, never checked itself.
    {"OtherWithNegativeId", -2, Point(19.6, 50.0), false, 1},
};

INSTANTIATE_TEST_SUITE_P(NodeChecks, ConnectionTest, testing::ValuesIn(connectionCases),
                         [](const testing::TestParamInfo<ConnectionCase>& info) { return info.param.name; });

TEST_F(NodeChecksTest, MismatchIsReportedWithBothPositionsToNineDecimals) {
    add({Point(19.4, 50.1), Point(19.5, 50.1)}, 1);
    Line& other = add({Point(19.500001, 50.1), Point(19.6, 50.2)}, 2);
    addSegment(other, 0, 7);

    bool ok = true;
    // The arguments are the position on the road being checked, the node id and that road's id; a
    // mismatch returns false and prints both road ids, the node id and both positions.
    EXPECT_EQ(consoleOf([&] { ok = network.checkIntersection(Point(19.5, 50.1), 7, 1); }),
              "Error - intersection points have different coordinates\n"
              "RoadID1=1 RoadID2=2 NodID=7\n"
              "(19.500000000,50.100000000),(19.500001000,50.100000000)\n"
              "Removing intersection\n"
              "\n");
    EXPECT_FALSE(ok);
    EXPECT_EQ(other.segments[0].nodeId, -1);
}

// One road holding node 7 at two different points matches its own road id, so nothing is compared.
TEST_F(NodeChecksTest, ARoadCarryingOneNodeAtTwoPointsIsNotReported) {
    Line& road = add({Point(19.4, 50.1), Point(19.5, 50.1)}, 1);
    addSegment(road, 0, 7);
    addSegment(road, 1, 7);

    bool ok = false;
    EXPECT_EQ(consoleOf([&] { ok = network.checkConnections(); }), "");
    EXPECT_TRUE(ok);
}

// Two later roads carry node 7 at Q, away from P on the first road: both are
// reported while the first road is checked, and lose the node, so their own
// checks find nothing more.
TEST_F(NodeChecksTest, EveryMismatchIsReportedOnceInListOrder) {
    const Point p(19.5, 50.1);
    const Point q(19.6, 50.1);
    Line& first = add({Point(19.4, 50.1), p}, 1);
    addSegment(first, 1, 7);
    Line& second = add({q, Point(19.7, 50.1)}, 2);
    addSegment(second, 0, 7);
    Line& third = add({Point(19.6, 50.0), q}, 3);
    addSegment(third, 1, 7);

    bool ok = true;
    const std::string console = consoleOf([&] { ok = network.checkConnections(); });
    EXPECT_FALSE(ok);

    // Reports come in list order, road 2 before road 3.
    const size_t secondReport = console.find("RoadID1=1 RoadID2=2 NodID=7");
    const size_t thirdReport = console.find("RoadID1=1 RoadID2=3 NodID=7");
    EXPECT_NE(secondReport, std::string::npos);
    EXPECT_NE(thirdReport, std::string::npos);
    EXPECT_LT(secondReport, thirdReport);
    // Each report ends with this text, so a count of 2 shows the later roads' own checks printed
    // nothing more.
    EXPECT_EQ(occurrences(console, "Removing intersection\n\n"), 2);
    EXPECT_EQ(second.segments[0].nodeId, -1);
    EXPECT_EQ(third.segments[0].nodeId, -1);
}

}  // namespace
