/*
 * Supports end-to-end tests that run the converter in a scratch directory and read back what it
 * wrote. runCommand and runWayforge launch shell commands and capture their output and exit
 * status, while configurationFile and withSetting prepare the configuration text that runWayforge
 * writes as run.ini. readEsriOutput gathers roads, segment definitions, nodes and optional
 * restrictions into one WrittenNetwork, and readPolishOutput builds the same structure from
 * processed_line.mp. Both readers record unparsable cells and mismatched counts as text in
 * network.problems and carry on, so a test can report every problem at once.
 */
#include "support/E2eRun.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/OutputReader.h"
#include "support/ShapeFixture.h"

namespace e2e {

namespace {

// compare clamps the count to the text's length, so a prefix longer than the text compares unequal
// instead of throwing.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A whole decimal number, or nothing: a cell that is not one is a problem
// of the file, not a value.
bool parseId(const std::string& text, int64_t& value) {
    // Rejected up front because strtoll on an empty string consumes nothing, leaves end at the
    // terminator and would pass the check below.
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    // Only a cell consumed to its end counts, so "12" gives 12 but "12x" stops at 'x' and fails.
    return end != nullptr && *end == '\0';
}

int64_t idOrProblem(const std::string& text, const std::string& where, std::vector<std::string>& problems) {
    // A failed cell still yields -1, so callers can keep filling their record while the message
    // goes into problems.
    int64_t value = -1;
    if (!parseId(text, value)) problems.push_back(where + ": '" + text + "' is not a whole number");
    return value;
}

// The comma-separated numbers after "KEY=" of a Polish Format line.
std::vector<int64_t> numbersOf(const std::string& list, const std::string& where, std::vector<std::string>& problems) {
    std::vector<int64_t> numbers;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) numbers.push_back(idOrProblem(item, where, problems));
    return numbers;
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Pairs shape r with roadid cell r; a count mismatch is reported, but the reader still takes the
// shorter common prefix.
std::vector<WrittenRoad> readRoads(const std::string& dir, std::vector<std::string>& problems) {
    const fixture::ShapeContents shapes = fixture::readShapes(dir + "/processed_line.shp");
    const fixture::TableContents table = fixture::readTable(dir + "/processed_line.dbf");
    if (shapes.shapes.size() != table.rows.size())
        problems.push_back("processed_line has " + std::to_string(shapes.shapes.size()) + " shapes but " +
                           std::to_string(table.rows.size()) + " records");
    const std::vector<std::string> roadIds = table.columnCells("roadid");
    std::vector<WrittenRoad> roads;
    for (size_t r = 0; r < shapes.shapes.size() && r < roadIds.size(); ++r) {
        WrittenRoad road;
        road.roadId = idOrProblem(roadIds[r], "processed_line record " + std::to_string(r), problems);
        for (const auto& vertex : shapes.shapes[r]) road.points.push_back(Position{vertex.first, vertex.second});
        roads.push_back(road);
    }
    return roads;
}

// Whether the road can own a segment record at pointIndex placed at p.
bool roadTakes(const WrittenRoad& road, int64_t roadId, int64_t pointIndex, const Position& p) {
    if (road.roadId != roadId || pointIndex < 0 || static_cast<size_t>(pointIndex) >= road.points.size()) return false;
    const Position& vertex = road.points[static_cast<size_t>(pointIndex)];
    return vertex.x == p.x && vertex.y == p.y;
}

// Attaches each segment record to a road that readRoads already produced, so network.roads must be
// filled before this runs.
void readSegments(const std::string& dir, WrittenNetwork& network) {
    const fixture::ShapeContents shapes = fixture::readShapes(dir + "/processed_segments.shp");
    const fixture::TableContents table = fixture::readTable(dir + "/processed_segments.dbf");
    if (shapes.shapes.size() != table.rows.size()) {
        network.problems.push_back("processed_segments has " + std::to_string(shapes.shapes.size()) + " shapes but " +
                                   std::to_string(table.rows.size()) + " records");
        // With counts out of step, rows cannot be paired with shapes, so no definitions are
        // attached at all.
        return;
    }
    const int roadColumn = table.column("roadid");
    const int nodeColumn = table.column("node");
    const int idColumn = table.column("nodeid");
    const int boundColumn = table.column("bound");
    // A missing column ends the read silently, with no problem recorded.
    if (roadColumn < 0 || nodeColumn < 0 || idColumn < 0 || boundColumn < 0) return;

    // Cursor into network.roads; it only moves forward, so records must come in the same road
    // order as processed_line.
    size_t road = 0;
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const std::vector<std::string>& row = table.rows[r];
        const std::string where = "processed_segments record " + std::to_string(r);
        if (shapes.shapes[r].size() != 1) {
            network.problems.push_back(where + " is not one point");
            continue;
        }
        const Position at{shapes.shapes[r][0].first, shapes.shapes[r][0].second};
        const int64_t roadId = idOrProblem(row[static_cast<size_t>(roadColumn)], where, network.problems);
        WrittenDef def;
        const int64_t pointIndex = idOrProblem(row[static_cast<size_t>(nodeColumn)], where, network.problems);
        def.pointIndex = static_cast<int32_t>(pointIndex);
        def.nodeId = idOrProblem(row[static_cast<size_t>(idColumn)], where, network.problems);
        def.bound = static_cast<int32_t>(idOrProblem(row[static_cast<size_t>(boundColumn)], where, network.problems));

        // The definitions of a road follow each other with rising point
        // indexes; a lower or equal index starts the next road.
        size_t owner = road;
        // Example: two roads both with id 5, where records at point indexes 0 and 3 went to the
        // first road; a next record at index 0 is not above 3, so it fails here and the search
        // below moves on to the second road.
        const bool continuesRoad =
            owner < network.roads.size() && roadTakes(network.roads[owner], roadId, pointIndex, at) &&
            (network.roads[owner].defs.empty() || network.roads[owner].defs.back().pointIndex < pointIndex);
        if (!continuesRoad) {
            // The search starts after the current road and never goes back to earlier roads.
            owner = road + 1;
            while (owner < network.roads.size() && !roadTakes(network.roads[owner], roadId, pointIndex, at)) ++owner;
        }
        if (owner >= network.roads.size()) {
            network.problems.push_back(where + " (road " + std::to_string(roadId) + ", point " +
                                       std::to_string(pointIndex) + " at " + describe(at) +
                                       ") belongs to no road from record " + std::to_string(road) + " on");
            continue;
        }
        road = owner;
        network.roads[owner].defs.push_back(def);
    }
}

// Collects nodes keyed by id; the id cell is parsed before the point check, so a bad id is
// reported even on a record that is skipped.
void readNodes(const std::string& dir, WrittenNetwork& network) {
    const fixture::ShapeContents shapes = fixture::readShapes(dir + "/nod_points.shp");
    const fixture::TableContents table = fixture::readTable(dir + "/nod_points.dbf");
    const std::vector<std::string> ids = table.columnCells("nodid");
    const std::vector<std::string> bounds = table.columnCells("bound");
    if (shapes.shapes.size() != ids.size()) {
        network.problems.push_back("nod_points has " + std::to_string(shapes.shapes.size()) + " shapes but " +
                                   std::to_string(ids.size()) + " records");
        return;
    }
    for (size_t r = 0; r < ids.size(); ++r) {
        const std::string where = "nod_points record " + std::to_string(r);
        const int64_t id = idOrProblem(ids[r], where, network.problems);
        if (shapes.shapes[r].size() != 1) {
            network.problems.push_back(where + " is not one point");
            continue;
        }
        WrittenNode node;
        node.at = Position{shapes.shapes[r][0].first, shapes.shapes[r][0].second};
        node.bound = static_cast<int32_t>(idOrProblem(bounds[r], where, network.problems));
        // emplace keeps the first node for an id, and a repeat only adds a problem.
        if (!network.nodes.emplace(id, node).second)
            network.problems.push_back(where + ": node " + std::to_string(id) + " is written twice");
    }
}

// The restriction table is optional; a column it lacks leaves the matching slot of every
// restriction at its default.
void readRestrictionTable(const std::string& dir, WrittenNetwork& network) {
    const std::string path = dir + "/processed_restriction.dbf";
    if (!exists(path)) return;
    const fixture::TableContents table = fixture::readTable(path);
    const char* nodeColumns[] = {"nodeid1", "nodeid2", "nodeid3", "nodeid4"};
    const char* roadColumns[] = {"roadid1", "roadid2", "roadid3"};
    int nodeIndex[4];
    int roadIndex[3];
    for (int i = 0; i < 4; ++i) nodeIndex[i] = table.column(nodeColumns[i]);
    for (int i = 0; i < 3; ++i) roadIndex[i] = table.column(roadColumns[i]);
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const std::string where = "processed_restriction record " + std::to_string(r);
        WrittenRestriction restriction;
        for (int i = 0; i < 4; ++i) {
            if (nodeIndex[i] >= 0)
                restriction.nodeId[i] =
                    idOrProblem(table.rows[r][static_cast<size_t>(nodeIndex[i])], where, network.problems);
        }
        for (int i = 0; i < 3; ++i) {
            if (roadIndex[i] >= 0)
                restriction.roadId[i] =
                    idOrProblem(table.rows[r][static_cast<size_t>(roadIndex[i])], where, network.problems);
        }
        network.restrictions.push_back(restriction);
    }
}

// "(lat,lon),(lat,lon),..." of a Data0 line.
std::vector<Position> polishPoints(const std::string& list, const std::string& where,
                                   std::vector<std::string>& problems) {
    // Data0 pairs are latitude first; they are stored with x as longitude and y as latitude, so
    // "(1.5,2.5)" becomes x 2.5, y 1.5.
    std::vector<Position> points;
    size_t at = 0;
    while (at < list.size()) {
        const size_t open = list.find('(', at);
        // The ')' is searched from the '(' onward, so a stray ')' before it is not taken as the
        // close.
        const size_t close = list.find(')', open == std::string::npos ? at : open);
        if (open == std::string::npos || close == std::string::npos) {
            problems.push_back(where + ": unreadable points '" + list.substr(at) + "'");
            break;
        }
        double latitude = 0.0;
        double longitude = 0.0;
        // A point that fails to parse is still appended, with zeros for the values sscanf did not
        // read, so later points keep their place in the list.
        if (std::sscanf(list.c_str() + open, "(%lf,%lf)", &latitude, &longitude) != 2)
            problems.push_back(where + ": unreadable point " + list.substr(open, close - open + 1));
        points.push_back(Position{longitude, latitude});
        at = close + 1;
        // Skips a single separating comma; any other character before the next '(' is skipped by
        // the next find.
        if (at < list.size() && list[at] == ',') ++at;
    }
    return points;
}

// After "Nod<k>=": point index, node id and bound flag.
void addNodLine(const std::string& value, const std::string& where, WrittenRoad& road,
                std::vector<std::string>& problems) {
    // Example: "Nod2=3,17,0" arrives here as "3,17,0" and gives point index 3, node 17, bound 0.
    const std::vector<int64_t> numbers = numbersOf(value, where, problems);
    if (numbers.size() != 3) {
        problems.push_back(where + ": Nod line '" + value + "' does not hold three numbers");
        return;
    }
    WrittenDef def;
    def.pointIndex = static_cast<int32_t>(numbers[0]);
    def.nodeId = numbers[1];
    def.bound = static_cast<int32_t>(numbers[2]);
    road.defs.push_back(def);
}

// "Nod=" sets the via node; TraffPoints fill node slots and TraffRoads fill road slots, and any
// other line in the section is ignored.
void addRestrictLine(const std::string& line, const std::string& where, WrittenRestriction& restriction,
                     int64_t& viaNode, std::vector<std::string>& problems) {
    if (startsWith(line, "Nod=")) {
        viaNode = idOrProblem(line.substr(4), where, problems);
    } else if (startsWith(line, "TraffPoints=")) {
        const std::vector<int64_t> points = numbersOf(line.substr(12), where, problems);
        // A count outside two to four is reported, yet up to the first four numbers are still
        // stored.
        if (points.size() < 2 || points.size() > 4) problems.push_back(where + ": " + line);
        for (size_t i = 0; i < points.size() && i < 4; ++i) restriction.nodeId[i] = points[i];
    } else if (startsWith(line, "TraffRoads=")) {
        const std::vector<int64_t> roads = numbersOf(line.substr(11), where, problems);
        if (roads.empty() || roads.size() > 3) problems.push_back(where + ": " + line);
        for (size_t i = 0; i < roads.size() && i < 3; ++i) restriction.roadId[i] = roads[i];
    }
}

}  // namespace

// Single-quotes text for a POSIX shell; each embedded quote closes the string, adds an escaped
// quote and reopens, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

CommandResult runCommand(const std::string& command) {
    CommandResult result;
    // stderr is merged into the pipe, so output holds both streams in the order the command wrote
    // them.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    // If popen fails, the result keeps its default status and empty output.
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    const int status = pclose(pipe);
    // A command ended by a signal reports -1 instead of an exit code.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// command -v is a shell builtin that exits 0 only when the name resolves.
bool haveProgram(const char* name) { return runCommand(std::string("command -v ") + name).status == 0; }

// Example: with baseDir "/data", "FILE=roads.shp" becomes "FILE=/data/roads.shp"; a value that is
// empty or starts with '/' is left alone.
std::string configurationFile(const std::string& configPath, const std::string& baseDir) {
    std::istringstream in(fixture::readTextFile(configPath));
    std::string text;
    std::string line;
    while (std::getline(in, line)) {
        for (const char* key : {"FILE=", "CONNECTIONFILE=", "TYPETRANSLATION="}) {
            if (startsWith(line, key) && line.size() > std::string(key).size() && line[std::string(key).size()] != '/')
                line.insert(std::string(key).size(), baseDir + "/");
        }
        // Every line is rewritten with a trailing newline, even when the source's last line had
        // none.
        text += line + "\n";
    }
    return text;
}

// Every line starting with "key=" is replaced, not just the first; a key that is absent adds a
// non-fatal test failure and returns the text unchanged.
std::string withSetting(const std::string& configText, const std::string& key, const std::string& value) {
    std::istringstream in(configText);
    std::string text;
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
        if (startsWith(line, key + "=")) {
            line = key + "=" + value;
            found = true;
        }
        text += line + "\n";
    }
    if (!found) ADD_FAILURE() << "the configuration has no line " << key << "=";
    return text;
}

RunResult runWayforge(const std::string& executable, const std::string& dir, const std::string& configText,
                      int operation, const std::string& launcher) {
    RunResult result;
    // The command changes into dir first, so the relative name run.ini and console.txt resolve
    // there.
    fixture::writeTextFile(dir + "/run.ini", configText);
    const std::string command = "cd " + quoted(dir) + " && " + (launcher.empty() ? "" : launcher + " ") +
                                quoted(executable) + " run.ini " +
                                std::to_string(operation) + " > console.txt 2>&1";
    const int status = std::system(command.c_str());
    // exitStatus keeps its default when system fails or the program is ended by a signal.
    if (status != -1 && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    result.console = fixture::readTextFile(dir + "/console.txt");
    return result;
}

std::string describe(const Position& p) {
    char text[64];
    // Nine decimals keep small coordinate differences visible in problem messages.
    std::snprintf(text, sizeof text, "(%.9f,%.9f)", p.x, p.y);
    return text;
}

WrittenNetwork readEsriOutput(const std::string& dir) {
    WrittenNetwork network;
    // Roads are read first because readSegments attaches definitions to them.
    network.roads = readRoads(dir, network.problems);
    readSegments(dir, network);
    readNodes(dir, network);
    readRestrictionTable(dir, network);
    return network;
}

WrittenNetwork readPolishOutput(const std::string& dir) {
    WrittenNetwork network;
    std::istringstream in(fixture::readTextFile(dir + "/processed_line.mp"));
    // A small state machine: header lines open a section, its end marker closes it, and lines in
    // between are parsed by the section kind.
    enum class Section { None, Road, Restrict } section = Section::None;
    WrittenRoad road;
    WrittenRestriction restriction;
    int64_t viaNode = -1;
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        const std::string where = "processed_line.mp line " + std::to_string(lineNumber);
        if (line == "[RGN40]") {
            section = Section::Road;
            // A new header resets the record, so a road left open without [END] is dropped rather
            // than pushed.
            road = WrittenRoad();
        } else if (line == "[Restrict]") {
            section = Section::Restrict;
            restriction = WrittenRestriction();
            viaNode = -1;
        } else if (section == Section::Road && line == "[END]") {
            network.roads.push_back(road);
            section = Section::None;
        } else if (section == Section::Restrict && line == "[END-Restrict]") {
            // The via node must equal the second TraffPoints entry; the restriction is stored
            // either way.
            if (viaNode != restriction.nodeId[1])
                network.problems.push_back(where + ": Nod=" + std::to_string(viaNode) +
                                           " is not the second of the TraffPoints");
            network.restrictions.push_back(restriction);
            section = Section::None;
        } else if (section == Section::Road) {
            if (startsWith(line, "RoadID="))
                road.roadId = idOrProblem(line.substr(7), where, network.problems);
            else if (startsWith(line, "Data0="))
                road.points = polishPoints(line.substr(6), where, network.problems);
            else if (startsWith(line, "Nod") && line.find('=') != std::string::npos)
                addNodLine(line.substr(line.find('=') + 1), where, road, network.problems);
        } else if (section == Section::Restrict) {
            addRestrictLine(line, where, restriction, viaNode, network.problems);
        }
    }
    // A file that stops inside a section loses that record and notes it once here.
    if (section != Section::None) network.problems.push_back("processed_line.mp ends inside a section");
    return network;
}

}  // namespace e2e
