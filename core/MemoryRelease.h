#pragma once
// Hands the free memory inside the heap back to the system. A stage that
// frees a large structure leaves its pages resident in the heap; a stage
// that is about to build a large index of its own (which the allocator
// maps separately) would otherwise stand on top of them. The allocator's
// bookkeeping and every live allocation stay as they are.

#if defined(__GLIBC__)
#include <malloc.h>
#endif

inline void returnFreeHeapMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
