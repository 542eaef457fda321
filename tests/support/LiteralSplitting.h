#pragma once
// The splitting stage as first written: every cut recomputes the remainder's
// box and length, shifts its points down, and the revisit search compares
// every pair of points afresh. The reference that the stage must agree with,
// console included.

#include <vector>

#include "core/Point.h"
#include "core/merge.h"

// The first pair of points i < j at the same position, by comparing every
// pair in order; false when no position repeats.
bool pairwiseFirstRevisit(const std::vector<Point>& points, int* first, int* second);

// LineMerge::splitLine and LineMerge::checkSelfIntersections.
void literalSplitLine(LineMerge& net, Line** slot);
void literalCheckSelfIntersections(LineMerge& net);
