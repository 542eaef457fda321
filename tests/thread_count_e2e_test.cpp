// The same input gives the same bytes however many threads a run has: real
// road sets run through the wayforge executable on all CPUs of this
// process, twice, and on one CPU alone (taskset -c 0; the thread count comes
// from the CPU affinity), and every file the runs write, the console
// included, must be byte for byte the same. So must a run whose heap asks
// for large pages (glibc.malloc.hugetlb=1, as a user may set it).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/Parallel.h"
#include "support/E2eRun.h"
#include "support/OutputReader.h"
#include "support/ShapeFixture.h"

namespace {

const std::string dataDir = WAYFORGE_TEST_DATA_DIR;
const std::string fixtureDir = std::string(WAYFORGE_SOURCE_DIR) + "/tests/fixtures/";

struct RunCase {
    const char* name;
    const char* configuration;  // in tests/fixtures
    int operation;
};

std::ostream& operator<<(std::ostream& out, const RunCase& c) { return out << c.name; }

// Plain roads with generic routing, and NAVTEQ-style links with their
// connection and dense restriction tables; ESRI tables (7) and the Polish
// Format file (15).
const RunCase runCases[] = {
    {"HarrisburgEsri", "data/harrisburg-roads.ini", 7},
    {"HarrisburgPolish", "data/harrisburg-roads.ini", 15},
    {"MoscowRestrictionsEsri", "e2e/moscow-restrictions.ini", 7},
    {"MoscowRestrictionsPolish", "e2e/moscow-restrictions.ini", 15},
};

std::vector<std::string> fileNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Every file of expected's folder is in actual's with the same bytes, and
// actual's holds no other.
void expectSameFiles(const fixture::TempDir& expected, const fixture::TempDir& actual, const char* what) {
    SCOPED_TRACE(what);
    const std::vector<std::string> names = fileNames(expected.dir());
    ASSERT_EQ(names, fileNames(actual.dir()));
    for (const std::string& name : names) {
        const std::string expectedBytes = fixture::readTextFile(expected.path(name));
        const std::string actualBytes = fixture::readTextFile(actual.path(name));
        if (expectedBytes == actualBytes) continue;
        const auto differ = std::mismatch(expectedBytes.begin(), expectedBytes.end(), actualBytes.begin(),
                                          actualBytes.end());
        ADD_FAILURE() << name << " differs: " << expectedBytes.size() << " against " << actualBytes.size()
                      << " bytes, first difference at byte " << (differ.first - expectedBytes.begin());
    }
}

class ThreadCountEndToEnd : public testing::TestWithParam<RunCase> {};

TEST_P(ThreadCountEndToEnd, OneCpuAndAllCpusWriteTheSameBytes) {
    if (!e2e::haveProgram("taskset")) GTEST_SKIP() << "taskset is not installed";
    if (workerCount() < 2) GTEST_SKIP() << "this process may run on one CPU only";
    const RunCase& c = GetParam();
    const std::string config = e2e::configurationFile(fixtureDir + c.configuration, dataDir);

    fixture::TempDir allCpus, allCpusAgain, oneCpu, largePages;
    const e2e::RunResult first = e2e::runWayforge(WAYFORGE_EXECUTABLE, allCpus.dir(), config, c.operation);
    ASSERT_EQ(first.exitStatus, 0) << first.console;
    ASSERT_FALSE(first.console.empty());
    const e2e::RunResult second = e2e::runWayforge(WAYFORGE_EXECUTABLE, allCpusAgain.dir(), config, c.operation);
    ASSERT_EQ(second.exitStatus, 0) << second.console;
    const e2e::RunResult single =
        e2e::runWayforge(WAYFORGE_EXECUTABLE, oneCpu.dir(), config, c.operation, "taskset -c 0");
    ASSERT_EQ(single.exitStatus, 0) << single.console;
    const e2e::RunResult large = e2e::runWayforge(WAYFORGE_EXECUTABLE, largePages.dir(), config, c.operation,
                                                  "env GLIBC_TUNABLES=glibc.malloc.hugetlb=1");
    ASSERT_EQ(large.exitStatus, 0) << large.console;

    expectSameFiles(allCpus, allCpusAgain, "two runs in a row on all CPUs");
    expectSameFiles(allCpus, oneCpu, "all CPUs against one CPU");
    expectSameFiles(allCpus, largePages, "small heap pages against large ones");
}

INSTANTIATE_TEST_SUITE_P(RealRoadSets, ThreadCountEndToEnd, testing::ValuesIn(runCases),
                         [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
