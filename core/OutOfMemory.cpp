// The out-of-memory path of core/OutOfMemory.h.

#include "core/OutOfMemory.h"

#include <atomic>
#include <memory>
#include <new>

namespace {

std::atomic<const char*> stage{"start-up"};
std::atomic<bool> ranOut{false};

// Enough for the last line, the removal of the outputs and the messages
// about them.
constexpr size_t reserveBytes = size_t(1) << 20;
std::unique_ptr<char[]>& reserve() {
    static std::unique_ptr<char[]> held;
    return held;
}

}  // namespace

void enterStage(const char* name) { stage.store(name, std::memory_order_relaxed); }

const char* currentStage() { return stage.load(std::memory_order_relaxed); }

void noteMemoryRanOut() { ranOut.store(true, std::memory_order_relaxed); }

void throwIfMemoryRanOut() {
    if (ranOut.exchange(false, std::memory_order_relaxed)) throw std::bad_alloc();
}

void holdMemoryReserve() {
    std::unique_ptr<char[]>& held = reserve();
    if (held) return;
    held.reset(new char[reserveBytes]);
    // Touched, so that the pages are there when they are needed.
    for (size_t at = 0; at < reserveBytes; at += 4096) held[at] = 0;
}

void releaseMemoryReserve() { reserve().reset(); }

void reportOutOfMemory(std::ostream& out, const char* stageName, size_t lines, uint64_t inputBytes) {
    const uint64_t megabytes = (inputBytes + (uint64_t(1) << 20) - 1) >> 20;
    out << "Error: out of memory during " << stageName << ", with " << lines << (lines == 1 ? " line" : " lines")
        << " from " << megabytes << " MB of road input - the run stops." << std::endl;
}
