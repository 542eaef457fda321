#pragma once
// The dummy-node rule of the node weights that checkRoutingClasses computes:
// a routing node of weight 1 or less, or without a weight, is a dummy. The
// cleanup and both writers drop dummy nodes.

#include <cstdint>
#include <map>

#include "core/Point.h"

// The highest weight of a dummy node.
constexpr int32_t dummyWeight = 1;

// Whether a node of this weight is a dummy.
inline bool isDummyWeight(int32_t weight) { return weight <= dummyWeight; }

inline int32_t nodeWeightOf(const std::map<int64_t, int32_t>& nodeWeight, int64_t nodeId) {
    const auto found = nodeWeight.find(nodeId);
    return found == nodeWeight.end() ? 0 : found->second;
}

inline bool isDummyNode(const std::map<int64_t, int32_t>& nodeWeight, int64_t nodeId) {
    return isDummyWeight(nodeWeightOf(nodeWeight, nodeId));
}

// The zero rule of the house numbers: a side whose first and last numbers
// are both 0 has no numbering, whatever type it held. Stored back into the
// definition, as both writers write it.
inline void clearEmptyNumberingTypes(SegmentDef& definition) {
    if (!definition.holdsHouseNumbers()) return;
    HouseNumbers& def = definition.editNumbers();
    if (def.lstart == 0 && def.lend == 0) def.ltype = 0;
    if (def.rstart == 0 && def.rend == 0) def.rtype = 0;
}
