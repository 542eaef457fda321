#include "core/NodeMoves.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/Parallel.h"

namespace {

constexpr int64_t outsideGrid = std::numeric_limits<int64_t>::min();

// A box holding every value whose grid coordinate could be `key`, with room
// for the rounding of the scaling: truncation toward zero puts key k at
// values from (k - 1) / 1e6 to (k + 1) / 1e6; one more step each side.
void cellRange(int64_t key, double& low, double& high) {
    low = static_cast<double>(key - 2) / 1000000.0;
    high = static_cast<double>(key + 2) / 1000000.0;
}

LineBox cellBox(const GridKey& cell) {
    LineBox box;
    cellRange(cell.x, box.minX, box.maxX);
    cellRange(cell.y, box.minY, box.maxY);
    return box;
}

bool overlaps(const LineBox& box, const LineBox& query) {
    return box.maxX >= query.minX && query.maxX >= box.minX && box.maxY >= query.minY && query.maxY >= box.minY;
}

bool onGrid(const Point& p) { return gridCoordinate(p.x) != outsideGrid && gridCoordinate(p.y) != outsideGrid; }

// The box of the points of one run, and where the runs of a line begin. A
// point without a place on the grid (NaN or beyond its range) is left out of
// the boxes: a cell search never looks for it, such a move scans every line
// instead. A run of such points only gets a box that overlaps nothing.
class RunCutter {
public:
    explicit RunCutter(const std::vector<Point>& linePoints) : points(linePoints) {}

    // Calls `atRun(first, end, box)` for every run of the line, in order.
    template <typename AtRun>
    void cut(AtRun&& atRun) const {
        size_t first = 0;
        LineBox box = emptyBox();
        for (size_t i = 0; i < points.size(); ++i) {
            const bool full = i - first == static_cast<size_t>(NodeMoveIndex::runLength);
            if (i > first && (full || !fits(box, points[i]))) {
                atRun(first, i, box);
                first = i;
                box = emptyBox();
            }
            take(box, points[i]);
        }
        if (!points.empty()) atRun(first, points.size(), box);
    }

private:
    static LineBox emptyBox() {
        const double inf = std::numeric_limits<double>::infinity();
        return LineBox{inf, -inf, inf, -inf};
    }

    static void take(LineBox& box, const Point& p) {
        if (!onGrid(p)) return;
        box.minX = std::min(box.minX, p.x);
        box.maxX = std::max(box.maxX, p.x);
        box.minY = std::min(box.minY, p.y);
        box.maxY = std::max(box.maxY, p.y);
    }

    // Whether the box with the point added stays within the span. A point
    // off the grid adds nothing; an empty box takes any point.
    static bool fits(const LineBox& box, const Point& p) {
        if (!onGrid(p) || box.minX > box.maxX) return true;
        const double span = NodeMoveIndex::runSpan;
        return std::max(box.maxX, p.x) - std::min(box.minX, p.x) <= span &&
               std::max(box.maxY, p.y) - std::min(box.minY, p.y) <= span;
    }

    const std::vector<Point>& points;
};

}  // namespace

NodeMoveIndex::NodeMoveIndex(const std::vector<Line*>& lines) {
    // Lines that are not routable never take part in node moves.
    for (Line* line : lines) {
        if (line->roadId != -1) routableLines.push_back(line);
    }
    marks.assign(routableLines.size(), 0);
}

NodeMoveIndex::~NodeMoveIndex() = default;

void NodeMoveIndex::buildOnce() {
    if (built) return;
    built = true;

    // The runs of each line are counted on all cores, then laid out one
    // line after the other and filled in.
    std::vector<uint32_t> runCount(routableLines.size());
    parallelFor(routableLines.size(), [&](size_t l) {
        uint32_t count = 0;
        RunCutter(routableLines[l]->points).cut([&](size_t, size_t, const LineBox&) { ++count; });
        runCount[l] = count;
    }, 256);
    firstRun.resize(routableLines.size() + 1);
    size_t runs = 0;
    for (size_t l = 0; l < routableLines.size(); ++l) {
        firstRun[l] = static_cast<uint32_t>(runs);
        runs += runCount[l];
        if (runs > std::numeric_limits<int32_t>::max())
            throw std::length_error("NodeMoveIndex: too many points to index");
    }
    firstRun.back() = static_cast<uint32_t>(runs);
    std::vector<uint32_t>().swap(runCount);

    runStart.resize(runs);
    runLine.resize(runs);
    runBoxes.resize(runs);
    std::vector<LineBoxIndex::Entry> entries(runs);
    parallelFor(routableLines.size(), [&](size_t l) {
        uint32_t run = firstRun[l];
        RunCutter(routableLines[l]->points).cut([&](size_t first, size_t, const LineBox& box) {
            runStart[run] = static_cast<uint32_t>(first);
            runLine[run] = static_cast<uint32_t>(l);
            runBoxes[run] = box;
            entries[run] = LineBoxIndex::Entry{box, static_cast<int32_t>(run)};
            ++run;
        });
    }, 256);
    runIndex = std::make_unique<LineBoxIndex>(std::move(entries));
}

uint32_t NodeMoveIndex::runOf(const PointRef& ref) const {
    const auto first = runStart.begin() + firstRun[ref.line];
    const auto last = runStart.begin() + firstRun[ref.line + 1];
    return static_cast<uint32_t>(std::upper_bound(first, last, static_cast<uint32_t>(ref.pointIndex)) - runStart.begin()) - 1;
}

void NodeMoveIndex::pointsIn(const GridKey& cell) {
    found.clear();
    if (cell.x == outsideGrid || cell.y == outsideGrid) {
        // Off the grid: no box holds such points, so every line is looked at.
        for (uint32_t l = 0; l < routableLines.size(); ++l) {
            const std::vector<Point>& points = routableLines[l]->points;
            for (size_t i = 0; i < points.size(); ++i) {
                if (gridKey(points[i]) == cell) found.push_back(PointRef{l, static_cast<int32_t>(i)});
            }
        }
        return;
    }

    runsFound.clear();
    runIndex->appendOverlapping(cellBox(cell), runsFound);
    for (const int32_t run : runsFound) {
        const uint32_t l = runLine[static_cast<size_t>(run)];
        const std::vector<Point>& points = routableLines[l]->points;
        const size_t first = runStart[static_cast<size_t>(run)];
        const size_t end = static_cast<uint32_t>(run) + 1 < firstRun[l + 1] ? runStart[static_cast<size_t>(run) + 1]
                                                                            : points.size();
        for (size_t i = first; i < end; ++i) {
            if (gridKey(points[i]) == cell) found.push_back(PointRef{l, static_cast<int32_t>(i)});
        }
    }
    const auto listed = apart.find(cell);
    if (listed != apart.end()) {
        for (const PointRef& ref : listed->second) {
            if (gridKey(pointOf(ref)) == cell) found.push_back(ref);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
}

bool NodeMoveIndex::runCovers(const PointRef& ref, const GridKey& cell) const {
    return overlaps(runBoxes[runOf(ref)], cellBox(cell));
}

const std::vector<NodeMoveIndex::PointRef>& NodeMoveIndex::pointsAt(const GridKey& cell) {
    buildOnce();
    pointsIn(cell);
    return found;
}

void NodeMoveIndex::listApart(const PointRef& ref, const GridKey& cell) {
    if (cell.x == outsideGrid || cell.y == outsideGrid || runCovers(ref, cell)) return;
    apart[cell].push_back(ref);
}

void NodeMoveIndex::applyMove(const Point& oldPosition, const Point& newPosition) {
    buildOnce();
    const GridKey from = gridKey(oldPosition);
    pointsIn(from);
    if (found.empty()) return;

    const GridKey to = gridKey(newPosition);
    for (const PointRef& ref : found) {
        Point& point = pointOf(ref);
        // A point already standing there has not moved: the log leaves it
        // out, so that nothing recomputes facts about it.
        const bool moves = !(point.x == newPosition.x && point.y == newPosition.y);
        point.x = newPosition.x;
        point.y = newPosition.y;
        marks[ref.line] = 1;
        if (moveLog && moves) moveLog->push_back(ref);
    }
    if (to == from) return;
    // Every point of the old cell has left it, so its list is spent.
    apart.erase(from);
    for (const PointRef& ref : found) listApart(ref, to);
}

void NodeMoveIndex::applyMoves(bool moved, const Point& oldPoint, const Point& newPoint, const Point& oldNeighbour,
                               const Point& newNeighbour) {
    if (!moved) return;
    if (!oldPoint.samePosition(newPoint)) applyMove(oldPoint, newPoint);
    if (!oldNeighbour.samePosition(newNeighbour)) applyMove(oldNeighbour, newNeighbour);
}

void NodeMoveIndex::movePoint(Line& line, int32_t pointIndex, const Point& position) {
    Point& point = line.points[static_cast<size_t>(pointIndex)];
    const GridKey from = gridKey(point);
    const GridKey to = gridKey(position);
    point.x = position.x;
    point.y = position.y;
    // Before the first move there is no index yet; it will be built from
    // the points as they stand then.
    if (!built || to == from) return;

    // The line's place among the indexed lines; a line that is not indexed
    // just has its point set.
    if (placeOfLine.empty()) {
        placeOfLine.reserve(routableLines.size());
        for (uint32_t l = 0; l < routableLines.size(); ++l) placeOfLine.emplace(routableLines[l], l);
    }
    const auto at = placeOfLine.find(&line);
    if (at == placeOfLine.end()) return;
    listApart(PointRef{at->second, pointIndex}, to);
}
