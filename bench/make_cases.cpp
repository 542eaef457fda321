// Writes the road files of the benchmark's hard cases, as shapefiles with a
// dBASE table (ROAD_ID, NAME):
//   long_one   one road of N points, a wavy serpentine that never crosses
//              itself (N = 1,000,000 at scale 1)
//   long_cut   the same points cut into N/10 roads of 10 points
//   star       R roads that meet at one point (R = 8,000)
//   pairs      R roads that meet in pairs, far from each other
//   loop       one road that passes the same 3 points P times (P = 2,000)
//   crossing   C roads of 3 points anywhere in one square of a degree, which
//              cross each other everywhere between vertices (C = 100,000)
//   short      C roads of 3 points and about 100 m in the same square, which
//              rarely cross: the reference for crossing
//   zigzag_in  one road of Z points 7 cm apart that zigzags by about a metre,
//              with two tiny roads far off its ends, so that its ends lie
//              inside the data extent (Z = N)
//   zigzag_edge      the same road alone, its ends at the edge of the extent
//   zigzag_in_cut    the points of the zigzag road cut into Z/10 roads of 10
//                    points, with the same two tiny roads
//   zigzag_edge_cut  the same cut roads alone
// Every road has its own name, so that no two roads are merged. No two
// vertices of the crossing and short sets lie within 1e-6 degree of each
// other, so that their roads share none.
//
// Usage: make_cases OUTDIR [SCALE]   (SCALE 1 gives the sizes above)

#include <shapefil.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/ApartPoints.h"
#include "bench/support/FixedRandom.h"
#include "core/ShapeHandles.h"

namespace {

struct Point {
    double x;
    double y;
};
using Road = std::vector<Point>;

// Writes the roads in order; road i gets ROAD_ID i + 1.
class RoadWriter {
public:
    explicit RoadWriter(const std::string& base)
        : base_(base), shp_(SHPCreate(base.c_str(), SHPT_ARC)), dbf_(DBFCreateEx((base + ".dbf").c_str(), "UTF-8")) {
        if (!shp_ || !dbf_) throw std::runtime_error("cannot create " + base);
        if (DBFAddField(dbf_.get(), "ROAD_ID", FTInteger, 10, 0) < 0 ||
            DBFAddField(dbf_.get(), "NAME", FTString, 40, 0) < 0)
            throw std::runtime_error("cannot add fields to " + base);
    }

    void add(const Road& road) {
        x_.clear();
        y_.clear();
        for (const Point& p : road) {
            x_.push_back(p.x);
            y_.push_back(p.y);
        }
        ShapeObject shape(
            SHPCreateSimpleObject(SHPT_ARC, static_cast<int>(road.size()), x_.data(), y_.data(), nullptr));
        if (!shape || SHPWriteObject(shp_.get(), -1, shape.get()) < 0)
            throw std::runtime_error("cannot write a shape to " + base_);
        const std::string name = "Road " + std::to_string(count_ + 1);
        if (!DBFWriteIntegerAttribute(dbf_.get(), count_, 0, count_ + 1) ||
            !DBFWriteStringAttribute(dbf_.get(), count_, 1, name.c_str()))
            throw std::runtime_error("cannot write a record to " + base_);
        ++count_;
        points_ += static_cast<int64_t>(road.size());
    }

    ~RoadWriter() { std::cout << base_ << ": " << count_ << " roads, " << points_ << " points\n"; }

private:
    std::string base_;
    ShpFile shp_;
    DbfFile dbf_;
    std::vector<double> x_, y_;
    int count_ = 0;
    int64_t points_ = 0;
};

// Near Harrisburg, like the tiled road set.
constexpr double originX = -76.9;
constexpr double originY = 40.2;

// Rows of 1,000 points 0.0001 degree apart, west to east and back, 0.0005
// degree between rows; each point is lifted by a short wave of 0.0001
// degree, so that the generalisation keeps most points.
Road serpentine(int64_t pointCount) {
    constexpr int64_t rowLength = 1000;
    Road road;
    road.reserve(static_cast<size_t>(pointCount));
    for (int64_t i = 0; i < pointCount; ++i) {
        const int64_t row = i / rowLength;
        const int64_t along = row % 2 == 0 ? i % rowLength : rowLength - 1 - i % rowLength;
        const double wave = 0.0001 * std::sin(static_cast<double>(i) * 0.8);
        road.push_back({originX + 0.0001 * static_cast<double>(along), originY + 0.0005 * static_cast<double>(row) + wave});
    }
    return road;
}

// Adds the points of a road as roads of 10 points each, in order; the last
// may be shorter, and a last single point is left out.
void addCut(RoadWriter& writer, const Road& road) {
    for (size_t start = 0; start < road.size(); start += 10) {
        const size_t end = std::min(road.size(), start + 10);
        if (end - start < 2) break;
        writer.add(Road(road.begin() + static_cast<std::ptrdiff_t>(start), road.begin() + static_cast<std::ptrdiff_t>(end)));
    }
}

void writeLong(const std::string& dir, int64_t pointCount) {
    const Road road = serpentine(pointCount);
    {
        RoadWriter one(dir + "/long_one");
        one.add(road);
    }
    RoadWriter cut(dir + "/long_cut");
    addCut(cut, road);
}

// Spokes of 0.2 degree from one centre, evenly around it, so that their far
// ends stay some 15 m apart at 8,000 spokes.
void writeStar(const std::string& dir, int roadCount) {
    RoadWriter star(dir + "/star");
    const double pi = std::acos(-1.0);
    for (int i = 0; i < roadCount; ++i) {
        const double angle = 2.0 * pi * i / roadCount;
        star.add({{originX, originY}, {originX + 0.2 * std::cos(angle), originY + 0.2 * std::sin(angle)}});
    }
}

// Pairs of roads of 0.01 degree that share one end, in a grid of 0.03
// degree cells.
void writePairs(const std::string& dir, int roadCount) {
    RoadWriter pairs(dir + "/pairs");
    const int pairCount = roadCount / 2;
    const int columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(pairCount))));
    for (int i = 0; i < pairCount; ++i) {
        const double cx = originX + 0.03 * (i % columns);
        const double cy = originY + 0.03 * (i / columns);
        pairs.add({{cx - 0.01, cy}, {cx, cy}});
        pairs.add({{cx, cy}, {cx + 0.007, cy + 0.007}});
    }
}

// The corners of a triangle of about 100 m, passed in turn.
void writeLoop(const std::string& dir, int passes) {
    const Point corners[3] = {{originX, originY}, {originX + 0.001, originY}, {originX + 0.0005, originY + 0.001}};
    Road road;
    for (int pass = 0; pass < passes; ++pass) {
        for (const Point& corner : corners) road.push_back(corner);
    }
    RoadWriter loop(dir + "/loop");
    loop.add(road);
}

// The square of a degree that the crossing and short roads fill, from the
// origin north-east.
constexpr double squareSide = 1.0;

// Roads of 3 points, each point anywhere in the square: a road runs half a
// degree on average and crosses a good share of all others, between their
// vertices, as no two vertices are one position.
void writeCrossing(const std::string& dir, int roadCount) {
    bench::FixedRandom random(1);
    bench::ApartPoints points;
    RoadWriter crossing(dir + "/crossing");
    for (int i = 0; i < roadCount; ++i) {
        Road road;
        while (road.size() < 3) {
            const Point p{originX + squareSide * random.uniform(), originY + squareSide * random.uniform()};
            if (!points.apart(p.x, p.y)) continue;
            points.take(p.x, p.y);
            road.push_back(p);
        }
        crossing.add(road);
    }
}

// Roads of 3 points and about 100 m in the same square: two legs of 50 m,
// the second turned by up to a radian from the first, from a start anywhere
// in the square; few of them cross, so that they measure the same work as
// the crossing roads without the crossings.
void writeShort(const std::string& dir, int roadCount) {
    const double pi = std::acos(-1.0);
    const double degreesPerMetreY = 1.0 / 111320.0;
    const double degreesPerMetreX = degreesPerMetreY / std::cos((originY + squareSide / 2.0) * pi / 180.0);
    const double legMetres = 50.0;
    const double margin = 2.0 * legMetres * degreesPerMetreX;
    auto leg = [&](Point from, double heading) {
        return Point{from.x + legMetres * degreesPerMetreX * std::cos(heading),
                     from.y + legMetres * degreesPerMetreY * std::sin(heading)};
    };
    bench::FixedRandom random(2);
    bench::ApartPoints points;
    RoadWriter shortRoads(dir + "/short");
    for (int i = 0; i < roadCount;) {
        const Point p0{originX + margin + (squareSide - 2.0 * margin) * random.uniform(),
                       originY + margin + (squareSide - 2.0 * margin) * random.uniform()};
        const double heading = 2.0 * pi * random.uniform();
        const double turned = heading + 2.0 * (random.uniform() - 0.5);
        const Point p1 = leg(p0, heading);
        const Point p2 = leg(p1, turned);
        if (!points.apart(p0.x, p0.y) || !points.apart(p1.x, p1.y) || !points.apart(p2.x, p2.y)) continue;
        for (const Point& p : {p0, p1, p2}) points.take(p.x, p.y);
        shortRoads.add({p0, p1, p2});
        ++i;
    }
}

// The line of latitude of the zigzag road, 5e-6 degree north of the
// origin, off the 1e-5 degree grid.
constexpr double zigzagLineY = originY + 0.000005;

// A road of N points 8.2e-7 degree (7 cm) apart from west to east, every
// other point 4.5e-6 degree (0.5 m) south of the zigzag line and the others
// as far north of it: a zigzag of about a metre, as a road traced by a noisy
// receiver, that the generalisation thins to a few points.
Road zigzag(int64_t pointCount) {
    constexpr double step = 8.2e-7;
    constexpr double amplitude = 4.5e-6;
    Road road;
    road.reserve(static_cast<size_t>(pointCount));
    for (int64_t i = 0; i < pointCount; ++i) {
        const double side = i % 2 == 0 ? -amplitude : amplitude;
        road.push_back({originX + step * static_cast<double>(i), zigzagLineY + side});
    }
    return road;
}

// The zigzag road whole and cut into roads of 10 points, each alone (its
// ends at the edge of the data extent) and with two tiny roads 0.01 degree
// beyond its ends, south-west and north-east, which put its ends inside.
void writeZigzag(const std::string& dir, int64_t pointCount) {
    const Road road = zigzag(pointCount);
    const double westX = road.front().x;
    const double eastX = road.back().x;
    const Road west{{westX - 0.01, zigzagLineY - 0.01}, {westX - 0.0099, zigzagLineY - 0.01}};
    const Road east{{eastX + 0.01, zigzagLineY + 0.01}, {eastX + 0.0101, zigzagLineY + 0.01}};
    for (const bool inside : {true, false}) {
        const std::string base = dir + (inside ? "/zigzag_in" : "/zigzag_edge");
        {
            RoadWriter one(base);
            one.add(road);
            if (inside) {
                one.add(west);
                one.add(east);
            }
        }
        RoadWriter cut(base + "_cut");
        addCut(cut, road);
        if (inside) {
            cut.add(west);
            cut.add(east);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "Usage: make_cases OUTDIR [SCALE]\n";
        return 2;
    }
    const std::string dir = argv[1];
    const double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
    if (!(scale > 0.0)) {
        std::cerr << "SCALE must be above 0\n";
        return 2;
    }
    try {
        const int64_t longPoints = std::max<int64_t>(100, std::llround(1000000.0 * scale / 10.0) * 10);
        const int meetingRoads = std::max(2, static_cast<int>(std::lround(8000.0 * scale / 2.0)) * 2);
        const int loopPasses = std::max(2, static_cast<int>(std::lround(2000.0 * scale)));
        const int crossingRoads = std::max(2, static_cast<int>(std::lround(100000.0 * scale)));
        writeLong(dir, longPoints);
        writeStar(dir, meetingRoads);
        writePairs(dir, meetingRoads);
        writeLoop(dir, loopPasses);
        writeCrossing(dir, crossingRoads);
        writeShort(dir, crossingRoads);
        writeZigzag(dir, longPoints);
    } catch (const std::exception& error) {
        std::cerr << "make_cases: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
