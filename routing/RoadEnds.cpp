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
#include "routing/PointCells.h"

namespace {

// The generic routing gives a line a definition at every point where it
// meets another routable line, one at a time; a list that grows by
// doubling ends with about a third more room than definitions, on every
// line of the network. The room for them is counted here, so that the road
// ends can make it at once together with their own: one definition per
// point that lies at a grid key with a point of another routable line, is
// no end and carries no definition yet. Only the room changes; the
// definitions are those the routing makes.
std::vector<uint32_t> junctionRoom(const std::vector<Line*>& lines) {
    const PointCells shared(lines, [](const Point& point) { return PointCells::gridCell(point); }, true);
    const std::vector<PointCells::Holder>& points = shared.listedPoints();
    std::vector<std::atomic<uint32_t>> room(lines.size());
    constexpr size_t block = 4096;
    parallelFor(
        (points.size() + block - 1) / block,
        [&](size_t b) {
            const size_t end = std::min(points.size(), (b + 1) * block);
            for (size_t k = b * block; k < end; ++k) {
                const Line& line = *lines[points[k].line];
                const int32_t point = points[k].point;
                if (point == 0 || point + 1 == static_cast<int32_t>(line.points.size())) continue;
                const auto at =
                    std::lower_bound(line.segments.begin(), line.segments.end(), point,
                                     [](const SegmentDef& def, int32_t index) { return def.pointIndex < index; });
                if (at == line.segments.end() || at->pointIndex != point)
                    room[points[k].line].fetch_add(1, std::memory_order_relaxed);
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
