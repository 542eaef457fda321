// The heap settings of core/Heap.h.

#include "core/Heap.h"

#if defined(WAYFORGE_MIMALLOC)
#include <mimalloc.h>

#include <cstdlib>
#endif

void configureHeapForTheRun() {
#if defined(WAYFORGE_MIMALLOC)
    // mimalloc reads its options from the environment when the process
    // starts, before main; one set there stands.
    if (!std::getenv("MIMALLOC_LARGE_OS_PAGES")) mi_option_enable(mi_option_large_os_pages);
#endif
}
