// Routing nodes at the ends of roads: every routable road ends in a node,
// and the ends that leave the data area become bound nodes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <utility>
#include <vector>

#include "config/Config.h"
#include "core/Ids.h"
#include "core/MemoryRelease.h"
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

// The cells where points of two different routable lines lie, ascending.
// The points are spread over buckets by cell, and each bucket is sorted on
// its own, so that the sorting runs on all cores.
std::vector<uint64_t> sharedCells(const std::vector<Line*>& lines) {
    constexpr size_t bucketBits = 6;
    constexpr size_t bucketCount = size_t{1} << bucketBits;
    auto bucketOf = [](uint64_t cell) {
        return static_cast<size_t>((cell * 0x9E3779B97F4A7C15ULL) >> (64 - bucketBits));
    };
    std::vector<size_t> bucketStart(bucketCount + 1, 0);
    for (const Line* line : lines) {
        if (line->roadId == -1) continue;
        for (const Point& point : line->points) ++bucketStart[bucketOf(packedCell(point)) + 1];
    }
    for (size_t b = 0; b < bucketCount; ++b) bucketStart[b + 1] += bucketStart[b];

    std::vector<std::pair<uint64_t, uint32_t>> visits(bucketStart[bucketCount]);
    std::vector<size_t> filled(bucketStart.begin(), bucketStart.end() - 1);
    for (size_t l = 0; l < lines.size(); ++l) {
        if (lines[l]->roadId == -1) continue;
        for (const Point& point : lines[l]->points) {
            const uint64_t cell = packedCell(point);
            visits[filled[bucketOf(cell)]++] = {cell, static_cast<uint32_t>(l)};
        }
    }

    std::vector<std::vector<uint64_t>> sharedOf(bucketCount);
    parallelFor(
        bucketCount,
        [&](size_t b) {
            const auto first = visits.begin() + static_cast<std::ptrdiff_t>(bucketStart[b]);
            const auto last = visits.begin() + static_cast<std::ptrdiff_t>(bucketStart[b + 1]);
            std::sort(first, last);
            for (auto run = first; run != last;) {
                auto end = run + 1;
                bool shared = false;
                while (end != last && end->first == run->first) {
                    if (end->second != run->second) shared = true;
                    ++end;
                }
                if (shared) sharedOf[b].push_back(run->first);
                run = end;
            }
        },
        1);
    visits.clear();
    visits.shrink_to_fit();

    std::vector<uint64_t> cells;
    for (const std::vector<uint64_t>& bucket : sharedOf) cells.insert(cells.end(), bucket.begin(), bucket.end());
    std::sort(cells.begin(), cells.end());
    return cells;
}

// The generic routing gives a line a definition at every point where it
// meets another routable line, one at a time; a list that grows by
// doubling ends with about a third more room than definitions, on every
// line of the network. Room for them is made here at once instead: one per
// point in a shared cell that carries no definition yet. Only the room
// changes; the definitions are those the routing makes.
void reserveJunctionDefinitions(std::vector<Line*>& lines) {
    const std::vector<uint64_t> shared = sharedCells(lines);
    std::vector<uint32_t> extra(lines.size(), 0);
    parallelFor(lines.size(), [&](size_t l) {
        const Line& line = *lines[l];
        if (line.roadId == -1) return;
        size_t nextDefinition = 0;
        uint32_t count = 0;
        for (size_t i = 0; i < line.points.size(); ++i) {
            while (nextDefinition < line.segments.size() &&
                   line.segments[nextDefinition].pointIndex < static_cast<int32_t>(i))
                ++nextDefinition;
            const bool carried = nextDefinition < line.segments.size() &&
                                 line.segments[nextDefinition].pointIndex == static_cast<int32_t>(i);
            if (!carried && std::binary_search(shared.begin(), shared.end(), packedCell(line.points[i]))) ++count;
        }
        extra[l] = count;
    });
    // The lists are allocated here, on one thread, like every other.
    for (size_t l = 0; l < lines.size(); ++l) {
        if (extra[l] != 0) lines[l]->segments.reserve(lines[l]->segments.size() + extra[l]);
    }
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

    const int total = static_cast<int>(lines.size());
    int seen = 0;
    for (Line* line : lines) {
        if (line->roadId == -1) continue;
        showProgress(total, seen);
        ++seen;
        // A line without points has no end to give a node.
        if (line->points.empty()) continue;

        // Room for both ends at once: one allocation per line instead of a
        // growth step per new definition.
        line->segments.reserve(line->segments.size() + 2);

        // The lookups report node moves, but this stage moves no point: the
        // node checks space the nodes out later.
        NodeMoveReport ignored;
        giveNodeId(*segmentWithSpacing(*line, 0, ignored, false));
        giveNodeId(*segmentWithSpacing(*line, lastPointIndex(*line), ignored, false));
    }

    // What comes next is the generic routing, unless the input carries its
    // own. The merging left room in the point lists and in the road-id
    // pairs; it goes back before the routing's index of every point is
    // built.
    for (Line* line : lines) {
        if (line->points.capacity() != line->points.size()) line->points.shrink_to_fit();
    }
    roadIdMapping.shrink_to_fit();
    if (config == nullptr || !config->navteqInput) reserveJunctionDefinitions(lines);
    returnFreeHeapMemory();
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
