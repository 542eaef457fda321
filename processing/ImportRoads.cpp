// Placeholder until this stage is built.
#include "core/merge.h"
#include "processing/Import.h"

void resetImportState() {}
bool LineMerge::importRoads(bool, bool, bool) { return true; }
int LineMerge::roadClassFromType(int, bool) { return 0; }
