// Line merging: how two lines meet, what blocks a merge, the joint's
// routing node, the heading choice among several candidates, rings, the
// 60-definition limit, the road-id pairs and the console text.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "config/Config.h"
#include "core/merge.h"
#include "support/Globals.h"

namespace {

// A lattice of junctions 0.001 degree apart.
Point at(double i, double j) { return Point(10.0 + i * 0.001, 50.0 + j * 0.001); }

// The point `metres` away from `from` along `azimuth`.
Point toward(const Point& from, double azimuth, double metres = 100.0) {
    Point to;
    // Solves the direct geodesic problem on the WGS84 ellipsoid and writes the end point into
    // `to`; azimuths are degrees clockwise from north, so the tests' 90.5 heads east, 270.5 west
    // and 0.5 north.
    ConfigReader::WGS84.geodesicDirect(from, metres, azimuth, &to);
    return to;
}

// The line's points in lattice units, "i,j i,j ...".
std::string path(const Line& line) {
    std::string out;
    for (const Point& p : line.points) {
        char cell[48];
        // Undoes at() by subtracting the lattice origin, dividing by the 0.001 step and rounding
        // to one decimal, so x 10.0015 prints as 1.5 and 10.002 as 2 under %g; every cell but the
        // first gets a leading space.
        std::snprintf(cell, sizeof cell, "%s%g,%g", out.empty() ? "" : " ", std::round((p.x - 10.0) / 0.001 * 10) / 10,
                      std::round((p.y - 50.0) / 0.001 * 10) / 10);
        out += cell;
    }
    return out;
}

// Flattens the road-id pairs into (orgRoadId, newRoadId) in list order, so order counts in every
// comparison against a brace list.
std::vector<std::pair<int64_t, int64_t>> pairsOf(const LineMerge& network) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const RoadIdPair& pair : network.roadIdMapping) out.emplace_back(pair.orgRoadId, pair.newRoadId);
    return out;
}

class MergingTest : public testing::Test {
protected:
    // Both ends reset the globals, so each test starts from, and leaves behind, the state
    // resetAllGlobals gives.
    void SetUp() override { resetAllGlobals(); }
    void TearDown() override { resetAllGlobals(); }

    // A two-way road of one name, type, toll, speed and class.
    Line& road(std::vector<Point> points, int64_t roadId, std::vector<Line*>* list = nullptr) {
        // Each road is heap-allocated and goes into the given list or else network.lines. All
        // roads share the same attributes, so they can merge, and a test changes one of them to
        // block it. Lines in a caller's own list are the caller's to delete, as the silent-mode
        // and console tests do.
        Line* line = new Line();
        line->points = std::move(points);
        line->roadId = roadId;
        line->type = 3;
        line->label = "Main";
        line->toll = 0;
        line->speed = 3;
        line->roadClass = 2;
        // Must follow the points: minX drives the sort, and tests compare the merged line's minY,
        // maxY and length against these values.
        line->updateBoundsAndLength();
        (list ? *list : network.lines).push_back(line);
        return *line;
    }

    // Sorts and merges the network's own list, as the driver does; returns
    // the console text of the merging.
    std::string merge() {
        // The first capture swallows whatever the sort prints, so only the text of mergeLines is
        // returned.
        testing::internal::CaptureStdout();
        network.sortLinesByMinX();
        testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        // Not silent, so the returned text holds the heading and progress that the console table
        // spells out.
        network.mergeLines(network.lines, false);
        return testing::internal::GetCapturedStdout();
    }

    // Back to an empty network, for the next case of a table.
    void restart() {
        // Frees the lines still in the network's list and drops the recorded pairs, so each row of
        // a table starts from an empty network; lines absorbed by a merge have already left the
        // list.
        resetAllGlobals();
        for (Line* line : network.lines) delete line;
        network.lines.clear();
        network.roadIdMapping.clear();
    }

    // Returns the first line with that road id, or nullptr; callers dereference it only where the
    // case expects that line to still be in the list.
    const Line* lineWithId(int64_t roadId) const {
        for (const Line* line : network.lines) {
            if (line->roadId == roadId) return line;
        }
        return nullptr;
    }

    LineMerge network;
};

// ------------------------------------------------------------ meeting ends

struct Meeting {
    const char* name;
    std::vector<Point> other;
    const char* merged;
};

TEST_F(MergingTest, EndsMeetInFourWays) {
    const Meeting meetings[] = {
        {"other follows", {at(1, 0), at(2, 0)}, "0,0 1,0 2,0"},
        {"other follows, tail to tail", {at(2, 0), at(1, 0)}, "0,0 1,0 2,0"},
        {"other in front", {at(0, 1), at(0, 0)}, "0,1 0,0 1,0"},
        {"other in front, head to head", {at(0, 0), at(0, 1)}, "0,1 0,0 1,0"},
    };
    for (const Meeting& meeting : meetings) {
        SCOPED_TRACE(meeting.name);
        restart();

        Line& first = road({at(0, 0), at(1, 0)}, 1);
        const Line& second = road(meeting.other, 2);
        const double firstLength = first.length;
        const double secondLength = second.length;
        const double minY = std::min(first.minY, second.minY);
        const double maxY = std::max(first.maxY, second.maxY);
        merge();

        ASSERT_EQ(network.lines.size(), 1u);
        const Line& joined = *network.lines[0];
        EXPECT_EQ(joined.roadId, 1);
        EXPECT_EQ(path(joined), meeting.merged);
        EXPECT_EQ(pairsOf(network), (std::vector<std::pair<int64_t, int64_t>>{{2, 1}}));
        // The shared point adds no distance, so the joined length is the sum of the two parts.
        EXPECT_DOUBLE_EQ(joined.length, firstLength + secondLength);
        EXPECT_EQ(joined.minY, minY);
        EXPECT_EQ(joined.maxY, maxY);
    }
}

struct Directions {
    const char* name;
    // 1 runs along the points, -1 against them and 0 is two-way, as the case names use these
    // values.
    int32_t lineOneway;
    bool tailToTail;
    int32_t otherOneway;
    bool merges;
};

TEST_F(MergingTest, OneWayRoadsMergeOnlyInTheirDirection) {
    // One-way never joins two-way. Two one-ways meeting tail to tail stay apart, because the
    // candidate would have to be turned round, which the check below rules out. Two two-way roads
    // do merge tail to tail.
    const Directions cases[] = {
        {"one-way into two-way", 1, false, 0, false},
        {"two-way into one-way", 0, false, 1, false},
        {"one-way into one-way", 1, false, 1, true},
        {"against the points, both", -1, false, -1, true},
        {"one-way tail to tail", 1, true, 1, false},
        {"one-way tail to tail, digitised against", 1, true, -1, false},
        {"two-way tail to tail", 0, true, 0, true},
    };
    for (const Directions& c : cases) {
        SCOPED_TRACE(c.name);
        restart();

        road({at(0, 0), at(1, 0)}, 1).oneway = c.lineOneway;
        Line& other = road(c.tailToTail ? std::vector<Point>{at(2, 0), at(1, 0)} : std::vector<Point>{at(1, 0), at(2, 0)}, 2);
        other.oneway = c.otherOneway;
        // Taken before the merge, to show that a refused one-way candidate keeps its point order.
        const std::string before = path(other);
        merge();

        EXPECT_EQ(network.lines.size(), c.merges ? 1u : 2u);
        // A one-way candidate is never turned round.
        if (!c.merges) {
            EXPECT_EQ(path(*lineWithId(2)), before);
        }
    }
}

struct Attribute {
    std::string name;
    std::function<void(Line&)> change;
    bool merges;
};

TEST_F(MergingTest, EachRoadAttributeBlocksTheMerge) {
    std::vector<Attribute> attributes = {
        {"type", [](Line& l) { l.type = 4; }, false},
        {"label", [](Line& l) { l.label = "Side"; }, false},
        {"label3", [](Line& l) { l.label3 = "x"; }, false},
        {"label2", [](Line& l) { l.label2 = "x"; }, false},
        {"city", [](Line& l) { l.city = "x"; }, false},
        {"region", [](Line& l) { l.region = "x"; }, false},
        {"country", [](Line& l) { l.country = "x"; }, false},
        {"toll", [](Line& l) { l.toll = 1; }, false},
        {"speed", [](Line& l) { l.speed = 4; }, false},
        {"road class", [](Line& l) { l.roadClass = 1; }, false},
        {"zip", [](Line& l) { l.zip = "1234"; }, true},
        {"level", [](Line& l) { l.level = 2; }, true},
        {"end level", [](Line& l) { l.endLevel = 2; }, true},
    };
    // Adds one case per vehicle flag, indexes 0 to 7; the lambda captures flag by value, so each
    // closure keeps its own index.
    for (int flag = 0; flag < 8; ++flag) {
        attributes.push_back({"vehicle flag " + std::to_string(flag), [flag](Line& l) { l.vehicle[flag] = 1; }, false});
    }
    for (const Attribute& attribute : attributes) {
        SCOPED_TRACE(attribute.name);
        restart();

        road({at(0, 0), at(1, 0)}, 1);
        attribute.change(road({at(1, 0), at(2, 0)}, 2));
        merge();

        ASSERT_EQ(network.lines.size(), attribute.merges ? 1u : 2u);
        if (attribute.merges) {
            // The survivor keeps its own values of the attributes that do not count.
            const Line& joined = *network.lines[0];
            EXPECT_EQ(joined.zip, "");
            EXPECT_EQ(joined.level, -1);
            EXPECT_EQ(joined.endLevel, -1);
        }
    }
}

// ------------------------------------------------------------- the joint

struct Joint {
    const char* name;
    bool lineHasDefinition;
    int64_t lineNode;
    int32_t lineZ;
    enum { None, AtJoint, AtFarEnd } otherDefinition;
    int64_t otherNode;
    int32_t otherZ;
    bool merges;
    int64_t jointNode;
};

TEST_F(MergingTest, RoutingNodeAndZLevelMustAgreeAtTheJoint) {
    const Joint joints[] = {
        {"nodes 5 and 8", true, 5, 0, Joint::AtJoint, 8, 0, false, 0},
        {"node 5 and no node", true, 5, 0, Joint::AtFarEnd, -1, 0, false, 0},
        {"node 5 and a candidate without definitions", true, 5, 0, Joint::None, -1, 0, true, 5},
        {"node 5 on both", true, 5, 0, Joint::AtJoint, 5, 0, true, 5},
        {"z-levels 1 and 0", true, 5, 1, Joint::AtJoint, 5, 0, false, 0},
        {"a line without definitions", false, -1, 0, Joint::AtJoint, 5, 0, true, 5},
    };
    for (const Joint& joint : joints) {
        SCOPED_TRACE(joint.name);
        restart();

        Line& line = road({at(0, 0), at(1, 0)}, 1);
        if (joint.lineHasDefinition) {
            line.segments.emplace_back(1);
            line.segments.back().nodeId = joint.lineNode;
            line.segments.back().zLevel = joint.lineZ;
        }
        Line& other = road({at(1, 0), at(2, 0)}, 2);
        if (joint.otherDefinition != Joint::None) {
            other.segments.emplace_back(joint.otherDefinition == Joint::AtJoint ? 0 : 1);
            other.segments.back().nodeId = joint.otherNode;
            other.segments.back().zLevel = joint.otherZ;
        }
        merge();

        ASSERT_EQ(network.lines.size(), joint.merges ? 1u : 2u);
        if (!joint.merges) continue;
        const Line& joined = *network.lines[0];
        int atJoint = 0;
        for (const SegmentDef& def : joined.segments) {
            if (def.pointIndex != 1) continue;
            ++atJoint;
            EXPECT_EQ(def.nodeId, joint.jointNode);
        }
        EXPECT_EQ(atJoint, 1);
    }
}

TEST_F(MergingTest, JoinGivesTwoDifferentJointNodesOneNewId) {
    struct Case {
        const char* name;
        bool front;
    };
    for (const Case c : {Case{"other follows", false}, Case{"other in front", true}}) {
        SCOPED_TRACE(c.name);
        resetAllGlobals();
        // Set after the reset, so the new joint node is predictably 40 and the counter ends at 41.
        LineMerge::nextNodeId = 40;

        // first part: 0,0 -> 1,0 with nodes 3 and 5; second part: 1,0 ->
        // 2,0 with nodes 8 and 9. The survivor is the second part when the
        // other line comes in front.
        Line first;
        first.points = {at(0, 0), at(1, 0)};
        first.segments = {SegmentDef(0), SegmentDef(1)};
        first.segments[0].nodeId = 3;
        first.segments[1].nodeId = 5;
        // This definition lies at the joint, which keeps the second part's definition instead, so
        // 77 must not appear after the join.
        first.segments[1].roadId = 77;  // came from road 77 before
        first.updateBoundsAndLength();
        Line second;
        second.points = {at(1, 0), at(2, 0)};
        second.segments = {SegmentDef(0), SegmentDef(1)};
        second.segments[0].nodeId = 8;
        second.segments[1].nodeId = 9;
        second.updateBoundsAndLength();
        // The survivor is given road id 1 in both rows, while the part that comes first in point
        // order swaps.
        first.roadId = c.front ? 2 : 1;
        second.roadId = c.front ? 1 : 2;

        // With the other line in front, the second part survives and the first is placed before
        // it, so path and definitions come out the same in both rows.
        Line& survivor = c.front ? second : first;
        Line& other = c.front ? first : second;
        ASSERT_TRUE(survivor.join(other));

        EXPECT_EQ(path(survivor), "0,0 1,0 2,0");
        ASSERT_EQ(survivor.segments.size(), 3u);
        // Checked against the parts' ids rather than the survivor's and other's, which swap
        // between rows; the first definition, given no road id here, takes its part's id.
        const int64_t firstRoad = first.roadId;
        const int64_t secondRoad = second.roadId;
        // The joint keeps the second part's definition, with the new node.
        EXPECT_EQ(survivor.segments[0].pointIndex, 0);
        EXPECT_EQ(survivor.segments[0].nodeId, 3);
        EXPECT_EQ(survivor.segments[0].roadId, firstRoad);
        EXPECT_EQ(survivor.segments[1].pointIndex, 1);
        EXPECT_EQ(survivor.segments[1].nodeId, 40);
        EXPECT_EQ(survivor.segments[1].roadId, secondRoad);
        EXPECT_EQ(survivor.segments[2].pointIndex, 2);
        EXPECT_EQ(survivor.segments[2].nodeId, 9);
        EXPECT_EQ(survivor.segments[2].roadId, secondRoad);
        // One new id serves both old joint nodes, and 5 and 8 each map to 40, so later lookups are
        // redirected to it.
        EXPECT_EQ(LineMerge::nextNodeId, 41);
        EXPECT_EQ(LineMerge::nodIdMapping, (std::map<int64_t, int64_t>{{5, 40}, {8, 40}}));
    }
}

TEST_F(MergingTest, JoinKeepsADefinitionsOwnRoadId) {
    // Only the first part has a definition, at its start, and that definition carries road 77 of
    // its own.
    Line first;
    first.points = {at(0, 0), at(1, 0)};
    first.segments = {SegmentDef(0)};
    first.segments[0].roadId = 77;
    first.roadId = 1;
    first.updateBoundsAndLength();
    Line second;
    second.points = {at(1, 0), at(2, 0)};
    second.roadId = 2;
    second.updateBoundsAndLength();

    // The join adds a definition at the joint with the second part's road id 2, while 77 is kept
    // rather than overwritten by road 1.
    ASSERT_TRUE(first.join(second));
    ASSERT_EQ(first.segments.size(), 2u);
    EXPECT_EQ(first.segments[0].roadId, 77);
    EXPECT_EQ(first.segments[1].pointIndex, 1);
    EXPECT_EQ(first.segments[1].roadId, 2);
}

TEST_F(MergingTest, JoinIsRefusedWhereTheLinesMeetTwice) {
    Line survivor;
    survivor.points = {at(0, 0), at(1, 0), at(1, 1)};
    survivor.updateBoundsAndLength();
    Line other;
    // The survivor ends at 1,1 where the other starts, but the other's end also meets the
    // survivor's start; join refuses and leaves both point lists as they were.
    other.points = {at(1, 1), at(0, 1), at(0, 0)};  // closes the ring at 0,0
    other.updateBoundsAndLength();

    EXPECT_FALSE(survivor.join(other));
    EXPECT_EQ(path(survivor), "0,0 1,0 1,1");
    EXPECT_EQ(path(other), "1,1 0,1 0,0");
}

// ------------------------------------------------------- heading choice

TEST_F(MergingTest, SmallestBendWithinTheToleranceWinsAndTiesGoToListOrder) {
    // The line runs east; the candidates leave its end at the given
    // headings, in list order with road ids 2, 3, ... Headings end in .5 so
    // that truncation to whole degrees gives the bends exactly.
    struct Choice {
        const char* name;
        std::vector<double> headings;
        int64_t chosen;
    };
    // Bends are measured from the line's east heading: 110.5 bends 20, 130.5 bends 40, and 100.5
    // and 80.5 each bend 10 to opposite sides. In the first row id 4's bend of 10 beats id 2's 20,
    // and in the tie rows id 2, listed first, wins on either side.
    const Choice choices[] = {
        {"bends of 20, 40 and 10 degrees: 40 is beyond the tolerance", {110.5, 130.5, 100.5}, 4},
        {"equal bends left and right, left listed first", {80.5, 100.5}, 2},
        {"equal bends left and right, right listed first", {100.5, 80.5}, 2},
    };
    const Point start = at(0, 0);
    // 100 metres east; every candidate starts from this shared end.
    const Point end = toward(start, 90.5);
    for (const Choice& choice : choices) {
        SCOPED_TRACE(choice.name);
        restart();
        road({start, end}, 1);
        int64_t id = 2;
        for (const double heading : choice.headings) road({end, toward(end, heading)}, id++);
        merge();

        ASSERT_FALSE(network.roadIdMapping.empty());
        // The first pair is the first absorption, so it names the candidate chosen at the end.
        EXPECT_EQ(pairsOf(network).front(), (std::pair<int64_t, int64_t>{choice.chosen, 1}));
    }
}

TEST_F(MergingTest, LoneCandidateMergesAtAnyAngle) {
    const Point start = at(0, 0);
    const Point end = toward(start, 90.5);
    road({start, end}, 1);
    // A bend of 90 degrees is wider than the 40 refused above, yet it is accepted when only one
    // candidate meets the end.
    road({end, toward(end, 180.5)}, 2);  // a right turn
    merge();
    EXPECT_EQ(network.lines.size(), 1u);
}

TEST_F(MergingTest, StraightCandidateAtTheOtherEndIsJoinedFirst) {
    // The line runs west, so that it comes first in minX order; a lone
    // candidate turns north at its end, another one comes straight from the
    // east into its start.
    const Point start = at(0, 0);
    const Point end = toward(start, 270.5);
    road({start, end}, 1);
    road({end, toward(end, 0.5)}, 2);
    road({toward(start, 90.5), start}, 3);
    merge();

    EXPECT_EQ(pairsOf(network), (std::vector<std::pair<int64_t, int64_t>>{{3, 1}, {2, 1}}));
}

// ------------------------------------------------------------------ rings

TEST_F(MergingTest, LinesMeetingAtBothEndsStayApart) {
    struct Ring {
        const char* name;
        std::vector<Point> other;
        const char* otherAfter;
    };
    const Ring rings[] = {
        {"opposite directions", {at(1, 0), at(0, 0)}, "1,0 0,0"},
        {"same direction: the candidate is left turned round", {at(0, 0), at(1, 0)}, "1,0 0,0"},
    };
    for (const Ring& ring : rings) {
        SCOPED_TRACE(ring.name);
        restart();

        road({at(0, 0), at(1, 0)}, 1);
        road(ring.other, 2);
        const std::string console = merge();

        ASSERT_EQ(network.lines.size(), 2u);
        EXPECT_EQ(path(*lineWithId(1)), "0,0 1,0");
        EXPECT_EQ(path(*lineWithId(2)), ring.otherAfter);
        // No "Merging..." line, which the console table prints in its merging runs.
        EXPECT_EQ(console.find("Merging..."), std::string::npos);
    }
}

// ---------------------------------------------------------- the 60 limit

// Definitions at the indexes first..last.
Line& withDefinitions(Line& line, int first, int last) {
    // Appends one definition per point index from first to last inclusive, in order.
    for (int index = first; index <= last; ++index) line.segments.emplace_back(index);
    return line;
}

// A straight line of count points from lattice x `from` to `from + 1`.
std::vector<Point> finePoints(double from, int count = 31) {
    std::vector<Point> points;
    // Spaces count points evenly over one lattice unit; the default 31 lie 1/30 unit apart, at
    // indexes 0 to 30.
    for (int k = 0; k < count; ++k) points.push_back(at(from + k / (count - 1.0), 0));
    return points;
}

TEST_F(MergingTest, SixtyDefinitionsStartNoMerge) {
    withDefinitions(road(finePoints(0, 61), 1), 0, 59);
    road({at(1, 0), at(2, 0)}, 2);
    merge();
    EXPECT_EQ(network.lines.size(), 2u);
}

TEST_F(MergingTest, SixtyDefinitionsTogetherAreNotMerged) {
    // 30 definitions each, at 0..29 and 1..30, neither at the joint; with a joint definition the
    // result would hold 61, one more than the next case, and no merge happens.
    withDefinitions(road(finePoints(0), 1), 0, 29);
    withDefinitions(road(finePoints(1), 2), 1, 30);
    merge();
    EXPECT_EQ(network.lines.size(), 2u);
}

TEST_F(MergingTest, MergeReachingSixtyDefinitionsIsReportedAndStands) {
    // 30 and 29 definitions, none at the joint: the joint test creates one
    // on each side, and the join keeps one of them, 60 in all.
    withDefinitions(road(finePoints(0), 1), 0, 29);
    withDefinitions(road(finePoints(1), 2), 1, 29);
    road({at(2, 0), at(3, 0)}, 3);
    const std::string console = merge();

    ASSERT_EQ(network.lines.size(), 2u);
    EXPECT_EQ(lineWithId(1)->segments.size(), 60u);
    // The report names both road ids and ends with a newline.
    EXPECT_NE(console.find("Too many segments: 2,1\n"), std::string::npos);
    // The long line takes no further merge.
    EXPECT_NE(lineWithId(3), nullptr);
}

// --------------------------------------------------------- road-id pairs

struct PairCase {
    const char* name;
    std::vector<std::pair<int64_t, int64_t>> before;
    std::vector<std::pair<int64_t, int64_t>> absorbed;  // (absorbed, surviving), in order
    std::vector<std::pair<int64_t, int64_t>> after;
};

TEST_F(MergingTest, RoadIdPairsLeadStraightToTheSurvivingRoad) {
    const PairCase cases[] = {
        {"a chain re-pointed", {}, {{11, 10}, {12, 10}, {10, 20}}, {{11, 20}, {12, 20}, {10, 20}}},
        {"the import's own pairs",
         {{10, 10}, {11, 11}, {12, 12}, {20, 20}},
         {{11, 10}, {12, 10}, {10, 20}},
         {{10, 20}, {11, 20}, {12, 20}, {20, 20}}},
        {"two parts of one record", {{7, 7}}, {{7, 7}}, {{7, 7}}},
        {"two parts of one record, not yet recorded", {}, {{7, 7}}, {{7, 7}}},
        {"a negative absorbed id changes nothing", {{4, -1}, {5, 5}}, {{-1, 9}}, {{4, -1}, {5, 5}}},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one network without lines, so only the mapping is cleared between them.
        network.roadIdMapping.clear();
        for (const auto& [org, now] : c.before) network.roadIdMapping.push_back(RoadIdPair{org, now});
        for (const auto& [absorbed, surviving] : c.absorbed) network.addRoadIdPair(absorbed, surviving);
        EXPECT_EQ(pairsOf(network), c.after);
    }
}

TEST_F(MergingTest, LineAbsorbingTwoOthersRecordsBoth) {
    road({at(0, 0), at(1, 0)}, 10);
    road({at(1, 0), at(2, 0)}, 11);
    road({at(2, 0), at(3, 0)}, 12);
    // Preset with one pair per road, so the merge rewrites these in place instead of appending new
    // ones.
    network.roadIdMapping = {{10, 10}, {11, 11}, {12, 12}};
    merge();

    ASSERT_EQ(network.lines.size(), 1u);
    EXPECT_EQ(pairsOf(network), (std::vector<std::pair<int64_t, int64_t>>{{10, 10}, {11, 10}, {12, 10}}));
    // Every definition remembers the road it came from.
    const Line& joined = *network.lines[0];
    ASSERT_EQ(joined.segments.size(), 3u);
    // One definition per part: joining creates them at the joints, and each carries the id of the
    // road its part came from.
    EXPECT_EQ(joined.segments[0].roadId, 10);
    EXPECT_EQ(joined.segments[1].roadId, 11);
    EXPECT_EQ(joined.segments[2].roadId, 12);
}

// ---------------------------------------------------------- silent mode

// Four parts around the junction 2,2: one-way A comes from the west, B
// (one-way) leaves to the north-east, D and E pass through north to south.
// A meets B at 45 degrees while D and E also meet A's end, so A takes
// nothing; E then takes D, which leaves B's start to A alone, at any angle.
void addJunctionParts(const std::function<Line&(std::vector<Point>, int64_t)>& road) {
    road({at(0, 2), at(2, 2)}, 1).oneway = 1;  // A
    road({at(2, 4), at(2, 2)}, 2);             // E
    road({at(2, 2), at(2, 0)}, 3);             // D
    road({at(2, 2), at(3, 3)}, 4).oneway = 1;  // B
}

TEST_F(MergingTest, SilentMergingTakesCandidatesBeforeTheLine) {
    std::vector<Line*> parts;
    addJunctionParts([&](std::vector<Point> points, int64_t id) -> Line& { return road(points, id, &parts); });
    // Orders the parts by minX, as the network's own sort would: A at x 0 comes first, then E, D
    // and B, all at x 2, which the stable sort keeps in listed order.
    std::stable_sort(parts.begin(), parts.end(), [](const Line* a, const Line* b) { return a->minX < b->minX; });
    testing::internal::CaptureStdout();
    // Silent, so neither the heading nor a sorting line is printed; the given list is merged in
    // place and shrinks to the survivors.
    network.mergeLines(parts, true);
    const std::string console = testing::internal::GetCapturedStdout();

    ASSERT_EQ(parts.size(), 2u);
    // B, listed after A, survives and keeps road id 4, with A's points in front.
    EXPECT_EQ(path(*parts[0]), "0,2 2,2 3,3");  // B took A, which stood before it
    EXPECT_EQ(parts[0]->roadId, 4);
    EXPECT_EQ(path(*parts[1]), "2,4 2,2 2,0");
    EXPECT_EQ(pairsOf(network), (std::vector<std::pair<int64_t, int64_t>>{{3, 2}, {1, 4}}));
    EXPECT_EQ(console.find("Merging lines"), std::string::npos);
    EXPECT_EQ(console.find("Sorting"), std::string::npos);
    // This list is not the network's, so its survivors are deleted here.
    for (Line* line : parts) delete line;
}

TEST_F(MergingTest, InANetworkPassAStartedLineWaitsForTheNextPass) {
    // The same parts in the network's own list: A has started a merge when
    // B comes, so B finds nothing; in the next pass A takes B.
    addJunctionParts([&](std::vector<Point> points, int64_t id) -> Line& { return road(points, id); });
    merge();

    ASSERT_EQ(network.lines.size(), 2u);
    EXPECT_EQ(path(*lineWithId(1)), "0,2 2,2 3,3");
    // Here A survives, and the pair reads (4,1), the reverse of the silent run's (1,4).
    EXPECT_EQ(pairsOf(network), (std::vector<std::pair<int64_t, int64_t>>{{3, 2}, {4, 1}}));
}

// ------------------------------------------------------------ short lines

TEST_F(MergingTest, LinesOfFewerThanTwoPointsTakeNoPart) {
    road({at(0, 0), at(1, 0)}, 1);
    road({at(1, 0), at(2, 0)}, 2);
    road({at(1, 0)}, 3);  // one point at the joint
    road({}, 4);          // no point at all
    merge();

    ASSERT_EQ(network.lines.size(), 3u);
    EXPECT_EQ(path(*lineWithId(1)), "0,0 1,0 2,0");
    EXPECT_FALSE(lineWithId(3)->merged);
    EXPECT_FALSE(lineWithId(4)->merged);
}

// --------------------------------------------------------------- console

TEST_F(MergingTest, ConsoleLines) {
    struct Run {
        const char* name;
        int lines;  // 0: empty list; 2: two lines that merge; 4: four apart
        bool ownList;
        bool silent;
        const char* console;
    };
    const Run runs[] = {
        {"empty list", 0, true, false, "Merging lines\n\rNumber of elements after merge: 0\n"},
        {"empty list, silent", 0, false, true, "\rNumber of elements after merge: 0\n"},
        {"a merge in the network's list", 2, true, false,
         "Merging lines\n\r0%Sorting\nMerging...\n\r0%\rNumber of elements after merge: 1\n"},
        {"a merge among the parts of a record", 2, false, true,
         "\r0%Merging...\n\r0%\rNumber of elements after merge: 1\n"},
        {"four lines apart", 4, true, false, "Merging lines\n\r0%\r25%\r50%\r75%\rNumber of elements after merge: 4\n"},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        restart();
        std::vector<Line*> parts;
        // Either the network's own list or a local one; restart clears only the former, so the
        // loop's end deletes the latter.
        std::vector<Line*>& list = run.ownList ? network.lines : parts;
        if (run.lines == 2) {
            road({at(0, 0), at(1, 0)}, 1, &list);
            road({at(1, 0), at(2, 0)}, 2, &list);
        }
        // Lines k = 0..3 span 3k to 3k+1, leaving two lattice units between neighbours, so no ends
        // meet.
        for (int k = 0; run.lines == 4 && k < 4; ++k) road({at(3 * k, 0), at(3 * k + 1, 0)}, k + 1, &list);

        testing::internal::CaptureStdout();
        network.mergeLines(list, run.silent);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), run.console);
        for (Line* line : parts) delete line;
    }
}

}  // namespace
