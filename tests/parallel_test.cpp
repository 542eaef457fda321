// The parallel loop: every index once, and a loop started from the body of
// a loop that runs on several threads stays on the thread of that body.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <atomic>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "core/Parallel.h"

namespace {

class ParallelTest : public ::testing::Test {
protected:
    void SetUp() override { setWorkerCountForTests(4); }
    void TearDown() override { setWorkerCountForTests(0); }
};

TEST_F(ParallelTest, NestedLoopsRunOnTheThreadOfTheirBody) {
    constexpr size_t outer = 64;
    constexpr size_t inner = 500;
    std::vector<std::atomic<int>> calls(outer * inner);
    std::vector<std::thread::id> outerThread(outer);
    std::vector<std::thread::id> innerThread(outer * inner);
    parallelFor(
        outer,
        [&](size_t i) {
            outerThread[i] = std::this_thread::get_id();
            parallelFor(
                inner,
                [&](size_t k) {
                    ++calls[i * inner + k];
                    innerThread[i * inner + k] = std::this_thread::get_id();
                },
                1);
        },
        1);
    for (size_t i = 0; i < outer; ++i) {
        for (size_t k = 0; k < inner; ++k) {
            ASSERT_EQ(calls[i * inner + k], 1) << i << " " << k;
            ASSERT_EQ(innerThread[i * inner + k], outerThread[i]) << i << " " << k;
        }
    }
}

// A loop too small to spread runs inline; loops inside it may spread and
// still call every index once, as does a loop after a nested one.
TEST_F(ParallelTest, LoopsInsideAnInlineLoopAndAfterANestedOneCallEveryIndexOnce) {
    std::vector<std::atomic<int>> calls(10000);
    parallelFor(1, [&](size_t) { parallelFor(calls.size(), [&](size_t k) { ++calls[k]; }, 1); });
    parallelFor(calls.size(), [&](size_t k) { ++calls[k]; }, 1);
    for (size_t k = 0; k < calls.size(); ++k) ASSERT_EQ(calls[k], 2) << k;
}

// The sort on all cores against std::stable_sort, with keys that repeat so
// that the order of equal elements shows, for thread counts that split the
// range evenly, unevenly and into more runs than merge rounds pair up.
TEST_F(ParallelTest, StableSortGivesTheOrderOfStdStableSortForAnyThreadCount) {
    std::mt19937 random(11);
    auto byKey = [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; };
    for (const unsigned workers : {1u, 2u, 3u, 5u, 8u}) {
        setWorkerCountForTests(workers);
        for (const size_t count : {0u, 1u, 7u, 40u, 1000u}) {
            std::vector<std::pair<int, int>> values;
            for (size_t k = 0; k < count; ++k) values.emplace_back(static_cast<int>(random() % 9), static_cast<int>(k));
            std::vector<std::pair<int, int>> expected = values;
            std::stable_sort(expected.begin(), expected.end(), byKey);
            parallelStableSort(values.begin(), values.end(), byKey, 4);
            EXPECT_EQ(values, expected) << workers << " workers, " << count << " values";
        }
    }
}

// The address space the process has mapped, in bytes.
size_t mappedBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    size_t kilobytes = 0;
    while (status >> key) {
        if (key == "VmSize:") {
            status >> kilobytes;
            break;
        }
    }
    return kilobytes * 1024;
}

// Exits 0 when a loop with no room left for the stack of a new thread
// still calls every index once.
[[noreturn]] void loopWithoutRoomForThreads() {
    std::vector<std::atomic<int>> calls(100000);
    // A thread's stack takes megabytes; one more megabyte of address space
    // leaves no room for any.
    const rlim_t limit = mappedBytes() + (size_t(1) << 20);
    rlimit capped;
    capped.rlim_cur = limit;
    capped.rlim_max = limit;
    if (setrlimit(RLIMIT_AS, &capped) != 0) _exit(2);
    parallelFor(calls.size(), [&](size_t k) { ++calls[k]; }, 1);
    for (const std::atomic<int>& count : calls) {
        if (count != 1) _exit(1);
    }
    _exit(0);
}

// Threads that cannot start leave their share to the threads there are,
// down to the calling one; the loop does not end the program.
TEST_F(ParallelTest, ThreadsThatCannotStartLeaveTheirShareToTheOthers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer maps far more than an address-space limit leaves";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loopWithoutRoomForThreads(), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
