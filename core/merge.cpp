// Life cycle of the road network, the node-id chain lookup and the progress
// display that every stage with a percentage uses.

#include "core/merge.h"

#include <iostream>
#include <set>

#include "core/Numbers.h"
#include "core/Parallel.h"

// nodIdMapping is defined in core/Globals.cpp, where the static objects are
// built in their fixed order.
int64_t LineMerge::nextNodeId = 1;

// Every member has its start value in the class: empty containers, null
// configuration and handles, the empty extent (180, 90) to (-180, -90) that
// the first corner read by the import replaces on both sides.
LineMerge::LineMerge() = default;

LineMerge::~LineMerge() {
    // Each handle is closed once and only when it was opened.
    if (roadShp) SHPClose(roadShp);
    if (roadDbf) DBFClose(roadDbf);
    if (routingDbf) DBFClose(routingDbf);
    if (connectionDbf) DBFClose(connectionDbf);
    if (restrictionDbf) DBFClose(restrictionDbf);

    // A stage that removes a line from the list deletes it itself and leaves
    // no pointer to it behind, so every pointer left here is owned.
    for (Line* line : lines) delete line;
}

void LineMerge::resetStatics() {
    nodIdMapping.clear();
    nextNodeId = 1;
}

namespace {

// The slow path of the lookup, taken only when the chain has run longer than
// the map has entries and so must come back to an id it met before: walks it
// again, stops at the last id before the repeat and says where.
int64_t resolveThroughCycle(int64_t id) {
    std::set<int64_t> visited{id};
    for (;;) {
        const auto next = LineMerge::nodIdMapping.find(id);
        if (next == LineMerge::nodIdMapping.end()) return id;
        if (!visited.insert(next->second).second) {
            std::cout << "Routing node id mapping loops back to node " << next->second
                      << " - lookup stopped at node " << id << "." << std::endl;
            return id;
        }
        id = next->second;
    }
}

}  // namespace

bool LineMerge::resolveNodeIdWithoutLoop(int64_t id, int64_t* resolved) {
    // A chain without a repeat takes at most one step per entry of the map;
    // counting steps keeps the common lookup free of any bookkeeping.
    const size_t maxSteps = nodIdMapping.size();
    for (size_t steps = 0;; ++steps) {
        const auto next = nodIdMapping.find(id);
        if (next == nodIdMapping.end()) {
            *resolved = id;
            return true;
        }
        if (steps == maxSteps) return false;
        id = next->second;
    }
}

std::vector<uint8_t> LineMerge::markLoopingNodeChains(const std::vector<Line*>& lines, bool (*take)(const Line&),
                                                      bool replace) {
    std::vector<uint8_t> looping(lines.size(), 0);
    parallelFor(
        lines.size(),
        [&](size_t l) {
            Line& line = *lines[l];
            if (!take(line)) return;
            for (SegmentDef& definition : line.segments) {
                int64_t resolved = definition.nodeId;
                if (!resolveNodeIdWithoutLoop(definition.nodeId, &resolved)) {
                    looping[l] = 1;
                } else if (replace) {
                    definition.nodeId = resolved;
                }
            }
        },
        256);
    return looping;
}

int64_t LineMerge::resolveNodeId(int64_t id) {
    int64_t resolved = id;
    if (resolveNodeIdWithoutLoop(id, &resolved)) return resolved;
    return resolveThroughCycle(id);
}

void LineMerge::showProgress(int total, int current) {
    // Nothing to show a share of; also keeps the division below defined.
    if (total == 0) return;

    // Each percentage is flushed as it is written: on a terminal the output
    // waits for a line end otherwise, and a stage's figures would all come
    // at once when it ends. There are at most about a hundred per stage.
    if (current == 0) {
        lastPercent = 0;
        std::cout << "\r0%" << std::flush;
    }
    const int32_t percent =
        saturateToInt32(doubleToInt64Saturating(static_cast<double>(current) / total * 100.0));
    if (percent != lastPercent) {
        std::cout << "\r" << percent << "%" << std::flush;
        lastPercent = percent;
    }
}
