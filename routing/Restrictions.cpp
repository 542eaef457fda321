// Placeholder until this stage is built.
#include "core/merge.h"

void LineMerge::importRestrictions() {}
int64_t LineMerge::nodeAtRoadEnd(Line*, bool, Line*, bool) { return 0; }
void LineMerge::remapRestrictions() {}
