// The output folder against what makes a run's outputs wrong without a
// word: links planted under the output names, a second run into the same
// folder, a run that is killed while it writes, and a run that fails. The
// real executable runs in a folder of its own; the small network has four
// roads, the larger set is the Harrisburg roads of the test data.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "routing/OutputFolder.h"
#include "support/E2eRun.h"
#include "support/OutputReader.h"
#include "support/ShapeFixture.h"

namespace {

namespace fs = std::filesystem;
using fixture::Cell;
using fixture::Field;
using fixture::TempDir;

const std::string dataDir = WAYFORGE_TEST_DATA_DIR;
const std::string fixtureDir = std::string(WAYFORGE_SOURCE_DIR) + "/tests/fixtures/";

// Every file a run can write.
const std::vector<std::string> outputNames{
    "processed_line.shp",     "processed_line.shx",     "processed_line.dbf",    "processed_line.cpg",
    "processed_line.mp",      "processed_segments.shp", "processed_segments.shx", "processed_segments.dbf",
    "processed_segments.cpg", "nod_points.shp",         "nod_points.shx",        "nod_points.dbf",
    "nod_points.cpg",         "processed_mapping.dbf",  "processed_mapping.cpg", "processed_restriction.dbf",
    "processed_restriction.cpg"};

const fixture::XY A{10.00, 50.0}, B{10.01, 50.0}, C{10.02, 50.0}, D{10.01, 50.01};

// Four roads meeting at B in dir/roads, one of them with a turn
// restriction; returns the configuration.
std::string smallNetwork(const std::string& dir) {
    fixture::writeArcs(dir + "/roads", {fixture::road({A, B}), fixture::road({B, C}), fixture::road({B, D})});
    fixture::writeTable(dir + "/roads", {Field{"ROADID", 'N', 9}, Field{"RESTR", 'C', 20}},
                        {{Cell(5), Cell("T12")}, {Cell(12)}, {Cell(6)}});
    return "[DATA]\nFILE=" + dir + "/roads\nROADID=ROADID\nRESTRICTION=RESTR\nDEFAULTTYPE=6\n[END-DATA]\n";
}

std::string harrisburg() { return e2e::configurationFile(fixtureDir + "data/harrisburg-roads.ini", dataDir); }

// The output files in dir with their bytes.
std::map<std::string, std::string> outputsIn(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : outputNames) {
        if (fs::exists(fs::symlink_status(dir + "/" + name))) files[name] = fixture::readTextFile(dir + "/" + name);
    }
    return files;
}

std::vector<std::string> temporaryFilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        if (name.rfind(".wayforge", 0) == 0) names.push_back(name);
    }
    return names;
}

// The start-up probe of the output folder: it leaves nothing behind, never
// touches a file that happens to have its name, and names the reason when
// the folder is gone.
TEST(OutputFolderProbe, LeavesTheFolderAsItWasAndNamesWhatIsWrong) {
    TempDir folder;
    {
        fixture::InDirectory here(folder.dir());
        const std::string taken = ".wayforge-write-probe-" + std::to_string(getpid()) + "-0";
        fixture::writeTextFile(taken, "a user's file");

        EXPECT_EQ(outputFolderProblem(), "");
        EXPECT_EQ(fixture::readTextFile(taken), "a user's file");
        fs::remove(taken);
        EXPECT_TRUE(fs::is_empty(folder.dir()));
    }

    const std::string gone = folder.path("gone");
    fs::create_directory(gone);
    fixture::InDirectory here(gone);
    fs::remove(gone);
    const std::string problem = outputFolderProblem();
    EXPECT_EQ(problem.rfind("cannot write to the current folder", 0), 0u) << problem;
    EXPECT_NE(problem.find("No such file or directory"), std::string::npos) << problem;
}

// A link under every output name, to a file outside the folder: the run
// replaces each link with its own file and leaves the files they point to
// as they were.
TEST(OutputFolder, LinksUnderOutputNamesAreReplacedNotFollowed) {
    for (int operation : {7, 15}) {
        SCOPED_TRACE(operation);
        TempDir in, out, elsewhere;
        for (const std::string& name : outputNames) {
            fixture::writeTextFile(elsewhere.path(name), "a file outside the output folder");
            fs::create_symlink(elsewhere.path(name), out.path(name));
        }

        const e2e::RunResult run = e2e::runWayforge(WAYFORGE_EXECUTABLE, out.dir(), smallNetwork(in.dir()), operation);

        EXPECT_EQ(run.exitStatus, 0) << run.console;
        for (const std::string& name : outputNames) {
            EXPECT_EQ(fixture::readTextFile(elsewhere.path(name)), "a file outside the output folder") << name;
            EXPECT_FALSE(fs::is_symlink(out.path(name))) << name;
        }
        const std::string written = operation & 8 ? "processed_line.mp" : "processed_line.shp";
        EXPECT_TRUE(fs::is_regular_file(out.path(written)));
        EXPECT_EQ(temporaryFilesIn(out.dir()), std::vector<std::string>{});
    }
}

// While one run holds the folder, a second one stops at once, names the
// folder, and touches nothing there.
TEST(OutputFolder, SecondRunIntoTheFolderStopsAtOnce) {
    TempDir in, out;
    fixture::writeTextFile(out.path("processed_line.shp"), "an earlier run");
    const int lock = open(out.path(".wayforge.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);

    const e2e::RunResult run = e2e::runWayforge(WAYFORGE_EXECUTABLE, out.dir(), smallNetwork(in.dir()), 7);
    close(lock);

    EXPECT_EQ(run.exitStatus, 1) << run.console;
    EXPECT_NE(run.console.find("Error: another wayforge run is writing into the output folder " +
                               fs::canonical(out.dir()).string() +
                               " (it holds .wayforge.lock) - nothing is read or written."),
              std::string::npos)
        << run.console;
    EXPECT_EQ(run.console.find("found!"), std::string::npos) << run.console;
    EXPECT_EQ(fixture::readTextFile(out.path("processed_line.shp")), "an earlier run");
    EXPECT_EQ(outputsIn(out.dir()).size(), 1u);
}

// Runs the program on config in dir and kills it with SIGKILL once it has
// written its roads (the class statistic comes right after them).
void runAndKillWhileWriting(const std::string& dir, const std::string& config) {
    fixture::writeTextFile(dir + "/run.ini", config);
    int console[2];
    ASSERT_EQ(pipe(console), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(console[1], 1);
        dup2(console[1], 2);
        close(console[0]);
        if (chdir(dir.c_str()) != 0) _exit(127);
        execl(WAYFORGE_EXECUTABLE, WAYFORGE_EXECUTABLE, "run.ini", "7", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(console[1]);
    FILE* lines = fdopen(console[0], "r");
    char* line = nullptr;
    size_t size = 0;
    while (getline(&line, &size, lines) >= 0) {
        if (std::string(line).rfind("Routing class stat:", 0) == 0) {
            kill(child, SIGKILL);
            break;
        }
    }
    free(line);
    fclose(lines);
    int status = 0;
    waitpid(child, &status, 0);
}

// A run killed while it writes leaves the earlier run's outputs whole, and
// none of its own beside them (or, killed after its outputs went into
// place, its own complete set alone); the next run removes what it left.
TEST(OutputFolder, KilledRunMixesNothingAndTheNextRunCleansUp) {
    TempDir in, earlierRun, killedRun, out;
    const std::string small = smallNetwork(in.dir());
    ASSERT_EQ(e2e::runWayforge(WAYFORGE_EXECUTABLE, earlierRun.dir(), small, 7).exitStatus, 0);
    ASSERT_EQ(e2e::runWayforge(WAYFORGE_EXECUTABLE, killedRun.dir(), harrisburg(), 7).exitStatus, 0);
    const auto earlier = outputsIn(earlierRun.dir());
    const auto complete = outputsIn(killedRun.dir());
    ASSERT_EQ(e2e::runWayforge(WAYFORGE_EXECUTABLE, out.dir(), small, 7).exitStatus, 0);

    runAndKillWhileWriting(out.dir(), harrisburg());

    const auto left = outputsIn(out.dir());
    EXPECT_TRUE(left == earlier || left == complete) << "the folder holds files of both runs";

    const e2e::RunResult next = e2e::runWayforge(WAYFORGE_EXECUTABLE, out.dir(), small, 7);
    EXPECT_EQ(next.exitStatus, 0) << next.console;
    EXPECT_EQ(outputsIn(out.dir()), earlier);
    EXPECT_EQ(temporaryFilesIn(out.dir()), std::vector<std::string>{});
}

// Temporary files that a killed run left are removed, and said so; only
// files of that name pattern are touched.
TEST(OutputFolder, TemporaryFilesOfAKilledRunAreRemoved) {
    TempDir in, out;
    fixture::writeTextFile(out.path(".wayforge-tmp-4194305-processed_line.shp"), "half a file");
    fixture::writeTextFile(out.path(".wayforge-tmp-4194305-nod_points.dbf"), "half a file");
    fixture::writeTextFile(out.path("wayforge-tmp-notes.txt"), "a user's file");

    const e2e::RunResult run = e2e::runWayforge(WAYFORGE_EXECUTABLE, out.dir(), smallNetwork(in.dir()), 7);

    EXPECT_EQ(run.exitStatus, 0) << run.console;
    EXPECT_NE(run.console.find("Removed 2 temporary files that an earlier run left in the output folder " +
                               fs::canonical(out.dir()).string() + " when it was stopped."),
              std::string::npos)
        << run.console;
    EXPECT_EQ(temporaryFilesIn(out.dir()), std::vector<std::string>{});
    EXPECT_EQ(fixture::readTextFile(out.path("wayforge-tmp-notes.txt")), "a user's file");
}

// A run that fails leaves no output at all: none of its own, and none of
// an earlier run that could pass for its.
TEST(OutputFolder, FailedRunLeavesNoOutput) {
    TempDir in, out;
    const std::string small = smallNetwork(in.dir());
    ASSERT_EQ(e2e::runWayforge(WAYFORGE_EXECUTABLE, out.dir(), small, 7).exitStatus, 0);
    ASSERT_FALSE(outputsIn(out.dir()).empty());

    const e2e::RunResult run =
        e2e::runWayforge(WAYFORGE_EXECUTABLE, out.dir(), e2e::withSetting(small, "FILE", in.path("none")), 7);

    EXPECT_EQ(run.exitStatus, 1) << run.console;
    EXPECT_NE(run.console.find("Could not open shapefile: " + in.path("none") + ".shp\n"), std::string::npos)
        << run.console;
    EXPECT_NE(run.console.find("The run did not complete: no output of it, and none of an earlier run, is left in "
                               "the output folder " +
                               fs::canonical(out.dir()).string() + "."),
              std::string::npos)
        << run.console;
    EXPECT_TRUE(outputsIn(out.dir()).empty());
    EXPECT_EQ(temporaryFilesIn(out.dir()), std::vector<std::string>{});
}

}  // namespace
