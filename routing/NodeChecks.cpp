// Checks on the routing nodes: the spacing of the nodes of each line, and
// whether a node id read from the input stands at one position on every
// road that carries it.

#include <algorithm>
#include <cstddef>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <vector>

#include "core/merge.h"
#include "routing/LazyNodeMoveIndex.h"

namespace {

// The definitions that carry each routing node id, in list order (line by
// line, each line's definitions in order): the order in which a scan of the
// whole network meets them.
class NodeCarriers {
public:
    struct Carrier {
        int64_t nodeId;
        Line* line;
        size_t definition;
    };

    explicit NodeCarriers(const std::vector<Line*>& lines) {
        for (Line* line : lines) {
            if (line->roadId == -1) continue;
            for (size_t k = 0; k < line->segments.size(); ++k) {
                if (line->segments[k].nodeId >= 0) carriers.push_back({line->segments[k].nodeId, line, k});
            }
        }
        std::stable_sort(carriers.begin(), carriers.end(),
                         [](const Carrier& a, const Carrier& b) { return a.nodeId < b.nodeId; });
    }

    // The carriers of nodeId as they were when the index was built; the
    // caller checks the definition still carries it.
    std::pair<const Carrier*, const Carrier*> of(int64_t nodeId) const {
        const auto range = std::equal_range(
            carriers.begin(), carriers.end(), Carrier{nodeId, nullptr, 0},
            [](const Carrier& a, const Carrier& b) { return a.nodeId < b.nodeId; });
        return {carriers.data() + (range.first - carriers.begin()), carriers.data() + (range.second - carriers.begin())};
    }

private:
    std::vector<Carrier> carriers;
};

const Point* pointOf(const Line& line, const SegmentDef& definition) {
    if (definition.pointIndex < 0 || static_cast<size_t>(definition.pointIndex) >= line.points.size()) return nullptr;
    return &line.points[static_cast<size_t>(definition.pointIndex)];
}

// One definition of another road against the node at `position` on the road
// under test: when it carries the node elsewhere, says so and drops the node
// from it. False when it did.
bool keepsNodeInPlace(const Point& position, int64_t nodeId, int64_t roadId, const Line& other,
                      SegmentDef& definition) {
    if (other.roadId == -1 || other.roadId == roadId || definition.nodeId != nodeId) return true;
    const Point* otherPosition = pointOf(other, definition);
    if (otherPosition == nullptr || otherPosition->samePosition(position)) return true;

    // Nine decimals: the default six would print two positions that differ
    // on the 1e-6 grid as the same text.
    std::ostringstream positions;
    positions << std::fixed << std::setprecision(9) << position << "," << *otherPosition;
    std::cout << "Error - intersection points have different coordinates\n"
              << "RoadID1=" << roadId << " RoadID2=" << other.roadId << " NodID=" << nodeId << "\n"
              << positions.str() << "\n"
              << "Removing intersection\n"
              << "\n";
    definition.nodeId = -1;
    return false;
}

}  // namespace

bool LineMerge::checkNodes() {
    bool changed = false;
    NodeMoveReport report;
    LazyNodeMoveIndex moves(lines);
    for (Line* line : lines) {
        if (line->roadId < 0) continue;
        for (size_t k = 0; k < line->segments.size(); ++k) {
            segmentWithSpacing(*line, line->segments[k].pointIndex, report, false);
            if (!report.moved) continue;
            changed = true;
            moves.apply(report);
        }
    }
    return changed;
}

bool LineMerge::checkConnections() {
    // Definitions keep their places during the check; only node ids are
    // dropped, which each visit of a carrier sees.
    const NodeCarriers carriers(lines);
    bool ok = true;
    for (Line* line : lines) {
        if (line->roadId < 0) continue;
        for (const SegmentDef& definition : line->segments) {
            const Point* position = pointOf(*line, definition);
            if (definition.nodeId < 0 || position == nullptr) continue;

            const Point p = *position;
            const int64_t nodeId = definition.nodeId;
            const auto range = carriers.of(nodeId);
            for (auto carrier = range.first; carrier != range.second; ++carrier) {
                if (!keepsNodeInPlace(p, nodeId, line->roadId, *carrier->line,
                                      carrier->line->segments[carrier->definition]))
                    ok = false;
            }
        }
    }
    return ok;
}

bool LineMerge::checkIntersection(Point p, int64_t nodeId, int64_t roadId) {
    bool ok = true;
    for (Line* other : lines) {
        for (SegmentDef& definition : other->segments) {
            if (!keepsNodeInPlace(p, nodeId, roadId, *other, definition)) ok = false;
        }
    }
    return ok;
}
