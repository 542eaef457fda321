/*
 * Tests for Line: the defaults of a new line, the box and geodesic length built by makeLine and
 * updateBoundsAndLength, the cut copy Line(src, lastPoint), and reverse(). Each test starts from
 * resetAllGlobals, and the threaded suite also sets the worker count for each run and puts it back
 * to 0 afterwards. fillStretch and expectMirroredStretch give every house-number field its own
 * value. That lets a test see exactly how reverse swaps the two sides and turns start into end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "config/Config.h"
#include "core/Line.h"
#include "core/Parallel.h"
#include "support/Globals.h"
#include "support/LineBuilders.h"

namespace {

class LineTest : public ::testing::Test {
protected:
    // Resetting before every test keeps a test from seeing globals left by an earlier one.
    void SetUp() override { resetAllGlobals(); }
};

// House-number data that tells every field apart, so that a mix-up of
// sides or of start and end shows.
void fillStretch(SegmentDef& def, const std::string& tag, int32_t base) {
    // Strings carry the tag and the side, and numbers run base+1 to base+6 in the order lstart,
    // ltype, lend, rstart, rtype, rend; base 10 gives 11 to 16.
    def.editNumbers().lcity = tag + "-lcity";
    def.editNumbers().lregion = tag + "-lregion";
    def.editNumbers().lcountry = tag + "-lcountry";
    def.editNumbers().lzip = tag + "-lzip";
    def.editNumbers().rcity = tag + "-rcity";
    def.editNumbers().rregion = tag + "-rregion";
    def.editNumbers().rcountry = tag + "-rcountry";
    def.editNumbers().rzip = tag + "-rzip";
    def.editNumbers().lstart = base + 1;
    def.editNumbers().ltype = base + 2;
    def.editNumbers().lend = base + 3;
    def.editNumbers().rstart = base + 4;
    def.editNumbers().rtype = base + 5;
    def.editNumbers().rend = base + 6;
}

// `def` holds the stretch data of `tag`/`base` seen from the other end.
void expectMirroredStretch(const SegmentDef& def, const std::string& tag, int32_t base) {
    // Left and right fields swap and the six numbers come back in reverse order: for base 20,
    // lstart is 26 and rend is 21.
    EXPECT_EQ(def.numbers().lcity, tag + "-rcity");
    EXPECT_EQ(def.numbers().lregion, tag + "-rregion");
    EXPECT_EQ(def.numbers().lcountry, tag + "-rcountry");
    EXPECT_EQ(def.numbers().lzip, tag + "-rzip");
    EXPECT_EQ(def.numbers().rcity, tag + "-lcity");
    EXPECT_EQ(def.numbers().rregion, tag + "-lregion");
    EXPECT_EQ(def.numbers().rcountry, tag + "-lcountry");
    EXPECT_EQ(def.numbers().rzip, tag + "-lzip");
    EXPECT_EQ(def.numbers().lstart, base + 6);  // old rend
    EXPECT_EQ(def.numbers().ltype, base + 5);   // old rtype
    EXPECT_EQ(def.numbers().lend, base + 4);    // old rstart
    EXPECT_EQ(def.numbers().rstart, base + 3);  // old lend
    EXPECT_EQ(def.numbers().rtype, base + 2);   // old ltype
    EXPECT_EQ(def.numbers().rend, base + 1);    // old lstart
}

TEST_F(LineTest, NewLineHasNoIdsAndTheInvertedEmptyBox) {
    const Line line;
    EXPECT_EQ(line.roadId, -1);
    EXPECT_EQ(line.sequence, -1);
    EXPECT_EQ(line.level, -1);
    EXPECT_EQ(line.endLevel, -1);
    EXPECT_EQ(line.toll, -1);
    EXPECT_EQ(line.speed, -1);
    EXPECT_EQ(line.roadClass, -1);
    EXPECT_EQ(line.oneway, 0);
    EXPECT_FALSE(line.merged);
    EXPECT_TRUE(line.points.empty());
    EXPECT_TRUE(line.segments.empty());
    EXPECT_EQ(line.length, 0.0);
    // The box starts inverted, min above max, so the first real point sets both edges.
    EXPECT_DOUBLE_EQ(line.minX, 179.9999);
    EXPECT_DOUBLE_EQ(line.maxX, -179.9999);
    EXPECT_DOUBLE_EQ(line.minY, 89.9999);
    EXPECT_DOUBLE_EQ(line.maxY, -89.9999);
}

TEST_F(LineTest, BoxIsTheExtentOfThePointsWidenedByOneTenThousandth) {
    struct Case {
        const char* name;
        std::vector<Point> points;
        double minX, maxX, minY, maxY;
    };
    // Each edge is the plain extent moved outward by 0.0001: one point at x 19.5 gives 19.4999 to
    // 19.5001. The far-east and far-west cases expect plain min and max, with no wrap at the
    // antimeridian.
    const Case cases[] = {
        {"one point", {{19.5, 50.25}}, 19.4999, 19.5001, 50.2499, 50.2501},
        {"spread", {{19.5, 50.25}, {19.75, 50.0}, {19.25, 50.5}}, 19.2499, 19.7501, 49.9999, 50.5001},
        {"all far east", {{120.0, 10.0}, {179.5, -10.0}}, 119.9999, 179.5001, -10.0001, 10.0001},
        {"all far west", {{-179.5, -40.0}, {-120.0, -30.0}}, -179.5001, -119.9999, -40.0001, -29.9999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Line line = makeLine(c.points);
        EXPECT_NEAR(line.minX, c.minX, 1e-12);
        EXPECT_NEAR(line.maxX, c.maxX, 1e-12);
        EXPECT_NEAR(line.minY, c.minY, 1e-12);
        EXPECT_NEAR(line.maxY, c.maxY, 1e-12);
    }
}

TEST_F(LineTest, LengthIsTheSumOfTheGeodesicStretches) {
    struct Case {
        const char* name;
        std::vector<Point> points;
        double metres;
        double within;
    };
    // Points closer than a millionth of a degree must give exactly zero length. 0.001 degree north
    // at latitude 50 is about 111.23 m, and there-and-back doubles it to 222.46.
    const Case cases[] = {
        {"one point", {{10.0, 50.0}}, 0.0, 0.0},
        {"all at one grid position", {{10.0000001, 50.0}, {10.0000009, 50.0000005}, {10.0000004, 50.0}}, 0.0, 0.0},
        {"one stretch north", {{10.0, 50.0}, {10.0, 50.001}}, 111.23, 0.01},
        {"there and back", {{10.0, 50.0}, {10.0, 50.001}, {10.0, 50.0}}, 222.46, 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(makeLine(c.points).length, c.metres, c.within);
    }
}

// A line long enough to have its stretches measured on several threads:
// a walk of steps from a metre to ten kilometres, so that adding the
// stretches in any other order would change the last digits of the sum.
struct LongMeasureCase {
    const char* name;
    // Number of points in the generated walk.
    size_t points;
    std::vector<size_t> withoutAPlace;  // points whose x is NaN
};

// Makes gtest print only the case name when a parameter shows up in output.
void PrintTo(const LongMeasureCase& c, std::ostream* out) { *out << c.name; }

class LongLineMeasure : public LineTest, public ::testing::WithParamInterface<LongMeasureCase> {
protected:
    // Puts the worker count back to 0 so later tests do not run with the last count set here.
    void TearDown() override { setWorkerCountForTests(0); }
};

// Compares bit patterns, so a NaN length matches a NaN length and a sum that differs only in its
// last bit fails.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_P(LongLineMeasure, GivesThePlainLoopsBoxAndSumForAnyNumberOfThreads) {
    const LongMeasureCase& c = GetParam();
    // A fixed seed makes the walk, and so the expected sum, the same on every run.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> step(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(5, 9);
    Line line;
    double x = 10.0;
    double y = 50.0;
    for (size_t i = 0; i < c.points; ++i) {
        // reach is 1e-5 to 1e-9, so a step moves up to 0.1 to 0.00001 degree, about ten kilometres
        // down to a metre.
        const double reach = std::pow(10.0, -scale(random));
        x += step(random) * reach * 1e4;
        y += step(random) * reach * 1e4;
        line.points.emplace_back(x, y);
    }
    for (const size_t i : c.withoutAPlace) line.points[i].x = std::nan("");

    // The plain loop: one stretch after the other.
    Datum datum = ConfigReader::WGS84;
    double length = 0.0;
    double minX = 180.0, maxX = -180.0, minY = 90.0, maxY = -90.0;
    // std::min(minX, NaN) and std::max(maxX, NaN) return the first argument, so points whose x is
    // NaN leave the reference box unchanged.
    for (size_t i = 0; i < line.points.size(); ++i) {
        const Point& p = line.points[i];
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
        // The last point still widens the box but starts no stretch, so the loop stops before
        // measuring it.
        if (i + 1 == line.points.size()) break;
        double distance = 0.0;
        double azimuth = 0.0;
        // The distance along the WGS84 geodesic is added one stretch after the other; the azimuth
        // is not used.
        datum.geodesicInverse(p, line.points[i + 1], &distance, &azimuth);
        length += distance;
    }

    // With 1, 3 and 8 workers the threaded measure must add the stretches in the plain loop's
    // order, or the last bits of the sum would differ.
    for (const unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        setWorkerCountForTests(threads);
        line.updateBoundsAndLength();
        EXPECT_TRUE(sameBits(line.length, length)) << line.length << " " << length;
        // The expected edges come from the plain extent widened by 0.0001, worked out in the same
        // floating-point steps.
        EXPECT_TRUE(sameBits(line.minX, minX - 0.0001));
        EXPECT_TRUE(sameBits(line.maxX, maxX + 0.0001));
        EXPECT_TRUE(sameBits(line.minY, minY - 0.0001));
        EXPECT_TRUE(sameBits(line.maxY, maxY + 0.0001));
    }
}

// FirstAndLastWithoutAPlace puts NaN at indexes 0 and 19999, the two ends of its 20000-point line.
const LongMeasureCase longMeasureCases[] = {
    {"JustLongEnough", Line::spreadMeasurePoints, {}},
    {"Long", 40000, {}},
    {"PointWithoutAPlace", 40000, {12345}},
    {"FirstAndLastWithoutAPlace", 20000, {0, 19999}},
    // Measured in runs of 65536 stretches: two whole runs and one point.
    {"SeveralRunsOfStretches", 2 * 65536 + 1, {}},
};

// The case name becomes the test name suffix.
INSTANTIATE_TEST_SUITE_P(Line, LongLineMeasure, ::testing::ValuesIn(longMeasureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The source of the cut-copy cases: five points with definitions at 0, 2, 4
// and every attribute set to something other than its default.
Line cutSource() {
    // The third field of the first point sets its bound flag.
    Line src = makeLine({{19.0, 50.0, true}, {19.001, 50.0}, {19.002, 50.001}, {19.003, 50.0}, {19.004, 50.002}}, 77);
    src.sequence = 12;
    src.level = 1;
    src.endLevel = 3;
    src.type = 6;
    src.label = "Main";
    src.label3 = "M3";
    src.label2 = "M2";
    src.city = "Town";
    src.region = "Shire";
    src.country = "Land";
    src.zip = "12-345";
    src.restriction = "78,79";
    src.oneway = 1;
    src.toll = 1;
    src.speed = 5;
    src.roadClass = 2;
    // Vehicle flags alternate 0 and 1, so a shifted or dropped entry shows.
    for (int i = 0; i < 8; ++i) src.vehicle[i] = i % 2;
    src.nonRefNodeId = 501;
    src.refNodeId = 502;
    // The definition at 0 is marked "first" so the test can check that the copy carries its
    // house-number data.
    addSegment(src, 0, 10).editNumbers().lcity = "first";
    addSegment(src, 2, 11);
    addSegment(src, 4, 12);
    return src;
}

TEST_F(LineTest, CutCopyTakesTheAttributesAndTheFrontOfTheLine) {
    const Line src = cutSource();
    // The cut keeps points 0 to 2, the cut point included.
    const Line piece(src, 2);

    ASSERT_EQ(piece.points.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(piece.points[i].x, src.points[i].x);
        EXPECT_EQ(piece.points[i].y, src.points[i].y);
        EXPECT_EQ(piece.points[i].bound, src.points[i].bound);
    }
    EXPECT_EQ(pointIndexes(piece), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(piece.segments[0].nodeId, 10);
    EXPECT_EQ(piece.segments[0].numbers().lcity, "first");

    // The piece is flagged as merged and takes no road id, sequence, restriction or node ids from
    // the source.
    EXPECT_TRUE(piece.merged);
    EXPECT_EQ(piece.roadId, -1);
    EXPECT_EQ(piece.sequence, -1);
    EXPECT_EQ(piece.restriction, "");
    EXPECT_EQ(piece.nonRefNodeId, 0);
    EXPECT_EQ(piece.refNodeId, 0);

    EXPECT_EQ(piece.type, src.type);
    EXPECT_EQ(piece.level, src.level);
    EXPECT_EQ(piece.endLevel, src.endLevel);
    EXPECT_EQ(piece.label, src.label);
    EXPECT_EQ(piece.label3, src.label3);
    EXPECT_EQ(piece.label2, src.label2);
    EXPECT_EQ(piece.city, src.city);
    EXPECT_EQ(piece.region, src.region);
    EXPECT_EQ(piece.country, src.country);
    EXPECT_EQ(piece.zip, src.zip);
    EXPECT_EQ(piece.oneway, src.oneway);
    EXPECT_EQ(piece.toll, src.toll);
    EXPECT_EQ(piece.speed, src.speed);
    EXPECT_EQ(piece.roadClass, src.roadClass);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(piece.vehicle[i], src.vehicle[i]) << "vehicle " << i;

    // Box and length are those of the three points, not of the source.
    const Line front = makeLine({src.points[0], src.points[1], src.points[2]});
    EXPECT_EQ(piece.minX, front.minX);
    EXPECT_EQ(piece.maxX, front.maxX);
    EXPECT_EQ(piece.minY, front.minY);
    EXPECT_EQ(piece.maxY, front.maxY);
    EXPECT_EQ(piece.length, front.length);
    EXPECT_LT(piece.length, src.length);
}

TEST_F(LineTest, CutCopyKeepsTheDefinitionsUpToTheCut) {
    struct Case {
        int lastPoint;
        std::vector<int32_t> kept;
    };
    // A definition is kept only when its point index is at most lastPoint: cutting at 1 drops the
    // one at 2, and cutting at 4 keeps all three.
    const Case cases[] = {{0, {0}}, {1, {0}}, {3, {0, 2}}, {4, {0, 2, 4}}};
    const Line src = cutSource();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastPoint);
        const Line piece(src, c.lastPoint);
        EXPECT_EQ(piece.points.size(), static_cast<size_t>(c.lastPoint) + 1);
        EXPECT_EQ(pointIndexes(piece), c.kept);
    }
}

TEST_F(LineTest, ReverseNegatesOneWayAndTwiceRestoresThePoints) {
    struct Case {
        int32_t oneway, once;
    };
    // Reversing negates oneway, so 1 and -1 swap and 0 stays 0.
    const Case cases[] = {{1, -1}, {-1, 1}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oneway);
        Line line = makeLine({{1.0, 2.0, true}, {1.5, 2.5}, {3.0, 2.0}});
        const std::vector<Point> original = line.points;
        line.oneway = c.oneway;

        line.reverse();
        EXPECT_EQ(line.oneway, c.once);
        // The old last point (x 3.0) now comes first, and the old first point's bound flag has
        // moved to index 2.
        EXPECT_EQ(line.points[0].x, 3.0);
        EXPECT_TRUE(line.points[2].bound);
        EXPECT_TRUE(line.segments.empty()) << "a line without definitions gets none";

        line.reverse();
        EXPECT_EQ(line.oneway, c.oneway);
        for (size_t i = 0; i < original.size(); ++i) {
            EXPECT_EQ(line.points[i].x, original[i].x);
            EXPECT_EQ(line.points[i].y, original[i].y);
            EXPECT_EQ(line.points[i].bound, original[i].bound);
        }
    }
}

// Four points, definitions at 0 and 1 only:
//
//   before   0 ---- 1 ---- 2 ---- 3        defs: A@0, B@1
//   after    3 ---- 2 ---- 1 ---- 0        defs: new@0 (old 3), B@2, A@3
//
// The stretch A->B now runs from B's vertex, the stretch B->end from the new
// first point; A ends the line and starts no stretch.
TEST_F(LineTest, ReverseShiftsTheStretchDataOnePlaceMirrored) {
    // Four points on the equator, 0.001 degree apart.
    Line line = makeLine({{0.0, 0.0}, {0.001, 0.0}, {0.002, 0.0}, {0.003, 0.0}});
    // Saved so the test can check that reverse leaves the box and length unchanged.
    const double boxBefore[] = {line.minX, line.maxX, line.minY, line.maxY, line.length};
    SegmentDef& a = addSegment(line, 0, 100);
    fillStretch(a, "A", 10);
    a.bound = 1;
    a.roadId = 555;
    a.hasZLevel = true;
    a.zLevel = 2;
    fillStretch(addSegment(line, 1, 101), "B", 20);

    line.reverse();

    // A point index i becomes 3 - i: B at 1 goes to 2 and A at 0 goes to 3. Old point 3 had no
    // definition, so one is created at 0.
    ASSERT_EQ(pointIndexes(line), (std::vector<int32_t>{0, 2, 3}));
    const SegmentDef& created = line.segments[0];
    const SegmentDef& oldB = line.segments[1];
    const SegmentDef& oldA = line.segments[2];

    // The created definition has no node and only carries the stretch data.
    EXPECT_EQ(created.nodeId, -1);
    expectMirroredStretch(created, "B", 20);

    EXPECT_EQ(oldB.nodeId, 101);
    expectMirroredStretch(oldB, "A", 10);

    // The vertex data stays with its vertex; the strings stay, the numbers go.
    EXPECT_EQ(oldA.nodeId, 100);
    EXPECT_EQ(oldA.bound, 1);
    EXPECT_EQ(oldA.roadId, 555);
    EXPECT_TRUE(oldA.hasZLevel);
    EXPECT_EQ(oldA.zLevel, 2);
    EXPECT_EQ(oldA.numbers().lcity, "A-lcity");
    EXPECT_EQ(oldA.numbers().rzip, "A-rzip");
    EXPECT_EQ(oldA.numbers().lstart, 0);
    EXPECT_EQ(oldA.numbers().ltype, 0);
    EXPECT_EQ(oldA.numbers().lend, 0);
    EXPECT_EQ(oldA.numbers().rstart, 0);
    EXPECT_EQ(oldA.numbers().rtype, 0);
    EXPECT_EQ(oldA.numbers().rend, 0);

    const double boxAfter[] = {line.minX, line.maxX, line.minY, line.maxY, line.length};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(boxAfter[i], boxBefore[i]);
}

TEST_F(LineTest, ReverseWithDefinitionsAtBothEndsCreatesNone) {
    // Five points with definitions at 0, 1 and 4; the old last point already has one.
    Line line = makeLine({{0.0, 0.0}, {0.001, 0.0}, {0.002, 0.0}, {0.003, 0.0}, {0.004, 0.0}});
    addSegment(line, 0, 1);
    addSegment(line, 1, 2);
    addSegment(line, 4, 3);

    line.reverse();

    // Indexes map as i to 4 - i: 4 to 0, 1 to 3 and 0 to 4. Point 4 already had a definition, so
    // no new one is added at the front.
    EXPECT_EQ(pointIndexes(line), (std::vector<int32_t>{0, 3, 4}));
    // Definitions follow their new positions, so the node ids come out in reverse order.
    EXPECT_EQ(line.segments[0].nodeId, 3);
    EXPECT_EQ(line.segments[1].nodeId, 2);
    EXPECT_EQ(line.segments[2].nodeId, 1);
}

}  // namespace
