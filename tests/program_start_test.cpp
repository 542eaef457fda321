// The real executable started in the ways that a program which starts
// itself again gets wrong: through the dynamic loader, whose
// /proc/self/exe is the loader itself, and setgid, where glibc runs in
// secure mode and drops GLIBC_TUNABLES before main. Each start must run the
// configuration it was given once, to its end.
//
// The network: two roads meeting at B.
//
//   A --------- B --------- C

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/E2eRun.h"
#include "support/ShapeFixture.h"

namespace {

namespace fs = std::filesystem;
using fixture::Cell;
using fixture::Field;

const fixture::XY A{10.00, 50.0}, B{10.01, 50.0}, C{10.02, 50.0};

// The roads in dir/roads; returns the configuration.
std::string writeNetwork(const std::string& dir) {
    fixture::writeArcs(dir + "/roads", {fixture::road({A, B}), fixture::road({B, C})});
    fixture::writeTable(dir + "/roads", {Field{"ROADID", 'N', 9}}, {{Cell(5)}, {Cell(12)}});
    return "[DATA]\nFILE=" + dir + "/roads\nROADID=ROADID\nDEFAULTTYPE=6\n[END-DATA]\n";
}

// The first loader of the usual places that is there; empty when none is.
std::string dynamicLoader() {
    for (const char* path : {"/lib64/ld-linux-x86-64.so.2", "/lib/ld-linux-aarch64.so.1", "/lib/ld-linux.so.2"}) {
        if (fs::exists(path)) return path;
    }
    return std::string();
}

void expectOneCompleteRun(const e2e::RunResult& run, const std::string& dir) {
    EXPECT_EQ(run.exitStatus, 0) << run.console;
    // The banner once: the program was not started a second time.
    const std::string title = "Tarnlight a Generic routing generator";
    const size_t first = run.console.find(title);
    ASSERT_NE(first, std::string::npos) << run.console;
    EXPECT_EQ(run.console.find(title, first + 1), std::string::npos) << run.console;
    EXPECT_TRUE(fs::exists(dir + "/processed_line.shp"));
    EXPECT_TRUE(fs::exists(dir + "/processed_mapping.dbf"));
}

TEST(ProgramStart, ThroughTheDynamicLoaderRunsTheProgramItWasGiven) {
    const std::string loader = dynamicLoader();
    if (loader.empty()) GTEST_SKIP() << "no dynamic loader at a known place";
    fixture::TempDir dir;
    const std::string config = writeNetwork(dir.dir());

    const e2e::RunResult run = e2e::runWayforge(WAYFORGE_EXECUTABLE, dir.dir(), config, 7, e2e::quoted(loader));

    expectOneCompleteRun(run, dir.dir());
}

// A setgid copy of the program, started by an unprivileged user: glibc's
// secure mode. A program that restarted itself for a tunable would find it
// dropped at every start and never get past the restart; the time limit
// ends such a run.
TEST(ProgramStart, SetgidRunsOnceToItsEnd) {
    if (geteuid() != 0) GTEST_SKIP() << "making a setgid copy for another user needs root";
    if (!e2e::haveProgram("setpriv") || !e2e::haveProgram("timeout")) GTEST_SKIP() << "setpriv or timeout missing";
    fixture::TempDir dir;
    const std::string program = dir.path("wayforge");
    fs::copy_file(WAYFORGE_EXECUTABLE, program);
    ASSERT_EQ(chown(program.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(program.c_str(), 02755), 0);
    const std::string config = writeNetwork(dir.dir());
    // The unprivileged user reads the input and writes the outputs there.
    ASSERT_EQ(chmod(dir.dir().c_str(), 0777), 0);
    for (const char* name : {"roads.shp", "roads.shx", "roads.dbf"}) chmod(dir.path(name).c_str(), 0644);
    struct stat status {};
    ASSERT_EQ(stat(program.c_str(), &status), 0);
    if (!(status.st_mode & S_ISGID)) GTEST_SKIP() << "the file system keeps no setgid bit";

    const e2e::RunResult run = e2e::runWayforge(
        program, dir.dir(), config, 7, "timeout 60 setpriv --reuid=65534 --regid=65534 --clear-groups");

    expectOneCompleteRun(run, dir.dir());
}

}  // namespace
