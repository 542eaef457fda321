#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/merge.h"
#include "processing/Simplify.h"
#include "support/Globals.h"
#include "support/LineBuilders.h"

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

}  // namespace
