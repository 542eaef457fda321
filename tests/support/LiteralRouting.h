#pragma once
// The routing stages as plain nested scans over the whole network: every
// line against every line from the start of the list, every point against
// every point, every node move a scan of all points, every connection check
// a scan of all definitions. Slow, but obviously in the order the stages
// define; the indexed stages must give exactly the same network, node ids,
// mapping entries and console text.
//
// They follow the stages' decided behaviour: a node move sets x and y only,
// the midpoint of a join within the tolerance takes along every point on
// either old position, intersection errors print nine decimals, and lines
// without points have no ends to mark.

#include <cstdint>

#include "core/Point.h"

class Line;
class LineMerge;

void literalGenerateRouting(LineMerge& network, bool useZLevels);
void literalConnectAtPoint(LineMerge& network, Line*& line, Line*& other, int32_t pointIndex, bool useZLevels);
void literalDetectBounds(LineMerge& network);
bool literalCheckNodes(LineMerge& network);
// The driver's loop over literalCheckNodes: "Checking nodes..." before every
// pass, until a pass moves nothing, at most 50 passes. Returns the number of
// passes.
int literalCheckNodesUntilStable(LineMerge& network);
bool literalCheckConnections(LineMerge& network);
bool literalCheckIntersection(LineMerge& network, Point p, int64_t nodeId, int64_t roadId);
