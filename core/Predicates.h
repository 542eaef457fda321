#pragma once
// Point predicates measured on ConfigReader::WGS84: snapping onto the
// 0.00001-degree grid anchored at 10 degrees, and the comparison of two
// headings against the fixed angle tolerance.

#include "core/Point.h"

// Writes p moved to the nearest (by geodesic distance) of the nine grid
// points around its rounded grid position; the flag byte stays that of p.
void snapToGrid(Point* result, Point p);

// Whether the heading a1 -> a2 and the heading b1 -> b2, truncated to whole
// degrees, differ by no more than ConfigReader::angleTolerance, either
// directly or across north.
bool headingsWithin(Point a1, Point a2, Point b1, Point b2);

// That difference in whole degrees (0 to the tolerance), or 360 when the
// headings are further apart than the tolerance.
int headingDifference(Point a1, Point a2, Point b1, Point b2);
