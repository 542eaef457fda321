#pragma once
// Small builders for test lines and networks.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Line.h"
#include "core/Point.h"

// A line through `points` with the given road id; box and length computed.
inline Line makeLine(std::vector<Point> points, int64_t roadId = 1) {
    Line line;
    line.points = std::move(points);
    line.roadId = roadId;
    line.updateBoundsAndLength();
    return line;
}

// The definition at pointIndex, inserted in ascending order when the line has
// none there, carrying the routing node nodeId (-1: none).
inline SegmentDef& addSegment(Line& line, int32_t pointIndex, int64_t nodeId = -1) {
    auto at = line.segments.begin();
    while (at != line.segments.end() && at->pointIndex < pointIndex) ++at;
    if (at == line.segments.end() || at->pointIndex != pointIndex) at = line.segments.insert(at, SegmentDef(pointIndex));
    at->nodeId = nodeId;
    return *at;
}

// The point indexes of the line's definitions, in list order.
inline std::vector<int32_t> pointIndexes(const Line& line) {
    std::vector<int32_t> indexes;
    for (const SegmentDef& def : line.segments) indexes.push_back(def.pointIndex);
    return indexes;
}

// Heap lines with a std::vector<Line*> view, as the network holds them.
class LineList {
public:
    Line& add(Line line) {
        owned.push_back(std::make_unique<Line>(std::move(line)));
        lines.push_back(owned.back().get());
        return *owned.back();
    }
    std::vector<Line*> lines;

private:
    std::vector<std::unique_ptr<Line>> owned;
};
