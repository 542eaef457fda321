// Placeholder until this stage is built.
#include "core/merge.h"

void LineMerge::generateRouting(bool) {}
void LineMerge::connectAtPoint(Line*&, Line*&, int32_t, bool) {}
