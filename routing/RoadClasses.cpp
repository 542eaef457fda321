// Placeholder until this stage is built.
#include "core/merge.h"

void LineMerge::propagateRoadClasses() {}
void LineMerge::propagateRoadClass(Line*&, bool) {}
void LineMerge::checkRoutingClasses() {}
