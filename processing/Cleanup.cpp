// Placeholder until this stage is built.
#include "core/merge.h"

void LineMerge::removeZeroLengthLines() {}
void LineMerge::removeEmptySegments() {}
