// A heap that runs out: loaded into the wayforge executable with LD_PRELOAD,
// it stands in for mimalloc's allocation functions that the program's
// operator new calls, and refuses a block once the bytes held would pass
// WAYFORGE_TEST_HEAP_BUDGET. Freed blocks give their bytes back, as memory
// that a real heap hands out again would. shapelib's malloc calls are not
// counted: the end-to-end test looks at the program's own way out.

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace {

using Malloc = void* (*)(size_t);
using MallocAligned = void* (*)(size_t, size_t);
using Free = void (*)(void*);
using UsableSize = size_t (*)(const void*);

struct Real {
    Malloc malloc = reinterpret_cast<Malloc>(dlsym(RTLD_NEXT, "mi_malloc"));
    MallocAligned mallocAligned = reinterpret_cast<MallocAligned>(dlsym(RTLD_NEXT, "mi_malloc_aligned"));
    Free free = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "mi_free"));
    UsableSize usableSize = reinterpret_cast<UsableSize>(dlsym(RTLD_NEXT, "mi_usable_size"));
};

const Real& real() {
    static const Real functions;
    return functions;
}

size_t budget() {
    static const size_t bytes = [] {
        const char* text = std::getenv("WAYFORGE_TEST_HEAP_BUDGET");
        return text ? static_cast<size_t>(std::strtoull(text, nullptr, 10)) : ~size_t(0);
    }();
    return bytes;
}

std::atomic<size_t> held{0};

void* counted(void* block) {
    if (!block) return nullptr;
    const size_t size = real().usableSize(block);
    if (held.fetch_add(size) + size > budget()) {
        held.fetch_sub(size);
        real().free(block);
        return nullptr;
    }
    return block;
}

}  // namespace

extern "C" {

void* mi_malloc(size_t size) { return counted(real().malloc(size)); }

void* mi_malloc_aligned(size_t size, size_t alignment) { return counted(real().mallocAligned(size, alignment)); }

void mi_free(void* block) {
    if (!block) return;
    held.fetch_sub(real().usableSize(block));
    real().free(block);
}

}  // extern "C"
