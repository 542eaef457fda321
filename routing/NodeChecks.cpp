// Placeholder until this stage is built.
#include "core/merge.h"

bool LineMerge::checkNodes() { return false; }
bool LineMerge::checkConnections() { return true; }
bool LineMerge::checkIntersection(Point, int64_t, int64_t) { return true; }
