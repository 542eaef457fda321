#pragma once
// A run that runs out of memory stops with one line that names the stage
// it was in and the size of its input, exit status 1, and no output in the
// folder (routing/OutputFolder.h); it does not abort.
//
// Memory runs out as std::bad_alloc wherever C++ allocates, and main takes
// it there. Two places need help to get it that far:
//   - a callback that C code calls (the file hooks under shapelib's
//     writers) cannot let an exception through that code: it notes that
//     memory ran out and reports a failure, and the C++ caller throws
//     std::bad_alloc again once the library call has returned;
//   - the removal of the outputs and the lock's release need a little
//     memory themselves: a reserve held from the start of the run is given
//     back first. The line itself needs none.

#include <cstddef>
#include <cstdint>
#include <ostream>

// The stage the run is in, as the line names it; the driver sets it as each
// stage begins.
void enterStage(const char* name);
const char* currentStage();

// Called in a callback's catch block when memory ran out.
void noteMemoryRanOut();
// Throws std::bad_alloc when a callback noted that memory ran out since the
// last call.
void throwIfMemoryRanOut();

// Holds back the reserve; gives it back.
void holdMemoryReserve();
void releaseMemoryReserve();

// Writes "Error: out of memory during STAGE, with N lines from M MB of road
// input - the run stops." and its line end. The size is that of the road
// files (.shp and .dbf) the run was given. Nothing is allocated on the way.
void reportOutOfMemory(std::ostream& out, const char* stage, size_t lines, uint64_t inputBytes);
