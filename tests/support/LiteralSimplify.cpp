/*
 * Generalises one line in the plainest way: its snapped points are thinned by Douglas-Peucker,
 * where squaredDistanceFromSegment measures each point and splitIndexFor moves a split onto a kept
 * point at the same position. literalDouglasPeucker walks its ranges on a stack in the order a
 * recursion would. literalGeneraliseLine marks the definition points and both ends before the
 * pass, then renumbers the definitions to the kept points. Snapping to the grid is offered
 * separately.
 */
#include "support/LiteralSimplify.h"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <utility>

#include "processing/Simplify.h"

namespace {

double squaredDistance(double ax, double ay, double bx, double by) {
    const double dx = ax - bx;
    const double dy = ay - by;
    return dx * dx + dy * dy;
}

// A segment with a == b gives along 0, so the first test answers and the division below is never
// reached.
double squaredDistanceFromSegment(const Point& p, const Point& a, const Point& b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    const double along = (p.x - a.x) * dx + (p.y - a.y) * dy;
    if (along <= 0) return squaredDistance(p.x, p.y, a.x, a.y);
    if (along >= lengthSquared) return squaredDistance(p.x, p.y, b.x, b.y);
    // For example a (0,0), b (4,0), p (1,3): along 4, lengthSquared 16, r 0.25, foot (1,0), result
    // 9.
    const double r = along / lengthSquared;
    return squaredDistance(p.x, p.y, a.x + r * dx, a.y + r * dy);
}

// Searches strictly inside (first, last), backwards first, so the nearest earlier kept point at
// the same position wins; the split never lands on first or last.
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

Point literalSnapToGeneralisationGrid(const Point& p, const Point& origin, Datum& datum) {
    const double spacing = 0.00001;
    // Rounds halves away from zero: an offset of 2.5 spacings gives 3, one of -2.5 spacings gives
    // -3.
    auto nearestIndex = [&](double offset) { return std::trunc(offset / spacing + (offset < 0 ? -0.5 : 0.5)); };
    const double kx = nearestIndex(p.x - origin.x);
    const double ky = nearestIndex(p.y - origin.y);
    double best = 999999999.0;
    int bestX = 0;
    int bestY = 0;
    // On a tie the strict comparison keeps the first candidate in ox-then-oy order.
    for (int ox = -1; ox <= 1; ++ox) {
        for (int oy = -1; oy <= 1; ++oy) {
            const Point candidate((kx + ox) * spacing + origin.x, (ky + oy) * spacing + origin.y);
            double distance = 0.0;
            double azimuth = 0.0;
            datum.geodesicInverse(p, candidate, &distance, &azimuth);
            if (distance < best) {
                best = distance;
                bestX = ox;
                bestY = oy;
            }
        }
    }
    return Point((kx + bestX) * spacing + origin.x, (ky + bestY) * spacing + origin.y, p.bound);
}

int literalSplitPoint(const std::vector<Point>& snapped, int first, int last, float tolerance,
                      const std::vector<int>& keep) {
    if (last <= first + 1) return -1;
    const float toleranceSquared = tolerance * tolerance;
    double farthest = 0.0;
    int farthestIndex = first;
    for (int k = first + 1; k < last; ++k) {
        const double d = squaredDistanceFromSegment(snapped[k], snapped[first], snapped[last]);
        if (d > farthest) {
            farthest = d;
            farthestIndex = k;
        }
    }
    // The comparison is strict: a point exactly at the tolerance keeps nothing, and neither does a
    // NaN distance.
    if (!(farthest > toleranceSquared)) return -1;
    return splitIndexFor(snapped, farthestIndex, first, last, keep);
}

void literalDouglasPeucker(const std::vector<Point>& snapped, int first, int last, float tolerance,
                           std::vector<int>& keep) {
    const float toleranceSquared = tolerance * tolerance;
    std::vector<std::pair<int, int>> ranges;
    ranges.emplace_back(first, last);
    // Pushing (split, to) before (from, split) takes the left half off the stack first, as
    // recursion would.
    while (!ranges.empty()) {
        const auto [from, to] = ranges.back();
        ranges.pop_back();
        if (to <= from + 1) continue;
        double farthest = 0.0;
        int split = from;
        for (int k = from + 1; k < to; ++k) {
            const double d = squaredDistanceFromSegment(snapped[k], snapped[from], snapped[to]);
            if (d > farthest) {
                farthest = d;
                split = splitIndexFor(snapped, k, from, to, keep);
            }
        }
        if (!(farthest > toleranceSquared)) continue;
        keep[split] = 1;
        ranges.emplace_back(split, to);
        ranges.emplace_back(from, split);
    }
}

void literalGeneraliseLine(Line& line) {
    std::vector<Point>& points = line.points;
    if (points.empty()) return;
    const int n = static_cast<int>(points.size());

    std::vector<int> flags(points.size(), -1);
    for (const SegmentDef& def : line.segments) {
        // A definition outside the points leaves the line unchanged after the report.
        if (def.pointIndex < 0 || def.pointIndex >= n) {
            std::cout << "Line : " << static_cast<int32_t>(line.roadId) << "\n";
            std::cout << "Segment :" << def.pointIndex << "\n";
            std::cout << "Points  :" << n << "\n";
            return;
        }
        flags[def.pointIndex] = def.pointIndex + 100;
    }

    // The snapping is the stage's own: simplify with every point marked as
    // a node point keeps them all.
    const float t = static_cast<float>(0.3 * 0.00001f);
    std::vector<Point> snapped;
    std::vector<int> allKept(points.size(), 100);
    // Marking every point 100 keeps snapped as long as points, which the loops below index by.
    simplify(snapped, &line, &allKept, 0.00001f);
    std::vector<int> keep(points.size(), 0);
    for (int i = 0; i < n; ++i) keep[i] = flags[i] > 0 ? 1 : 0;
    keep[n - 1] = 1;
    keep[0] = 1;
    literalDouglasPeucker(snapped, 0, n - 1, t, keep);

    std::vector<Point> simplified;
    // survivorsBefore is the new index of a kept point: keep 1,0,1,1 gives 0,1,1,2, so a
    // definition at point 2 moves to 1.
    std::vector<int32_t> survivorsBefore(points.size());
    int32_t survivors = 0;
    for (int i = 0; i < n; ++i) {
        survivorsBefore[i] = survivors;
        if (keep[i] == 1) {
            simplified.push_back(snapped[i]);
            ++survivors;
        }
    }
    // Each definition's point was marked kept, so it maps onto its own surviving point.
    for (SegmentDef& def : line.segments) def.pointIndex = survivorsBefore[def.pointIndex];
    points = std::move(simplified);
}
