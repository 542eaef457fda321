#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "config/Config.h"
#include "core/Line.h"
#include "support/Globals.h"
#include "support/LineBuilders.h"

namespace {

const char* const boundPairLines =
    "Critical error - road has 2 bound points which are too close to each other -\n"
    "Bound points cannot be moved - so I am 'unbounding' one of the node\n"
    "Fix these points manually and remember to change coordinates in the other map too\n"
    "RgnId: 4711\n";

double metresBetween(const Point& a, const Point& b) {
    double distance = 0.0;
    double azimuth = 0.0;
    ConfigReader::WGS84.geodesicInverse(a, b, &distance, &azimuth);
    return distance;
}

Point pointFrom(const Point& start, double metres, double azimuth) {
    Point destination;
    ConfigReader::WGS84.geodesicDirect(start, metres, azimuth, &destination);
    return destination;
}

bool sameRecord(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y && a.bound == b.bound; }

// What one segmentAt call reported, starting from recognisable records so
// that a position it should not write shows.
struct Report {
    bool moved = true;
    Point oldPoint{-1.0, -1.0, true};
    Point newPoint{-2.0, -2.0, true};
    Point oldNeighbour{-3.0, -3.0, true};
    Point newNeighbour{-4.0, -4.0, true};

    SegmentDef* lookUp(Line& line, int pointIndex, bool doubleShift = false, bool noMove = false) {
        return line.segmentAt(pointIndex, &moved, &oldPoint, &newPoint, &oldNeighbour, &newNeighbour, doubleShift,
                              noMove);
    }
    bool positionsUntouched() const {
        const Report fresh;
        return sameRecord(oldPoint, fresh.oldPoint) && sameRecord(newPoint, fresh.newPoint) &&
               sameRecord(oldNeighbour, fresh.oldNeighbour) && sameRecord(newNeighbour, fresh.newNeighbour);
    }
};

class SegmentLookupTest : public ::testing::Test {
protected:
    void SetUp() override { resetAllGlobals(); }
};

// ---- lookup ---------------------------------------------------------------

TEST_F(SegmentLookupTest, FindsOrCreatesTheDefinitionInIndexOrder) {
    struct Case {
        const char* name;
        std::vector<int32_t> before;
        int wanted;
        std::vector<int32_t> after;
        size_t resultPosition;
    };
    const Case cases[] = {
        {"append to none", {}, 5, {5}, 0},
        {"insert between", {0, 10}, 5, {0, 5, 10}, 1},
        {"existing last", {0, 10}, 10, {0, 10}, 1},
        {"existing first", {0, 10}, 0, {0, 10}, 0},
        {"append after last", {0, 10}, 12, {0, 10, 12}, 2},
        {"insert in front", {3, 10}, 1, {1, 3, 10}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Line line = makeLine({});
        for (int32_t index : c.before) addSegment(line, index, 900 + index);
        Report report;
        SegmentDef* def = report.lookUp(line, c.wanted);

        EXPECT_EQ(pointIndexes(line), c.after);
        ASSERT_EQ(def, &line.segments[c.resultPosition]);
        EXPECT_EQ(def->pointIndex, c.wanted);
        const bool existed = c.before.size() == c.after.size();
        EXPECT_EQ(def->nodeId, existed ? 900 + c.wanted : -1);
        EXPECT_EQ(def->roadId, -1);
        EXPECT_FALSE(report.moved) << "moved is cleared on entry";
        EXPECT_TRUE(report.positionsUntouched());
    }
}

// ---- node spacing ---------------------------------------------------------

// Two routing nodes `metres` apart on a line running east, T asked for and N
// its neighbour; the other variant asks for the second node instead.
struct SpacingCase {
    const char* name;
    double metres;
    bool askSecond;  // the previous-neighbour variant
    bool doubleShift;
    bool targetBound;
    bool neighbourBound;
    bool moved;
    double neighbourShift;  // metres N moves away from T
    double targetShift;     // metres T moves away from N
    bool printsBoundLines;
};

std::ostream& operator<<(std::ostream& out, const SpacingCase& c) { return out << c.name; }

class NodeSpacing : public ::testing::TestWithParam<SpacingCase> {
protected:
    void SetUp() override { resetAllGlobals(); }
};

TEST_P(NodeSpacing, PushesTheTwoNodesApart) {
    const SpacingCase& c = GetParam();
    const Point first{19.5, 50.0};
    const Point second = pointFrom(first, c.metres, 90.0);
    Line line = makeLine({first, second}, 4711);
    addSegment(line, 0, 1);
    addSegment(line, 1, 2);
    const int target = c.askSecond ? 1 : 0;
    const int neighbour = 1 - target;
    line.segments[static_cast<size_t>(target)].bound = c.targetBound ? 1 : 0;
    line.segments[static_cast<size_t>(neighbour)].bound = c.neighbourBound ? 1 : 0;
    const double measured = metresBetween(first, second);

    testing::internal::CaptureStdout();
    Report report;
    report.lookUp(line, target, c.doubleShift);
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(report.moved, c.moved);
    EXPECT_EQ(console, c.printsBoundLines ? boundPairLines : "");
    EXPECT_EQ(line.segments[static_cast<size_t>(neighbour)].bound, c.neighbourBound && !c.printsBoundLines ? 1 : 0);
    EXPECT_EQ(line.segments[static_cast<size_t>(target)].bound, c.targetBound ? 1 : 0);

    const Point& targetPoint = line.points[static_cast<size_t>(target)];
    const Point& neighbourPoint = line.points[static_cast<size_t>(neighbour)];
    EXPECT_TRUE(sameRecord(report.oldPoint, targetPoint));
    EXPECT_TRUE(sameRecord(report.oldNeighbour, neighbourPoint));
    EXPECT_NEAR(metresBetween(report.oldNeighbour, report.newNeighbour), c.neighbourShift, 0.001);
    EXPECT_NEAR(metresBetween(report.oldPoint, report.newPoint), c.targetShift, 0.001);
    // Away from each other: the shifts add to the gap.
    EXPECT_NEAR(metresBetween(report.newPoint, report.newNeighbour), measured + c.neighbourShift + c.targetShift,
                0.001);
    // A pinned position is the line point itself, not a recomputed one.
    if (c.neighbourShift == 0.0) {
        EXPECT_TRUE(sameRecord(report.newNeighbour, neighbourPoint));
    }
    if (c.targetShift == 0.0) {
        EXPECT_TRUE(sameRecord(report.newPoint, targetPoint));
    }

    // The lookup never moves a point itself.
    EXPECT_TRUE(sameRecord(line.points[0], first));
    EXPECT_TRUE(sameRecord(line.points[1], second));
}

// clang-format off
const SpacingCase spacingCases[] = {
    // name                       metres second double  Tbound Nbound moved  N     T    lines
    {"Next1m",                    1.0,  false, false, false, false, true,  1.0,  1.0, false},
    {"Previous1m",                1.0,  true,  false, false, false, true,  2.0,  1.0, false},
    {"Next2m8",                   2.8,  false, false, false, false, true,  0.3,  0.5, false},
    {"Previous2m8",               2.8,  true,  false, false, false, true,  0.3,  0.5, false},
    {"DoubleShiftNext1m",         1.0,  false, true,  false, false, true,  2.0,  0.0, false},
    {"DoubleShiftPrevious1m",     1.0,  true,  true,  false, false, true,  4.0,  0.0, false},
    {"NeighbourBound",            1.0,  false, false, false, true,  true,  0.0,  1.0, false},
    {"NeighbourBoundDoubleShift", 1.0,  false, true,  false, true,  true,  0.0,  0.0, false},
    {"TargetBound",               1.0,  false, false, true,  false, true,  1.0,  0.0, false},
    {"BothBoundNext",             1.0,  false, false, true,  true,  true,  1.0,  0.0, true},
    {"BothBoundPrevious",         1.0,  true,  false, true,  true,  false, 2.0,  0.0, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Pairs, NodeSpacing, ::testing::ValuesIn(spacingCases),
                         [](const testing::TestParamInfo<SpacingCase>& info) { return std::string(info.param.name); });

// Cases where no pair is pushed apart, whichever definition is asked for.
TEST_F(SegmentLookupTest, LeavesNodesAloneWhenNoAdjacentPairIsTooClose) {
    const Point a{19.5, 50.0};
    struct Case {
        const char* name;
        std::vector<Point> points;
        std::vector<int64_t> nodes;  // per point; -1 = plain definition
        bool noMove;
    };
    const Case cases[] = {
        {"noMove at 1 m", {a, pointFrom(a, 1.0, 90.0)}, {1, 2}, true},
        {"3.5 m apart", {a, pointFrom(a, 3.5, 90.0)}, {1, 2}, false},
        {"plain definition between nodes 1 m apart",
         {a, pointFrom(a, 1.0, 90.0), pointFrom(a, 2.0, 90.0)},
         {1, -1, 2},
         false},
        {"a node and a plain definition 1 m apart", {a, pointFrom(a, 1.0, 90.0)}, {1, -1}, false},
        {"two nodes at one grid position", {a, Point{a.x + 0.0000004, a.y}}, {1, 2}, false},
        {"a node whose index is past the last point", {a}, {1, 2}, false},
    };
    for (const Case& c : cases) {
        Line line = makeLine(c.points);
        for (size_t i = 0; i < c.nodes.size(); ++i) addSegment(line, static_cast<int32_t>(i), c.nodes[i]);
        for (size_t i = 0; i < c.nodes.size(); ++i) {
            SCOPED_TRACE(std::string(c.name) + ", asking for point " + std::to_string(i));
            Report report;
            report.lookUp(line, static_cast<int>(i), false, c.noMove);
            EXPECT_FALSE(report.moved);
            EXPECT_TRUE(report.positionsUntouched());
        }
    }
}

// Three definitions in a row, the middle one asked for: the next neighbour
// is tested first and a call pushes at most one pair. A next neighbour that
// is plain, or a node at the same grid position (a shared junction, never
// pushed), leaves the previous neighbour to be tested.
TEST_F(SegmentLookupTest, PushesTheNextNeighbourFirstAndAtMostOnePair) {
    const Point a{19.5, 50.0};
    const Point b = pointFrom(a, 1.0, 90.0);
    const Point c = pointFrom(a, 2.0, 90.0);
    struct Case {
        const char* name;
        Point last;
        int64_t lastNode;
        size_t pushedNeighbour;
        double neighbourShift;
    };
    const Case cases[] = {
        {"both neighbours 1 m away", c, 12, 2, 1.0},
        {"next neighbour plain", c, -1, 0, 2.0},
        {"next node at the same grid position", Point{b.x, b.y}, 12, 0, 2.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Line line = makeLine({a, b, k.last});
        addSegment(line, 0, 10);
        addSegment(line, 1, 11);
        addSegment(line, 2, k.lastNode);

        Report report;
        report.lookUp(line, 1);

        ASSERT_TRUE(report.moved);
        EXPECT_TRUE(sameRecord(report.oldNeighbour, line.points[k.pushedNeighbour]));
        EXPECT_NEAR(metresBetween(report.oldNeighbour, report.newNeighbour), k.neighbourShift, 0.001);
    }
}

// Positions computed from the geodesy write x and y only, so the caller's
// records keep their flag bytes; positions copied from the line come whole.
TEST_F(SegmentLookupTest, ComputedPositionsKeepTheCallersFlags) {
    const Point a{19.5, 50.0, true};
    Line line = makeLine({a, pointFrom(a, 1.0, 90.0)});
    line.points[1].bound = false;
    addSegment(line, 0, 1);
    addSegment(line, 1, 2);

    Report report;
    report.newPoint.bound = false;
    report.newNeighbour.bound = true;
    report.lookUp(line, 0);

    ASSERT_TRUE(report.moved);
    EXPECT_TRUE(report.oldPoint.bound);
    EXPECT_FALSE(report.oldNeighbour.bound);
    EXPECT_FALSE(report.newPoint.bound);
    EXPECT_TRUE(report.newNeighbour.bound);
}

// The spacing test is strictly "less than": a neighbour measured at exactly
// the minimum distance stays, one measured a hair below it is pushed. Near
// the origin one step of a double in a coordinate changes the measured
// distance by about one step of a double in metres, so bisecting on the bit
// patterns of the coordinate finds a neighbour that measures exactly 3.0 for
// most starts and directions; a few are tried in turn.
struct BoundaryPair {
    Point from;
    Point atMinimum;    // measured exactly minNodeDistance away
    Point justInside;   // one step of the coordinate closer, measured below it
};

std::optional<BoundaryPair> pairAtTheMinimumDistance() {
    const double metres = ConfigReader::minNodeDistance;
    auto bits = [](double v) {
        int64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    auto fromBits = [](int64_t b) {
        double v;
        std::memcpy(&v, &b, sizeof v);
        return v;
    };
    for (const Point from : {Point{0.0, 0.0}, Point{0.0, 0.00001}, Point{0.00001, -0.00001}}) {
        for (const bool north : {true, false}) {
            auto placed = [&](double v) { return north ? Point{from.x, v} : Point{v, from.y}; };
            auto measure = [&](double v) { return metresBetween(from, placed(v)); };
            auto coordinate = [&](double distance) {
                const Point p = pointFrom(from, distance, north ? 0.0 : 90.0);
                return north ? p.y : p.x;
            };
            // Positive doubles order like their bit patterns.
            int64_t lo = bits(coordinate(metres * 0.999));
            int64_t hi = bits(coordinate(metres * 1.001));
            if (!(measure(fromBits(lo)) < metres && measure(fromBits(hi)) >= metres)) continue;
            while (hi - lo > 1) {
                const int64_t mid = lo + (hi - lo) / 2;
                (measure(fromBits(mid)) < metres ? lo : hi) = mid;
            }
            if (measure(fromBits(hi)) == metres) return BoundaryPair{from, placed(fromBits(hi)), placed(fromBits(lo))};
        }
    }
    return std::nullopt;
}

TEST_F(SegmentLookupTest, ExactlyTheMinimumDistanceIsFarEnough) {
    const std::optional<BoundaryPair> pair = pairAtTheMinimumDistance();
    ASSERT_TRUE(pair.has_value()) << "no start found a neighbour measured at exactly the minimum distance";

    struct Case {
        const char* name;
        Point neighbour;
        bool moved;
    };
    const Case cases[] = {{"exactly 3.0 m", pair->atMinimum, false}, {"just below 3.0 m", pair->justInside, true}};
    for (const Case& c : cases) {
        for (int asked = 0; asked < 2; ++asked) {
            SCOPED_TRACE(std::string(c.name) + (asked == 0 ? ", first node" : ", second node"));
            Line line = makeLine({pair->from, c.neighbour});
            addSegment(line, 0, 1);
            addSegment(line, 1, 2);
            Report report;
            report.lookUp(line, asked);
            EXPECT_EQ(report.moved, c.moved);
        }
    }
}

}  // namespace
