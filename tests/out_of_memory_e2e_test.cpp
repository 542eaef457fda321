// A run whose heap runs out ends cleanly: exit status 1, one line that
// names the stage and the size of the input, and no output in the folder,
// whatever stage memory ran out in. The wayforge executable runs on real
// roads with a heap that refuses blocks past a budget
// (tests/heap_budget/HeapBudget.cpp); the budgets step from one too small
// for the import to one the whole run fits in, so that memory runs out in
// the import, the stages after it and the writers, ESRI and Polish.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/E2eRun.h"
#include "support/ShapeFixture.h"

namespace {

const std::string dataDir = WAYFORGE_TEST_DATA_DIR;
const std::string fixtureDir = std::string(WAYFORGE_SOURCE_DIR) + "/tests/fixtures/";

// The files of the folder other than the run's configuration and console.
std::vector<std::string> leftInFolder(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        if (name != "run.ini" && name != "console.txt") names.push_back(name);
    }
    return names;
}

TEST(OutOfMemoryEndToEnd, EveryStageEndsWithOneLineAndNoOutput) {
#if !defined(WAYFORGE_HEAP_BUDGET)
    GTEST_SKIP() << "the heap that runs out stands in for mimalloc, which this build does not use";
#else
    const std::string config = e2e::configurationFile(fixtureDir + "data/harrisburg-roads.ini", dataDir);
    const std::regex outOfMemoryLine(
        "Error: out of memory during the [a-z -]+, with [0-9]+ lines? from 2 MB of road input - the run stops\\.");
    for (const int operation : {7, 15}) {
        int stopped = 0;
        int completed = 0;
        // Half a megabyte apart, from 4 MB to 16 MB.
        for (int halves = 8; halves <= 32; ++halves) {
            const size_t bytes = size_t(halves) << 19;
            SCOPED_TRACE("operation " + std::to_string(operation) + ", heap of " + std::to_string(bytes) + " bytes");
            fixture::TempDir dir;
            const std::string launcher = "env LD_PRELOAD=" + e2e::quoted(WAYFORGE_HEAP_BUDGET) +
                                         " WAYFORGE_TEST_HEAP_BUDGET=" + std::to_string(bytes);
            const e2e::RunResult run = e2e::runWayforge(WAYFORGE_EXECUTABLE, dir.dir(), config, operation, launcher);
            if (run.exitStatus == 0) {
                ++completed;
                EXPECT_FALSE(leftInFolder(dir.dir()).empty());
                continue;
            }
            ++stopped;
            const std::string end = run.console.substr(run.console.size() > 2000 ? run.console.size() - 2000 : 0);
            ASSERT_EQ(run.exitStatus, 1) << end;
            EXPECT_TRUE(std::regex_search(run.console, outOfMemoryLine)) << end;
            EXPECT_EQ(leftInFolder(dir.dir()), std::vector<std::string>{});
        }
        // The smallest heap is too small for the import; the largest holds
        // the whole run.
        EXPECT_GT(stopped, 0);
        EXPECT_GT(completed, 0);
    }
#endif
}

}  // namespace
