#pragma once
// Memory for the large tables of the merging sweep. Blocks of a few
// megabytes and more are taken in 2 MB pages where the system grants them,
// so that filling a table takes one page fault per 2 MB instead of one per
// 4 KB, and lookups spread over the whole table miss the address cache less
// often. Where the system grants none, the block is plain memory.

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace merge_index {

template <class T>
struct LargePageAllocator {
    using value_type = T;

    static constexpr size_t pageBytes = size_t{2} << 20;
    static constexpr size_t largeBytes = 2 * pageBytes;

    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}  // NOLINT: rebinding

    T* allocate(size_t count) {
        const size_t bytes = count * sizeof(T);
        if (bytes < largeBytes) return static_cast<T*>(::operator new(bytes));
        const size_t rounded = (bytes + pageBytes - 1) / pageBytes * pageBytes;
        void* block = std::aligned_alloc(pageBytes, rounded);
        if (!block) throw std::bad_alloc();
        madvise(block, rounded, MADV_HUGEPAGE);  // a request only; refused, the pages stay small
        return static_cast<T*>(block);
    }

    void deallocate(T* block, size_t count) noexcept {
        if (count * sizeof(T) < largeBytes) {
            ::operator delete(block);
        } else {
            std::free(block);
        }
    }

    template <class U>
    bool operator==(const LargePageAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const LargePageAllocator<U>&) const noexcept {
        return false;
    }
};

template <class T>
using LargeTable = std::vector<T, LargePageAllocator<T>>;

}  // namespace merge_index
