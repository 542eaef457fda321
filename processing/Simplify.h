#pragma once
// Generalisation: snapping to a fixed 0.00001-degree grid and Douglas-Peucker
// simplification with node points kept.

#include <vector>

#include "core/Datum.h"
#include "core/Line.h"
#include "core/Point.h"

// The datum of the generalisation's snapping distances.
extern Datum localWGS84;

void simplify(std::vector<Point>& simplified, Line* road, std::vector<int>* flags, float tolerance);
void douglasPeucker(const std::vector<Point>& snapped, int first, int last, float tolerance,
                    std::vector<int>* keep);

// Forgets the grid origin fixed by the first simplified line (for tests).
void resetGridOrigin();
