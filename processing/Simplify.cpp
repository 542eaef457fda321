// Generalisation: every line is snapped to one 0.00001-degree grid, fixed by
// the first line of the run, and thinned by Douglas-Peucker. Line ends and
// node points always survive, and the segment definitions follow their
// points to the shortened list.

#include "processing/Simplify.h"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <utility>

#include "core/merge.h"

namespace {

constexpr double gridSpacing = 0.00001;
constexpr float generaliseTolerance = 0.00001f;

// A flag entry of 100 or more marks a point that carries a definition.
constexpr int nodePointFlagBase = 100;
constexpr int plainPointFlag = -1;
constexpr int droppedPointFlag = 0;

// The anchor of the grid. The first line simplified in the process fixes it,
// so that every line of the run lands on the same grid and shared points
// stay shared.
struct GridOrigin {
    Point point;
    bool set = false;
    bool aligned = false;
};
GridOrigin gridOrigin;

// Cuts a coordinate to a tenth of a degree, then down to a whole multiple of
// 360 / 2^24 degree (46603.37... is 2^24 / 360, 11930464.7... is 2^32 / 360).
double alignOriginCoordinate(double v) {
    return std::trunc(std::trunc(v * 10.0) / 10.0 * 46603.37777777778) * 256.0 / 11930464.711111112;
}

void fixGridOrigin(const Point& firstPoint) {
    if (!gridOrigin.set) {
        gridOrigin.point = firstPoint;
        gridOrigin.set = true;
    }
    if (!gridOrigin.aligned) {
        gridOrigin.point.x = alignOriginCoordinate(gridOrigin.point.x);
        gridOrigin.point.y = alignOriginCoordinate(gridOrigin.point.y);
        gridOrigin.aligned = true;
    }
}

// Grid index nearest to an offset from the origin, halves away from it.
// Kept as a double: the neighbour offsets then cannot overflow, whatever the
// input.
double nearestGridIndex(double offset) { return std::trunc(offset / gridSpacing + (offset < 0 ? -0.5 : 0.5)); }

// The grid point nearest to p by geodesic distance. The rounded index is not
// always the nearest on the ellipsoid, so its eight neighbours are measured
// too; of equal distances the first in this order wins.
Point snapToGeneralisationGrid(const Point& p) {
    const Point& origin = gridOrigin.point;
    const double kx = nearestGridIndex(p.x - origin.x);
    const double ky = nearestGridIndex(p.y - origin.y);

    double best = 999999999.0;
    int bestX = 0;
    int bestY = 0;
    for (int ox = -1; ox <= 1; ++ox) {
        for (int oy = -1; oy <= 1; ++oy) {
            const Point candidate((kx + ox) * gridSpacing + origin.x, (ky + oy) * gridSpacing + origin.y);
            double distance = 0.0;
            double azimuth = 0.0;
            localWGS84.geodesicInverse(p, candidate, &distance, &azimuth);
            if (distance < best) {
                best = distance;
                bestX = ox;
                bestY = oy;
            }
        }
    }
    return Point((kx + bestX) * gridSpacing + origin.x, (ky + bestY) * gridSpacing + origin.y, p.bound);
}

double squaredDistance(double ax, double ay, double bx, double by) {
    const double dx = ax - bx;
    const double dy = ay - by;
    return dx * dx + dy * dy;
}

// Plane distance, squared, of p from the segment a-b, in degrees.
double squaredDistanceFromSegment(const Point& p, const Point& a, const Point& b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    const double along = (p.x - a.x) * dx + (p.y - a.y) * dy;
    if (along <= 0) return squaredDistance(p.x, p.y, a.x, a.y);
    if (along >= lengthSquared) return squaredDistance(p.x, p.y, b.x, b.y);
    const double r = along / lengthSquared;
    return squaredDistance(p.x, p.y, a.x + r * dx, a.y + r * dy);
}

// Where a range is split at its farthest point k: a point inside the range
// at the same position that is already kept, looking down from k first and
// then up; k itself when there is none. Looking only inside the range keeps
// every sub-range smaller than its parent, so the splitting always ends: a
// line that comes back to one of its kept points would otherwise send the
// split outside the range and back to a range already split.
int splitIndexFor(const std::vector<Point>& snapped, int k, int first, int last, const std::vector<int>& keep) {
    for (int i = k - 1; i > first; --i) {
        if (keep[i] == 1 && snapped[i].samePosition(snapped[k])) return i;
    }
    for (int i = k + 1; i < last; ++i) {
        if (keep[i] == 1 && snapped[i].samePosition(snapped[k])) return i;
    }
    return k;
}

}  // namespace

void resetGridOrigin() { gridOrigin = GridOrigin(); }

bool currentGridOrigin(Point* origin) {
    if (!gridOrigin.set || !gridOrigin.aligned) return false;
    if (origin) *origin = gridOrigin.point;
    return true;
}

void douglasPeucker(const std::vector<Point>& snapped, int first, int last, float tolerance,
                    std::vector<int>* keep) {
    // Ranges outside the points, or a keep list that does not match them,
    // have nothing to simplify.
    if (!keep || keep->size() != snapped.size()) return;
    if (first < 0 || last >= static_cast<int>(snapped.size())) return;
    const float toleranceSquared = tolerance * tolerance;

    // An explicit stack instead of recursion, so that a long line cannot run
    // out of call stack. The left half is taken before the right one, as the
    // recursion would, because the kept marks it sets steer the splits that
    // follow.
    std::vector<std::pair<int, int>> ranges;
    ranges.emplace_back(first, last);
    while (!ranges.empty()) {
        const auto [from, to] = ranges.back();
        ranges.pop_back();
        if (to <= from + 1) continue;

        // The farthest point from the chord; of equal distances the first.
        double farthest = 0.0;
        int split = from;
        for (int k = from + 1; k < to; ++k) {
            const double d = squaredDistanceFromSegment(snapped[k], snapped[from], snapped[to]);
            if (d > farthest) {
                farthest = d;
                split = splitIndexFor(snapped, k, from, to, *keep);
            }
        }
        if (!(farthest > toleranceSquared)) continue;

        (*keep)[split] = 1;
        ranges.emplace_back(split, to);
        ranges.emplace_back(from, split);
    }
}

void simplify(std::vector<Point>& simplified, Line* road, std::vector<int>* flags, float tolerance) {
    // Nothing to snap without a first point, and the flags must describe the
    // points one to one.
    if (!road || road->points.empty()) return;
    if (!flags || flags->size() != road->points.size()) return;
    const std::vector<Point>& points = road->points;
    const int n = static_cast<int>(points.size());

    // Read as float(0.3 * tolerance): the product in double, then rounded
    // once to single precision.
    const float t = static_cast<float>(0.3 * tolerance);

    fixGridOrigin(points.front());

    // Snap every point; node points and both ends are kept from the start.
    std::vector<Point> snapped;
    snapped.reserve(points.size());
    std::vector<int> keep(points.size(), 0);
    for (int i = 0; i < n; ++i) {
        snapped.push_back(snapToGeneralisationGrid(points[i]));
        keep[i] = (*flags)[i] > 0 ? 1 : 0;
    }
    keep[n - 1] = 1;
    keep[0] = 1;

    douglasPeucker(snapped, 0, n - 1, t, &keep);

    // Survivors go out in order; consecutive ones on one grid point both stay.
    for (int i = 0; i < n; ++i) {
        if (keep[i] == 1) {
            simplified.push_back(snapped[i]);
        } else {
            (*flags)[i] = droppedPointFlag;
        }
    }
}

void Line::generaliseLine() {
    // A line without points has no first point to snap or fix the grid by.
    if (points.empty()) return;
    const int n = static_cast<int>(points.size());

    // Mark the node points. A definition outside the points (a negative index
    // counts as one past the end) is reported and its line left as it is.
    std::vector<int> flags(points.size(), plainPointFlag);
    for (const SegmentDef& def : segments) {
        if (def.pointIndex < 0 || def.pointIndex >= n) {
            std::cout << "Line : " << static_cast<int32_t>(roadId) << "\n";
            std::cout << "Segment :" << def.pointIndex << "\n";
            std::cout << "Points  :" << n << "\n";
            return;
        }
        flags[def.pointIndex] = def.pointIndex + nodePointFlagBase;
    }

    std::vector<Point> simplified;
    simplified.reserve(points.size());
    simplify(simplified, this, &flags, generaliseTolerance);

    // Each definition moves to the number of points that survive before its
    // own. Node points always survive, so this is the new index of the point,
    // and it holds for every definition even when two share a point.
    std::vector<int32_t> survivorsBefore(points.size());
    int32_t survivors = 0;
    for (int i = 0; i < n; ++i) {
        survivorsBefore[i] = survivors;
        if (flags[i] != droppedPointFlag) ++survivors;
    }
    for (SegmentDef& def : segments) def.pointIndex = survivorsBefore[def.pointIndex];

    // The box and the length keep describing the input geometry; the
    // cleanup recomputes them before the output.
    points = std::move(simplified);
}

void LineMerge::generaliseLines() {
    std::cout << "Generalising lines\n";
    for (Line* line : lines) {
        if (line) line->generaliseLine();
    }
}
