// Placeholder until this stage is built.
#include "core/merge.h"

void LineMerge::exportPolish() {}
