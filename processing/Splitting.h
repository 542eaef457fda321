#pragma once
// The parts of the self-intersection stage that work on one line alone:
// the two line repairs, apart from the stage so that tests can hold them
// against the plain pairwise forms, and the routing node of a cut, which the
// tests' reference form of the stage shares.

#include <cstdint>
#include <vector>

#include "core/Line.h"
#include "core/Point.h"

class LineMerge;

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

// The two forms of a cut, by the rule that made it.
enum class SplitForm {
    LongLine,  // the split point's definitions are looked up with segmentAt
    Revisit,   // they are found or created at the ends of the two parts
};

// The split point's routing node on the piece, which ends at splitPoint: an
// existing node is reused, otherwise the node gets the drawn id. Returns the
// node's id.
int64_t claimSplitNodeOnPiece(Line& piece, int splitPoint, int64_t drawnId, SplitForm form);

// The remainder starts at the split point, which must carry the same node.
void connectRemainderStart(Line& remainder, int64_t splitNodeId, SplitForm form);

// Puts a piece cut off line at splitPoint into the network: the next
// sequence number, one node id drawn and the split node claimed, its place
// at the end of the list and, for a routable line, a new road id and the
// pair of old and new id. Returns the split node's id.
int64_t addCutPiece(LineMerge& net, const Line& line, Line* piece, int splitPoint, SplitForm form);

// The remainder of a cut keeps the definitions from splitPoint on, counted
// from its new first point, which carries the split node.
void keepRemainderDefinitions(Line& line, int splitPoint, int64_t splitNodeId, SplitForm form);
