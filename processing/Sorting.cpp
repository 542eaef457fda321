// Sorting of the line list by position and by order of creation, and the
// initial enumeration that gives every routable line a road id.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>
#include <vector>

#include "core/Ids.h"
#include "core/Parallel.h"
#include "core/merge.h"
#include "processing/MergeSteps.h"

namespace {

// Routable for the enumeration: types up to 16 (zero and negative default
// types included) and the three special road types 22, 26 and 27.
bool isRoutableType(int32_t type) { return type <= 16 || type == 22 || type == 26 || type == 27; }

// Sorts the list by a key of each line, lines of equal keys in the order
// they stand. The keys are read once into one array with the positions,
// which also break the ties, so the sort compares neighbouring entries of
// that array rather than lines spread all over memory.
template <typename KeyOf>
void stableSortByKey(std::vector<Line*>& list, KeyOf keyOf) {
    using Key = decltype(keyOf(*list.front()));
    std::vector<std::pair<Key, size_t>> keyed(list.size());
    parallelFor(list.size(), [&](size_t k) { keyed[k] = {keyOf(*list[k]), k}; }, 4096);
    parallelStableSort(keyed.begin(), keyed.end());
    std::vector<Line*> sorted(list.size());
    for (size_t k = 0; k < keyed.size(); ++k) sorted[k] = list[keyed[k].second];
    list.swap(sorted);
}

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
    // The key orders as minXBefore does: NaN after every number, and NaNs
    // (held as 0) as equals among themselves.
    stableSortByKey(list, [](const Line& line) {
        const bool nan = std::isnan(line.minX);
        return std::make_pair(nan, nan ? 0.0 : line.minX);
    });
}

void LineMerge::sortLinesByMinX() {
    std::cout << "Sorting" << std::endl;
    sortByMinX(lines);
}

void LineMerge::sortLinesBySequence() {
    std::cout << "Sorting" << std::endl;
    // Stable for the same reason: lines with equal sequence numbers keep the
    // order they have, so that the output is the same on every run.
    stableSortByKey(lines, [](const Line& line) { return line.sequence; });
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
