// Routing nodes at the ends of roads: every routable road ends in a node,
// and the ends that leave the data area become bound nodes.

#include <iostream>

#include "core/Ids.h"
#include "core/merge.h"
#include "routing/LazyNodeMoveIndex.h"

namespace {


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
