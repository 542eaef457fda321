// Placeholder until this stage is built.
#include "routing/Renumbering.h"

int64_t enumerateRoadId(int64_t id) { return id; }
int64_t enumerateNodeId(int64_t id) { return id; }
void resetRenumbering() {}
