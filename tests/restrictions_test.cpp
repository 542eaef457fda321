// Turn restrictions: the restriction-text reader, the routing nodes at road
// ends, and the remapping of road and node ids after merging and splitting.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/merge.h"
#include "support/Globals.h"
#include "support/LineBuilders.h"

bool operator==(const Restriction& a, const Restriction& b) {
    return a.nodeId1 == b.nodeId1 && a.nodeId2 == b.nodeId2 && a.nodeId3 == b.nodeId3 && a.nodeId4 == b.nodeId4 &&
           a.roadId1 == b.roadId1 && a.roadId2 == b.roadId2 && a.roadId3 == b.roadId3;
}

std::ostream& operator<<(std::ostream& out, const Restriction& r) {
    return out << "nodes (" << r.nodeId1 << "," << r.nodeId2 << "," << r.nodeId3 << "," << r.nodeId4 << ") roads ("
               << r.roadId1 << "," << r.roadId2 << "," << r.roadId3 << ")";
}

namespace {

Restriction record(int64_t n1, int64_t n2, int64_t n3, int64_t n4, int64_t r1, int64_t r2, int64_t r3) {
    return Restriction{n1, n2, n3, n4, r1, r2, r3};
}

class RestrictionsTest : public ::testing::Test {
protected:
    void SetUp() override { resetAllGlobals(); }

    Line& addRoad(int64_t roadId, std::vector<Point> points, std::string restriction = "") {
        Line* line = new Line(makeLine(std::move(points), roadId));
        line->restriction = std::move(restriction);
        network.lines.push_back(line);
        return *line;
    }

    int64_t nodeAt(const Line& line, int pointIndex) const {
        for (const SegmentDef& def : line.segments) {
            if (def.pointIndex == pointIndex) return def.nodeId;
        }
        return -1;
    }

    LineMerge network;
};

// ---------------------------------------------------------------------------
// importRestrictions
//
//        D            F
//        |            |
//   E ---+--- A ----- B ----- C          x along the equator, 0.01 degree apart
//   (road ids per case)

const Point A(0.00, 0.0), B(0.01, 0.0), C(0.02, 0.0), D(0.01, 0.01), E(-0.01, 0.0), F(-0.01, 0.01),
    G(0.05, 0.05), H(0.06, 0.05);

struct Road {
    int64_t id;
    std::vector<Point> points;
};

struct ImportCase {
    const char* name;
    std::vector<Road> roads;  // road 5 carries the text
    const char* text;
    std::vector<Restriction> records;
    const char* console;
    int64_t nextNodeId;
};

const std::vector<ImportCase>& importCases() {
    static const std::vector<ImportCase> cases = {
        {"TouchingAtLastPoint",
         {{5, {A, B}}, {12, {B, C}}},
         "T12",
         {record(1, 2, 3, -1, 5, 12, -1)},
         "Restriction: T12 RoadID: 5,12,-1\n",
         4},
        {"ThreeRoadsThenTwo",
         {{5, {A, B}}, {12, {E, A}}, {13, {E, F}}, {14, {B, D}}},
         "F12,13;T14",
         // The second item finds node 2 at A and node 1 at B from the first.
         {record(1, 2, 3, 4, 5, 12, 13), record(2, 1, 5, -1, 5, 14, -1)},
         "Restriction: F12,13;T14 RoadID: 5,12,13\nRestriction: T14 RoadID: 5,14,-1\n",
         6},
        {"TrailingSemicolon", {{5, {A, B}}, {12, {B, C}}}, "T12;", {record(1, 2, 3, -1, 5, 12, -1)},
         "Restriction: T12; RoadID: 5,12,-1\n", 4},
        {"SecondRoadJoinsAtItsLastPoint",
         {{5, {A, B}}, {12, {C, B}}},
         "t12",
         {record(1, 2, 3, -1, 5, 12, -1)},
         "Restriction: t12 RoadID: 5,12,-1\n",
         4},
        {"Hexadecimal", {{5, {A, B}}, {26, {B, C}}}, "T0x1A", {record(1, 2, 3, -1, 5, 26, -1)},
         "Restriction: T0x1A RoadID: 5,26,-1\n", 4},
        {"OctalNotDecimal",
         {{5, {A, B}}, {12, {B, D}}, {10, {B, C}}},
         "T012",
         {record(1, 2, 3, -1, 5, 10, -1)},
         "Restriction: T012 RoadID: 5,10,-1\n",
         4},
        {"NegativeNamesNoRoad",
         {{5, {A, B}}, {12, {B, C}}},
         "T-12",
         {},
         "Restriction: T-12 RoadID: 5,-12,-1\nRestriction T-12 of road 5 dropped: no road -12\n",
         1},
        // A number beyond int64 saturates; it must not turn into another
        // road's id.
        {"OverflowSaturates",
         {{5, {A, B}}, {4294967295, {B, C}}},
         "T99999999999999999999",
         {},
         "Restriction: T99999999999999999999 RoadID: 5,9223372036854775807,-1\n"
         "Restriction T99999999999999999999 of road 5 dropped: no road 9223372036854775807\n",
         1},
        // 2^32 + 5 shares its low 32 bits with road 5, which comes later in
        // the list.
        {"SixtyFourBitIdsDoNotCollide",
         {{4294967301, {B, C}}, {5, {A, B}}},
         "T4294967301",
         {record(1, 2, 3, -1, 5, 4294967301, -1)},
         "Restriction: T4294967301 RoadID: 5,4294967301,-1\n",
         4},
        // No digit: the id is 0 and the rest of the text is the next item.
        {"NoDigit",
         {{5, {A, B}}, {0, {B, C}}},
         "Tx",
         {record(1, 2, 3, -1, 5, 0, -1), record(1, 2, 3, -1, 5, 0, -1)},
         "Restriction: Tx RoadID: 5,0,-1\nRestriction: x RoadID: 5,0,-1\n",
         4},
        // The far end of the first road gets its node before the roads are
        // found not to meet.
        {"NotTouching",
         {{5, {A, B}}, {12, {G, H}}},
         "T12",
         {},
         "Restriction: T12 RoadID: 5,12,-1\nRestriction T12 of road 5 dropped: roads 5 and 12 do not meet\n",
         2},
        {"NoSuchSecondRoad", {{5, {A, B}}}, "T12", {},
         "Restriction: T12 RoadID: 5,12,-1\nRestriction T12 of road 5 dropped: no road 12\n", 1},
        {"NoSuchThirdRoad",
         {{5, {A, B}}, {12, {B, C}}},
         "T12,13",
         {},
         "Restriction: T12,13 RoadID: 5,12,13\nRestriction T12,13 of road 5 dropped: no road 13\n",
         3},
        {"ThirdRoadDoesNotContinue",
         {{5, {A, B}}, {12, {B, C}}, {13, {G, H}}},
         "T12,13;T12",
         {record(1, 2, 3, -1, 5, 12, -1)},
         "Restriction: T12,13;T12 RoadID: 5,12,13\nInconsistency: Restriction T12,13 of road 5 dropped: the far end "
         "of road 12 does not meet road 13\nRestriction: T12 RoadID: 5,12,-1\n",
         4},
    };
    return cases;
}

void PrintTo(const ImportCase& c, std::ostream* out) { *out << c.name; }

class ImportRestrictionsTest : public RestrictionsTest, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(ImportRestrictionsTest, RecordsNodesAndConsole) {
    const ImportCase& c = GetParam();
    // A record of the restriction table is there before and stays first.
    const Restriction fromTable = record(100, 101, 102, -1, 40, 41, -1);
    network.restrictions.push_back(fromTable);
    for (const Road& road : c.roads) addRoad(road.id, road.points, road.id == 5 ? c.text : "");

    testing::internal::CaptureStdout();
    network.importRestrictions();
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(console, c.console);
    std::vector<Restriction> expected{fromTable};
    expected.insert(expected.end(), c.records.begin(), c.records.end());
    EXPECT_EQ(network.restrictions, expected);
    EXPECT_EQ(LineMerge::nextNodeId, c.nextNodeId);
    for (const Line* line : network.lines) EXPECT_TRUE(line->restriction.empty());
}

INSTANTIATE_TEST_SUITE_P(Texts, ImportRestrictionsTest, ::testing::ValuesIn(importCases()),
                         [](const ::testing::TestParamInfo<ImportCase>& info) { return info.param.name; });

// The joint node is written into both roads' definitions, so the routing
// graph sees one node there.
TEST_F(RestrictionsTest, JointNodeIsSharedByBothRoads) {
    Line& first = addRoad(5, {A, B}, "T12");
    Line& second = addRoad(12, {B, C});
    testing::internal::CaptureStdout();
    network.importRestrictions();
    testing::internal::GetCapturedStdout();

    ASSERT_EQ(network.restrictions.size(), 1u);
    const Restriction& r = network.restrictions[0];
    EXPECT_EQ(nodeAt(first, 0), r.nodeId1);
    EXPECT_EQ(nodeAt(first, 1), r.nodeId2);
    EXPECT_EQ(nodeAt(second, 0), r.nodeId2);
    EXPECT_EQ(nodeAt(second, 1), r.nodeId3);
}

// Two road ends that already carry different nodes join under a fresh one.
TEST_F(RestrictionsTest, DifferentNodesAtTheJointBecomeOne) {
    Line& first = addRoad(5, {A, B}, "T12");
    Line& second = addRoad(12, {B, C});
    addSegment(first, 1, 5);
    addSegment(second, 0, 8);
    LineMerge::nextNodeId = 20;
    testing::internal::CaptureStdout();
    network.importRestrictions();
    testing::internal::GetCapturedStdout();

    ASSERT_EQ(network.restrictions.size(), 1u);
    EXPECT_EQ(network.restrictions[0], record(20, 21, 22, -1, 5, 12, -1));
    EXPECT_EQ(LineMerge::resolveNodeId(5), 21);
    EXPECT_EQ(LineMerge::resolveNodeId(8), 21);
    EXPECT_EQ(nodeAt(first, 1), 21);
    EXPECT_EQ(nodeAt(second, 0), 21);
}

// ---------------------------------------------------------------------------
// nodeAtRoadEnd

struct JointCase {
    const char* name;
    int64_t ownNode;    // at road 1's last point; -2: no definition there
    int64_t otherNode;  // at road 2's first point; -2: no definition there
    int64_t result;
    int64_t nextNodeId;
    bool mapped;  // both old ids now map to the result
};

TEST_F(RestrictionsTest, NodeAtRoadEndJoinsTwoEnds) {
    const JointCase cases[] = {
        {"both without node", -1, -1, 50, 51, false},
        {"no definitions at all", -2, -2, 50, 51, false},
        {"only the other has a node", -1, 7, 7, 50, false},
        {"only the road has a node", 7, -2, 7, 50, false},
        {"the same node", 7, 7, 7, 50, false},
        {"different nodes", 5, 8, 50, 51, true},
    };
    for (const JointCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetAllGlobals();
        LineMerge::nextNodeId = 50;
        // An earlier entry for an old id is replaced, not followed.
        LineMerge::nodIdMapping[5] = 40;
        Line road = makeLine({A, B}, 1);
        Line other = makeLine({B, C}, 2);
        if (c.ownNode != -2) addSegment(road, 1, c.ownNode);
        if (c.otherNode != -2) addSegment(other, 0, c.otherNode);

        EXPECT_EQ(network.nodeAtRoadEnd(&road, false, &other, true), c.result);
        EXPECT_EQ(nodeAt(road, 1), c.result);
        EXPECT_EQ(nodeAt(other, 0), c.result);
        EXPECT_EQ(LineMerge::nextNodeId, c.nextNodeId);
        if (c.mapped) {
            EXPECT_EQ(LineMerge::nodIdMapping.at(c.ownNode), c.result);
            EXPECT_EQ(LineMerge::nodIdMapping.at(c.otherNode), c.result);
        } else {
            EXPECT_EQ(LineMerge::nodIdMapping.size(), 1u);
        }
    }
}

TEST_F(RestrictionsTest, NodeAtRoadEndAlone) {
    LineMerge::nextNodeId = 50;
    EXPECT_EQ(network.nodeAtRoadEnd(nullptr, true, nullptr, false), 0);

    Line road = makeLine({A, B, C}, 1);
    addSegment(road, 0, 7);
    EXPECT_EQ(network.nodeAtRoadEnd(&road, true, nullptr, false), 7);
    EXPECT_EQ(network.nodeAtRoadEnd(&road, false, nullptr, false), 50);
    EXPECT_EQ(nodeAt(road, 2), 50);
    EXPECT_EQ(LineMerge::nextNodeId, 51);
    // Asking again finds the node just made.
    EXPECT_EQ(network.nodeAtRoadEnd(&road, false, nullptr, false), 50);
    EXPECT_EQ(LineMerge::nextNodeId, 51);
}

// Both ends on one closed road: creating the second definition must not
// leave the first one dangling.
TEST_F(RestrictionsTest, NodeAtRoadEndOnBothEndsOfOneRoad) {
    LineMerge::nextNodeId = 50;
    Line ring = makeLine({A, B, C, A}, 1);
    addSegment(ring, 0, 7);
    ring.segments.shrink_to_fit();
    EXPECT_EQ(network.nodeAtRoadEnd(&ring, true, &ring, false), 7);
    EXPECT_EQ(nodeAt(ring, 0), 7);
    EXPECT_EQ(nodeAt(ring, 3), 7);
}

// ---------------------------------------------------------------------------
// remapRestrictions

struct RemapRoad {
    int64_t id;
    std::vector<int64_t> nodes;  // node ids at consecutive points
};

struct RemapCase {
    const char* name;
    std::vector<RoadIdPair> pairs;
    std::vector<RemapRoad> roads;
    std::map<int64_t, int64_t> nodeMapping;
    Restriction before;
    Restriction after;
};

TEST_F(RestrictionsTest, RemapRoadAndNodeIds) {
    const RemapCase cases[] = {
        {"last pair wins, others stay",
         {{7, 9}, {7, 11}},
         {},
         {},
         record(1, 2, 3, -1, 7, 3, -1),
         record(1, 2, 3, -1, 11, 3, -1)},
        {"node chain followed to its end",
         {},
         {},
         {{5, 9}, {9, 12}},
         record(9, 5, 4, -1, 1, 2, -1),
         record(12, 12, 4, -1, 1, 2, -1)},
        // Road 7 split into three: the first piece 121 has the via node 2 at
        // the old first point, the middle piece 122 touches neither node.
        {"split road follows the piece at the via node",
         {{7, 7}, {30, 30}, {7, 121}, {7, 122}},
         {{121, {2, 60}}, {122, {60, 61}}, {7, {61, 3}}, {30, {1, 2}}},
         {},
         record(1, 2, 3, -1, 30, 7, -1),
         record(1, 2, 3, -1, 30, 121, -1)},
        {"split road whose remainder has the via node",
         {{7, 7}, {7, 121}, {7, 122}},
         {{121, {3, 60}}, {122, {60, 61}}, {7, {61, 2}}},
         {},
         record(1, 2, 3, -1, 7, 30, -1),
         record(1, 2, 3, -1, 7, 30, -1)},
        // The third road is chosen by nodeId3, where it meets the second.
        {"third road follows nodeId3",
         {{40, 40}, {40, 141}},
         {{141, {2, 70}}, {40, {70, 3}}},
         {},
         record(1, 2, 3, 4, 30, 31, 40),
         record(1, 2, 3, 4, 30, 31, 40)},
        // A piece split again later: its pair starts from the piece's id.
        {"piece of a piece",
         {{7, 7}, {7, 121}, {7, 122}, {121, 130}},
         {{130, {2, 59}}, {121, {59, 60}}, {122, {60, 61}}, {7, {61, 3}}},
         {},
         record(1, 2, 3, -1, 30, 7, -1),
         record(1, 2, 3, -1, 30, 130, -1)},
        // Definitions may still carry an old node id until it is resolved.
        {"carrier found through the node mapping",
         {{7, 7}, {7, 121}, {7, 122}},
         {{121, {5, 60}}, {122, {60, 61}}, {7, {61, 3}}},
         {{5, 2}},
         record(1, 5, 3, -1, 30, 7, -1),
         record(1, 2, 3, -1, 30, 121, -1)},
        // Both pieces at a split point carry its node: the last pair's wins.
        {"several carriers, last in pair order",
         {{7, 7}, {7, 121}},
         {{121, {1, 2}}, {7, {2, 3}}},
         {},
         record(1, 2, 3, -1, 7, 30, -1),
         record(1, 2, 3, -1, 121, 30, -1)},
        // Merged away: (7, 20) is the only line that stands for 7.
        {"merged road",
         {{7, 20}, {20, 20}},
         {{20, {1, 2, 3}}},
         {},
         record(1, 2, 3, -1, 7, 30, -1),
         record(1, 2, 3, -1, 20, 30, -1)},
        // Road 7 merged into the remainder 50 of a ring that was split before
        // the merge; the ring's piece 130 also touches the via node 1 but
        // never was part of road 7.
        {"merged into a road split before the merge",
         {{7, 50}, {50, 50}, {12, 12}, {50, 130}, {7, 50}},
         {{50, {2, 9, 1, 3}}, {130, {1, 2}}, {12, {1, 4}}},
         {},
         record(3, 1, 4, -1, 7, 12, -1),
         record(3, 1, 4, -1, 50, 12, -1)},
    };
    for (const RemapCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetAllGlobals();
        LineMerge remapped;
        remapped.roadIdMapping = c.pairs;
        LineMerge::nodIdMapping = c.nodeMapping;
        for (const RemapRoad& road : c.roads) {
            Line* line = new Line();
            line->roadId = road.id;
            for (size_t i = 0; i < road.nodes.size(); ++i) {
                line->points.push_back(Point(0.001 * static_cast<double>(i), 0.0));
                addSegment(*line, static_cast<int32_t>(i), road.nodes[i]);
            }
            remapped.lines.push_back(line);
        }
        remapped.restrictions.push_back(c.before);
        remapped.remapRestrictions();
        ASSERT_EQ(remapped.restrictions.size(), 1u);
        EXPECT_EQ(remapped.restrictions[0], c.after);
    }
}

// Through the stages: a restriction into road 7 at its first point, then a
// long-line split of road 7 into three lines. The last pair names the middle
// piece, which touches neither node of the restriction; the remap must pick
// the first piece, which carries the via node.
TEST_F(RestrictionsTest, RestrictionFollowsTheSplitPieceAtItsViaNode) {
    std::vector<Point> points;
    for (int i = 0; i < 130; ++i) points.push_back(Point(0.001 * i, 0.0));
    Line& road7 = addRoad(7, points);
    for (int i = 0; i < 130; ++i) addSegment(road7, i, -1);
    addRoad(30, {Point(0.0, -0.01), Point(0.0, 0.0)}, "T7");
    network.roadIdMapping = {{7, 7}, {30, 30}};
    network.roadIdCounter = 120;

    testing::internal::CaptureStdout();
    network.importRestrictions();
    network.checkSelfIntersections(7);
    network.remapRestrictions();
    testing::internal::GetCapturedStdout();

    ASSERT_EQ(network.restrictions.size(), 1u);
    const Restriction& r = network.restrictions[0];
    const Line* viaLine = nullptr;
    for (const Line* line : network.lines) {
        if (line->roadId == r.roadId2) viaLine = line;
    }
    ASSERT_NE(viaLine, nullptr);
    EXPECT_EQ(r.roadId2, 121);
    EXPECT_TRUE(viaLine->points.front().samePosition(Point(0.0, 0.0)));
    EXPECT_EQ(LineMerge::resolveNodeId(nodeAt(*viaLine, 0)), r.nodeId2);
    EXPECT_EQ(r.roadId1, 30);
}

// ---------------------------------------------------------------------------
// removeRestrictionsOutsideNetwork
//
//   A ---- road 5 ---- B ---- road 12 ---- C      nodes 1 at A, 2 at B, 3 at C

TEST_F(RestrictionsTest, RestrictionsOverMissingRoadsOrNodesAreLeftOutAndReported) {
    Line& five = addRoad(5, {{0.0, 0.0}, {0.01, 0.0}});
    Line& twelve = addRoad(12, {{0.01, 0.0}, {0.02, 0.0}});
    five.segments = {SegmentDef(0), SegmentDef(1)};
    five.segments[0].nodeId = 1;
    five.segments[1].nodeId = 2;
    twelve.segments = {SegmentDef(0), SegmentDef(1)};
    twelve.segments[0].nodeId = 2;
    twelve.segments[1].nodeId = 3;
    const Restriction whole = record(1, 2, 3, -1, 5, 12, -1);
    network.restrictions = {
        whole,
        record(1, 2, 3, -1, 5, 77, -1),   // a road that is not there
        record(1, 2, 3, 4, 5, 12, 12),    // a fourth node that is not there
        whole,
        record(9, 2, 3, -1, 5, 12, 78),   // a node and a third road that are not there
    };

    testing::internal::CaptureStdout();
    network.removeRestrictionsOutsideNetwork();
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(network.restrictions, (std::vector<Restriction>{whole, whole}));
    EXPECT_EQ(console,
              "3 turn restrictions name a road or routing node that is not in the network and are not written "
              "(first: road 77, node 4, node 9, road 78).\n");

    // Nothing to leave out: nothing is said.
    testing::internal::CaptureStdout();
    network.removeRestrictionsOutsideNetwork();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(network.restrictions.size(), 2u);
}

}  // namespace
