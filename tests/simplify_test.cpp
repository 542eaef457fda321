#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <iomanip>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/Parallel.h"
#include "core/merge.h"
#include "processing/Simplify.h"
#include "support/Globals.h"
#include "support/LineBuilders.h"
#include "support/LiteralSimplify.h"

namespace {

constexpr double unit = 0.00001;  // one grid step

class SimplifyTest : public ::testing::Test {
protected:
    void SetUp() override { resetAllGlobals(); }
};

// The points as they come out of the snapping, all kept.
std::vector<Point> snappedPoints(Line& line) {
    std::vector<int> flags(line.points.size(), 100);
    std::vector<Point> snapped;
    simplify(snapped, &line, &flags, 0.00001f);
    return snapped;
}

std::vector<int32_t> definitionIndexes(const Line& line) {
    std::vector<int32_t> indexes;
    for (const SegmentDef& def : line.segments) indexes.push_back(def.pointIndex);
    return indexes;
}

TEST_F(SimplifyTest, FirstLineFixesTheAlignedGridOriginForTheRun) {
    Point origin;
    EXPECT_FALSE(currentGridOrigin(&origin));

    Line line = makeLine({Point(19.123456, 50.000004), Point(19.124, 50.0000045), Point(19.125, 50.000003),
                          Point(19.126, 50.0)});
    std::vector<int> flags(4, -1);
    std::vector<Point> simplified;
    simplify(simplified, &line, &flags, 0.00001f);

    ASSERT_TRUE(currentGridOrigin(&origin));
    EXPECT_DOUBLE_EQ(origin.x, 19.09998893737793);
    EXPECT_DOUBLE_EQ(origin.y, 49.99998092651367);
    ASSERT_EQ(simplified.size(), 2u);
    EXPECT_DOUBLE_EQ(simplified[0].x, 19.12345893737793);
    EXPECT_DOUBLE_EQ(simplified[0].y, 50.00000092651367);
    EXPECT_DOUBLE_EQ(simplified[1].x, 19.12599893737793);
    EXPECT_DOUBLE_EQ(simplified[1].y, 50.00000092651367);
    EXPECT_EQ(flags, (std::vector<int>{-1, 0, 0, -1}));

    // A later line far away lands on the same grid.
    Line later = makeLine({Point(5.5, 40.25), Point(5.6, 40.3)});
    const std::vector<Point> snapped = snappedPoints(later);
    ASSERT_TRUE(currentGridOrigin(&origin));
    EXPECT_DOUBLE_EQ(origin.x, 19.09998893737793);
    const double steps = (snapped[0].x - origin.x) / unit;
    EXPECT_NEAR(steps, std::round(steps), 1e-6);
}

TEST_F(SimplifyTest, StageGeneralisesEveryLineInListOrder) {
    LineMerge net;
    net.lines.push_back(new Line(makeLine({Point(19.123456, 50.000004), Point(19.124, 50.0000045),
                                           Point(19.125, 50.000003), Point(19.126, 50.0)})));
    net.lines.push_back(new Line(makeLine({Point(3.0, 3.0), Point(3.1, 3.0)}, -1)));

    testing::internal::CaptureStdout();
    net.generaliseLines();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Generalising lines\n");

    Point origin;
    ASSERT_TRUE(currentGridOrigin(&origin));
    EXPECT_DOUBLE_EQ(origin.x, 19.09998893737793);
    EXPECT_EQ(net.lines[0]->points.size(), 2u);
    EXPECT_EQ(net.lines[1]->points.size(), 2u);
}

struct OffsetCase {
    const char* name;
    double offset;  // of the middle point from the chord, degrees of latitude
    size_t points;  // after generalisation
};

void PrintTo(const OffsetCase& c, std::ostream* out) { *out << c.name; }

class MiddlePointOffTheChord : public SimplifyTest, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(MiddlePointOffTheChord, SurvivesOnlyBeyondTheTolerance) {
    const OffsetCase& c = GetParam();
    Line line = makeLine({Point(19.1, 50.0), Point(19.1005, 50.0 + c.offset), Point(19.101, 50.0)});
    line.generaliseLine();
    EXPECT_EQ(line.points.size(), c.points);
}

const OffsetCase offsetCases[] = {
    {"FiveGridSteps", 0.00005, 3},
    {"SnappedOneGridStepOff", 0.00001, 3},
    {"SnappedOntoTheChord", 0.000004, 2},
    {"OnTheChord", 0.0, 2},
};

INSTANTIATE_TEST_SUITE_P(Simplify, MiddlePointOffTheChord, ::testing::ValuesIn(offsetCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReindexCase {
    const char* name;
    std::vector<int32_t> definitions;
    size_t points;
    std::vector<int32_t> expected;
};

void PrintTo(const ReindexCase& c, std::ostream* out) { *out << c.name; }

class NodePoints : public SimplifyTest, public ::testing::WithParamInterface<ReindexCase> {};

// Five points on one parallel: only the ends and the node points survive.
TEST_P(NodePoints, SurviveOnTheChordAndTheirDefinitionsAreReindexed) {
    const ReindexCase& c = GetParam();
    std::vector<Point> straight;
    for (int i = 0; i < 5; ++i) straight.emplace_back(19.1 + i * 0.001, 50.0);
    Line line = makeLine(straight);
    for (int32_t index : c.definitions) line.segments.emplace_back(index);

    line.generaliseLine();

    EXPECT_EQ(line.points.size(), c.points);
    EXPECT_EQ(definitionIndexes(line), c.expected);
}

const ReindexCase reindexCases[] = {
    {"NoDefinitions", {}, 2, {}},
    {"InnerNode", {0, 3, 4}, 3, {0, 1, 2}},
    {"TwoInnerNodes", {1, 3}, 4, {1, 2}},
    {"TwoDefinitionsAtOnePoint", {0, 2, 2, 4}, 3, {0, 1, 1, 2}},
};

INSTANTIATE_TEST_SUITE_P(Simplify, NodePoints, ::testing::ValuesIn(reindexCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimplifyTest, ShortLinesKeepTheirPointsSnapped) {
    Line empty;
    empty.generaliseLine();
    EXPECT_TRUE(empty.points.empty());
    EXPECT_FALSE(currentGridOrigin(nullptr));  // nothing to fix the grid by

    Line single = makeLine({Point(19.123456, 50.000004)});
    single.generaliseLine();
    ASSERT_EQ(single.points.size(), 1u);
    EXPECT_DOUBLE_EQ(single.points[0].x, 19.12345893737793);

    Line pair = makeLine({Point(19.2, 50.1), Point(19.2000001, 50.1000001, true)});
    pair.generaliseLine();
    ASSERT_EQ(pair.points.size(), 2u);
    EXPECT_TRUE(pair.points[1].bound);  // the flag byte goes with the point
}

struct BadIndexCase {
    const char* name;
    int64_t roadId;
    int32_t index;
    const char* printed;
};

void PrintTo(const BadIndexCase& c, std::ostream* out) { *out << c.name; }

class DefinitionOutsideThePoints : public SimplifyTest, public ::testing::WithParamInterface<BadIndexCase> {};

TEST_P(DefinitionOutsideThePoints, IsReportedAndTheLineStaysAsItWas) {
    const BadIndexCase& c = GetParam();
    const std::vector<Point> points = {Point(19.1, 50.0), Point(19.1005, 50.0), Point(19.101, 50.0)};
    Line line = makeLine(points, c.roadId);
    line.segments.emplace_back(0);
    line.segments.emplace_back(c.index);

    testing::internal::CaptureStdout();
    line.generaliseLine();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);

    ASSERT_EQ(line.points.size(), 3u);
    for (size_t i = 0; i < points.size(); ++i) EXPECT_EQ(line.points[i].x, points[i].x);
    EXPECT_EQ(definitionIndexes(line), (std::vector<int32_t>{0, c.index}));
    EXPECT_FALSE(currentGridOrigin(nullptr));
}

const BadIndexCase badIndexCases[] = {
    {"OnePastTheEnd", 7, 3, "Line : 7\nSegment :3\nPoints  :3\n"},
    {"Negative", 7, -1, "Line : 7\nSegment :-1\nPoints  :3\n"},
    {"RoadIdBeyondThirtyTwoBits", 4294967303LL, 9, "Line : 7\nSegment :9\nPoints  :3\n"},
};

INSTANTIATE_TEST_SUITE_P(Simplify, DefinitionOutsideThePoints, ::testing::ValuesIn(badIndexCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The simplification as first written: recursive, with the split search over
// the whole line. It records whether it ever split outside its range and
// gives up when the recursion runs away.
struct LiteralDouglasPeucker {
    const std::vector<Point>& s;
    std::vector<int>& keep;
    float toleranceSquared;
    bool leftItsRange = false;
    bool ranAway = false;

    void run(int first, int last, int depth) {
        if (ranAway) return;
        if (depth > 2000) {
            ranAway = true;
            return;
        }
        if (last <= first + 1) return;
        const Point a = s[first], b = s[last];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double lengthSquared = dx * dx + dy * dy;
        double m = 0;
        int split = first;
        for (int k = first + 1; k < last; ++k) {
            const Point p = s[k];
            const double px = p.x - a.x, py = p.y - a.y;
            const double along = px * dx + py * dy;
            double d;
            if (along <= 0) {
                d = px * px + py * py;
            } else if (along >= lengthSquared) {
                d = (p.x - b.x) * (p.x - b.x) + (p.y - b.y) * (p.y - b.y);
            } else {
                const double r = along / lengthSquared;
                const double fx = a.x + r * dx, fy = a.y + r * dy;
                d = (p.x - fx) * (p.x - fx) + (p.y - fy) * (p.y - fy);
            }
            if (d > m) {
                m = d;
                split = k;
                bool found = false;
                for (int i = k - 1; i >= 0 && !found; --i) {
                    if (s[i].samePosition(p) && keep[i] == 1) split = i, found = true;
                }
                for (int i = k + 1; i < static_cast<int>(s.size()) && !found; ++i) {
                    if (s[i].samePosition(p) && keep[i] == 1) split = i, found = true;
                }
            }
        }
        if (m > toleranceSquared) {
            if (split <= first || split >= last) leftItsRange = true;
            keep[split] = 1;
            run(first, split, depth + 1);
            run(split, last, depth + 1);
        }
    }
};

TEST_F(SimplifyTest, LineReturningToANodePositionEnds) {
    // In grid steps: the line comes back to its node at point 1.
    //   1,3
    //   / \ .
    //  0   2 ---- 4
    const double gx[] = {0, 5, 10, 5, 20};
    const double gy[] = {0, 5, 0, 5, 0};
    std::vector<Point> points;
    for (int i = 0; i < 5; ++i) points.emplace_back(19.1 + gx[i] * unit, 50.0 + gy[i] * unit);
    Line line = makeLine(points);
    addSegment(line, 1, 9);

    // The whole-line search sends the split back to point 1, before the range.
    Line copy = line;
    const std::vector<Point> snapped = snappedPoints(copy);
    std::vector<int> keep = {1, 1, 0, 0, 1};
    const float t = static_cast<float>(0.3 * 0.00001f);
    LiteralDouglasPeucker literal{snapped, keep, t * t};
    literal.run(0, 4, 0);
    EXPECT_TRUE(literal.ranAway);

    line.generaliseLine();
    EXPECT_EQ(line.points.size(), 5u);
    EXPECT_EQ(definitionIndexes(line), (std::vector<int32_t>{1}));
}

TEST_F(SimplifyTest, SplitSearchWithinTheRangeMatchesTheWholeLineSearchWhereThatStaysInside) {
    std::mt19937 random(4711);
    std::uniform_int_distribution<int> coordinate(0, 8), length(2, 16);
    std::bernoulli_distribution isNode(0.2);
    const float t = static_cast<float>(0.3 * 0.00001f);

    int compared = 0;
    for (int round = 0; round < 4000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int n = length(random);
        std::vector<Point> snapped;
        std::vector<int> keep(n, 0);
        for (int i = 0; i < n; ++i) {
            snapped.emplace_back(19.1 + coordinate(random) * unit, 50.0 + coordinate(random) * unit);
            keep[i] = isNode(random) ? 1 : 0;
        }
        keep.front() = keep.back() = 1;

        std::vector<int> expected = keep;
        LiteralDouglasPeucker literal{snapped, expected, t * t};
        literal.run(0, n - 1, 0);
        douglasPeucker(snapped, 0, n - 1, t, &keep);
        if (literal.ranAway || literal.leftItsRange) continue;
        ++compared;
        ASSERT_EQ(keep, expected);
    }
    // Lines that return to their own points are common here; the rest must
    // still be a good share.
    EXPECT_GT(compared, 2000);
}

// Random lines of three kinds: short ones on a few grid cells (returns to
// their own points everywhere), long ones that wander over a small patch and
// pass its points again and again, and long ones along a road with
// sub-metre jitter (many points snap together).
struct RandomLines {
    std::mt19937 random;

    explicit RandomLines(unsigned seed) : random(seed) {}

    std::vector<Point> onGrid(int n, int cells) {
        std::uniform_int_distribution<int> coordinate(0, cells - 1);
        std::vector<Point> points;
        for (int i = 0; i < n; ++i) {
            points.emplace_back(19.1 + coordinate(random) * unit, 50.0 + coordinate(random) * unit);
        }
        return points;
    }

    std::vector<Point> wandering(int n, int cells) {
        std::uniform_int_distribution<int> step(-1, 1);
        std::vector<Point> points;
        int x = cells / 2, y = cells / 2;
        for (int i = 0; i < n; ++i) {
            x = std::min(cells - 1, std::max(0, x + step(random)));
            y = std::min(cells - 1, std::max(0, y + step(random)));
            points.emplace_back(19.1 + x * unit, 50.0 + y * unit);
        }
        return points;
    }

    // Raw coordinates, not on the grid: what the snapping sees.
    std::vector<Point> road(int n) {
        std::uniform_real_distribution<double> turn(-0.4, 0.4), jitter(-0.000004, 0.000004), gap(0.000002, 0.00003);
        std::bernoulli_distribution bound(0.05);
        std::vector<Point> points;
        double x = 19.1, y = 50.0, heading = 0.0;
        for (int i = 0; i < n; ++i) {
            heading += turn(random);
            const double g = gap(random);
            x += g * std::cos(heading);
            y += g * std::sin(heading);
            points.emplace_back(x + jitter(random), y + jitter(random), bound(random));
        }
        return points;
    }

    std::vector<int> nodeMarks(int n, double share) {
        std::bernoulli_distribution isNode(share);
        std::vector<int> keep(n, 0);
        for (int i = 0; i < n; ++i) keep[i] = isNode(random) ? 1 : 0;
        keep.front() = keep.back() = 1;
        return keep;
    }

    // Definitions at a random share of the points, ascending.
    void addDefinitions(Line& line, double share) {
        std::bernoulli_distribution isNode(share);
        for (int i = 0; i < static_cast<int>(line.points.size()); ++i) {
            if (isNode(random)) line.segments.emplace_back(i);
        }
    }
};

bool samePointBytes(const Point& a, const Point& b) {
    return std::memcmp(&a.x, &b.x, sizeof a.x) == 0 && std::memcmp(&a.y, &b.y, sizeof a.y) == 0 &&
           a.bound == b.bound;
}

void expectSameLines(const Line& line, const Line& expected) {
    ASSERT_EQ(line.points.size(), expected.points.size());
    for (size_t k = 0; k < expected.points.size(); ++k) {
        ASSERT_TRUE(samePointBytes(line.points[k], expected.points[k])) << "point " << k;
    }
    EXPECT_EQ(definitionIndexes(line), definitionIndexes(expected));
}

// The snapping measures only the neighbours that can still be nearest; it
// must pick what measuring all nine picks, also where two are nearly or
// exactly as near (points halfway between grid lines), at high latitudes,
// where the bound no longer holds (beyond 88 degrees), and for points
// without a place.
TEST_F(SimplifyTest, SnappingPicksWhatMeasuringEveryNeighbourPicks) {
    struct Area {
        const char* name;
        double x;
        double y;
    };
    const Area areas[] = {
        {"central Europe", 19.1, 50.0}, {"equator", -60.3, 0.0001}, {"far south", 170.2, -67.5},
        {"high north", 25.0, 87.9},     {"near the pole", -10.0, 89.2},
    };
    for (const Area& area : areas) {
        SCOPED_TRACE(area.name);
        resetGridOrigin();
        Line first = makeLine({Point(area.x, area.y), Point(area.x + unit, area.y + unit)});
        snappedPoints(first);
        Point origin;
        ASSERT_TRUE(currentGridOrigin(&origin));
        Datum datum = localWGS84;
        std::mt19937 random(17);
        std::uniform_int_distribution<int> cell(-50, 50);
        std::uniform_real_distribution<double> within(-0.5, 0.5);
        const double halves[] = {-0.5, 0.5, 0.4999999, 0.5000001};
        for (int k = 0; k < 4000; ++k) {
            double fx = within(random);
            double fy = within(random);
            if (k % 4 == 1) fx = halves[static_cast<size_t>(k / 4) % 4];
            if (k % 4 == 2) fy = halves[static_cast<size_t>(k / 4) % 4];
            if (k % 4 == 3) fx = fy = halves[static_cast<size_t>(k / 4) % 4];
            const Point p(origin.x + (cell(random) + fx) * unit, origin.y + (cell(random) + fy) * unit, k % 7 == 0);
            const Point expected = literalSnapToGeneralisationGrid(p, origin, datum);
            const Point got = snapToGeneralisationGrid(p, datum);
            ASSERT_TRUE(samePointBytes(got, expected)) << "point " << k << " at " << std::setprecision(17) << p;
        }
        const Point nowhere(std::nan(""), area.y);
        EXPECT_TRUE(samePointBytes(snapToGeneralisationGrid(nowhere, datum),
                                   literalSnapToGeneralisationGrid(nowhere, origin, datum)));
    }
}

struct DifferentialCase {
    const char* name;
    int rounds;
    int minPoints;
    int maxPoints;
    int cells;       // of the patch, per side; 0: a raw road instead
    bool wandering;  // a walk over the patch instead of random cells
    double nodeShare;
};

void PrintTo(const DifferentialCase& c, std::ostream* out) { *out << c.name; }

class AgainstTheLiteralSimplification : public SimplifyTest, public ::testing::WithParamInterface<DifferentialCase> {};

TEST_P(AgainstTheLiteralSimplification, KeepsTheSamePoints) {
    const DifferentialCase& c = GetParam();
    RandomLines lines(977 + static_cast<unsigned>(c.maxPoints));
    std::uniform_int_distribution<int> length(c.minPoints, c.maxPoints);
    const float t = static_cast<float>(0.3 * 0.00001f);
    for (int round = 0; round < c.rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int n = length(lines.random);
        std::vector<Point> snapped;
        if (c.cells == 0) {
            Line raw = makeLine(lines.road(n));
            snapped = snappedPoints(raw);
        } else {
            snapped = c.wandering ? lines.wandering(n, c.cells) : lines.onGrid(n, c.cells);
        }
        std::vector<int> keep = lines.nodeMarks(n, c.nodeShare);
        std::vector<int> expected = keep;
        literalDouglasPeucker(snapped, 0, n - 1, t, expected);
        douglasPeucker(snapped, 0, n - 1, t, &keep);
        ASSERT_EQ(keep, expected);
    }
}

// clang-format off
const DifferentialCase differentialCases[] = {
    {"ShortOnFewCells",        3000,    2,    16,  6, false, 0.2},
    {"ShortWithoutNodes",      2000,    2,    40,  4, false, 0.0},
    {"LongWanderingRevisits",    40, 2000,  6000,  5, true,  0.05},
    {"LongOnThreeByThree",       40, 3000,  6000,  3, false, 0.01},
    {"LongRoadsSnapTogether",    10, 3000, 12000,  0, false, 0.02},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Simplify, AgainstTheLiteralSimplification, ::testing::ValuesIn(differentialCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Long lines of the shapes that the search by block bounds must get right:
// a serpentine, whose chords see many rows at nearly one distance; a comb
// whose teeth lie at exactly one distance from the first chord
// (coordinates of few binary digits, so every product is exact); spikes
// that return to one tip point, tied for any chord and at one position for
// the kept-point search; a straight line within the tolerance; a walk
// whose points share position cells without being equal; and lines with
// points without a place, inside and at the ends of the range, or with a
// coordinate beyond any degree value.
struct LongLineCase {
    const char* name;
    std::vector<Point> (*points)();
    int first;        // of the range simplified
    int beforeEnd;    // points after its last
    double nodeShare;
    bool repeatsAreNodes;  // every point at a position met before is a node point
};

void PrintTo(const LongLineCase& c, std::ostream* out) { *out << c.name; }

// Rows of rowLength points ten grid steps apart, fifty steps between rows,
// each point lifted by a wave of up to ten steps.
std::vector<Point> serpentine(int n, int rowLength) {
    std::vector<Point> points;
    for (int i = 0; i < n; ++i) {
        const int row = i / rowLength;
        const int along = row % 2 == 0 ? i % rowLength : rowLength - 1 - i % rowLength;
        const double wave = std::round(10.0 * std::sin(i * 0.8));
        points.emplace_back(19.1 + 10 * along * unit, 50.0 + (50 * row + wave) * unit);
    }
    return points;
}

std::vector<Point> longSerpentine() { return serpentine(24000, 400); }
std::vector<Point> shortRowedSerpentine() { return serpentine(12000, 40); }

// 2^13 + 1 points 2^-20 degree apart on one parallel, teeth of 8 steps up
// and down: the first chord is 2^13 steps long, so each tooth's distance
// from it is exactly 64 square steps.
std::vector<Point> comb() {
    const double step = std::ldexp(1.0, -20);
    std::vector<Point> points;
    for (int i = 0; i <= 8192; ++i) {
        const int tooth = i % 16 == 5 ? 8 : i % 16 == 13 ? -8 : 0;
        points.emplace_back(19.0 + i * step, 50.0 + tooth * step);
    }
    return points;
}

// A jittered road, falling to its end, that goes out to one tip point and
// back every 1500 points, twice in a row at one of them. After the first
// visit a shoulder follows the tip: it is nearer the chord itself but
// widens its block's box beyond the tip, so that block's bound is the
// highest while the first tip's block has the tip as its corner.
std::vector<Point> spikes() {
    std::mt19937 random(12);
    std::uniform_int_distribution<int> jitter(-2, 2);
    const Point tip(19.1 + 3000 * unit, 50.0 + 900 * unit);
    std::vector<Point> points;
    for (int i = 0; i < 15000; ++i) {
        const double baseY = 50.0 + (jitter(random) - i / 8) * unit;
        if (i % 1500 == 700) {
            points.push_back(tip);
            if (i == 3700) points.push_back(tip);
            if (i > 700) points.emplace_back(tip.x + 30 * unit, tip.y - 300 * unit);
            continue;
        }
        points.emplace_back(19.1 + (i / 3) * unit, baseY);
    }
    return points;
}

// The spikes with a whole block of points without a place in each
// stretch of 4096 points.
std::vector<Point> spikesAndPointsWithoutAPlace() {
    std::vector<Point> points = spikes();
    for (size_t start = 1024; start + 64 < points.size(); start += 4096) {
        for (size_t i = start; i < start + 64; ++i) points[i] = Point(std::nan(""), std::nan(""));
    }
    return points;
}

// Points along one parallel, every third a fifth of a grid step off it:
// within the tolerance, so nothing between the ends is kept.
std::vector<Point> straightWithinTheTolerance() {
    std::vector<Point> points;
    for (int i = 0; i < 9000; ++i) points.emplace_back(19.1 + i * unit, 50.0 + (i % 3 == 1 ? 0.2 * unit : 0.0));
    return points;
}

// A walk in steps of a third of a position cell (1e-6 degree): many points
// share a cell without being equal.
std::vector<Point> clusteredOffTheGrid() {
    std::mt19937 random(8);
    std::uniform_int_distribution<int> step(-1, 1);
    std::vector<Point> points;
    double x = 19.1;
    double y = 50.0;
    for (int i = 0; i < 20000; ++i) {
        x += (step(random) + 0.25) * 3.3e-7;
        y += step(random) * 3.3e-7;
        points.emplace_back(x, y);
    }
    return points;
}

std::vector<Point> serpentineWithPointsWithoutAPlace() {
    std::vector<Point> points = serpentine(20000, 500);
    const double nan = std::nan("");
    for (size_t i = 5; i < points.size(); i += 997) points[i].x = nan;
    for (size_t i = 11; i < points.size(); i += 1499) points[i].y = nan;
    // A whole block of them, and the ends of the ranges of the cases below.
    for (size_t i = 640; i < 704; ++i) points[i] = Point(nan, nan);
    points[37] = points[19963] = Point(nan, nan);
    return points;
}

std::vector<Point> serpentineBeyondAnyDegree() {
    std::vector<Point> points = serpentine(12000, 300);
    points[5000].y = 1e300;
    points[7000].x = HUGE_VAL;
    return points;
}

class LongLinesAgainstTheLiteralSimplification : public SimplifyTest,
                                                 public ::testing::WithParamInterface<LongLineCase> {};

TEST_P(LongLinesAgainstTheLiteralSimplification, KeepTheSamePoints) {
    const LongLineCase& c = GetParam();
    const std::vector<Point> points = c.points();
    const int n = static_cast<int>(points.size());
    const int last = n - 1 - c.beforeEnd;
    RandomLines lines(31);
    std::vector<int> keep = lines.nodeMarks(n, c.nodeShare);
    if (c.repeatsAreNodes) {
        std::set<GridKey> met;
        for (int i = 0; i < n; ++i) {
            if (!met.insert(gridKey(points[i])).second) keep[i] = 1;
        }
    }
    keep[c.first] = keep[last] = 1;
    std::vector<int> expected = keep;
    const float t = static_cast<float>(0.3 * 0.00001f);
    literalDouglasPeucker(points, c.first, last, t, expected);
    douglasPeucker(points, c.first, last, t, &keep);
    ASSERT_EQ(keep, expected);
}

// clang-format off
const LongLineCase longLineCases[] = {
    {"Serpentine",                     longSerpentine,                    0,   0, 0.0,   false},
    {"SerpentineWithNodesFromInside",  shortRowedSerpentine,             37,   5, 0.002, false},
    {"SerpentineOfShortRows",          shortRowedSerpentine,              0,   0, 0.002, false},
    {"CombOfExactTies",                comb,                              0,   0, 0.0,   false},
    {"SpikesToOneTip",                 spikes,                            0,   0, 0.0,   false},
    {"SpikesToOneTipWithNodes",        spikes,                            3,   5, 0.05,  false},
    {"SpikesToOneKeptTip",             spikes,                            0,   0, 0.0,   true},
    {"SpikesAndPointsWithoutAPlace",   spikesAndPointsWithoutAPlace,      0,   0, 0.0,   true},
    {"StraightWithinTheTolerance",     straightWithinTheTolerance,        0,   0, 0.0,   false},
    {"ClusteredOffTheGrid",            clusteredOffTheGrid,               0,   0, 0.0,   false},
    {"ClusteredOffTheGridWithNodes",   clusteredOffTheGrid,              64, 129, 0.1,   false},
    {"PointsWithoutAPlace",            serpentineWithPointsWithoutAPlace, 1,   1, 0.0,   false},
    {"RangeFromAPointWithoutAPlace",   serpentineWithPointsWithoutAPlace, 37,  0, 0.0,   false},
    {"RangeToAPointWithoutAPlace",     serpentineWithPointsWithoutAPlace, 0,  36, 0.0,   false},
    {"CoordinateBeyondAnyDegree",      serpentineBeyondAnyDegree,         0,   0, 0.0,   false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Simplify, LongLinesAgainstTheLiteralSimplification, ::testing::ValuesIn(longLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct LongShape {
    const char* name;
    std::vector<Point> (*points)();
};

void PrintTo(const LongShape& c, std::ostream* out) { *out << c.name; }

class LongLineSteps : public SimplifyTest, public ::testing::WithParamInterface<LongShape> {};

// Single steps on ranges anywhere in the line: without kept points the
// split point is the farthest point itself, with kept points all over the
// line it is moved to one of them. Either way it must be the plain scan's.
TEST_P(LongLineSteps, SplitEveryRangeWhereThePlainScanSplitsIt) {
    const std::vector<Point> points = GetParam().points();
    const int n = static_cast<int>(points.size());
    RandomLines lines(47);
    const std::vector<int> kept[] = {std::vector<int>(points.size(), 0), lines.nodeMarks(n, 0.3)};
    const float t = static_cast<float>(0.3 * 0.00001f);
    std::uniform_int_distribution<int> start(0, n - 600);
    for (int round = 0; round < 80; ++round) {
        const int first = round < 2 ? 0 : start(lines.random);
        const int last = round < 2 ? n - 1 : std::uniform_int_distribution<int>(first + 513, n - 1)(lines.random);
        const std::vector<int>& keep = kept[round % 2];
        SCOPED_TRACE("range " + std::to_string(first) + ".." + std::to_string(last));
        ASSERT_EQ(douglasPeuckerSplitPoint(points, first, last, t, keep),
                  literalSplitPoint(points, first, last, t, keep));
    }
}

const LongShape longShapes[] = {
    {"Serpentine", longSerpentine},
    {"SerpentineOfShortRows", shortRowedSerpentine},
    {"CombOfExactTies", comb},
    {"SpikesToOneTip", spikes},
    {"SpikesAndPointsWithoutAPlace", spikesAndPointsWithoutAPlace},
    {"StraightWithinTheTolerance", straightWithinTheTolerance},
    {"ClusteredOffTheGrid", clusteredOffTheGrid},
    {"PointsWithoutAPlace", serpentineWithPointsWithoutAPlace},
    {"CoordinateBeyondAnyDegree", serpentineBeyondAnyDegree},
};

INSTANTIATE_TEST_SUITE_P(Simplify, LongLineSteps, ::testing::ValuesIn(longShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// A network of every kind of line: short and long roads with node points,
// lines whose definitions lie outside their points, an empty line and one
// long enough for its snapping to be shared among the threads.
void addMixedNetwork(LineMerge& net, unsigned seed) {
    RandomLines lines(seed);
    std::uniform_int_distribution<int> length(1, 60);
    std::bernoulli_distribution outside(0.01);
    for (int k = 0; k < 2000; ++k) {
        Line* line = new Line(makeLine(lines.road(k == 1500 ? 40000 : length(lines.random)), k));
        lines.addDefinitions(*line, 0.1);
        if (outside(lines.random)) line->segments.emplace_back(static_cast<int32_t>(line->points.size()) + k % 3);
        net.lines.push_back(line);
    }
    net.lines.insert(net.lines.begin() + 7, new Line());
}

struct StageRun {
    std::string console;
    std::vector<Line> lines;
};

StageRun generaliseMixedNetwork(unsigned threads) {
    resetAllGlobals();
    setWorkerCountForTests(threads);
    LineMerge net;
    addMixedNetwork(net, 31);
    testing::internal::CaptureStdout();
    net.generaliseLines();
    StageRun run{testing::internal::GetCapturedStdout(), {}};
    for (const Line* line : net.lines) run.lines.push_back(*line);
    setWorkerCountForTests(0);
    return run;
}

TEST_F(SimplifyTest, StageGivesTheSameLinesAndConsoleForOneThreadAndForMany) {
    const StageRun one = generaliseMixedNetwork(1);
    const StageRun many = generaliseMixedNetwork(8);
    EXPECT_EQ(many.console, one.console);
    ASSERT_EQ(many.lines.size(), one.lines.size());
    for (size_t k = 0; k < one.lines.size(); ++k) {
        SCOPED_TRACE("line " + std::to_string(k));
        expectSameLines(many.lines[k], one.lines[k]);
    }

    // And both are what the literal generalisation gives line by line, with
    // its reports in the same order.
    resetAllGlobals();
    LineMerge net;
    addMixedNetwork(net, 31);
    testing::internal::CaptureStdout();
    net.lines[0]->generaliseLine();  // fixes the grid as the stage does
    Line first = *net.lines[0];
    ASSERT_TRUE(currentGridOrigin(nullptr));
    std::cout << "Generalising lines\n";
    for (size_t k = 1; k < net.lines.size(); ++k) literalGeneraliseLine(*net.lines[k]);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), one.console);
    EXPECT_NE(one.console.find("Segment :"), std::string::npos);  // the reports are part of the check
    expectSameLines(one.lines[0], first);
    for (size_t k = 1; k < net.lines.size(); ++k) {
        SCOPED_TRACE("line " + std::to_string(k));
        expectSameLines(one.lines[k], *net.lines[k]);
    }
}

TEST_F(SimplifyTest, LongRoadWithNodePointsMatchesTheLiteralGeneralisation) {
    RandomLines lines(5);
    Line line = makeLine(lines.road(50000));
    lines.addDefinitions(line, 0.01);
    Line expected = line;
    line.generaliseLine();
    ASSERT_TRUE(currentGridOrigin(nullptr));
    literalGeneraliseLine(expected);
    expectSameLines(line, expected);
    EXPECT_LT(line.points.size(), 50000u);
}

}  // namespace
