// The heap settings of core/HugePages.h.

#include "core/HugePages.h"

#include <malloc.h>

#include <climits>

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

namespace {

// Whether the allocator in use is glibc's: a sanitizer or valgrind replaces
// it, and the settings would change nothing.
bool glibcAllocatorInUse() {
#if !defined(__GLIBC__)
    return false;
#else
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return false;
#endif
#endif
#if defined(RUNNING_ON_VALGRIND)
    if (RUNNING_ON_VALGRIND) return false;
#endif
    return true;
#endif
}

}  // namespace

void keepHeapMemoryForTheRun() {
#if defined(__GLIBC__)
    if (!glibcAllocatorInUse()) return;
    // No block gets a mapping of its own: a freed mapping goes back to the
    // system at once. Should the heap not be able to grow, glibc still maps
    // memory as a fallback, so nothing fails that would have worked.
    mallopt(M_MMAP_MAX, 0);
    // The top of the heap is not trimmed when blocks there are freed.
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}
