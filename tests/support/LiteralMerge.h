#pragma once
// The line merging written step by step as its description reads: the
// candidate walk from the first line of the list for every line and every
// repeat, the refusal test over every pair of points, the walk over every
// road-id pair. Tests hold the indexed merging against it.

#include <cstdint>
#include <vector>

#include "core/Line.h"
#include "core/merge.h"

namespace literal {

void mergeLines(LineMerge& network, std::vector<Line*>& list, bool silent);
void mergeLine(LineMerge& network, std::vector<Line*>& list, Line** position, bool silent);
bool join(Line& survivor, Line& other);
void addRoadIdPair(LineMerge& network, int64_t absorbedId, int64_t survivingId);

}  // namespace literal
