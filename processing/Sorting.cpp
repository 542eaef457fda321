// Sorting of the line list by position and by order of creation, and the
// initial enumeration that gives every routable line a road id.

#include <algorithm>
#include <cmath>
#include <iostream>

#include "core/Ids.h"
#include "core/merge.h"
#include "processing/MergeSteps.h"

namespace {

// Routable for the enumeration: types up to 16 (zero and negative default
// types included) and the three special road types 22, 26 and 27.
bool isRoutableType(int32_t type) { return type <= 16 || type == 22 || type == 26 || type == 27; }

}  // namespace

bool minXBefore(const Line* a, const Line* b) {
    // A plain < would make NaN equivalent to every number, which is no order
    // at all; sending NaN to the end keeps the sort well defined and leaves
    // such lines where the merging sweeps never reach them.
    if (std::isnan(a->minX)) return false;
    if (std::isnan(b->minX)) return true;
    return a->minX < b->minX;
}

void sortByMinX(std::vector<Line*>& list) {
    // Stable: lines with equal minX keep their order, because the merging
    // and the routing sweeps, and with them ids and merges, follow it. So a
    // list already in order stays as it is and is only checked: a merging
    // sweep leaves the list in order (a survivor keeps its minX, as every
    // line it takes in comes after it).
    if (std::is_sorted(list.begin(), list.end(), minXBefore)) return;
    std::stable_sort(list.begin(), list.end(), minXBefore);
}

void LineMerge::sortLinesByMinX() {
    std::cout << "Sorting" << std::endl;
    sortByMinX(lines);
}

void LineMerge::sortLinesBySequence() {
    std::cout << "Sorting" << std::endl;
    // Stable for the same reason: lines with equal sequence numbers keep the
    // order they have, so that the output is the same on every run.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line* a, const Line* b) { return a->sequence < b->sequence; });
}

void LineMerge::assignRoadIds() {
    std::cout << "Initial enumeration" << std::endl;

    // Every routable line advances the counter, also one that keeps its own
    // positive id, so the ids given are above the counter's start value and
    // leave gaps where lines kept theirs.
    int64_t counter = roadIdCounter;
    for (Line* line : lines) {
        if (!isRoutableType(line->type)) {
            line->roadId = -1;
            continue;
        }
        const int64_t id = takeIdAfter(counter, roadIdCounterName);
        if (line->roadId <= 0) {
            line->roadId = id;
            roadIdCounter = id;
        }
    }
}
