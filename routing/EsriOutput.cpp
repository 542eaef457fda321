// Placeholder until this stage is built.
#include "core/merge.h"

void LineMerge::exportLines() {}
void LineMerge::exportSegments() {}
void LineMerge::exportMapping() {}
