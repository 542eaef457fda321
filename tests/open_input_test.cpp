// Input opening: the fatal messages of the real executable, the optional
// tables, the table in which each field is looked up, and what a second
// input file keeps.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/RunStopped.h"
#include "support/Globals.h"
#include "support/ImportFixture.h"
#include "support/ShapeFixture.h"

using fixture::Field;
using fixture::NetworkImport;
using fixture::TempDir;

namespace {

// One road of two points, used for every road shapefile here so that each file holds geometry the
// import can read.
const std::vector<fixture::Shape> oneRoad = {fixture::Shape{{{{19.0, 50.0}, {19.1, 50.1}}}}};

class OpenInput : public fixture::ImportTest {
protected:
    // Writes the road input under name, with oneRoad and the given columns; the index checks below
    // depend on the order of these columns.
    void writeRoads(const std::string& name, const std::vector<Field>& columns) { roads(name, oneRoad, columns, {{}}); }
};

// --- the run ends when the road input does not open

struct FatalCase {
    const char* name;
    bool shapefile;  // roads.shp and roads.shx are there
    bool table;      // roads.dbf is there
    // Start of the expected console line; the full path of file follows it.
    const char* message;
    const char* file;
};

// Lets gtest print a case by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const FatalCase& c) { return out << c.name; }

// The shapefile is opened first: when it is missing, the .shp message appears whether or not the
// table exists; the DBF message needs the shapefile present.
const FatalCase fatalCases[] = {
    {"NothingThere", false, false, "Could not open shapefile: ", "roads.shp"},
    {"OnlyTheTable", false, true, "Could not open shapefile: ", "roads.shp"},
    {"OnlyTheShapefile", true, false, "Could not open DBF: ", "roads.dbf"},
};

class MissingRoadInput : public testing::TestWithParam<FatalCase> {
protected:
    void SetUp() override { resetAllGlobals(); }
};

TEST_P(MissingRoadInput, EndsTheRunWithStatusOne) {
    const FatalCase& c = GetParam();
    TempDir dir;
    if (c.shapefile) fixture::writeArcs(dir.path("roads"), oneRoad);
    if (c.table) fixture::writeTable(dir.path("roads"), {{"ROADID", 'N', 10}}, {{1}});
    // FILE names the base path without extension; the executable adds .shp and .dbf itself, as the
    // expected messages show.
    fixture::writeTextFile(dir.path("run.ini"), "[DATA]\nFILE=" + dir.path("roads") + "\nROADID=ROADID\n[END]\n");

    // Runs the real executable from the temporary folder, sending both stdout and stderr to
    // console.txt for the checks below.
    const std::string command = "cd '" + dir.dir() + "' && '" WAYFORGE_EXECUTABLE "' run.ini > console.txt 2>&1";
    const int status = std::system(command.c_str());
    // WEXITSTATUS is only meaningful after a normal exit, so a crash by signal fails here first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    std::ifstream console(dir.path("console.txt"));
    std::stringstream text;
    text << console.rdbuf();
    // For example, with no shapefile the line is "Could not open shapefile: " followed by the
    // folder path and roads.shp.
    const std::string expected = std::string(c.message) + dir.path(c.file) + "\n";
    EXPECT_NE(text.str().find(expected), std::string::npos) << text.str();
    // The run ends there: no stage after the import says anything.
    EXPECT_EQ(text.str().find("Segment sorting"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Files, MissingRoadInput, testing::ValuesIn(fatalCases),
                         [](const testing::TestParamInfo<FatalCase>& info) { return info.param.name; });

// --- optional tables

TEST_F(OpenInput, OptionalTablesWithoutNameAreLeftOutSilently) {
    writeRoads("roads", {{"ROADID", 'N', 10}});
    testing::internal::CaptureStdout();
    // The three empty names leave out the optional tables, so nothing is printed and their handles
    // stay null.
    input->network.openInput(dir.path("roads"), "", "", "", input->fields, &input->config);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(input->network.roadShp, nullptr);
    EXPECT_NE(input->network.roadDbf, nullptr);
    EXPECT_EQ(input->network.routingDbf, nullptr);
    EXPECT_EQ(input->network.restrictionDbf, nullptr);
    EXPECT_EQ(input->network.connectionDbf, nullptr);
}

TEST_F(OpenInput, OptionalTablesThatDoNotOpenAreReported) {
    writeRoads("roads", {{"ROADID", 'N', 10}});
    // A name given with its extension gets a second one.
    testing::internal::CaptureStdout();
    // The second argument is the routing table; a path ending in .dbf still gets .dbf appended, so
    // roads.dbf.dbf is tried and fails.
    input->network.openInput(dir.path("roads"), dir.path("roads.dbf"), dir.path("turns"), dir.path("zlevels"),
                             input->fields, &input->config);
    const std::string output = testing::internal::GetCapturedStdout();
    // Reports come in the order third, second, fourth argument: turns, then routing, then zlevels.
    EXPECT_EQ(output, "Could not open file: " + dir.path("turns.dbf") + "\n" + "Could not open file: " +
                          dir.path("roads.dbf.dbf") + "\n" + "Could not open file: " + dir.path("zlevels.dbf") + "\n");
    EXPECT_EQ(input->network.routingDbf, nullptr);
}

// --- where each field is looked up

TEST_F(OpenInput, EachTableHasItsOwnFieldIndexes) {
    writeRoads("roads", {{"LABEL", 'C', 10}, {"lcity", 'C', 10}, {"HNSTART", 'N', 6}, {"ROADID", 'N', 10}});
    table("routing",
                        {{"RID", 'N', 10}, {"NODE", 'N', 4}, {"HNSTART", 'N', 6}, {"NODEID", 'N', 10}, {"LCITY", 'C', 10}},
                        {});
    table("turns", {{"N2", 'N', 10}, {"N1", 'N', 10}}, {});
    table("zlevels", {{"Z", 'N', 4}, {"NODE_ID", 'N', 10}, {"LINK_ID", 'N', 10}}, {});
    FieldNames& fields = input->fields;
    fields.labelField = "label";  // letter case does not matter
    fields.roadIdField = "ROADID";
    fields.leftCityField = "LCITY";
    fields.leftStartField = "HNSTART";
    fields.routingRoadIdField = "RID";
    fields.nodeField = "NODE";
    fields.nodeIdField = "NODEID";
    fields.nodeId1Field = "N1";
    fields.nodeId2Field = "N2";
    fields.zLevelField = "Z";
    fields.connectionNodeIdField = "NODE_ID";
    fields.connectionLinkIdField = "LINK_ID";
    input->import({dir.path("roads"), dir.path("routing"), dir.path("turns"), dir.path("zlevels")});

    const LineMerge& network = input->network;
    EXPECT_EQ(network.labelIndex, 0);
    EXPECT_EQ(network.leftCityIndex, 1);
    EXPECT_EQ(network.leftStartIndex, 2);
    EXPECT_EQ(network.roadIdIndex, 3);
    // leftStartField and leftCityField are looked up a second time in the routing table, giving
    // routingLeftStartIndex 2 and routingLeftCityIndex 4 beside the road table's 2 and 1.
    EXPECT_EQ(network.routingRoadIdIndex, 0);
    EXPECT_EQ(network.nodeIndex, 1);
    EXPECT_EQ(network.routingLeftStartIndex, 2);
    EXPECT_EQ(network.nodeIdIndex, 3);
    EXPECT_EQ(network.routingLeftCityIndex, 4);
    // Lookup is by name, not position: N1 is the second column of turns, so nodeId1Index is 1
    // while nodeId2Index is 0.
    EXPECT_EQ(network.nodeId1Index, 1);
    EXPECT_EQ(network.nodeId2Index, 0);
    EXPECT_EQ(network.nodeId3Index, -1) << "not configured";
    // The zlevels table fills the z-level and connection indexes, 0, 1 and 2 in column order.
    EXPECT_EQ(network.zLevelIndex, 0);
    EXPECT_EQ(network.connectionNodeIdIndex, 1);
    EXPECT_EQ(network.connectionLinkIdIndex, 2);
    EXPECT_EQ(network.typeIndex, -1) << "not configured";
}

TEST_F(OpenInput, RoutingTableWithoutItsRoadIdFieldIsReported) {
    writeRoads("roads", {{"ROADID", 'N', 10}});
    table("routing", {{"NODE", 'N', 4}, {"LCITY", 'C', 10}}, {});
    input->fields.routingRoadIdField = "RID";
    input->fields.leftCityField = "LCITY";
    testing::internal::CaptureStdout();
    input->network.openInput(dir.path("roads"), dir.path("routing"), "", "", input->fields, &input->config);
    const std::string output = testing::internal::GetCapturedStdout();

    // The message names the field as RoadId with the configured name in parentheses.
    EXPECT_EQ(output, "Field RoadId (RID) was not found in the input data - no routing will be imported.\n");
    // The table stays open even though its road id field is missing.
    EXPECT_NE(input->network.routingDbf, nullptr);
    EXPECT_EQ(input->network.routingLeftCityIndex, 1) << "the other routing fields are still looked up";
}

// --- a road table that does not fit its file

// The run stops, and the table refused is closed once: the network keeps no
// handle of it to close again.
TEST_F(OpenInput, RefusedRoadTableLeavesNoHandleBehind) {
    writeRoads("roads", {{"ROADID", 'N', 10}});
    {
        // A record length (bytes 10 and 11) that runs the record past the
        // end of the file.
        std::fstream table(dir.path("roads.dbf"), std::ios::in | std::ios::out | std::ios::binary);
        table.seekp(10);
        const char length[2] = {'\xc8', '\0'};  // 200
        table.write(length, 2);
    }
    testing::internal::CaptureStdout();
    // The refusal throws RunStopped instead of ending the process, so the test can inspect the
    // handles afterward.
    EXPECT_THROW(input->network.openInput(dir.path("roads"), "", "", "", input->fields, &input->config), RunStopped);
    testing::internal::GetCapturedStdout();
    // The shapefile opened before the table was refused, so only the table handle is null.
    EXPECT_EQ(input->network.roadDbf, nullptr);
    EXPECT_NE(input->network.roadShp, nullptr);
}

// --- a further input file

TEST_F(OpenInput, AFurtherFileReplacesTheTablesAndKeepsTheCounters) {
    writeRoads("first", {{"ROADID", 'N', 10}, {"LCITY", 'C', 10}});
    writeRoads("second", {{"ROADID", 'N', 10}});
    table("routing", {{"RID", 'N', 10}}, {});
    input->fields.routingRoadIdField = "RID";
    input->fields.leftCityField = "LCITY";

    // Preset counters show whether openInput resets them: the first file sets both back to 1.
    LineMerge::nextNodeId = 40;
    input->network.roadIdCounter = 40;
    input->network.openInput(dir.path("first"), dir.path("routing"), "", "", input->fields, &input->config);
    EXPECT_EQ(LineMerge::nextNodeId, 1) << "the first file starts the counters";
    EXPECT_EQ(input->network.roadIdCounter, 1);
    EXPECT_EQ(input->network.leftCityIndex, 1);

    LineMerge::nextNodeId = 50;
    input->network.roadIdCounter = 60;
    // A later file keeps both counters; with no routing name the routing table and its road id
    // index are cleared, and the second road table has no LCITY column, so leftCityIndex becomes
    // -1.
    input->network.openInput(dir.path("second"), "", "", "", input->fields, &input->config);
    EXPECT_EQ(LineMerge::nextNodeId, 50);
    EXPECT_EQ(input->network.roadIdCounter, 60);
    EXPECT_EQ(input->network.routingDbf, nullptr);
    EXPECT_EQ(input->network.routingRoadIdIndex, -1);
    EXPECT_EQ(input->network.leftCityIndex, -1) << "looked up again in the new road table";
}

}  // namespace
