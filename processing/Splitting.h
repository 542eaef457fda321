#pragma once
// The two line repairs of the self-intersection stage that work on one line
// alone, apart from the stage so that tests can hold them against the plain
// pairwise forms.

#include <vector>

#include "core/Line.h"
#include "core/Point.h"

// Drops every point at the same position as the point kept before it, so a
// run of equal points shrinks to its first. Definitions follow their points
// down. Where two come to stand on one point they become one: the later
// keeps its stretch data (the stretch now starts there) and takes the
// earlier's z-level and road id when it has none; the routing nodes are
// joined as at a line join (one new id for two different ones, recorded in
// LineMerge::nodIdMapping); the bound flag is set when either had it.
void collapseRepeatedPoints(Line& line);

// The first pair of points i < j at the same position, smallest i first and
// then smallest j; false when no position repeats.
bool findFirstRevisit(const std::vector<Point>& points, int* first, int* second);
