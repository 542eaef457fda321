#pragma once
// Output renumbering: with ENUMERATE set, every road id and routing node id
// the writers put out becomes a compact sequential number (1, 2, ...), in the
// order the writers first ask for them. Road and node ids are numbered apart.
//
// A writer that formats its records on several threads first asks for the
// ids of all its records in writing order on one thread (AskNumbers), and
// then formats with LookUpNumbers, which only reads the numberings.

#include <cstdint>

// The output value of a road id, or of a routing node id. Without ENUMERATE,
// and for a negative id (none), the id itself.
int64_t enumerateRoadId(int64_t id);
int64_t enumerateNodeId(int64_t id);

// The output value of an id that has been asked for already; safe on any
// number of threads while nothing asks. Throws std::logic_error for an id
// that ENUMERATE should have numbered but nobody asked for.
int64_t numberedRoadId(int64_t id);
int64_t numberedNodeId(int64_t id);

// True when ENUMERATE is set: a writer then asks for its ids in writing
// order before it formats anything.
bool idsAreRenumbered();

// Empties both numberings and sets their counters back to 1 (for tests).
void resetRenumbering();

// The two ways a row function gets its output ids.
struct AskNumbers {
    int64_t road(int64_t id) const { return enumerateRoadId(id); }
    int64_t node(int64_t id) const { return enumerateNodeId(id); }
};
struct LookUpNumbers {
    int64_t road(int64_t id) const { return numberedRoadId(id); }
    int64_t node(int64_t id) const { return numberedNodeId(id); }
};
