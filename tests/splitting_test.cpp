/*
 * Exercises LineMerge::checkSelfIntersections together with the collapse of repeated points and
 * the revisit search it relies on. Fixed cases pin down single rules: long lines are cut into
 * pieces of 51 definitions depending on type, repeated points shrink to the first with their
 * definitions, and closed rings and figure eights are cut where a point recurs. They also check
 * the node ids, road ids and sequence numbers a cut hands out. Randomised cases compare the stage
 * with literalCheckSelfIntersections and the indexed helpers with their pairwise forms. One case
 * runs real roads from a shapefile through the stage, generalisation and zero-length cleanup.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <shapefil.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/merge.h"
#include "processing/Simplify.h"
#include "processing/Splitting.h"
#include "support/Globals.h"
#include "support/LineBuilders.h"
#include "support/LiteralSplitting.h"

namespace {

// n distinct points, about 70 m apart along a parallel.
std::vector<Point> straightPoints(int n) {
    std::vector<Point> points;
    for (int i = 0; i < n; ++i) points.emplace_back(10.0 + i * 0.001, 50.0);
    return points;
}

// Fixture holding one network. addLine appends a heap line, and runStage runs the stage with
// argument 7 and returns its console output.
class SplittingTest : public ::testing::Test {
protected:
    // Node numbering restarts from the reset value, which the expectations below take to be 1, so
    // a single cut leaves nextNodeId at 2.
    void SetUp() override { resetAllGlobals(); }

    Line& addLine(std::vector<Point> points, int32_t type = 1, int64_t roadId = 1) {
        Line* line = new Line(makeLine(std::move(points), roadId));
        line->type = type;
        // Sequence numbers come from the network's own counter, so pieces appended by a cut
        // continue from it, as PieceIds checks.
        line->sequence = net.sequenceCounter++;
        net.lines.push_back(line);
        return *line;
    }

    std::string runStage() {
        testing::internal::CaptureStdout();
        net.checkSelfIntersections(7);
        return testing::internal::GetCapturedStdout();
    }

    LineMerge net;
};

// The pieces of one cut-up line in the order of its points: the pieces in
// the order they were appended, then the remainder in the line's own place.
std::vector<const Line*> piecesAlongTheLine(const LineMerge& net) {
    // Valid only when the network held one line before the stage: index 0 keeps the remainder, and
    // every later entry is a piece cut from it.
    std::vector<const Line*> chain(net.lines.begin() + 1, net.lines.end());
    chain.push_back(net.lines.front());
    return chain;
}

// Neighbouring pieces share the split point and its routing node.
void expectJoinedAtSplitPoints(const LineMerge& net) {
    const auto chain = piecesAlongTheLine(net);
    // At each joint, the piece before must end with a definition on its last point and the piece
    // after must start with one on point 0. Both must carry the same non-negative node id.
    for (size_t k = 0; k + 1 < chain.size(); ++k) {
        SCOPED_TRACE("joint " + std::to_string(k));
        const Line& before = *chain[k];
        const Line& after = *chain[k + 1];
        EXPECT_TRUE(before.points.back().samePosition(after.points.front()));
        ASSERT_FALSE(before.segments.empty());
        ASSERT_FALSE(after.segments.empty());
        EXPECT_EQ(before.segments.back().pointIndex, static_cast<int32_t>(before.points.size()) - 1);
        EXPECT_EQ(after.segments.front().pointIndex, 0);
        EXPECT_GE(before.segments.back().nodeId, 0);
        EXPECT_EQ(before.segments.back().nodeId, after.segments.front().nodeId);
    }
}

// One long-line case: a straight line with a definition on every point, and the definition count
// the stage must leave on each resulting line.
struct LongLineCase {
    const char* name;
    int32_t type;
    int definitions;
    std::vector<size_t> definitionsPerLine;  // in list order
};

// Makes gtest print the case name rather than the raw bytes of the struct.
void PrintTo(const LongLineCase& c, std::ostream* out) { *out << c.name; }

class LongLines : public SplittingTest, public ::testing::WithParamInterface<LongLineCase> {};

TEST_P(LongLines, AreCutIntoPiecesOfFiftyOneDefinitions) {
    const LongLineCase& c = GetParam();
    Line& line = addLine(straightPoints(c.definitions), c.type);
    // A definition on every point, so the definition count equals the point count.
    for (int i = 0; i < c.definitions; ++i) addSegment(line, i);

    runStage();

    std::vector<size_t> counts;
    for (const Line* l : net.lines) counts.push_back(l->segments.size());
    EXPECT_EQ(counts, c.definitionsPerLine);
    const int64_t cuts = static_cast<int64_t>(c.definitionsPerLine.size()) - 1;
    // Each cut takes one fresh node id for its joint. For example, 130 definitions give three
    // lines, two cuts, and nextNodeId 3.
    EXPECT_EQ(LineMerge::nextNodeId, 1 + cuts);
    if (cuts > 0) expectJoinedAtSplitPoints(net);
}

// While a line has more than 60 definitions, a piece takes the first 51, and the 51st is shared
// with the rest. So 61 leaves a piece of 51 and a remainder of 11, and 130 drops to 80 and then to
// 30. Types 13, 21, 25 and 28 are left whole here.
const LongLineCase longLineCases[] = {
    {"Sixty", 1, 60, {60}},
    {"SixtyOne", 1, 61, {11, 51}},
    {"OneHundredThirty", 1, 130, {30, 51, 51}},
    {"TypeThirteenIsNeverSplit", 13, 200, {200}},
    {"TypeBelowOne", -3, 61, {11, 51}},
    {"TypeTwelve", 12, 61, {11, 51}},
    {"TypeTwentyOne", 21, 61, {61}},
    {"TypeTwentyTwo", 22, 61, {11, 51}},
    {"TypeTwentyFive", 25, 61, {61}},
    {"TypeTwentySix", 26, 61, {11, 51}},
    {"TypeTwentySeven", 27, 61, {11, 51}},
    {"TypeTwentyEight", 28, 61, {61}},
};

// Names each instance after its case, so a failure reads as Splitting/LongLines.SixtyOne.
INSTANTIATE_TEST_SUITE_P(Splitting, LongLines, ::testing::ValuesIn(longLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SplittingTest, ProgressShowsTheGrowingNumberOfLinesWithoutLineEnd) {
    Line& line = addLine(straightPoints(61));
    for (int i = 0; i < 61; ++i) addSegment(line, i);
    addLine(straightPoints(3));

    // After the two titles come three progress entries. Each is a carriage return, the count 3
    // (which already includes the appended piece) and two spaces, and none ends the line.
    EXPECT_EQ(runStage(), "Initial number of lines: 2\nChecking self-intersection\n\r3  \r3  \r3  ");
}

TEST_F(SplittingTest, RepeatedPointsShrinkToTheFirstAndDefinitionsFollow) {
    const Point p(10.0, 50.0), q(10.0010005, 50.0000005), r(10.002, 50.0);
    // The second and third Q lie in Q's grid cell without being equal to it.
    Line& line = addLine({p, q, Point(10.0010001, 50.0000002), Point(10.0010008, 50.0000009), r});
    // The definition on the third Q (index 3) must move to the first Q, index 1, and keep node 17.
    // The one on r moves from index 4 to 2.
    addSegment(line, 3, 17);
    addSegment(line, 4);

    runStage();

    ASSERT_EQ(net.lines.size(), 1u);
    ASSERT_EQ(line.points.size(), 3u);
    // The kept middle point is the first Q itself, not one of its later copies.
    EXPECT_EQ(line.points[1].x, q.x);
    EXPECT_EQ(line.points[2].x, r.x);
    ASSERT_EQ(line.segments.size(), 2u);
    EXPECT_EQ(line.segments[0].pointIndex, 1);
    EXPECT_EQ(line.segments[0].nodeId, 17);
    EXPECT_EQ(line.segments[1].pointIndex, 2);
}

// Two definitions that the collapse brings onto one point become one.
struct MeetingCase {
    const char* name;
    int64_t earlierNode;
    int64_t laterNode;
    // The node the single merged definition must carry.
    int64_t expectedNode;
    bool joinsTwoNodes;  // both old ids now map to the new one
};

void PrintTo(const MeetingCase& c, std::ostream* out) { *out << c.name; }

class DefinitionsMeetingAtOnePoint : public SplittingTest, public ::testing::WithParamInterface<MeetingCase> {};

TEST_P(DefinitionsMeetingAtOnePoint, BecomeOneWithTheJoinedNode) {
    const MeetingCase& c = GetParam();
    // Set to 20 so that a newly allocated node is recognisable, and any allocation shows as a move
    // to 21.
    LineMerge::nextNodeId = 20;
    // Points 1 and 2 coincide exactly, so the collapse drops point 2 and the definition on it
    // meets the one on point 1.
    Line line = makeLine({Point(10.0, 50.0), Point(10.001, 50.0), Point(10.001, 50.0), Point(10.002, 50.0)});
    SegmentDef& earlier = addSegment(line, 1, c.earlierNode);
    earlier.bound = 1;
    earlier.editNumbers().lcity = "Old stretch";
    earlier.hasZLevel = true;
    earlier.zLevel = 2;
    earlier.roadId = 5;
    SegmentDef& later = addSegment(line, 2, c.laterNode);
    later.editNumbers().lcity = "New stretch";
    later.editNumbers().rstart = 11;

    // Called on a line outside any network. Only the static node counter and mapping are touched
    // beyond the line itself.
    collapseRepeatedPoints(line);

    ASSERT_EQ(line.points.size(), 3u);
    ASSERT_EQ(line.segments.size(), 1u);
    const SegmentDef& merged = line.segments[0];
    EXPECT_EQ(merged.pointIndex, 1);
    EXPECT_EQ(merged.nodeId, c.expectedNode);
    // The merged definition takes bound, z-level and road id from the earlier definition, which
    // the later one left unset. It takes the numbers from the later one, whose city and right
    // start win.
    EXPECT_EQ(merged.bound, 1);
    EXPECT_EQ(merged.numbers().lcity, "New stretch");
    EXPECT_EQ(merged.numbers().rstart, 11);
    EXPECT_TRUE(merged.hasZLevel);
    EXPECT_EQ(merged.zLevel, 2);
    EXPECT_EQ(merged.roadId, 5);
    if (c.joinsTwoNodes) {
        EXPECT_EQ(LineMerge::nextNodeId, 21);
        EXPECT_EQ(LineMerge::nodIdMapping.at(c.earlierNode), c.expectedNode);
        EXPECT_EQ(LineMerge::nodIdMapping.at(c.laterNode), c.expectedNode);
    } else {
        EXPECT_EQ(LineMerge::nextNodeId, 20);
        EXPECT_TRUE(LineMerge::nodIdMapping.empty());
    }
}

// With one id, or two equal ones, that id is kept. Two different ids give a new id from
// nextNodeId, and nodIdMapping sends both old ids to it.
const MeetingCase meetingCases[] = {
    {"NeitherHasANode", -1, -1, -1, false},
    {"OnlyTheLaterHasANode", -1, 8, 8, false},
    {"OnlyTheEarlierHasANode", 5, -1, 5, false},
    {"SameNode", 5, 5, 5, false},
    {"DifferentNodesBecomeANewOne", 5, 8, 20, true},
};

INSTANTIATE_TEST_SUITE_P(Splitting, DefinitionsMeetingAtOnePoint, ::testing::ValuesIn(meetingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Stacked definitions at point 0 would make a later long-line split cut at
// point 0 and never shorten the line.
TEST_F(SplittingTest, RunOfDefinitionsAtTheFirstPointLeavesOneAndALaterPassEnds) {
    std::vector<Point> points(60, Point(10.0, 50.0));
    for (const Point& p : straightPoints(11)) {
        if (p.x != 10.0) points.push_back(p);
    }
    Line& line = addLine(points);
    for (int i = 0; i < 60; ++i) addSegment(line, i);

    runStage();
    // The 60 copies shrink to one point and their definitions to one at point 0, so the line keeps
    // 11 points and is not cut.
    ASSERT_EQ(line.points.size(), 11u);
    ASSERT_EQ(line.segments.size(), 1u);
    EXPECT_EQ(line.segments[0].pointIndex, 0);

    // Routing adds a definition at every other point; a second pass has
    // nothing to do.
    for (int i = 1; i < 11; ++i) addSegment(line, i, 100 + i);
    runStage();
    EXPECT_EQ(net.lines.size(), 1u);
    EXPECT_EQ(line.segments.size(), 11u);

    // Definitions stacked at point 0 by other means cannot make the long
    // rule cut at point 0 either.
    Line& stacked = addLine(straightPoints(3));
    // assign puts 61 definitions on point 0 directly, without addSegment. The run must still
    // return with two lines, neither of them cut.
    stacked.segments.assign(61, SegmentDef(0));
    runStage();
    EXPECT_EQ(net.lines.size(), 2u);
}

class ClosedRing : public SplittingTest, public ::testing::WithParamInterface<int> {};

TEST_P(ClosedRing, SplitsAtItsMiddleIntoTwoLinesSharingTheNode) {
    const int n = GetParam();
    std::vector<Point> ring;
    // n-1 distinct points with alternating y, closed by a copy of the first, so the only revisit
    // is point 0 at index n-1.
    for (int i = 0; i + 1 < n; ++i) ring.emplace_back(10.0 + 0.001 * i, 50.0 + 0.001 * (i % 2));
    ring.push_back(ring.front());
    addLine(ring);

    runStage();

    // The cut falls at the middle index between a point and its revisit. For n = 8 the split is 3,
    // giving a piece of points 0..3 and a remainder of 3..7, five points.
    const int split = (n - 1) / 2;
    ASSERT_EQ(net.lines.size(), 2u);
    const Line& remainder = *net.lines[0];
    const Line& piece = *net.lines[1];
    EXPECT_EQ(piece.points.size(), static_cast<size_t>(split) + 1);
    EXPECT_EQ(remainder.points.size(), static_cast<size_t>(n - split));
    EXPECT_EQ(piece.points.back().x, ring[split].x);
    ASSERT_EQ(piece.segments.size(), 1u);
    ASSERT_EQ(remainder.segments.size(), 1u);
    // The ring had no definitions, so each part holds only its joint definition. The piece's joint
    // takes node 1, the first id after the reset.
    EXPECT_EQ(piece.segments[0].nodeId, 1);
    expectJoinedAtSplitPoints(net);
    EXPECT_EQ(LineMerge::nextNodeId, 2);
}

INSTANTIATE_TEST_SUITE_P(Splitting, ClosedRing, ::testing::Values(5, 8, 9));

TEST_F(SplittingTest, ExistingNodeAtTheSplitPointIsReusedWhileTheCounterAdvances) {
    const std::vector<Point> ring = {Point(10.0, 50.0), Point(10.001, 50.001), Point(10.002, 50.0),
                                     Point(10.001, 49.999), Point(10.0, 50.0)};
    Line& line = addLine(ring);
    // Node 42 sits on point 2, the middle of this five-point ring and so the cut point.
    addSegment(line, 2, 42);
    LineMerge::nextNodeId = 100;

    runStage();

    ASSERT_EQ(net.lines.size(), 2u);
    EXPECT_EQ(net.lines[1]->segments.back().nodeId, 42);
    EXPECT_EQ(net.lines[0]->segments.front().nodeId, 42);
    // The counter still moves from 100 to 101 although 42 is reused, and id 100 appears on no
    // definition.
    EXPECT_EQ(LineMerge::nextNodeId, 101);
    for (const Line* l : net.lines) {
        for (const SegmentDef& def : l->segments) EXPECT_NE(def.nodeId, 100);
    }
}

struct IdCase {
    const char* name;
    int64_t roadId;
    int64_t pieceRoadId;
    bool recordsPair;
};

void PrintTo(const IdCase& c, std::ostream* out) { *out << c.name; }

class PieceIds : public SplittingTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(PieceIds, FollowTheCountersAndRecordThePair) {
    const IdCase& c = GetParam();
    // Counters are set away from their defaults so each value can be traced. The line takes
    // sequence 5 and the piece 6, leaving the counter at 7, and a routable piece gets road id 121.
    net.roadIdCounter = 120;
    net.sequenceCounter = 5;
    Line& line = addLine(straightPoints(61), 1, c.roadId);  // takes sequence 5
    for (int i = 0; i < 61; ++i) addSegment(line, i);

    runStage();

    ASSERT_EQ(net.lines.size(), 2u);
    const Line& remainder = *net.lines[0];
    const Line& piece = *net.lines[1];
    EXPECT_EQ(remainder.roadId, c.roadId);
    EXPECT_EQ(remainder.sequence, 5);
    EXPECT_EQ(piece.roadId, c.pieceRoadId);
    EXPECT_EQ(piece.sequence, 6);
    EXPECT_EQ(net.sequenceCounter, 7);
    // The appended piece is flagged merged; the remainder's flag is not checked.
    EXPECT_TRUE(piece.merged);
    if (c.recordsPair) {
        ASSERT_EQ(net.roadIdMapping.size(), 1u);
        EXPECT_EQ(net.roadIdMapping[0].orgRoadId, c.roadId);
        EXPECT_EQ(net.roadIdMapping[0].newRoadId, c.pieceRoadId);
        EXPECT_EQ(net.roadIdCounter, 121);
    } else {
        EXPECT_TRUE(net.roadIdMapping.empty());
        EXPECT_EQ(net.roadIdCounter, 120);
    }
}

// Road id 0 counts as routable here and earns the piece a new id. A line with -1 passes -1 to its
// piece and records no mapping.
const IdCase idCases[] = {
    {"Routable", 7, 121, true},
    {"RoadIdZero", 0, 121, true},
    {"NotRoutable", -1, -1, false},
};

INSTANTIATE_TEST_SUITE_P(Splitting, PieceIds, ::testing::ValuesIn(idCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SplittingTest, FigureEightBecomesThreeLinesJoinedInOrder) {
    //      a       d
    //    /   \   /   \      start and end at O, passing O once more
    //   O     b e     O     between the loops
    //    \   /   \   /
    //      c       f
    const Point o(10.0, 50.0);
    const std::vector<Point> eight = {o,
                                      Point(10.001, 50.001),
                                      Point(10.002, 50.0),
                                      Point(10.001, 49.999),
                                      o,
                                      Point(9.999, 50.001),
                                      Point(9.998, 50.0),
                                      Point(9.999, 49.999),
                                      o};
    // Road id 7 with counter 30 makes the new ids 31 and 32 traceable.
    addLine(eight, 1, 7);
    net.roadIdCounter = 30;

    EXPECT_EQ(runStage(), "Initial number of lines: 1\nChecking self-intersection\n\r3  \r3  \r3  ");

    ASSERT_EQ(net.lines.size(), 3u);
    // The first revisit is O at 0 and 4, so the cut is at index 2 (b). The remainder b c O d e f O
    // revisits O at 2 and 6 and is cut at 4 (e), leaving e f O.
    const auto chain = piecesAlongTheLine(net);
    const size_t expectedPoints[] = {3, 5, 3};  // O a b | b c O d e | e f O
    for (size_t k = 0; k < chain.size(); ++k) {
        SCOPED_TRACE("piece " + std::to_string(k));
        EXPECT_EQ(chain[k]->points.size(), expectedPoints[k]);
        int i = 0, j = 0;
        EXPECT_FALSE(findFirstRevisit(chain[k]->points, &i, &j));
    }
    expectJoinedAtSplitPoints(net);
    // Pieces take ids in the order they are cut, while the remainder keeps the original 7. The
    // second mapping entry records 7 to 32.
    EXPECT_EQ(chain[0]->roadId, 31);
    EXPECT_EQ(chain[1]->roadId, 32);
    EXPECT_EQ(chain[2]->roadId, 7);
    ASSERT_EQ(net.roadIdMapping.size(), 2u);
    EXPECT_EQ(net.roadIdMapping[1].orgRoadId, 7);
    EXPECT_EQ(net.roadIdMapping[1].newRoadId, 32);
}

// The collapse as the stage describes it, one removal at a time, against
// which the one-pass form is checked; the revisit search is checked against
// the pairwise one.
void collapseOneAtATime(std::vector<Point>& points, std::vector<int32_t>& indexes) {
    if (points.empty()) return;
    size_t kept = 0;
    size_t i = 1;
    while (i < points.size()) {
        // Compares with the last kept point, not with the previous input, so a whole run within
        // one grid cell shrinks to its first point.
        if (points[i].samePosition(points[kept])) {
            points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
            // Indexes at or past the erased point move down one. An index that pointed at the
            // erased point lands on the kept point before it, which can leave duplicates for the
            // caller's std::unique.
            for (int32_t& index : indexes) {
                if (index >= static_cast<int32_t>(i)) --index;
            }
        } else {
            kept = i++;
        }
    }
}

TEST_F(SplittingTest, IndexedFormsMatchThePairwiseFormsOnRandomLines) {
    std::mt19937 random(12345);
    // A handful of cells, points jittered inside them, so that repeats,
    // revisits and near misses across a cell border are all common.
    const double cellsX[] = {10.0, 10.000001, 10.000002, 10.00001};
    const double cellsY[] = {50.0, 50.000001};
    std::uniform_int_distribution<int> pickX(0, 3), pickY(0, 1), pickLength(0, 14);
    std::uniform_real_distribution<double> jitter(0.0, 0.0000009);
    std::bernoulli_distribution hasDefinition(0.4);

    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Line line;
        // Lengths run from 0 to 14, so empty and single-point lines occur as well.
        const int n = pickLength(random);
        for (int k = 0; k < n; ++k) {
            line.points.emplace_back(cellsX[pickX(random)] + jitter(random), cellsY[pickY(random)] + jitter(random));
        }
        std::vector<int32_t> indexes;
        for (int k = 0; k < n; ++k) {
            // Definitions are added in ascending point order, so indexes stays sorted, as
            // std::unique needs for removing repeats.
            if (hasDefinition(random)) {
                addSegment(line, k);
                indexes.push_back(k);
            }
        }

        // i and j are compared only when a revisit was found.
        int i = -1, j = -1, ri = -1, rj = -1;
        const bool found = findFirstRevisit(line.points, &i, &j);
        ASSERT_EQ(found, pairwiseFirstRevisit(line.points, &ri, &rj));
        if (found) {
            EXPECT_EQ(i, ri);
            EXPECT_EQ(j, rj);
        }

        std::vector<Point> expectedPoints = line.points;
        collapseOneAtATime(expectedPoints, indexes);
        // Drops the duplicates left where definitions met on one kept point, since the collapsed
        // line keeps one definition per point.
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
        collapseRepeatedPoints(line);
        ASSERT_EQ(line.points.size(), expectedPoints.size());
        for (size_t k = 0; k < expectedPoints.size(); ++k) {
            EXPECT_EQ(line.points[k].x, expectedPoints[k].x);
            EXPECT_EQ(line.points[k].y, expectedPoints[k].y);
        }
        std::vector<int32_t> collapsedIndexes;
        for (const SegmentDef& def : line.segments) collapsedIndexes.push_back(def.pointIndex);
        EXPECT_EQ(collapsedIndexes, indexes);
    }
}

// Deleters that release the shapelib handle and shape through unique_ptr, including when an ASSERT
// leaves the helper early.
struct ShapefileCloser {
    void operator()(SHPInfo* handle) const { SHPClose(handle); }
};
struct ShapeDestroyer {
    void operator()(SHPObject* shape) const { SHPDestroyObject(shape); }
};

// Every road of a real network, with a routing node at both ends.
void addRealRoads(LineMerge& net, const std::string& basePath) {
    std::unique_ptr<SHPInfo, ShapefileCloser> shp(SHPOpen(basePath.c_str(), "rb"));
    // An ASSERT in this void helper ends only the helper, leaving the network with whatever roads
    // were read so far.
    ASSERT_TRUE(shp) << basePath;
    int count = 0;
    SHPGetInfo(shp.get(), &count, nullptr, nullptr, nullptr);
    int64_t roadId = 0;
    for (int record = 0; record < count; ++record) {
        std::unique_ptr<SHPObject, ShapeDestroyer> shape(SHPReadObject(shp.get(), record));
        ASSERT_TRUE(shape) << basePath << " record " << record;
        for (int part = 0; part < shape->nParts; ++part) {
            const int begin = shape->panPartStart[part];
            // A part runs from its start offset to the next part's start, or to nVertices for the
            // last part.
            const int end = part + 1 < shape->nParts ? shape->panPartStart[part + 1] : shape->nVertices;
            std::vector<Point> points;
            for (int v = begin; v < end; ++v) points.emplace_back(shape->padfX[v], shape->padfY[v]);
            if (points.empty()) continue;
            // Each part becomes its own line with its own road id counting from 1, with fresh node
            // ids on its first and last points.
            Line* line = new Line(makeLine(points, ++roadId));
            line->type = 1;
            line->sequence = net.sequenceCounter++;
            addSegment(*line, 0, LineMerge::nextNodeId++);
            addSegment(*line, static_cast<int32_t>(points.size()) - 1, LineMerge::nextNodeId++);
            net.lines.push_back(line);
        }
    }
    // Later ids start after the last one handed out, so ids given to pieces cannot collide with
    // imported ones.
    net.roadIdCounter = roadId;
}

// Definition indexes must lie on the line and rise strictly, so no two definitions share a point.
void expectValidDefinitions(const Line& line) {
    for (size_t k = 0; k < line.segments.size(); ++k) {
        EXPECT_GE(line.segments[k].pointIndex, 0);
        EXPECT_LT(line.segments[k].pointIndex, static_cast<int32_t>(line.points.size()));
        if (k > 0) {
            EXPECT_LT(line.segments[k - 1].pointIndex, line.segments[k].pointIndex);
        }
    }
}

TEST_F(SplittingTest, RealRoadsKeepTheLineRulesThroughGeneralisationAndCleanup) {
    addRealRoads(net, std::string(WAYFORGE_TEST_DATA_DIR) + "/geofabrik-faroe-2015/roads");
    const size_t imported = net.lines.size();
    testing::internal::CaptureStdout();

    net.checkSelfIntersections(7);
    EXPECT_GT(net.lines.size(), imported);  // the data has closed ways
    for (const Line* line : net.lines) {
        int i = 0, j = 0;
        ASSERT_FALSE(pairwiseFirstRevisit(line->points, &i, &j)) << "road " << line->roadId;
        // No line may leave the stage with more than 60 definitions, as the long-line rule
        // requires.
        ASSERT_LE(line->segments.size(), 60u);
        expectValidDefinitions(*line);
    }

    std::vector<std::vector<Point>> ends;
    // Ends are recorded by list position, so the check below relies on generaliseLines keeping the
    // number and order of lines.
    for (const Line* line : net.lines) ends.push_back({line->points.front(), line->points.back()});
    net.generaliseLines();
    for (size_t k = 0; k < net.lines.size(); ++k) {
        const Line& line = *net.lines[k];
        // Only the x of the first point and the y of the last point are compared, within 1e-5
        // degrees.
        EXPECT_NEAR(line.points.front().x, ends[k][0].x, 0.00001);
        EXPECT_NEAR(line.points.back().y, ends[k][1].y, 0.00001);
        expectValidDefinitions(line);
    }

    net.removeZeroLengthLines();
    // The output of all three stages is discarded.
    testing::internal::GetCapturedStdout();
    for (const Line* line : net.lines) EXPECT_GT(line->length, 0.0);
}

// Random networks for the stage against its literal form: lines that wander
// over a few cells (repeats, revisits, returns), long ones among them, many
// definitions with routing nodes, bound marks and points closer than the
// node distance, so that every form of cut and the warnings all occur.
void addRandomNetwork(LineMerge& net, std::mt19937& random, int lineCount, int maxPoints) {
    // cell picks one of six positions per axis, and stay keeps the previous cell with probability
    // 0.3, so repeats and returns to a cell are common.
    std::uniform_int_distribution<int> length(0, maxPoints), cell(0, 5), typePick(0, 6);
    std::uniform_real_distribution<double> jitter(0.0, 0.0000009);
    std::bernoulli_distribution hasDefinition(0.5), hasNode(0.6), isBound(0.3), routable(0.8), stay(0.3);
    const int32_t types[] = {1, 12, 13, 22, 26, 27, 5};
    for (int k = 0; k < lineCount; ++k) {
        std::vector<Point> points;
        const int n = length(random);
        int x = cell(random), y = cell(random);
        for (int p = 0; p < n; ++p) {
            if (!stay(random)) {
                x = cell(random);
                y = cell(random);
            }
            // Cells 0.00002 degree (about 2 m) apart, closer than the node
            // distance, so that the node checks of a long-line cut report.
            points.emplace_back(10.0 + x * 0.00002 + jitter(random), 50.0 + y * 0.00002 + jitter(random));
        }
        // About one line in five gets road id -1 and the rest get k + 1. Every draw comes from the
        // one generator, so a given seed rebuilds the same network.
        Line* line = new Line(makeLine(points, routable(random) ? k + 1 : -1));
        line->type = types[typePick(random)];
        line->sequence = net.sequenceCounter++;
        for (int p = 0; p < n; ++p) {
            if (!hasDefinition(random)) continue;
            SegmentDef& def = addSegment(*line, p, hasNode(random) ? LineMerge::nextNodeId++ : -1);
            def.bound = isBound(random) ? 1 : 0;
            def.editNumbers().lcity = "c" + std::to_string(p % 3);
            if (p % 4 == 0) {
                def.hasZLevel = true;
                def.zLevel = p % 7;
            }
        }
        net.lines.push_back(line);
    }
    // The counter lies above every id k + 1 drawn here, so ids given to pieces stay distinct.
    net.roadIdCounter = lineCount + 100;
}

// Only the city is compared from the numbers.
void expectSameDefinitions(const SegmentDef& a, const SegmentDef& b) {
    EXPECT_EQ(a.pointIndex, b.pointIndex);
    EXPECT_EQ(a.nodeId, b.nodeId);
    EXPECT_EQ(a.bound, b.bound);
    EXPECT_EQ(a.roadId, b.roadId);
    EXPECT_EQ(a.hasZLevel, b.hasZLevel);
    EXPECT_EQ(a.zLevel, b.zLevel);
    EXPECT_EQ(a.numbers().lcity, b.numbers().lcity);
}

void expectSameNetworks(const LineMerge& net, const LineMerge& expected) {
    // Lines are compared position by position, so both stages must also append pieces in the same
    // order.
    ASSERT_EQ(net.lines.size(), expected.lines.size());
    for (size_t k = 0; k < expected.lines.size(); ++k) {
        SCOPED_TRACE("line " + std::to_string(k));
        const Line& a = *net.lines[k];
        const Line& b = *expected.lines[k];
        ASSERT_EQ(a.points.size(), b.points.size());
        for (size_t p = 0; p < b.points.size(); ++p) {
            EXPECT_EQ(a.points[p].x, b.points[p].x);
            EXPECT_EQ(a.points[p].y, b.points[p].y);
        }
        ASSERT_EQ(a.segments.size(), b.segments.size());
        for (size_t d = 0; d < b.segments.size(); ++d) expectSameDefinitions(a.segments[d], b.segments[d]);
        EXPECT_EQ(a.roadId, b.roadId);
        EXPECT_EQ(a.sequence, b.sequence);
        EXPECT_EQ(a.merged, b.merged);
        // Box and length to the bit: the same points, in the same order.
        EXPECT_EQ(a.minX, b.minX);
        EXPECT_EQ(a.maxX, b.maxX);
        EXPECT_EQ(a.minY, b.minY);
        EXPECT_EQ(a.maxY, b.maxY);
        EXPECT_EQ(a.length, b.length);
    }
    // Mapping entries are compared in order, not as a set.
    ASSERT_EQ(net.roadIdMapping.size(), expected.roadIdMapping.size());
    for (size_t k = 0; k < expected.roadIdMapping.size(); ++k) {
        EXPECT_EQ(net.roadIdMapping[k].orgRoadId, expected.roadIdMapping[k].orgRoadId);
        EXPECT_EQ(net.roadIdMapping[k].newRoadId, expected.roadIdMapping[k].newRoadId);
    }
    EXPECT_EQ(net.sequenceCounter, expected.sequenceCounter);
    EXPECT_EQ(net.roadIdCounter, expected.roadIdCounter);
}

// Copies of the static node state, taken right after a run because the next run's reset clears
// them.
struct StageResult {
    std::string console;
    int64_t nextNodeId = 0;
    std::map<int64_t, int64_t> nodIdMapping;
};

template <typename Run>
StageResult runOnRandomNetwork(LineMerge& net, unsigned seed, int lineCount, int maxPoints, Run run) {
    // Resetting before building gives both runs of a round the same node counter and an empty
    // mapping; the network passed in must be fresh.
    resetAllGlobals();
    std::mt19937 random(seed);
    addRandomNetwork(net, random, lineCount, maxPoints);
    testing::internal::CaptureStdout();
    run(net);
    StageResult result{testing::internal::GetCapturedStdout(), LineMerge::nextNodeId, LineMerge::nodIdMapping};
    return result;
}

struct StageCase {
    const char* name;
    int rounds;
    int lines;
    int maxPoints;
    bool reports;  // the node check of a long-line cut warns in some round
};

void PrintTo(const StageCase& c, std::ostream* out) { *out << c.name; }

class AgainstTheLiteralSplitting : public SplittingTest, public ::testing::WithParamInterface<StageCase> {};

TEST_P(AgainstTheLiteralSplitting, GivesTheSameLinesIdsAndConsole) {
    const StageCase& c = GetParam();
    bool reported = false;
    for (int round = 0; round < c.rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The seed depends on round and case: LongLines round 2 uses 900 + 62 + 400 = 1362. Both
        // runs of a round use the same seed, so they see the same network.
        const unsigned seed = 900 + static_cast<unsigned>(round * 31 + c.maxPoints);
        LineMerge fast;
        const StageResult got =
            runOnRandomNetwork(fast, seed, c.lines, c.maxPoints, [](LineMerge& net) { net.checkSelfIntersections(7); });
        LineMerge literal;
        const StageResult expected =
            runOnRandomNetwork(literal, seed, c.lines, c.maxPoints, [](LineMerge& net) { literalCheckSelfIntersections(net); });
        EXPECT_EQ(got.console, expected.console);
        EXPECT_EQ(got.nextNodeId, expected.nextNodeId);
        EXPECT_EQ(got.nodIdMapping, expected.nodIdMapping);
        expectSameNetworks(fast, literal);
        // Looks for the warning text in the literal stage's output; only LongLines requires it to
        // appear in some round.
        reported = reported || expected.console.find("Critical error") != std::string::npos;
        // Stops at the first failing round, so one difference does not flood the log.
        if (HasFailure()) return;
    }
    // The node checks of the long-line cuts took part.
    if (c.reports) {
        EXPECT_TRUE(reported);
    }
}

// clang-format off
const StageCase stageCases[] = {
    {"ManySmallLines",   300,  20,   14, false},
    {"LongLines",         40,   6,  400, true},
    {"VeryLongLines",      4,   3, 3000, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Splitting, AgainstTheLiteralSplitting, ::testing::ValuesIn(stageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SplittingTest, RoadPassingThreePointsAgainAndAgainMatchesTheLiteralSplitting) {
    // The road that goes round one triangle 500 times, with nodes at its
    // corners now and then.
    auto build = [](LineMerge& network) {
        // build resets the globals itself, so each run starts from the same node counter whatever
        // the other run left behind.
        resetAllGlobals();
        const Point corners[] = {Point(10.0, 50.0), Point(10.001, 50.0), Point(10.0005, 50.001)};
        std::vector<Point> points;
        for (int k = 0; k < 1500; ++k) points.push_back(corners[k % 3]);
        Line* line = new Line(makeLine(points, 3));
        line->type = 1;
        line->sequence = network.sequenceCounter++;
        // Definitions go on every seventh point, 0 to 1498, 215 in all, each with a fresh node.
        for (int k = 0; k < 1500; k += 7) addSegment(*line, k, LineMerge::nextNodeId++);
        network.lines.push_back(line);
        network.roadIdCounter = 10;
    };
    LineMerge literal;
    build(literal);
    testing::internal::CaptureStdout();
    literalCheckSelfIntersections(literal);
    const std::string expectedConsole = testing::internal::GetCapturedStdout();
    // Read before build(net) resets the static counter again.
    const int64_t expectedNextNode = LineMerge::nextNodeId;

    build(net);
    EXPECT_EQ(runStage(), expectedConsole);
    EXPECT_EQ(LineMerge::nextNodeId, expectedNextNode);
    expectSameNetworks(net, literal);
    // Every third point repeats a corner, so the line is cut into very many short pieces.
    EXPECT_GT(net.lines.size(), 1000u);
}

}  // namespace
