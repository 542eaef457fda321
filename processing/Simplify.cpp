// Generalisation: every line is snapped to one 0.00001-degree grid, fixed by
// the first line of the run, and thinned by Douglas-Peucker. Line ends and
// node points always survive, and the segment definitions follow their
// points to the shortened list.

#include "processing/Simplify.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <utility>

#include "core/GeodesicBound.h"
#include "core/Parallel.h"
#include "core/merge.h"

namespace {

constexpr double gridSpacing = 0.00001;
constexpr float generaliseTolerance = 0.00001f;

// The flag entry of a dropped point; 100 or more marks a node point.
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

// Where a range is split at its farthest point k: a point inside the range
// at the same position that is already kept, looking down from k first and
// then up; k itself when there is none. Looking only inside the range keeps
// every sub-range smaller than its parent, so the splitting always ends: a
// line that comes back to one of its kept points would otherwise send the
// split outside the range and back to a range already split.
int splitIndexFor(const Point* snapped, int k, int first, int last, const int* keep) {
    for (int i = k - 1; i > first; --i) {
        if (keep[i] == 1 && snapped[i].samePosition(snapped[k])) return i;
    }
    for (int i = k + 1; i < last; ++i) {
        if (keep[i] == 1 && snapped[i].samePosition(snapped[k])) return i;
    }
    return k;
}

// The Douglas-Peucker marks of snapped[first..last] in keep, with an explicit
// stack instead of recursion, so that a long line cannot run out of call
// stack. The left half is taken before the right one, as the recursion
// would, because the kept marks it sets steer the splits that follow.
//
// The farthest point of a range is found first and the kept point to split
// at is looked for once, for that point alone: the marks do not change
// during the scan, so this is the split the search at every new farthest
// point would end with, at the cost of one scan instead of one per new
// farthest point.
void markDouglasPeucker(const Point* snapped, int first, int last, float tolerance, int* keep,
                        std::vector<std::pair<int, int>>& ranges) {
    const float toleranceSquared = tolerance * tolerance;
    ranges.clear();
    ranges.emplace_back(first, last);
    while (!ranges.empty()) {
        const auto [from, to] = ranges.back();
        ranges.pop_back();
        if (to <= from + 1) continue;

        // Plane distance, squared, of each point from the segment a-b, in
        // degrees; of equal distances the first is the farthest.
        const Point& a = snapped[from];
        const Point& b = snapped[to];
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double lengthSquared = dx * dx + dy * dy;
        double farthest = 0.0;
        int farthestIndex = from;
        for (int k = from + 1; k < to; ++k) {
            const Point& p = snapped[k];
            const double px = p.x - a.x;
            const double py = p.y - a.y;
            const double along = px * dx + py * dy;
            double d;
            if (along <= 0) {
                d = px * px + py * py;
            } else if (along >= lengthSquared) {
                const double qx = p.x - b.x;
                const double qy = p.y - b.y;
                d = qx * qx + qy * qy;
            } else {
                const double r = along / lengthSquared;
                const double fx = p.x - (a.x + r * dx);
                const double fy = p.y - (a.y + r * dy);
                d = fx * fx + fy * fy;
            }
            if (d > farthest) {
                farthest = d;
                farthestIndex = k;
            }
        }
        if (!(farthest > toleranceSquared)) continue;

        const int split = splitIndexFor(snapped, farthestIndex, from, to, keep);
        keep[split] = 1;
        ranges.emplace_back(split, to);
        ranges.emplace_back(from, split);
    }
}

// The working memory of one thread: buffers that grow to the longest line
// seen and are then reused, so the per-line work allocates nothing.
struct Workspace {
    std::vector<Point> snapped;
    std::vector<int> keep;
    std::vector<std::pair<int, int>> ranges;
};

Workspace& workspace() {
    thread_local Workspace own;
    return own;
}

// Lines from this many points on have their snapping spread over the
// threads; shorter ones are one task each.
constexpr size_t longLinePoints = 32768;
constexpr size_t snapBlock = 4096;

// Snaps points[0..n) into work.snapped, spread over the threads when asked.
void snapPoints(const std::vector<Point>& points, Workspace& work, bool spread) {
    const size_t n = points.size();
    work.snapped.resize(n);
    Point* out = work.snapped.data();
    if (!spread) {
        Datum& datum = threadCopyOf(localWGS84);
        for (size_t i = 0; i < n; ++i) out[i] = snapToGeneralisationGrid(points[i], datum);
        return;
    }
    const size_t blocks = (n + snapBlock - 1) / snapBlock;
    parallelFor(
        blocks,
        [&points, out, n](size_t block) {
            Datum& datum = threadCopyOf(localWGS84);
            const size_t end = std::min(n, (block + 1) * snapBlock);
            for (size_t i = block * snapBlock; i < end; ++i) out[i] = snapToGeneralisationGrid(points[i], datum);
        },
        1);
}

// Snaps the points into work.snapped and marks in work.keep, which holds
// the node points on entry, every point that survives. The grid origin must
// be fixed.
void thinLine(const std::vector<Point>& points, float tolerance, Workspace& work, bool spread) {
    const int n = static_cast<int>(points.size());
    // Read as float(0.3 * tolerance): the product in double, then rounded
    // once to single precision.
    const float t = static_cast<float>(0.3 * tolerance);

    snapPoints(points, work, spread);
    work.keep[n - 1] = 1;
    work.keep[0] = 1;
    markDouglasPeucker(work.snapped.data(), 0, n - 1, t, work.keep.data(), work.ranges);
}

// A definition outside the points (a negative index counts as one past the
// end), or none.
const SegmentDef* definitionOutsideThePoints(const Line& line) {
    const int n = static_cast<int>(line.points.size());
    for (const SegmentDef& def : line.segments) {
        if (def.pointIndex < 0 || def.pointIndex >= n) return &def;
    }
    return nullptr;
}

void reportDefinitionOutsideThePoints(const Line& line, const SegmentDef& def) {
    std::cout << "Line : " << static_cast<int32_t>(line.roadId) << "\n";
    std::cout << "Segment :" << def.pointIndex << "\n";
    std::cout << "Points  :" << line.points.size() << "\n";
}

// Generalises a line with points and valid definitions on the fixed grid:
// the survivors replace the points in place and every definition moves to
// the number of points that survive before its own. Node points always
// survive, so this is the new index of the point, and it holds for every
// definition even when two share a point.
void generaliseOnGrid(Line& line, Workspace& work, bool spread) {
    std::vector<Point>& points = line.points;
    const size_t n = points.size();
    work.keep.assign(n, 0);
    for (const SegmentDef& def : line.segments) work.keep[static_cast<size_t>(def.pointIndex)] = 1;

    thinLine(points, generaliseTolerance, work, spread);

    // keep becomes the count of survivors before each point, then the
    // survivors go out in order; consecutive ones on one grid point both
    // stay. The box and the length keep describing the input geometry; the
    // cleanup recomputes them before the output.
    int survivors = 0;
    for (size_t i = 0; i < n; ++i) {
        const int kept = work.keep[i];
        work.keep[i] = survivors;
        if (kept == 1) points[static_cast<size_t>(survivors++)] = work.snapped[i];
    }
    for (SegmentDef& def : line.segments) def.pointIndex = work.keep[static_cast<size_t>(def.pointIndex)];
    points.resize(static_cast<size_t>(survivors));
}

}  // namespace

// The grid point nearest to p by geodesic distance. The rounded index is not
// always the nearest on the ellipsoid, so its eight neighbours are measured
// too; of equal distances the first in this order wins. The datum is the
// calling thread's copy of localWGS84 (threadCopyOf).
//
// The rounded index is measured first; a neighbour whose lower bound lies
// beyond the nearest distance measured so far is farther than that one and
// cannot win, so it is not measured at all. Of those measured, the first in
// the order with the least distance wins, as in the full search: the others
// are all farther than it.
Point snapToGeneralisationGrid(const Point& p, Datum& datum) {
    const Point& origin = gridOrigin.point;
    const double kx = nearestGridIndex(p.x - origin.x);
    const double ky = nearestGridIndex(p.y - origin.y);
    auto candidate = [&](int ox, int oy) {
        return Point((kx + ox) * gridSpacing + origin.x, (ky + oy) * gridSpacing + origin.y);
    };

    constexpr int centre = 4;  // (0, 0) in the order of ox, then oy, from -1 to 1
    double distances[9];
    bool measured[9] = {};
    double azimuth = 0.0;
    datum.geodesicInverse(p, candidate(0, 0), &distances[centre], &azimuth);
    measured[centre] = true;
    double nearest = distances[centre];

    GeodesicLowerBound bound(datum, 0.0);
    bound.setReference(p);
    for (int c = 0; c < 9; ++c) {
        if (c == centre) continue;
        const Point other = candidate(c / 3 - 1, c % 3 - 1);
        if (bound.ruledOut(other, nearest)) continue;
        datum.geodesicInverse(p, other, &distances[c], &azimuth);
        measured[c] = true;
        if (distances[c] < nearest) nearest = distances[c];
    }

    double best = 999999999.0;
    int winner = centre;
    for (int c = 0; c < 9; ++c) {
        if (measured[c] && distances[c] < best) {
            best = distances[c];
            winner = c;
        }
    }
    return Point((kx + (winner / 3 - 1)) * gridSpacing + origin.x, (ky + (winner % 3 - 1)) * gridSpacing + origin.y,
                 p.bound);
}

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
    markDouglasPeucker(snapped.data(), first, last, tolerance, keep->data(), workspace().ranges);
}

void simplify(std::vector<Point>& simplified, Line* road, std::vector<int>* flags, float tolerance) {
    // Nothing to snap without a first point, and the flags must describe the
    // points one to one.
    if (!road || road->points.empty()) return;
    if (!flags || flags->size() != road->points.size()) return;
    const std::vector<Point>& points = road->points;
    const size_t n = points.size();

    fixGridOrigin(points.front());

    // Node points and both ends are kept from the start.
    Workspace& work = workspace();
    work.keep.resize(n);
    for (size_t i = 0; i < n; ++i) work.keep[i] = (*flags)[i] > 0 ? 1 : 0;
    thinLine(points, tolerance, work, false);

    // Survivors go out in order; consecutive ones on one grid point both stay.
    for (size_t i = 0; i < n; ++i) {
        if (work.keep[i] == 1) {
            simplified.push_back(work.snapped[i]);
        } else {
            (*flags)[i] = droppedPointFlag;
        }
    }
}

void Line::generaliseLine() {
    // A line without points has no first point to snap or fix the grid by. A
    // definition outside the points is reported and its line left as it is.
    if (points.empty()) return;
    if (const SegmentDef* outside = definitionOutsideThePoints(*this)) {
        reportDefinitionOutsideThePoints(*this, *outside);
        return;
    }
    fixGridOrigin(points.front());
    generaliseOnGrid(*this, workspace(), false);
}

void LineMerge::generaliseLines() {
    std::cout << "Generalising lines\n";

    // Which lines are generalised, and which are reported instead, does not
    // depend on the grid; the first line generalised fixes the grid for all.
    std::vector<uint8_t> generalised(lines.size(), 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line* line = lines[i];
        generalised[i] = line && !line->points.empty() && !definitionOutsideThePoints(*line);
    }
    const auto first = std::find(generalised.begin(), generalised.end(), 1);
    if (first != generalised.end()) {
        fixGridOrigin(lines[static_cast<size_t>(first - generalised.begin())]->points.front());

        // With the grid fixed every line is independent of the others, so
        // the lines are shared among the threads, each writing only its own
        // line. Long lines are left to the next loop, which spreads their
        // snapping over the threads instead.
        parallelFor(
            lines.size(),
            [this, &generalised](size_t i) {
                if (!generalised[i] || lines[i]->points.size() >= longLinePoints) return;
                generaliseOnGrid(*lines[i], workspace(), false);
            },
            256);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (generalised[i] && lines[i]->points.size() >= longLinePoints) {
                generaliseOnGrid(*lines[i], workspace(), true);
            }
        }
    }

    // The reports come in list order, as a walk over the lines would print
    // them; a reported line was not touched.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (generalised[i] || !lines[i] || lines[i]->points.empty()) continue;
        reportDefinitionOutsideThePoints(*lines[i], *definitionOutsideThePoints(*lines[i]));
    }

    // A long line leaves this thread's buffers large; they are not needed
    // again until the next run of the stage.
    Workspace& own = workspace();
    if (own.snapped.capacity() >= longLinePoints) {
        own.snapped = std::vector<Point>();
        own.keep = std::vector<int>();
    }
}
