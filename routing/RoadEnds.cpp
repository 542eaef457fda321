// Routing nodes at the ends of roads: every routable road ends in a node,
// and the ends that leave the data area become bound nodes.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <utility>
#include <vector>

#include "config/Config.h"
#include "core/Ids.h"
#include "core/Parallel.h"
#include "core/merge.h"
#include "routing/LazyNodeMoveIndex.h"

namespace {

// A grid cell in one word, for the estimate below only: two cells that the
// packing takes for one merely make the estimate larger.
uint64_t packedCell(const Point& point) {
    const GridKey key = gridKey(point);
    return static_cast<uint64_t>(static_cast<uint32_t>(key.x)) << 32 | static_cast<uint32_t>(key.y);
}

// The generic routing gives a line a definition at every point where it
// meets another routable line, one at a time; a list that grows by
// doubling ends with about a third more room than definitions, on every
// line of the network. The room for them is counted here, so that the road
// ends can make it at once together with their own: one definition per
// point that lies in a grid cell with a point of another routable line,
// is no end and carries no definition yet. Only the room changes; the
// definitions are those the routing makes.
//
// The points are spread over buckets by cell, by blocks of lines on all
// cores, and each bucket is sorted and counted on its own.
std::vector<uint32_t> junctionRoom(const std::vector<Line*>& lines) {
    struct Visit {
        uint64_t cell;
        uint32_t line;
        int32_t point;
        bool operator<(const Visit& o) const { return cell < o.cell || (cell == o.cell && line < o.line); }
    };
    constexpr size_t bucketBits = 8;
    constexpr size_t bucketCount = size_t{1} << bucketBits;
    auto bucketOf = [](uint64_t cell) {
        return static_cast<size_t>((cell * 0x9E3779B97F4A7C15ULL) >> (64 - bucketBits));
    };
    constexpr size_t blockCount = 64;
    auto blockLines = [&](size_t block) {
        return std::make_pair(block * lines.size() / blockCount, (block + 1) * lines.size() / blockCount);
    };

    // Where each block's points of each bucket go: buckets one after the
    // other, within a bucket the blocks in list order.
    std::vector<size_t> place(blockCount * bucketCount, 0);
    parallelFor(
        blockCount,
        [&](size_t block) {
            const auto [first, last] = blockLines(block);
            for (size_t l = first; l < last; ++l) {
                if (lines[l]->roadId == -1) continue;
                for (const Point& point : lines[l]->points) ++place[block * bucketCount + bucketOf(packedCell(point))];
            }
        },
        1);
    std::vector<size_t> bucketStart(bucketCount + 1, 0);
    size_t total = 0;
    for (size_t b = 0; b < bucketCount; ++b) {
        bucketStart[b] = total;
        for (size_t block = 0; block < blockCount; ++block) {
            const size_t count = place[block * bucketCount + b];
            place[block * bucketCount + b] = total;
            total += count;
        }
    }
    bucketStart[bucketCount] = total;

    std::vector<Visit> visits(total);
    parallelFor(
        blockCount,
        [&](size_t block) {
            const auto [first, last] = blockLines(block);
            size_t* next = &place[block * bucketCount];
            for (size_t l = first; l < last; ++l) {
                if (lines[l]->roadId == -1) continue;
                const std::vector<Point>& points = lines[l]->points;
                for (size_t i = 0; i < points.size(); ++i) {
                    const uint64_t cell = packedCell(points[i]);
                    visits[next[bucketOf(cell)]++] = Visit{cell, static_cast<uint32_t>(l), static_cast<int32_t>(i)};
                }
            }
        },
        1);

    std::vector<std::atomic<uint32_t>> room(lines.size());
    parallelFor(
        bucketCount,
        [&](size_t b) {
            const auto first = visits.begin() + static_cast<std::ptrdiff_t>(bucketStart[b]);
            const auto last = visits.begin() + static_cast<std::ptrdiff_t>(bucketStart[b + 1]);
            std::sort(first, last);
            for (auto run = first; run != last;) {
                auto end = run + 1;
                while (end != last && end->cell == run->cell) ++end;
                // Sorted by line within the cell: another line is there when
                // the first and the last differ.
                if ((end - 1)->line != run->line) {
                    for (auto visit = run; visit != end; ++visit) {
                        const Line& line = *lines[visit->line];
                        if (visit->point == 0 || visit->point + 1 == static_cast<int32_t>(line.points.size())) continue;
                        const auto at = std::lower_bound(
                            line.segments.begin(), line.segments.end(), visit->point,
                            [](const SegmentDef& def, int32_t point) { return def.pointIndex < point; });
                        if (at == line.segments.end() || at->pointIndex != visit->point)
                            room[visit->line].fetch_add(1, std::memory_order_relaxed);
                    }
                }
                run = end;
            }
        },
        1);

    std::vector<uint32_t> counted(lines.size());
    for (size_t l = 0; l < lines.size(); ++l) counted[l] = room[l].load(std::memory_order_relaxed);
    return counted;
}

void giveNodeId(SegmentDef& definition) {
    if (definition.nodeId < 0) definition.nodeId = takeId(LineMerge::nextNodeId, nodeIdCounterName);
}

int32_t lastPointIndex(const Line& line) { return static_cast<int32_t>(line.points.size()) - 1; }

// An end leaves the data area when the input marks it bound or it lies on
// or beyond the inset edge of the data extent.
bool isEdgePoint(const Point& point, const Point& extentMin, const Point& extentMax) {
    return point.bound || point.x <= extentMin.x || point.y <= extentMin.y || point.x >= extentMax.x ||
           point.y >= extentMax.y;
}


}  // namespace

void LineMerge::checkRoadEnds() {
    std::cout << "Checking proper ending of roads" << std::endl;

    // What comes next is the generic routing, unless the input carries its
    // own. The merging left room in the point lists and in the road-id
    // pairs; it goes back before the routing's index of every point is
    // built.
    for (Line* line : lines) {
        if (line->points.capacity() != line->points.size()) line->points.shrink_to_fit();
    }
    roadIdMapping.shrink_to_fit();
    const bool routingFollows = config == nullptr || !config->navteqInput;
    const std::vector<uint32_t> room = routingFollows ? junctionRoom(lines) : std::vector<uint32_t>();

    const int total = static_cast<int>(lines.size());
    int seen = 0;
    for (size_t l = 0; l < lines.size(); ++l) {
        Line* line = lines[l];
        if (line->roadId == -1) continue;
        showProgress(total, seen);
        ++seen;
        // A line without points has no end to give a node.
        if (line->points.empty()) continue;

        // Room for both ends and the junctions at once: one allocation per
        // line instead of a growth step per new definition.
        line->segments.reserve(line->segments.size() + 2 + (routingFollows ? room[l] : 0));

        // The lookups report node moves, but this stage moves no point: the
        // node checks space the nodes out later.
        NodeMoveReport ignored;
        giveNodeId(*segmentWithSpacing(*line, 0, ignored, false));
        giveNodeId(*segmentWithSpacing(*line, lastPointIndex(*line), ignored, false));
    }
}

void LineMerge::detectBounds() {
    std::cout << "Generic bounds detection" << std::endl;

    // The id the counter holds on entry is skipped.
    takeId(nextNodeId, nodeIdCounterName);

    NodeMoveReport report;
    LazyNodeMoveIndex moves(lines);
    auto markBoundEnd = [&](Line& line, int32_t pointIndex) {
        if (!isEdgePoint(line.points[static_cast<size_t>(pointIndex)], extentMin, extentMax)) return;

        // A bound node stays where it is; a neighbouring node that is too
        // close takes the whole shift, and every point on it moves along.
        SegmentDef& definition = *segmentWithSpacing(line, pointIndex, report, true);
        definition.bound = 1;
        giveNodeId(definition);
        moves.apply(report);
    };

    for (Line* line : lines) {
        if (line->roadId < 0 || line->points.empty()) continue;
        markBoundEnd(*line, 0);
        markBoundEnd(*line, lastPointIndex(*line));
    }
}
