// Placeholder until this stage is built.
#include "core/merge.h"

void LineMerge::checkSelfIntersections(int) {}
void LineMerge::splitLine(Line**, int) {}
