// Adds long roads to a tiled road set for the country-shaped benchmark, as
// trunk roads and motorways run across a country: ROADS roads of 201 points
// each, every one edge to edge across the extent of the set through a point
// of its middle half, their directions spread evenly over half a turn (west
// to east first, then turning through the diagonal to north-south and on).
//
// Four roads in five have junctions: each of their points is the vertex of
// the set nearest to its place on the straight path, where one lies within
// 0.002 degree (and within a third of the spacing of the points, so that
// the points keep their order along the path), so that the road meets the
// roads it passes at those vertices and crosses the others between them.
// Every fifth road is a bridge: its points stay on the path, moved along it
// where needed so that none lies within 1e-6 degree of any vertex of the
// set, and it only crosses. A point of a road with junctions that finds no
// vertex near it is placed the same way, and no two of the points so placed
// lie within 1e-6 degree of each other.
//
// Each long road is written as 10 pieces of 21 points that share their end
// points and carry the same name ("Long road 17", its own for every road)
// and attributes (HIGHWAY motorway or trunk, by turns), so that the merging
// joins them into one road and never with another.
//
// Usage: add_long_roads INPUT OUTPUT [ROADS]   (ROADS 2,000 by default)
//   INPUT and OUTPUT are table paths without extension. The output holds the
//   input's shapes and records unchanged and in order, followed by the
//   pieces. The pieces' ids (OSM_ID) count on from the largest id of the
//   input; NAME and HIGHWAY are set, every other field is blank.

#include <shapefil.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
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

constexpr int piecesPerRoad = 10;
constexpr int segmentsPerPiece = 20;
constexpr int pointsPerRoad = piecesPerRoad * segmentsPerPiece + 1;

// Every bridgeEvery-th road is a bridge.
constexpr int bridgeEvery = 5;

// The largest distance, in degrees, at which a point of a road with
// junctions takes a vertex of the set.
constexpr double snapRadius = 0.002;

// A point placed apart lies more than this from every vertex of the set, in
// at least one coordinate, and is moved along its path by moveStep until it
// does.
constexpr double apartDistance = 2e-6;
constexpr double moveStep = 1e-5;

// The vertices of a road set in square cells of a fixed size, stored cell
// by cell, for the vertices near a point.
class VertexGrid {
public:
    VertexGrid(const std::vector<Point>& vertices, Point lower, Point upper, double cellSize)
        : lower_(lower), cellSize_(cellSize) {
        columns_ = static_cast<int64_t>((upper.x - lower.x) / cellSize) + 1;
        rows_ = static_cast<int64_t>((upper.y - lower.y) / cellSize) + 1;
        starts_.assign(static_cast<size_t>(columns_ * rows_ + 1), 0);
        for (const Point& p : vertices) ++starts_[static_cast<size_t>(cellOf(p) + 1)];
        for (size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
        points_.resize(vertices.size());
        std::vector<uint32_t> filled(starts_.begin(), starts_.end() - 1);
        for (const Point& p : vertices) points_[filled[static_cast<size_t>(cellOf(p))]++] = p;
    }

    // The vertex nearest to p within radius (at most the cell size); false
    // when there is none.
    bool nearest(Point p, double radius, Point& found) const {
        double best = radius * radius;
        bool any = false;
        forCells(p, radius, [&](const Point& v) {
            const double d = (v.x - p.x) * (v.x - p.x) + (v.y - p.y) * (v.y - p.y);
            if (d <= best) {
                best = d;
                found = v;
                any = true;
            }
        });
        return any;
    }

    // True when a vertex lies within distance of p in both coordinates.
    bool near(Point p, double distance) const {
        bool any = false;
        forCells(p, distance, [&](const Point& v) {
            if (std::fabs(v.x - p.x) <= distance && std::fabs(v.y - p.y) <= distance) any = true;
        });
        return any;
    }

private:
    int64_t column(double x) const {
        return std::clamp<int64_t>(static_cast<int64_t>(std::floor((x - lower_.x) / cellSize_)), 0, columns_ - 1);
    }
    int64_t row(double y) const {
        return std::clamp<int64_t>(static_cast<int64_t>(std::floor((y - lower_.y) / cellSize_)), 0, rows_ - 1);
    }
    int64_t cellOf(Point p) const { return row(p.y) * columns_ + column(p.x); }

    template <class Visit>
    void forCells(Point p, double distance, Visit visit) const {
        for (int64_t r = row(p.y - distance); r <= row(p.y + distance); ++r) {
            for (int64_t c = column(p.x - distance); c <= column(p.x + distance); ++c) {
                const size_t cell = static_cast<size_t>(r * columns_ + c);
                for (uint32_t i = starts_[cell]; i < starts_[cell + 1]; ++i) visit(points_[i]);
            }
        }
    }

    Point lower_;
    double cellSize_;
    int64_t columns_ = 1;
    int64_t rows_ = 1;
    std::vector<uint32_t> starts_;
    std::vector<Point> points_;
};

struct InputSet {
    std::vector<Point> vertices;
    Point lower{0.0, 0.0};
    Point upper{0.0, 0.0};
    int records = 0;
    int64_t largestId = 0;
};

InputSet readInput(const std::string& base) {
    ShpFile shp(SHPOpen(base.c_str(), "rb"));
    DbfFile dbf(DBFOpen((base + ".dbf").c_str(), "rb"));
    if (!shp || !dbf) throw std::runtime_error("cannot open " + base);
    InputSet set;
    int type = 0;
    double lower[4] = {}, upper[4] = {};
    SHPGetInfo(shp.get(), &set.records, &type, lower, upper);
    if (set.records == 0) throw std::runtime_error(base + " holds no shapes");
    if (DBFGetRecordCount(dbf.get()) != set.records) throw std::runtime_error(base + ": shapes and records differ in number");
    set.lower = {lower[0], lower[1]};
    set.upper = {upper[0], upper[1]};
    const int idField = DBFGetFieldIndex(dbf.get(), "OSM_ID");
    if (idField < 0) throw std::runtime_error(base + ".dbf has no OSM_ID field");
    for (int i = 0; i < set.records; ++i) {
        ShapeObject shape(SHPReadObject(shp.get(), i));
        if (!shape) throw std::runtime_error(base + ": cannot read shape " + std::to_string(i));
        for (int v = 0; v < shape->nVertices; ++v) set.vertices.push_back({shape->padfX[v], shape->padfY[v]});
        const char* id = DBFReadStringAttribute(dbf.get(), i, idField);
        if (id) set.largestId = std::max<int64_t>(set.largestId, std::strtoll(id, nullptr, 10));
    }
    return set;
}

void copyFile(const std::string& from, const std::string& to, bool required) {
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        if (required) throw std::runtime_error("cannot open " + from);
        return;
    }
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    if (!out) throw std::runtime_error("cannot write " + to);
}

// The part of the line through centre in direction (dx, dy) that lies in
// the box from lower to upper, as the range of the line's parameter.
void clip(Point centre, double dx, double dy, Point lower, Point upper, double& from, double& to) {
    from = -HUGE_VAL;
    to = HUGE_VAL;
    auto limit = [&](double start, double step, double low, double high) {
        if (std::fabs(step) < 1e-12) return;
        const double a = (low - start) / step;
        const double b = (high - start) / step;
        from = std::max(from, std::min(a, b));
        to = std::min(to, std::max(a, b));
    };
    limit(centre.x, dx, lower.x, upper.x);
    limit(centre.y, dy, lower.y, upper.y);
}

struct Counts {
    int withJunctions = 0;
    int bridges = 0;
    int64_t junctionPoints = 0;  // points of roads with junctions
    int64_t sharedPoints = 0;    // of those, vertices of the set
};

// The points of long road k.
std::vector<Point> longRoad(int k, int roadCount, const InputSet& set, const VertexGrid& grid,
                            bench::ApartPoints& placed, bench::FixedRandom& random, Counts& counts) {
    const double pi = std::acos(-1.0);
    const double angle = pi * k / roadCount;
    const double dx = std::cos(angle);
    const double dy = std::sin(angle);
    const double width = set.upper.x - set.lower.x;
    const double height = set.upper.y - set.lower.y;
    const Point centre{set.lower.x + width * (0.25 + 0.5 * random.uniform()),
                       set.lower.y + height * (0.25 + 0.5 * random.uniform())};
    double from = 0.0, to = 0.0;
    clip(centre, dx, dy, set.lower, set.upper, from, to);
    const double spacing = (to - from) / (pointsPerRoad - 1);
    const double radius = std::min(snapRadius, spacing / 3.0);
    const bool bridge = k % bridgeEvery == bridgeEvery - 1;
    ++(bridge ? counts.bridges : counts.withJunctions);

    std::vector<Point> road;
    road.reserve(pointsPerRoad);
    for (int i = 0; i < pointsPerRoad; ++i) {
        const double t = from + spacing * i;
        Point p{centre.x + dx * t, centre.y + dy * t};
        if (!bridge) {
            ++counts.junctionPoints;
            Point vertex{0.0, 0.0};
            if (grid.nearest(p, radius, vertex)) {
                ++counts.sharedPoints;
                road.push_back(vertex);
                continue;
            }
        }
        // Moved along the path, inwards at the far end, until it is apart.
        const double direction = i + 1 < pointsPerRoad ? 1.0 : -1.0;
        while (grid.near(p, apartDistance) || !placed.apart(p.x, p.y)) {
            p.x += direction * dx * moveStep;
            p.y += direction * dy * moveStep;
        }
        placed.take(p.x, p.y);
        road.push_back(p);
    }
    return road;
}

int digitCount(int64_t value) {
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

int run(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "Usage: add_long_roads INPUT OUTPUT [ROADS]\n";
        return 2;
    }
    const std::string input = argv[1];
    const std::string output = argv[2];
    const int roadCount = argc > 3 ? std::atoi(argv[3]) : 2000;
    if (roadCount < 1) {
        std::cerr << "ROADS must be at least 1\n";
        return 2;
    }

    const InputSet set = readInput(input);
    const VertexGrid grid(set.vertices, set.lower, set.upper, snapRadius);

    for (const char* extension : {".shp", ".shx", ".dbf"}) copyFile(input + extension, output + extension, true);
    for (const char* extension : {".prj", ".cpg"}) copyFile(input + extension, output + extension, false);
    ShpFile shp(SHPOpen(output.c_str(), "r+b"));
    DbfFile dbf(DBFOpen((output + ".dbf").c_str(), "r+b"));
    if (!shp || !dbf) throw std::runtime_error("cannot open " + output + " to add to it");
    const int idField = DBFGetFieldIndex(dbf.get(), "OSM_ID");
    const int nameField = DBFGetFieldIndex(dbf.get(), "NAME");
    const int typeField = DBFGetFieldIndex(dbf.get(), "HIGHWAY");
    if (idField < 0 || nameField < 0 || typeField < 0)
        throw std::runtime_error(output + ".dbf lacks one of OSM_ID, NAME and HIGHWAY");
    const int64_t firstId = set.largestId + 1;
    const int64_t lastId = set.largestId + static_cast<int64_t>(roadCount) * piecesPerRoad;
    int idWidth = 0, decimals = 0;
    DBFGetFieldInfo(dbf.get(), idField, nullptr, &idWidth, &decimals);
    if (digitCount(lastId) > idWidth)
        throw std::runtime_error("ids up to " + std::to_string(lastId) + " do not fit the OSM_ID field");

    bench::FixedRandom random(3);
    bench::ApartPoints placed;
    Counts counts;
    int record = set.records;
    int64_t id = firstId;
    std::vector<double> x, y;
    for (int k = 0; k < roadCount; ++k) {
        const std::vector<Point> road = longRoad(k, roadCount, set, grid, placed, random, counts);
        const std::string name = "Long road " + std::to_string(k + 1);
        const char* type = k % 2 == 0 ? "motorway" : "trunk";
        for (int piece = 0; piece < piecesPerRoad; ++piece) {
            x.clear();
            y.clear();
            for (int i = piece * segmentsPerPiece; i <= (piece + 1) * segmentsPerPiece; ++i) {
                x.push_back(road[static_cast<size_t>(i)].x);
                y.push_back(road[static_cast<size_t>(i)].y);
            }
            ShapeObject shape(SHPCreateSimpleObject(SHPT_ARC, static_cast<int>(x.size()), x.data(), y.data(), nullptr));
            if (!shape || SHPWriteObject(shp.get(), -1, shape.get()) < 0)
                throw std::runtime_error("cannot write a shape to " + output);
            if (!DBFWriteDoubleAttribute(dbf.get(), record, idField, static_cast<double>(id)) ||
                !DBFWriteStringAttribute(dbf.get(), record, nameField, name.c_str()) ||
                !DBFWriteStringAttribute(dbf.get(), record, typeField, type))
                throw std::runtime_error("cannot write a record to " + output);
            ++record;
            ++id;
        }
    }
    std::cout << output << ": " << set.records << " roads of the input, then " << roadCount << " long roads ("
              << counts.withJunctions << " with junctions, " << counts.bridges << " bridges) in "
              << static_cast<int64_t>(roadCount) * piecesPerRoad << " pieces, ids " << firstId << " to " << lastId
              << "\n"
              << counts.sharedPoints << " of the " << counts.junctionPoints
              << " points of the long roads with junctions are vertices of the input\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "add_long_roads: " << error.what() << "\n";
        return 1;
    }
}
