// The real executable against what makes an output wrong or impossible: id
// counters at the edge of the writable range, files of an earlier run in
// the output folder, an output folder that cannot be written, and a
// restriction that cannot be placed. Each case builds its input and the
// state of the output folder, runs the program there, and checks the
// console, the exit status and, for runs that go on, the roads written.
//
// The network (x along latitude 50, 0.01 degree apart):
//
//                D                    G ----- H   road 13
//                |  road 6
//   A --------- B --------- C
//        road 5     road 12
//
// Merging joins roads 5 and 12, the straight way on at B: a run with
// operation 1 writes three roads, the routing class check alone four.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/Ids.h"
#include "support/E2eRun.h"
#include "support/OutputReader.h"
#include "support/ShapeFixture.h"

namespace {

namespace fs = std::filesystem;
using fixture::Cell;
using fixture::Field;
using fixture::Row;
using fixture::TempDir;

const fixture::XY A{10.00, 50.0}, B{10.01, 50.0}, C{10.02, 50.0}, D{10.01, 50.01}, G{10.05, 50.05},
    H{10.06, 50.05};

// The four roads with their ids and restriction texts; base is the path of
// the files without extension.
void writeNetwork(const std::string& base, const std::vector<int64_t>& roadIds, const std::string& restriction = "") {
    fixture::writeArcs(base, {fixture::road({A, B}), fixture::road({B, C}), fixture::road({B, D}),
                              fixture::road({G, H})});
    std::vector<Row> rows;
    for (size_t r = 0; r < roadIds.size(); ++r)
        rows.push_back({Cell(roadIds[r]), Cell(r == 0 ? restriction : std::string())});
    fixture::writeTable(base, {Field{"ROADID", 'N', 19}, Field{"RESTR", 'C', 40}}, rows);
}

std::string configurationFor(const std::string& base) {
    return "[DATA]\nFILE=" + base + "\nROADID=ROADID\nRESTRICTION=RESTR\nDEFAULTTYPE=6\n[END-DATA]\n";
}

const std::vector<int64_t> plainIds{5, 12, 6, 13};

// Files an earlier run may have left in the output folder.
const std::vector<std::string> esriLineFiles{"processed_line.shp", "processed_line.shx", "processed_line.dbf"};
const std::vector<std::string> segmentFiles{"processed_segments.shp", "processed_segments.shx",
                                            "processed_segments.dbf", "nod_points.shp",
                                            "nod_points.shx", "nod_points.dbf"};

void leaveFiles(const std::string& out, const std::vector<std::string>& names) {
    for (const std::string& name : names) fixture::writeTextFile(out + "/" + name, "an earlier run");
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// How the output folder is made unusable before the run starts.
enum class Folder {
    Writable,
    Removed,   // the run starts in a folder that no longer exists
    ReadOnly,  // mode 0555; root writes there all the same, so the case is skipped for root
};

struct Case {
    const char* name;
    // Writes the input into in and prepares the output folder out; returns
    // the configuration text.
    std::function<std::string(const std::string& in, const std::string& out)> setup;
    int operation;
    Folder folder;
    const char* message;  // a text the console must hold
    int exitStatus;
    int roadsWritten;  // -1: the run stops before any output
    std::vector<std::string> absentAfter;  // output files that must not be there after the run
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string plainSetup(const std::string& in, const std::string&) {
    writeNetwork(in + "/roads", plainIds);
    return configurationFor(in + "/roads");
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        // Every routable road advances the road id counter, so an input id
        // at the limit leaves no id for the first of them.
        {"RoadIdAtTheLimit",
         [](const std::string& in, const std::string&) {
             writeNetwork(in + "/roads", {5, 12, 6, maxWrittenId});
             return configurationFor(in + "/roads");
         },
         7, Folder::Writable, "Error: The road id counter would pass 999999999999999999 - no more ids can be given out.",
         1, -1, joined(esriLineFiles, segmentFiles)},
        // A failed run leaves no output, not even an earlier run's, that
        // could pass for its own.
        {"RoadIdOverflowRemovesAnEarlierRunsOutputs",
         [](const std::string& in, const std::string& out) {
             leaveFiles(out, joined(esriLineFiles, joined(segmentFiles, {"processed_mapping.dbf"})));
             writeNetwork(in + "/roads", {5, 12, 6, maxWrittenId});
             return configurationFor(in + "/roads");
         },
         7, Folder::Writable, "The run did not complete: no output of it, and none of an earlier run, is left in", 1,
         -1, joined(esriLineFiles, joined(segmentFiles, {"processed_mapping.dbf"}))},
        // Just below: one id is left, not four.
        {"RoadIdsJustBelowTheLimit",
         [](const std::string& in, const std::string&) {
             writeNetwork(in + "/roads", {5, 12, 6, maxWrittenId - 2});
             return configurationFor(in + "/roads");
         },
         7, Folder::Writable, "Error: The road id counter would pass 999999999999999999", 1, -1,
         joined(esriLineFiles, segmentFiles)},
        // One road, one step of the counter: the last id is still given.
        {"LastRoadIdIsGiven",
         [](const std::string& in, const std::string&) {
             fixture::writeArcs(in + "/roads", {fixture::road({A, B})});
             fixture::writeTable(in + "/roads", {Field{"ROADID", 'N', 19}}, {{Cell(maxWrittenId - 1)}});
             return "[DATA]\nFILE=" + in + "/roads\nROADID=ROADID\nDEFAULTTYPE=6\n[END-DATA]\n";
         },
         7, Folder::Writable, "Initial enumeration", 0, 1, {}},
        // A routing node id at the limit read from the routing table: the
        // first new node, at road 5's far end for its restriction, has none.
        {"NodeIdAtTheLimit",
         [](const std::string& in, const std::string&) {
             writeNetwork(in + "/roads", plainIds, "T12");
             fixture::writeTable(in + "/routing", {Field{"ROADID", 'N', 19}, Field{"NODE", 'N', 4},
                                                   Field{"NODEID", 'N', 19}},
                                 {{Cell(int64_t(6)), Cell(1), Cell(maxWrittenId)}});
             return configurationFor(in + "/roads") + "[ROUTING]\nFILE=" + in +
                    "/routing\nROADID=ROADID\nNODE=NODE\nNODEID=NODEID\n[END-ROUTING]\n";
         },
         7, Folder::Writable,
         "Error: The routing node id counter would pass 999999999999999999 - no more ids can be given out.", 1, -1,
         joined(esriLineFiles, segmentFiles)},
        {"RoutingClassCheckRemovesSegmentsOfAnEarlierRun",
         [](const std::string& in, const std::string& out) {
             leaveFiles(out, segmentFiles);
             return plainSetup(in, out);
         },
         16, Folder::Writable, "Routing class check only: nod_points.dbf of an earlier run removed.", 0, 4,
         segmentFiles},
        {"PolishRunRemovesEsriFilesOfAnEarlierRun",
         [](const std::string& in, const std::string& out) {
             leaveFiles(out, joined(esriLineFiles, segmentFiles));
             return plainSetup(in, out);
         },
         15, Folder::Writable, "Polish Format output: processed_line.shp of an earlier run removed.", 0, 3,
         joined(esriLineFiles, segmentFiles)},
        {"EsriRunRemovesPolishFileOfAnEarlierRun",
         [](const std::string& in, const std::string& out) {
             leaveFiles(out, {"processed_line.mp"});
             return plainSetup(in, out);
         },
         7, Folder::Writable, "ESRI output: processed_line.mp of an earlier run removed.", 0, 3,
         {"processed_line.mp"}},
        {"OutputFolderRemoved", plainSetup, 7, Folder::Removed, "Error: cannot write to the", 1, -1, {}},
        {"OutputFolderReadOnly", plainSetup, 7, Folder::ReadOnly,
         "Error: cannot write to the output folder ", 1, -1, joined(esriLineFiles, segmentFiles)},
        // Road 13 does not continue from road 12's far end C.
        {"InconsistentRestrictionNamesRoadAndText",
         [](const std::string& in, const std::string&) {
             writeNetwork(in + "/roads", plainIds, "T12,13");
             return configurationFor(in + "/roads");
         },
         7, Folder::Writable,
         "Inconsistency: Restriction T12,13 of road 5 dropped: the far end of road 12 does not meet road 13", 0, 3,
         {"processed_restriction.dbf"}},
    };
    return all;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int roadsIn(const std::string& out, int operation) {
    if (operation & 8) return static_cast<int>(e2e::readPolishOutput(out).roads.size());
    return static_cast<int>(fixture::readShapes(out + "/processed_line.shp").shapes.size());
}

class BadOutputTest : public testing::TestWithParam<Case> {};

TEST_P(BadOutputTest, RunStopsOrGoesOnAsItMust) {
    const Case& c = GetParam();
    if (c.folder == Folder::ReadOnly && geteuid() == 0) GTEST_SKIP() << "root writes to a read-only folder";

    TempDir dir;
    const std::string in = dir.path("in");
    const std::string out = dir.path("out");
    fs::create_directory(in);
    fs::create_directory(out);
    fixture::writeTextFile(dir.path("run.ini"), c.setup(in, out));

    // The console goes beside the output folder, which may not take it.
    std::string command = "cd " + quoted(out) + " && ";
    if (c.folder == Folder::Removed) command += "rmdir " + quoted(out) + " && ";
    if (c.folder == Folder::ReadOnly) chmod(out.c_str(), 0555);
    command += quoted(WAYFORGE_EXECUTABLE) + " " + quoted(dir.path("run.ini")) + " " +
               std::to_string(c.operation) + " > " + quoted(dir.path("console.txt")) + " 2>&1";
    const int status = std::system(command.c_str());
    if (c.folder == Folder::ReadOnly) chmod(out.c_str(), 0755);
    const std::string console = fixture::readTextFile(dir.path("console.txt"));

    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << console;
    EXPECT_EQ(WEXITSTATUS(status), c.exitStatus) << console;
    EXPECT_NE(console.find(c.message), std::string::npos) << console;
    for (const std::string& name : c.absentAfter) EXPECT_FALSE(fs::exists(out + "/" + name)) << name;

    if (c.roadsWritten >= 0) {
        EXPECT_EQ(roadsIn(out, c.operation), c.roadsWritten) << console;
    } else if (c.folder == Folder::Writable) {
        EXPECT_FALSE(fs::exists(out + "/processed_line.shp"));
        EXPECT_FALSE(fs::exists(out + "/processed_line.mp"));
    } else {
        // Stopped before reading anything: not even the configuration.
        EXPECT_EQ(console.find("found!"), std::string::npos) << console;
        EXPECT_EQ(console.find("Sorting"), std::string::npos) << console;
        if (fs::exists(out)) {
            EXPECT_TRUE(fs::is_empty(out));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadOutputTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
