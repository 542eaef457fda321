// Placeholder until this stage is built.
#include "core/merge.h"

void LineMerge::sortLinesByMinX() {}
void LineMerge::sortLinesBySequence() {}
void LineMerge::assignRoadIds() {}
