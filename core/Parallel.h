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

#include <cstddef>
#include <functional>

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
