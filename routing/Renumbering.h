#pragma once
// Output renumbering: with ENUMERATE set, every road id and routing node id
// the writers put out becomes a compact sequential number (1, 2, ...), in the
// order the writers first ask for them. Road and node ids are numbered apart.

#include <cstdint>

// The output value of a road id, or of a routing node id. Without ENUMERATE,
// and for a negative id (none), the id itself.
int64_t enumerateRoadId(int64_t id);
int64_t enumerateNodeId(int64_t id);

// Empties both numberings and sets their counters back to 1 (for tests).
void resetRenumbering();
