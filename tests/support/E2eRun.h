#pragma once
// Running the built wayforge executable on a road set of the test data
// folder, in a folder of its own, and reading what it wrote back as plain
// records: the roads with their vertices and their segment definitions, the
// routing nodes and the turn restrictions, from either the ESRI output or the
// Polish Format file.
//
//   fixture::TempDir dir;
//   const std::string config = e2e::configurationFile(fixturePath, WAYFORGE_TEST_DATA_DIR);
//   const e2e::RunResult run = e2e::runWayforge(WAYFORGE_EXECUTABLE, dir.dir(), config, 7);
//   const e2e::WrittenNetwork network = e2e::readEsriOutput(dir.dir());

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/Point.h"

namespace e2e {

// A configuration file's text with the names of its FILE, CONNECTIONFILE and
// TYPETRANSLATION keys taken relative to baseDir, so that the run can happen
// in any folder.
std::string configurationFile(const std::string& configPath, const std::string& baseDir);

// The text with the value of key replaced on the line "KEY=..."; fails the
// calling test when there is no such line.
std::string withSetting(const std::string& configText, const std::string& key, const std::string& value);

// A shell command's exit status (-1 when it did not exit) and everything it
// wrote to standard output and standard error.
struct CommandResult {
    int status = -1;
    std::string output;
};

CommandResult runCommand(const std::string& command);

// The text as one word of a shell command.
std::string quoted(const std::string& text);

// Whether the shell finds the program.
bool haveProgram(const char* name);

struct RunResult {
    int exitStatus = -1;  // -1 when the program could not be run or did not exit
    std::string console;  // standard output and standard error
};

// Writes configText to dir/run.ini and runs the executable with it and the
// operation in dir, where the outputs land. A launcher (e.g. "taskset -c 0")
// is put before the executable in the command.
RunResult runWayforge(const std::string& executable, const std::string& dir, const std::string& configText,
                      int operation, const std::string& launcher = std::string());

struct Position {
    double x = 0.0;  // longitude
    double y = 0.0;  // latitude
    // The cell of the 1e-6 degree grid: two positions are the same point
    // when their cells are equal.
    GridKey cell() const { return gridKey(Point(x, y)); }
};

std::string describe(const Position& p);

// One segment definition as written: at vertex pointIndex of its road.
struct WrittenDef {
    int32_t pointIndex = 0;
    int64_t nodeId = -1;  // -1: no routing node, or a dummy one
    int32_t bound = 0;
};

struct WrittenRoad {
    int64_t roadId = -1;
    std::vector<Position> points;
    std::vector<WrittenDef> defs;  // in the order written
};

struct WrittenNode {
    Position at;
    int32_t bound = 0;
};

struct WrittenRestriction {
    int64_t nodeId[4] = {-1, -1, -1, -1};  // nodeId[1] is the node where the turn is made
    int64_t roadId[3] = {-1, -1, -1};
};

struct WrittenNetwork {
    std::vector<WrittenRoad> roads;
    std::map<int64_t, WrittenNode> nodes;  // nod_points; empty for the Polish Format file
    std::vector<WrittenRestriction> restrictions;
    std::vector<std::string> problems;  // what could not be read or placed
};

// processed_line, processed_segments, nod_points and, when present,
// processed_restriction in dir. A segment record is given to the first
// road, from the one of the record before it on, that has the record's road
// id and whose vertex at the record's point index is the record's point;
// a record that no road takes is a problem.
WrittenNetwork readEsriOutput(const std::string& dir);

// The [Restrict] and [RGN40] sections of dir/processed_line.mp: RoadID,
// Data0 and the Nod lines of each road, Nod, TraffPoints and TraffRoads of
// each restriction. Roads carry only their Nod lines as definitions.
WrittenNetwork readPolishOutput(const std::string& dir);

}  // namespace e2e
