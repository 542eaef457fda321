#pragma once
// The generalisation as first written, one line at a time on the calling
// thread, with the kept-point search redone at every new farthest point of a
// range: the reference that the stage's generalisation must agree with.

#include <vector>

#include "core/Datum.h"
#include "core/Line.h"
#include "core/Point.h"

// The snapping to the generalisation grid of the given origin, measuring
// the rounded index and all eight neighbours: the reference that
// snapToGeneralisationGrid must agree with.
Point literalSnapToGeneralisationGrid(const Point& p, const Point& origin, Datum& datum);

// The Douglas-Peucker marks of snapped[first..last], as douglasPeucker sets
// them.
void literalDouglasPeucker(const std::vector<Point>& snapped, int first, int last, float tolerance,
                           std::vector<int>& keep);

// The point that literalDouglasPeucker splits snapped[first..last] at with
// the marks in keep, or -1 when it keeps no point inside the range. The
// kept point is looked for once, from the farthest point: the marks do not
// change during the scan, so the search redone at every new farthest point
// ends at the same one.
int literalSplitPoint(const std::vector<Point>& snapped, int first, int last, float tolerance,
                      const std::vector<int>& keep);

// Line::generaliseLine on the grid that an earlier line fixed; prints the
// same report for a definition outside the points. The snapping is the
// stage's own, the simplification the literal one.
void literalGeneraliseLine(Line& line);
