// The parallel loop of core/Parallel.h: plain threads taking blocks of
// indexes from one atomic counter.

#include "core/Parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {
std::atomic<unsigned> testWorkerCount{0};

// Set while the thread runs the bodies of a loop spread over several
// threads: a loop started from inside such a body runs inline instead of
// starting threads of its own, since the threads are busy already.
thread_local bool insideLoop = false;

// Marks the calling thread as one of a loop's threads for its lifetime.
class LoopScope {
public:
    LoopScope() : outer_(insideLoop) { insideLoop = true; }
    ~LoopScope() { insideLoop = outer_; }
    LoopScope(const LoopScope&) = delete;
    LoopScope& operator=(const LoopScope&) = delete;

private:
    bool outer_;
};
}  // namespace

void setWorkerCountForTests(unsigned count) { testWorkerCount = count; }

unsigned workerCount() {
    const unsigned forced = testWorkerCount.load(std::memory_order_relaxed);
    if (forced > 0) return forced;
    static const unsigned count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0) {
            const int n = CPU_COUNT(&set);
            if (n > 0) return static_cast<unsigned>(n);
        }
        const unsigned hardware = std::thread::hardware_concurrency();
        return hardware > 0 ? hardware : 1u;
    }();
    return count;
}

void parallelFor(size_t count, const std::function<void(size_t)>& body, size_t minPerThread) {
    if (count == 0) return;
    if (minPerThread == 0) minPerThread = 1;
    const size_t threads =
        insideLoop ? 1 : std::min<size_t>(workerCount(), (count + minPerThread - 1) / minPerThread);
    if (threads <= 1) {
        for (size_t i = 0; i < count; ++i) body(i);
        return;
    }

    // Blocks small enough to balance uneven work, large enough that the
    // counter is not contended.
    const size_t block = std::max<size_t>(1, std::min(minPerThread, count / (threads * 8) + 1));
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorMutex;

    auto work = [&] {
        const LoopScope scope;
        for (;;) {
            if (failed.load(std::memory_order_relaxed)) return;
            const size_t start = next.fetch_add(block, std::memory_order_relaxed);
            if (start >= count) return;
            const size_t end = std::min(count, start + block);
            try {
                for (size_t i = start; i < end; ++i) body(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorMutex);
                if (!firstError) firstError = std::current_exception();
                failed = true;
                return;
            }
        }
    };

    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (size_t t = 1; t < threads; ++t) {
        // A thread that cannot be started (no memory left for its stack)
        // leaves its share to the threads there are.
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& thread : pool) thread.join();
    if (firstError) std::rethrow_exception(firstError);
}
