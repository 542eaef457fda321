#pragma once
// Generalisation: snapping to a fixed 0.00001-degree grid and Douglas-Peucker
// simplification with node points kept.

#include <vector>

#include "core/Datum.h"
#include "core/Line.h"
#include "core/Point.h"

// The datum of the generalisation's snapping distances.
extern Datum localWGS84;

// Appends the kept points of road, snapped to the grid, to simplified.
// flags holds one entry per point: 100 or more marks a node point (always
// kept); entries of dropped points are set to 0. The simplification works
// with float(0.3 * tolerance) degrees.
void simplify(std::vector<Point>& simplified, Line* road, std::vector<int>* flags, float tolerance);

// Marks in keep the points of snapped[first..last] that the Douglas-Peucker
// rule keeps; tolerance is the distance in degrees. Points already marked
// stay marked.
void douglasPeucker(const std::vector<Point>& snapped, int first, int last, float tolerance,
                    std::vector<int>* keep);

// One step of douglasPeucker, for tests: the point that it splits
// snapped[first..last] at with the marks in keep, or -1 when it keeps no
// point inside the range.
int douglasPeuckerSplitPoint(const std::vector<Point>& snapped, int first, int last, float tolerance,
                             const std::vector<int>& keep);

// The point of the generalisation grid nearest to p by geodesic distance on
// `datum`, localWGS84; the grid origin must be fixed.
Point snapToGeneralisationGrid(const Point& p, Datum& datum);

// Forgets the grid origin fixed by the first simplified line (for tests).
void resetGridOrigin();

// The grid origin once the first line has been simplified; false before.
bool currentGridOrigin(Point* origin);
