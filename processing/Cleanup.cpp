// The last tidying before the output: inner segment definitions that carry
// nothing the writers need are dropped, and so are lines of length zero.
// Both removals are one stable compaction pass, so the survivors keep their
// order and a long list costs no more than one walk.

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <utility>
#include <vector>

#include "core/Parallel.h"
#include "core/merge.h"
#include "routing/NodeWeights.h"

namespace {

bool sameAddressStrings(const SegmentDef& first, const SegmentDef& second) {
    const HouseNumbers& a = first.numbers();
    const HouseNumbers& b = second.numbers();
    return a.lcity == b.lcity && a.lregion == b.lregion && a.lcountry == b.lcountry && a.rcity == b.rcity &&
           a.rregion == b.rregion && a.rcountry == b.rcountry && a.lzip == b.lzip && a.rzip == b.rzip;
}

bool hasHouseNumbers(const SegmentDef& definition) {
    const HouseNumbers& def = definition.numbers();
    return def.lstart > 0 || def.lend > 0 || def.rstart > 0 || def.rend > 0;
}

// The routing nodes that are real (weight above 1), in ascending order: the
// dummy-node rule of the node weights as one binary search in a flat array,
// built once for the stage.
class RealNodes {
public:
    explicit RealNodes(const std::map<int64_t, int32_t>& nodeWeight) {
        // The weight stands beside the id, so no node needs a lookup.
        for (const auto& [nodeId, weight] : nodeWeight) {
            if (!isDummyWeight(weight)) ids_.push_back(nodeId);
        }
    }
    bool isDummy(int64_t nodeId) const { return !std::binary_search(ids_.begin(), ids_.end(), nodeId); }

private:
    std::vector<int64_t> ids_;
};

// A definition adds nothing when it sits at an inner point, marks no real
// routing node and only repeats the stretch data of the definition kept
// before it, with no house numbers on either.
bool isEmptyRepetition(const SegmentDef& def, const SegmentDef& previous, int32_t pointCount,
                       const RealNodes& realNodes) {
    if (def.pointIndex <= 0 || def.pointIndex >= pointCount - 1) return false;
    if (!realNodes.isDummy(def.nodeId)) return false;
    if (!sameAddressStrings(def, previous)) return false;
    return !hasHouseNumbers(previous) && !hasHouseNumbers(def);
}

void removeEmptyRepetitions(Line& line, const RealNodes& realNodes) {
    auto& defs = line.segments;
    const int32_t pointCount = static_cast<int32_t>(line.points.size());
    // The first definition always stays; each later one is compared with the
    // last one kept, so a run of empty ones is measured against one reference.
    size_t kept = 0;
    for (size_t i = 0; i < defs.size(); ++i) {
        if (kept > 0 && isEmptyRepetition(defs[i], defs[kept - 1], pointCount, realNodes)) continue;
        if (kept != i) defs[kept] = std::move(defs[i]);
        ++kept;
    }
    defs.resize(kept);
}

}  // namespace

void LineMerge::removeEmptySegments() {
    std::cout << "Removing empty segment definitions\n";
    const RealNodes realNodes(nodeWeight);
    // Each line changes only its own definitions.
    parallelFor(lines.size(), [&](size_t i) {
        Line* line = lines[i];
        // Lines that are not routable keep everything they carry.
        if (!line || line->roadId < 0) return;
        removeEmptyRepetitions(*line, realNodes);
    });
}

void LineMerge::removeZeroLengthLines() {
    std::cout << "Removing 0-length lines\n";
    // Every line is measured afresh: earlier stages moved and thinned points
    // without recomputing. A NaN length is not 0.0, so such a line stays.
    // The lines are measured on all threads, then kept or dropped in order.
    // A line of very many points is measured afterwards on its own, its
    // stretches shared among the threads.
    parallelFor(lines.size(), [&](size_t i) {
        if (lines[i] && !lines[i]->measuredOnAllThreads()) lines[i]->updateBoundsAndLength();
    });
    for (Line* line : lines) {
        if (line && line->measuredOnAllThreads()) line->updateBoundsAndLength();
    }
    size_t kept = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        Line* line = lines[i];
        if (!line) continue;
        if (line->length == 0.0) {
            delete line;
            continue;
        }
        lines[kept++] = line;
    }
    lines.resize(kept);
}
