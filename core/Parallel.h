#pragma once
// One parallel loop for the stages whose work is independent per line or per
// record. The body is called once for every index in [0, count); each call
// writes only its own slot of a result vector, and the stage applies the
// slots afterwards in index order, so files and console come out the same
// for any number of threads.
//
//   std::vector<Result> results(lines.size());
//   parallelFor(lines.size(), [&](size_t i) { results[i] = work(*lines[i]); });
//   for (size_t i = 0; i < lines.size(); ++i) apply(results[i]);

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <vector>

// The number of CPUs this process may run on (its CPU affinity, so taskset
// limits it); at least 1. Read once.
unsigned workerCount();

// For tests only: makes workerCount() return count (0 goes back to the CPU
// affinity), so that one test can run a stage with one thread and with
// several and compare. Not for the program; call it while no loop runs.
void setWorkerCountForTests(unsigned count);

// Calls body(i) for every i in [0, count), spread over workerCount() threads
// in blocks of consecutive indexes. Runs on the calling thread alone when
// there is one worker or the count is small. An exception thrown by a body
// is rethrown on the calling thread after every thread has stopped.
//
// A loop called from a body of a loop that runs on several threads runs
// inline on the calling thread: every thread is busy already, and each call
// would otherwise start a set of threads of its own. A stage whose items
// are themselves spread over the threads (a line of very many points)
// therefore leaves them out of its parallel loop and takes them one by one
// afterwards, when their own loops can spread.
void parallelFor(size_t count, const std::function<void(size_t)>& body, size_t minPerThread = 64);

// Sorts [first, last) as std::stable_sort does, on all cores: runs of the
// range are sorted side by side and then merged in pairs, the pairs of one
// round side by side too. Each run is sorted stably and each merge keeps the
// left run's elements first among equals, so the result is exactly the
// stable sort's, whatever the number of threads.
template <typename Iterator, typename Compare>
void parallelStableSort(Iterator first, Iterator last, Compare compare, size_t minPerRun = 32768) {
    const size_t count = static_cast<size_t>(std::distance(first, last));
    const size_t runs = std::min<size_t>(workerCount(), count / minPerRun);
    if (runs < 2) {
        std::stable_sort(first, last, compare);
        return;
    }
    std::vector<Iterator> bounds;
    for (size_t run = 0; run <= runs; ++run) bounds.push_back(first + static_cast<std::ptrdiff_t>(count * run / runs));
    parallelFor(runs, [&](size_t run) { std::stable_sort(bounds[run], bounds[run + 1], compare); }, 1);
    for (size_t width = 1; width < runs; width *= 2) {
        const size_t merges = (runs + 2 * width - 1) / (2 * width);
        parallelFor(merges, [&](size_t merge) {
            const size_t low = merge * 2 * width;
            const size_t middle = std::min(low + width, runs);
            const size_t high = std::min(low + 2 * width, runs);
            if (middle < high) std::inplace_merge(bounds[low], bounds[middle], bounds[high], compare);
        }, 1);
    }
}

template <typename Iterator>
void parallelStableSort(Iterator first, Iterator last) {
    parallelStableSort(first, last, std::less<>());
}
