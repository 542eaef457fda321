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

// The chord of a range: the segment a-b that its points are measured from.
struct Chord {
    double ax, ay, bx, by;
    double dx, dy;
    double lengthSquared;

    Chord(const Point& a, const Point& b)
        : ax(a.x), ay(a.y), bx(b.x), by(b.y), dx(b.x - a.x), dy(b.y - a.y), lengthSquared(dx * dx + dy * dy) {}
};

// Plane distance, squared, of (x, y) from the chord, in degrees: from the
// nearer end beyond either end, else from the foot on the chord. The scans
// of the points and the bounds of their boxes both measure with this one
// computation.
inline double squaredDistanceFrom(const Chord& c, double x, double y) {
    const double px = x - c.ax;
    const double py = y - c.ay;
    const double along = px * c.dx + py * c.dy;
    if (along <= 0) return px * px + py * py;
    if (along >= c.lengthSquared) {
        const double qx = x - c.bx;
        const double qy = y - c.by;
        return qx * qx + qy * qy;
    }
    const double r = along / c.lengthSquared;
    const double fx = x - (c.ax + r * c.dx);
    const double fy = y - (c.ay + r * c.dy);
    return fx * fx + fy * fy;
}

// The box of the coordinates of a run of points. A NaN coordinate leaves it
// as it is: such a point has a NaN distance and is never the farthest, nor
// at any position. An axis on which no point has a number stays empty,
// minimum above maximum.
struct PointBox {
    double minX = HUGE_VAL;
    double minY = HUGE_VAL;
    double maxX = -HUGE_VAL;
    double maxY = -HUGE_VAL;

    void take(double x, double y) {
        if (x < minX) minX = x;
        if (x > maxX) maxX = x;
        if (y < minY) minY = y;
        if (y > maxY) maxY = y;
    }
    // The union, axis by axis: an empty axis of other adds nothing.
    void take(const PointBox& other) {
        if (other.minX < minX) minX = other.minX;
        if (other.maxX > maxX) maxX = other.maxX;
        if (other.minY < minY) minY = other.minY;
        if (other.maxY > maxY) maxY = other.maxY;
    }
};

// Points of a block, and blocks of a superblock; both are aligned to the
// start of the points.
constexpr int blockShift = 6;
constexpr int blockPoints = 1 << blockShift;
constexpr int superShift = 6;
constexpr int superPoints = blockPoints << superShift;

// Lines from this many points on have block boxes, and their ranges of
// more than prunedRangePoints points are searched by the boxes; shorter
// ones are scanned point by point, which is faster there.
constexpr int boxedLinePoints = 4096;
constexpr int prunedRangePoints = 512;

// Coordinates beyond this size leave the line to the plain scans; degrees
// stay far below it.
constexpr double largestPrunedCoordinate = 1e9;

// The larger of two distances, NaN when either is.
inline double largerOrNaN(double a, double b) { return (a >= b || a != a) ? a : b; }

// The buffers of the marking, kept from line to line.
struct MarkingBuffers {
    std::vector<std::pair<int, int>> ranges;
    std::vector<PointBox> blocks;  // block b of the points at blocks[b - firstBlock]
    std::vector<PointBox> supers;  // superblock s at supers[s - firstSuper]
    std::vector<double> bounds;    // of the pieces of one range
};

// The farthest point of a long range found without measuring every point.
//
// The distance from a segment is convex in the point, so over a box it is
// greatest at one of the corners; the distance of every point of a block is
// therefore at most that of the farthest corner, up to rounding. The bound
// of a block widens the corners' largest distance by a margin far beyond
// any rounding of the computed distances (those err by some 1e-15 of the
// largest coordinate), so no computed distance inside the block exceeds it.
// A block whose bound lies below the largest distance found so far holds
// no point that could be farther, and is not scanned.
//
// The result is the one of the plain scan: the first point of the greatest
// distance, when that distance is above the tolerance. The search starts at
// the tolerance, and a point is taken when it is farther than the best so
// far, or as far and before it; the order of the visits then does not
// matter, and every point of the greatest distance lies in a block that is
// scanned, since its bound is at least that distance. NaN distances are
// never taken, and a NaN or infinite bound (a NaN end of the range, a block
// of NaN points) never lies below anything, so its block is scanned.
class PrunedSearch {
public:
    // The boxes of the blocks of snapped[first..last], for a line long
    // enough to have them.
    PrunedSearch(const Point* snapped, int first, int last, MarkingBuffers& buffers)
        : snapped_(snapped),
          buffers_(buffers),
          firstBlock_(first >> blockShift),
          firstSuper_(first >> blockShift >> superShift) {
        usable_ = last - first + 1 >= boxedLinePoints && buildBoxes(first, last);
    }

    // Whether the range from..to is searched by the boxes.
    bool searches(int from, int to) const { return usable_ && to - from > prunedRangePoints; }

    // The farthest point of snapped[lo..hi) from the chord beyond
    // toleranceSquared, or -1 when none is beyond it.
    int farthest(const Chord& chord, int lo, int hi, double toleranceSquared) {
        chord_ = &chord;
        best_ = toleranceSquared;
        bestIndex_ = -1;

        // The range in pieces: the points before the first whole block,
        // whole blocks up to the first whole superblock, whole superblocks,
        // whole blocks after them, and the points after the last whole
        // block. The points at the ends are always scanned.
        const int blockLo = (lo + blockPoints - 1) >> blockShift;
        const int blockHi = hi >> blockShift;
        int superLo = (blockLo + (1 << superShift) - 1) >> superShift;
        int superHi = blockHi >> superShift;
        if (superLo >= superHi) superLo = superHi = 0;
        const int headEnd = superLo < superHi ? superLo << superShift : blockHi;
        const int tailStart = superLo < superHi ? superHi << superShift : blockHi;

        // The bounds of the pieces, and the one with the highest bound: its
        // block of the highest bound is scanned first, so that the others
        // are measured against a near-farthest distance from the start.
        std::vector<double>& bounds = buffers_.bounds;
        bounds.clear();
        int seedBlock = -1;
        int seedSuper = -1;
        double seedBound = -HUGE_VAL;
        const auto note = [&](int block, int super, double bound) {
            bounds.push_back(bound);
            if (bound > seedBound) {
                seedBound = bound;
                seedBlock = block;
                seedSuper = super;
            }
        };
        for (int b = blockLo; b < headEnd; ++b) note(b, -1, boundOf(blockBox(b)));
        for (int sb = superLo; sb < superHi; ++sb) note(-1, sb, boundOf(superBox(sb)));
        for (int b = tailStart; b < blockHi; ++b) note(b, -1, boundOf(blockBox(b)));
        if (seedSuper >= 0) {
            seedBound = -HUGE_VAL;
            for (int b = seedSuper << superShift; b < (seedSuper + 1) << superShift; ++b) {
                const double bound = boundOf(blockBox(b));
                if (bound > seedBound) {
                    seedBound = bound;
                    seedBlock = b;
                }
            }
        }
        if (seedBlock >= 0) scan(seedBlock << blockShift, (seedBlock + 1) << blockShift);

        scan(lo, std::min(hi, blockLo << blockShift));
        size_t piece = 0;
        for (int b = blockLo; b < headEnd; ++b) visitBlock(b, bounds[piece++], seedBlock);
        for (int sb = superLo; sb < superHi; ++sb) {
            if (bounds[piece++] < best_) continue;
            for (int b = sb << superShift; b < (sb + 1) << superShift; ++b) visitBlock(b, boundOf(blockBox(b)), seedBlock);
        }
        for (int b = tailStart; b < blockHi; ++b) visitBlock(b, bounds[piece++], seedBlock);
        scan(std::max(lo, blockHi << blockShift), hi);
        return bestIndex_;
    }

    // splitIndexFor, looking past the blocks that hold no point at the
    // position of k: the positions are the truncated coordinates
    // (Point::samePosition), which never fall as a coordinate grows within
    // the sizes searched here, so a box whose corners' positions lie on one
    // side of k's holds no point at k's. k, the farthest point, has finite
    // coordinates; a point with a NaN coordinate is at no position of
    // finite coordinates, and an empty axis of a box (no number on it)
    // gives the sentinel position, below every finite one, as its maximum.
    int splitIndex(int k, int first, int last, const int* keep) const {
        const GridKey key = gridKey(snapped_[k]);
        for (int i = k - 1; i > first;) {
            if ((i & (superPoints - 1)) == superPoints - 1 && i - superPoints >= first &&
                cannotHold(superBox(i >> blockShift >> superShift), key)) {
                i -= superPoints;
                continue;
            }
            if ((i & (blockPoints - 1)) == blockPoints - 1 && i - blockPoints >= first &&
                cannotHold(blockBox(i >> blockShift), key)) {
                i -= blockPoints;
                continue;
            }
            if (keep[i] == 1 && gridKey(snapped_[i]) == key) return i;
            --i;
        }
        for (int i = k + 1; i < last;) {
            if ((i & (superPoints - 1)) == 0 && i + superPoints <= last &&
                cannotHold(superBox(i >> blockShift >> superShift), key)) {
                i += superPoints;
                continue;
            }
            if ((i & (blockPoints - 1)) == 0 && i + blockPoints <= last && cannotHold(blockBox(i >> blockShift), key)) {
                i += blockPoints;
                continue;
            }
            if (keep[i] == 1 && gridKey(snapped_[i]) == key) return i;
            ++i;
        }
        return k;
    }

private:
    // Fills the block and superblock boxes of snapped[first..last] and the
    // margin of the bounds; false when the coordinates are too large for
    // the margin to be sure.
    bool buildBoxes(int first, int last) {
        std::vector<PointBox>& blocks = buffers_.blocks;
        std::vector<PointBox>& supers = buffers_.supers;
        blocks.assign(static_cast<size_t>((last >> blockShift) - firstBlock_ + 1), PointBox());
        supers.assign(static_cast<size_t>((last >> blockShift >> superShift) - firstSuper_ + 1), PointBox());
        double largest = 0.0;
        for (int k = first; k <= last; ++k) {
            const double x = snapped_[k].x;
            const double y = snapped_[k].y;
            blocks[static_cast<size_t>((k >> blockShift) - firstBlock_)].take(x, y);
            if (std::fabs(x) > largest) largest = std::fabs(x);
            if (std::fabs(y) > largest) largest = std::fabs(y);
        }
        for (size_t b = 0; b < blocks.size(); ++b) {
            const int block = firstBlock_ + static_cast<int>(b);
            supers[static_cast<size_t>((block >> superShift) - firstSuper_)].take(blocks[b]);
        }
        margin_ = 1e-9 * (1.0 + largest);
        return largest <= largestPrunedCoordinate;
    }

    const PointBox& blockBox(int b) const { return buffers_.blocks[static_cast<size_t>(b - firstBlock_)]; }
    const PointBox& superBox(int sb) const { return buffers_.supers[static_cast<size_t>(sb - firstSuper_)]; }

    static bool cannotHold(const PointBox& box, const GridKey& key) {
        return gridCoordinate(box.minX) > key.x || gridCoordinate(box.maxX) < key.x ||
               gridCoordinate(box.minY) > key.y || gridCoordinate(box.maxY) < key.y;
    }

    double boundOf(const PointBox& box) const {
        const Chord& c = *chord_;
        const double corners = largerOrNaN(
            largerOrNaN(squaredDistanceFrom(c, box.minX, box.minY), squaredDistanceFrom(c, box.minX, box.maxY)),
            largerOrNaN(squaredDistanceFrom(c, box.maxX, box.minY), squaredDistanceFrom(c, box.maxX, box.maxY)));
        const double reach = std::sqrt(corners) + margin_;
        return reach * reach;
    }

    void visitBlock(int b, double bound, int seedBlock) {
        if (b == seedBlock || bound < best_) return;
        scan(b << blockShift, (b + 1) << blockShift);
    }

    void scan(int begin, int end) {
        const Chord& c = *chord_;
        for (int k = begin; k < end; ++k) {
            const double d = squaredDistanceFrom(c, snapped_[k].x, snapped_[k].y);
            if (d > best_ || (d == best_ && bestIndex_ >= 0 && k < bestIndex_)) {
                best_ = d;
                bestIndex_ = k;
            }
        }
    }

    const Point* snapped_;
    MarkingBuffers& buffers_;
    const int firstBlock_;
    const int firstSuper_;
    bool usable_ = false;
    double margin_ = 0.0;
    const Chord* chord_ = nullptr;
    double best_ = 0.0;
    int bestIndex_ = -1;
};

// The point that the range snapped[from..to] is split at: the farthest from
// the chord, the first of equal distances, moved to a kept point at its
// position (splitIndexFor); -1 when no point lies beyond the tolerance.
//
// The farthest point is found first and the kept point to split at is
// looked for once, for that point alone: the marks do not change during
// the scan, so this is the split the search at every new farthest point
// would end with, at the cost of one scan instead of one per new farthest
// point. Long ranges of long lines are searched by the block bounds, which
// find the same points.
int splitPointOf(const Point* snapped, int from, int to, float toleranceSquared, const int* keep,
                 PrunedSearch& search) {
    if (to <= from + 1) return -1;
    const Chord chord(snapped[from], snapped[to]);
    if (search.searches(from, to)) {
        const int farthest = search.farthest(chord, from + 1, to, toleranceSquared);
        return farthest < 0 ? -1 : search.splitIndex(farthest, from, to, keep);
    }
    double farthest = 0.0;
    int farthestIndex = from;
    for (int k = from + 1; k < to; ++k) {
        const double d = squaredDistanceFrom(chord, snapped[k].x, snapped[k].y);
        if (d > farthest) {
            farthest = d;
            farthestIndex = k;
        }
    }
    if (!(farthest > toleranceSquared)) return -1;
    return splitIndexFor(snapped, farthestIndex, from, to, keep);
}

// The Douglas-Peucker marks of snapped[first..last] in keep, with an explicit
// stack instead of recursion, so that a long line cannot run out of call
// stack. The left half is taken before the right one, as the recursion
// would, because the kept marks it sets steer the splits that follow.
void markDouglasPeucker(const Point* snapped, int first, int last, float tolerance, int* keep,
                        MarkingBuffers& buffers) {
    const float toleranceSquared = tolerance * tolerance;
    PrunedSearch search(snapped, first, last, buffers);
    std::vector<std::pair<int, int>>& ranges = buffers.ranges;
    ranges.clear();
    ranges.emplace_back(first, last);
    while (!ranges.empty()) {
        const auto [from, to] = ranges.back();
        ranges.pop_back();
        const int split = splitPointOf(snapped, from, to, toleranceSquared, keep, search);
        if (split < 0) continue;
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
    MarkingBuffers marking;
};

Workspace& workspace() {
    thread_local Workspace own;
    return own;
}

// Lines from this many points on have their snapping spread over the
// threads (inline, when the line is one task of a parallel loop already);
// shorter ones are snapped on the calling thread.
constexpr size_t longLinePoints = 32768;
constexpr size_t snapBlock = 4096;

// Snaps points[0..n) into work.snapped.
void snapPoints(const std::vector<Point>& points, Workspace& work) {
    const size_t n = points.size();
    work.snapped.resize(n);
    Point* out = work.snapped.data();
    if (n < longLinePoints) {
        Datum& datum = localWGS84;
        for (size_t i = 0; i < n; ++i) out[i] = snapToGeneralisationGrid(points[i], datum);
        return;
    }
    const size_t blocks = (n + snapBlock - 1) / snapBlock;
    parallelFor(
        blocks,
        [&points, out, n](size_t block) {
            Datum& datum = localWGS84;
            const size_t end = std::min(n, (block + 1) * snapBlock);
            for (size_t i = block * snapBlock; i < end; ++i) out[i] = snapToGeneralisationGrid(points[i], datum);
        },
        1);
}

// Snaps the points into work.snapped and marks in work.keep, which holds
// the node points on entry, every point that survives. The grid origin must
// be fixed.
void thinLine(const std::vector<Point>& points, float tolerance, Workspace& work) {
    const int n = static_cast<int>(points.size());
    // Read as float(0.3 * tolerance): the product in double, then rounded
    // once to single precision.
    const float t = static_cast<float>(0.3 * tolerance);

    snapPoints(points, work);
    work.keep[n - 1] = 1;
    work.keep[0] = 1;
    markDouglasPeucker(work.snapped.data(), 0, n - 1, t, work.keep.data(), work.marking);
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
void generaliseOnGrid(Line& line, Workspace& work) {
    std::vector<Point>& points = line.points;
    const size_t n = points.size();
    work.keep.assign(n, 0);
    for (const SegmentDef& def : line.segments) work.keep[static_cast<size_t>(def.pointIndex)] = 1;

    thinLine(points, generaliseTolerance, work);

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
// too; of equal distances the first in this order wins. The datum is
// localWGS84, which threads may share.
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
    markDouglasPeucker(snapped.data(), first, last, tolerance, keep->data(), workspace().marking);
}

int douglasPeuckerSplitPoint(const std::vector<Point>& snapped, int first, int last, float tolerance,
                             const std::vector<int>& keep) {
    if (keep.size() != snapped.size() || first < 0 || last >= static_cast<int>(snapped.size())) return -1;
    MarkingBuffers buffers;
    PrunedSearch search(snapped.data(), first, last, buffers);
    return splitPointOf(snapped.data(), first, last, tolerance * tolerance, keep.data(), search);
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
    thinLine(points, tolerance, work);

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
    generaliseOnGrid(*this, workspace());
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
                generaliseOnGrid(*lines[i], workspace());
            },
            256);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (generalised[i] && lines[i]->points.size() >= longLinePoints) {
                generaliseOnGrid(*lines[i], workspace());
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
        own.marking = MarkingBuffers();
    }
}
