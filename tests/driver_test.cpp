// The driver's stage sequence, run on a network that only records the calls
// it receives, so that the order is checked independently of the stages.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "config/Config.h"
#include "core/Line.h"
#include "core/Pelvane.h"
#include "support/Globals.h"

namespace {

struct TestConfig {
    std::string dataFile = "roads";
    std::string routingFile = "routing";
    std::string restrictionFile = "restr";
    std::string connectionFile = "conn";
    bool navteqInput = false;
    bool quenalInput = false;

    // Only typeField is set, so the "TYP" in each recorded openInput call shows that the field
    // names from the configuration reach the network unchanged.
    FieldNames getFieldNames() const {
        FieldNames fields;
        fields.typeField = "TYP";
        return fields;
    }
};

// Records every stage call as one word, with its arguments where they
// matter. checkNodes reports a change for its first nodeMoves calls (all of
// them when alwaysMoves), checkConnections reports connectionsConsistent.
struct RecordingNetwork {
    // Every stage call in order, one entry each; tests compare this list against words() of an
    // expected string, or against a list built call by call.
    std::vector<std::string> calls;
    std::vector<Line*> lines;
    // Set by exportLines when failLineWriter is on; FailedWriterGivesExitStatusOneAfterAllWriters
    // expects runStages to return 1 when this is set.
    bool outputFailed = false;
    bool connectionsConsistent = true;
    bool alwaysMoves = false;
    // Counts down by one on each checkNodes call that reports a change. With 3, checkNodes returns
    // true, true, true, then false on every later call.
    int nodeMoves = 0;
    bool failLineWriter = false;
    // Holds the address openInput received, so a test can check that runStages passed the caller's
    // own TestConfig and not a different object.
    const TestConfig* configSeen = nullptr;

    void record(const std::string& call) { calls.push_back(call); }
    static std::string flag(bool b) { return b ? "1" : "0"; }

    // Records the four file names and the type field joined by commas; a file name containing a
    // blank stays inside one entry.
    void openInput(std::string dataFile, std::string routingFile, std::string restrictionFile,
                   std::string connectionFile, FieldNames fields, TestConfig* config) {
        configSeen = config;
        record("openInput(" + dataFile + "," + routingFile + "," + restrictionFile + "," + connectionFile + "," +
               fields.typeField + ")");
    }
    bool importRoads(bool importRouting, bool navteqMode, bool quenalMode) {
        record("importRoads(" + flag(importRouting) + "," + flag(navteqMode) + "," + flag(quenalMode) + ")");
        return false;
    }
    void importRestrictions() { record("importRestrictions"); }
    void assignRoadIds() { record("assignRoadIds"); }
    void sortLinesByMinX() { record("sortLinesByMinX"); }
    void sortLinesBySequence() { record("sortLinesBySequence"); }
    void checkSelfIntersections(int operation) { record("checkSelfIntersections(" + std::to_string(operation) + ")"); }
    bool checkConnections() {
        record("checkConnections");
        return connectionsConsistent;
    }
    // Tells the network's own line list ("own") from any other list by comparing addresses; every
    // expected sequence uses "own".
    void mergeLines(std::vector<Line*>& list, bool silent) {
        record(std::string("mergeLines(") + (&list == &lines ? "own" : "other") + (silent ? ",silent" : "") + ")");
    }
    void checkRoadEnds() { record("checkRoadEnds"); }
    void generateRouting(bool useZLevels) { record("generateRouting(" + flag(useZLevels) + ")"); }
    void detectBounds() { record("detectBounds"); }
    void propagateRoadClasses() { record("propagateRoadClasses"); }
    void remapRestrictions() { record("remapRestrictions"); }
    // If alwaysMoves is on, every call reports a change and a loop can only end at its pass limit.
    // Otherwise the first nodeMoves calls report a change and later calls report none.
    bool checkNodes() {
        record("checkNodes");
        if (alwaysMoves) return true;
        if (nodeMoves > 0) {
            --nodeMoves;
            return true;
        }
        return false;
    }
    // These two hooks record nothing, so the expected sequences contain only checkNodes for each
    // pass.
    void beginNodeCheckLoop() {}
    void endNodeCheckLoop() {}
    void generaliseLines() { record("generaliseLines"); }
    void checkRoutingClasses() { record("checkRoutingClasses"); }
    void removeEmptySegments() { record("removeEmptySegments"); }
    void removeZeroLengthLines() { record("removeZeroLengthLines"); }
    void removeRestrictionsOutsideNetwork() { record("removeRestrictionsOutsideNetwork"); }
    void exportPolish() { record("exportPolish"); }
    void exportLines() {
        record("exportLines");
        if (failLineWriter) outputFailed = true;
    }
    void exportSegments() { record("exportSegments"); }
    void removeSegmentOutputs() { record("removeSegmentOutputs"); }
    void exportMapping() { record("exportMapping"); }
    std::string emptyMap;  // what emptyMapReason says: empty while roads are left
    std::string emptyMapReason() const { return emptyMap; }
};

// Splits on any whitespace. The expected sequences are written as space-separated strings, so a
// call whose text contains a blank cannot be checked through this function.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Restarts the search one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
size_t countOccurrences(const std::string& haystack, const std::string& needle) {
    size_t count = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
    return count;
}

// Counts entries equal to name as a whole, so "checkNodes" does not match a call that carries
// arguments.
size_t countCalls(const std::vector<std::string>& calls, const std::string& name) {
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), name));
}

// The trailing blank in kImport, and the blanks at both ends of kTail, let the expected strings be
// joined without adding separators.
const std::string kImport = "openInput(roads,routing,restr,conn,TYP) ";
// The stages every expected sequence in kStageCases shares between the node checks and the
// writers.
const std::string kTail =
    " checkRoutingClasses sortLinesBySequence removeEmptySegments removeZeroLengthLines "
    "removeRestrictionsOutsideNetwork ";

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override { resetAllGlobals(); }

    // Runs the whole sequence and returns what it printed.
    std::string run(RecordingNetwork& network, TestConfig& config, int32_t operation, int* exitStatus = nullptr) {
        // Capture starts before runStages so that every line it prints is returned; exitStatus may
        // be null when a test ignores the status.
        testing::internal::CaptureStdout();
        const int status = runStages(network, config, operation);
        if (exitStatus) *exitStatus = status;
        return testing::internal::GetCapturedStdout();
    }
};

// One expected run: the operation number, the two input modes, and the full call list.
struct StageCase {
    const char* name;
    int32_t operation;
    bool navteq;
    bool quenal;
    std::string expected;  // the calls, one word each
};

// Written out in full from the documented order for each operation, not
// derived from the driver, so that a change of order shows here.
const StageCase kStageCases[] = {
    {"Operation0", 0, false, false,
     kImport + "importRoads(1,0,0) importRestrictions checkSelfIntersections(0) assignRoadIds sortLinesByMinX "
               "checkRoadEnds remapRestrictions checkNodes generaliseLines checkNodes" +
         kTail + "exportLines exportSegments exportMapping"},
    {"Operation3", 3, false, false,
     kImport + "importRoads(1,0,0) importRestrictions checkSelfIntersections(3) sortLinesByMinX assignRoadIds "
               "mergeLines(own) assignRoadIds sortLinesByMinX checkRoadEnds generateRouting(0) "
               "checkSelfIntersections(3) propagateRoadClasses remapRestrictions checkNodes generaliseLines "
               "checkNodes" +
         kTail + "exportLines exportSegments exportMapping"},
    {"Operation5", 5, false, false,
     kImport + "importRoads(1,0,0) importRestrictions checkSelfIntersections(5) sortLinesByMinX checkConnections "
               "mergeLines(own) assignRoadIds sortLinesByMinX checkRoadEnds remapRestrictions checkNodes "
               "generaliseLines checkNodes detectBounds checkNodes" +
         kTail + "exportLines exportSegments exportMapping"},
    {"Operation7", 7, false, false,
     kImport + "importRoads(1,0,0) importRestrictions checkSelfIntersections(7) sortLinesByMinX assignRoadIds "
               "mergeLines(own) assignRoadIds sortLinesByMinX checkRoadEnds generateRouting(0) detectBounds "
               "checkSelfIntersections(7) propagateRoadClasses remapRestrictions checkNodes generaliseLines "
               "checkNodes" +
         kTail + "exportLines exportSegments exportMapping"},
    {"Operation16", 16, false, false,
     kImport + "importRoads(1,0,0) importRestrictions assignRoadIds sortLinesByMinX" + kTail +
         "exportLines removeSegmentOutputs exportMapping"},
    {"Operation24", 24, false, false,
     kImport + "importRoads(1,0,0) importRestrictions assignRoadIds sortLinesByMinX" + kTail +
         "exportPolish exportMapping"},
    {"Operation39", 39, false, false,
     kImport + "importRoads(1,0,0) importRestrictions checkSelfIntersections(39) sortLinesByMinX assignRoadIds "
               "mergeLines(own) assignRoadIds sortLinesByMinX checkRoadEnds generateRouting(0) detectBounds "
               "checkSelfIntersections(39) propagateRoadClasses remapRestrictions checkNodes" +
         kTail + "exportLines exportSegments exportMapping"},
    // NAVTEQ input: the correction block checks the connections, no routing
    // block, and with bit 2 no bound detection at all.
    {"Navteq7", 7, true, false,
     kImport + "importRoads(1,1,0) importRestrictions checkSelfIntersections(7) sortLinesByMinX checkConnections "
               "mergeLines(own) assignRoadIds sortLinesByMinX checkRoadEnds remapRestrictions checkNodes "
               "generaliseLines checkNodes" +
         kTail + "exportLines exportSegments exportMapping"},
    {"Navteq71SkipsConnectionCheck", 71, true, false,
     kImport + "importRoads(1,1,0) importRestrictions checkSelfIntersections(71) sortLinesByMinX mergeLines(own) "
               "assignRoadIds sortLinesByMinX checkRoadEnds remapRestrictions checkNodes generaliseLines "
               "checkNodes" +
         kTail + "exportLines exportSegments exportMapping"},
    // Bounds after the node checks do not depend on the NAVTEQ mode.
    {"Navteq4BoundsAfterLoop", 4, true, false,
     kImport + "importRoads(1,1,0) importRestrictions checkSelfIntersections(4) assignRoadIds sortLinesByMinX "
               "checkRoadEnds remapRestrictions checkNodes generaliseLines checkNodes detectBounds checkNodes" +
         kTail + "exportLines exportSegments exportMapping"},
    {"Quenal7UsesZLevels", 7, false, true,
     kImport + "importRoads(1,0,1) importRestrictions checkSelfIntersections(7) sortLinesByMinX assignRoadIds "
               "mergeLines(own) assignRoadIds sortLinesByMinX checkRoadEnds generateRouting(1) detectBounds "
               "checkSelfIntersections(7) propagateRoadClasses remapRestrictions checkNodes generaliseLines "
               "checkNodes" +
         kTail + "exportLines exportSegments exportMapping"},
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const StageCase& c, std::ostream* out) { *out << c.name; }

class StageOrderTest : public DriverTest, public ::testing::WithParamInterface<StageCase> {};

TEST_P(StageOrderTest, CallsStagesInDocumentedOrder) {
    const StageCase& c = GetParam();
    RecordingNetwork network;
    TestConfig config;
    config.navteqInput = c.navteq;
    config.quenalInput = c.quenal;

    int status = -1;
    run(network, config, c.operation, &status);

    EXPECT_EQ(network.calls, words(c.expected));
    // The configuration must be passed by reference all the way down; a copy would have a
    // different address.
    EXPECT_EQ(network.configSeen, &config);
    EXPECT_EQ(status, 0);
}

// The test names come from StageCase::name, so each name must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Operations, StageOrderTest, ::testing::ValuesIn(kStageCases),
                         [](const ::testing::TestParamInfo<StageCase>& info) { return std::string(info.param.name); });

TEST_F(DriverTest, ConnectionCheckAnnouncesItselfAndWarnsOnErrors) {
    // The announcement is compared character for character, spelling included, so a change to the
    // printed text fails this test.
    const std::string announce =
        "Routing data has beein imported - now checking all the connection. This may take a while.\n";
    const std::string warning = "Some errors found in the routing data - correct them before creating final map!\n";
    for (bool consistent : {true, false}) {
        SCOPED_TRACE(consistent ? "consistent" : "inconsistent");
        RecordingNetwork network;
        network.connectionsConsistent = consistent;
        TestConfig config;
        const std::string out = run(network, config, 1);
        // With operation 1 the test expects nothing else on the console: the announcement, the
        // warning only when the check fails, and exactly one node-check pass.
        EXPECT_EQ(out, announce + (consistent ? "" : warning) + "Checking nodes...\n");
        // A failed check does not stop the run.
        EXPECT_EQ(network.calls.back(), "exportMapping");
    }
}

// Expected checkNodes call count and number of announced passes for one operation and one pattern
// of reported changes.
struct NodeLoopCase {
    int32_t operation;
    bool alwaysMoves;
    int nodeMoves;
    size_t checkNodesCalls;   // the single check before generalising included
    size_t announcedPasses;   // "Checking nodes..." lines
};

TEST_F(DriverTest, NodeCheckLoopStopsAtFirstQuietPassOrAfterFifty) {
    // Worked cases: with 7 and changes always reported, one unannounced check comes before
    // generalising, then 50 announced passes (51 calls). With 7 and three changes, the unannounced
    // check uses one change, so the loop sees true, true, false: 3 announced passes, 4 calls.
    const NodeLoopCase cases[] = {
        {7, true, 0, 1 + 50, 50},
        {4, true, 0, 1 + 50 + 50, 100},  // the loop after the bounds has its own count
        {39, true, 0, 50, 50},
        {32, false, 3, 4, 4},  // three passes move nodes, the fourth is quiet
        {7, false, 3, 4, 3},   // the unannounced first check uses up one change
    };
    for (const NodeLoopCase& c : cases) {
        SCOPED_TRACE("operation " + std::to_string(c.operation) + ", moves " +
                     (c.alwaysMoves ? std::string("always") : std::to_string(c.nodeMoves)));
        RecordingNetwork network;
        network.alwaysMoves = c.alwaysMoves;
        network.nodeMoves = c.nodeMoves;
        TestConfig config;
        const std::string out = run(network, config, c.operation);
        EXPECT_EQ(countCalls(network.calls, "checkNodes"), c.checkNodesCalls);
        EXPECT_EQ(countOccurrences(out, "Checking nodes...\n"), c.announcedPasses);
        // Comparing sizes as well as counting occurrences shows the console holds nothing but the
        // pass announcements.
        EXPECT_EQ(out.size(), c.announcedPasses * std::string("Checking nodes...\n").size());
    }
}

// A FILE value, the piece names expected to be imported one after another, and whether the
// "Multiply input file defined." line is expected.
struct InputListCase {
    const char* dataFile;
    std::vector<std::string> names;
    bool announced;
};

TEST_F(DriverTest, InputListImportsPiecesInOrderUpToTheFirstEmptyOne) {
    // Splitting stops at the first empty piece, so ",north" imports nothing and "north,,south"
    // imports only north. A trailing comma adds nothing, blanks stay inside a name, and a value
    // without a comma is imported as it is, with no announcement.
    const InputListCase cases[] = {
        {"roads", {"roads"}, false},
        {"north,south", {"north", "south"}, true},
        {"north,,south", {"north"}, true},
        {"north,south,", {"north", "south"}, true},
        {"north,south,,east", {"north", "south"}, true},
        {",north", {}, true},
        {"north, south", {"north", " south"}, true},
        {"", {""}, false},  // no comma: the one name, even empty
    };
    for (const InputListCase& c : cases) {
        SCOPED_TRACE(std::string("FILE=") + c.dataFile);
        RecordingNetwork network;
        TestConfig config;
        config.dataFile = c.dataFile;
        // Operation 16 gives the shortest sequence in kStageCases, which keeps the repeated import
        // pairs easy to see.
        const std::string out = run(network, config, 16);

        // Names may hold blanks, so the import calls are not built from words.
        std::vector<std::string> expectedCalls;
        for (const std::string& name : c.names) {
            expectedCalls.push_back("openInput(" + name + ",routing,restr,conn,TYP)");
            expectedCalls.push_back("importRoads(1,0,0)");
        }
        // Each piece gets its own openInput and importRoads pair; the stages from
        // importRestrictions onward run only once, after the last piece.
        for (const std::string& w : words("importRestrictions assignRoadIds sortLinesByMinX" + kTail +
                                          "exportLines removeSegmentOutputs exportMapping"))
            expectedCalls.push_back(w);
        EXPECT_EQ(network.calls, expectedCalls);
        EXPECT_EQ(out, c.announced ? "Multiply input file defined.\n" : "");
    }
}

// A failing writer does not stop the run: the later writers still run, and the status only changes
// at the end.
TEST_F(DriverTest, FailedWriterGivesExitStatusOneAfterAllWriters) {
    RecordingNetwork network;
    network.failLineWriter = true;
    TestConfig config;
    int status = -1;
    run(network, config, 7, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(network.calls.back(), "exportMapping");
}

// A run that has no road left still writes its (empty) outputs, then says
// why there is no road and ends with exit status 1; with roads it says
// nothing of the kind.
TEST_F(DriverTest, EmptyMapIsWrittenThenReportedWithExitStatusOne) {
    // Checked for operations 7, 8 and 16.
    for (const int32_t operation : {7, 8, 16}) {
        SCOPED_TRACE(operation);
        RecordingNetwork network;
        // A non-empty emptyMap plays the part of a run with no road left; emptyMapReason returns
        // it unchanged.
        network.emptyMap = "No road was written: the input holds no records.";
        TestConfig config;
        int status = -1;
        const std::string console = run(network, config, operation, &status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(network.calls.back(), "exportMapping");
        EXPECT_EQ(countOccurrences(console, network.emptyMap + "\n"), 1u) << console;

        // A second network with an empty reason reuses config and status, so the 0 shows that the
        // 1 above comes from the reason alone.
        RecordingNetwork withRoads;
        run(withRoads, config, operation, &status);
        EXPECT_EQ(status, 0);
    }
}

// Per these cases, a missing third argument gives 7. Otherwise the number is read like atoi:
// leading blanks are skipped, reading stops at the first non-digit, text without digits gives 0,
// and a value too large for int32 gives INT32_MAX. Arguments after the third are ignored.
TEST_F(DriverTest, OperationIsTheSecondArgumentReadLikeAtoi) {
    struct Case {
        std::vector<const char*> argv;
        int32_t operation;
    };
    const Case cases[] = {
        {{"wayforge", "c.ini"}, 7},
        {{"wayforge", "c.ini", "3"}, 3},
        {{"wayforge", "c.ini", "0"}, 0},
        {{"wayforge", "c.ini", "abc"}, 0},
        {{"wayforge", "c.ini", "  12x"}, 12},
        {{"wayforge", "c.ini", "-1"}, -1},
        {{"wayforge", "c.ini", "5", "16", "extra"}, 5},
        {{"wayforge", "c.ini", "99999999999"}, INT32_MAX},
    };
    for (const Case& c : cases) {
        // Traces the operation argument, or "(none)" when argv has only two entries.
        SCOPED_TRACE(c.argv.size() > 2 ? c.argv[2] : "(none)");
        EXPECT_EQ(operationFromArguments(static_cast<int>(c.argv.size()), c.argv.data()), c.operation);
    }
}

// A map whose written roads are all unroutable is said in one line before
// the end, with the likely cause; the exit status stays 0. A road of fewer
// than two points is not written and does not count; a routing class check
// only (bit 16) says nothing.
TEST_F(DriverTest, MapWithoutRoutableRoadIsSaidBeforeTheEnd) {
    const std::string aboveTypes =
        "No road is routable: all 2 roads written have a type above 27 - road types are 1 to 27; type codes of the "
        "input need mapping to them.\n";
    const std::string neverRoutable =
        "No road is routable: all 2 roads written have a type that is never routable (17 to 21, 23 to 25 or above "
        "27).\n";
    struct RoadOf {
        int32_t type;
        int64_t roadId;
        size_t points;
    };
    struct Case {
        const char* name;
        std::vector<RoadOf> roads;
        int32_t operation;
        std::string said;  // empty: no such line
    };
    // In "type codes" the third road has one point, so only 200 and 157 count as written, giving
    // "all 2 roads". In "unroutable types", type 20 is never routable and 200 is above 27. In "one
    // routable road", type 6 with two points prevents the message. Operation 16 prints nothing.
    const Case cases[] = {
        {"type codes", {{200, -1, 2}, {157, -1, 3}, {6, 4, 1}}, 7, aboveTypes},
        {"unroutable types", {{20, -1, 2}, {200, -1, 2}}, 15, neverRoutable},
        {"one routable road", {{20, -1, 2}, {6, 4, 2}}, 7, ""},
        {"class check only", {{200, -1, 2}, {157, -1, 2}}, 16, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The vector is sized once before its addresses are taken and is never resized, so the
        // pointers in network.lines stay valid for the whole iteration.
        std::vector<Line> lines(c.roads.size());
        RecordingNetwork network;
        for (size_t i = 0; i < c.roads.size(); ++i) {
            lines[i].type = c.roads[i].type;
            lines[i].roadId = c.roads[i].roadId;
            // Each road gets a different x offset, so the points of different roads do not
            // coincide.
            lines[i].points.assign(c.roads[i].points, Point(37.5 + 0.001 * double(i), 55.5));
            network.lines.push_back(&lines[i]);
        }
        TestConfig config;
        int status = -1;
        const std::string console = run(network, config, c.operation, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(countOccurrences(console, "No road is routable"), c.said.empty() ? 0u : 1u) << console;
        if (!c.said.empty()) {
            // The message must be the last thing printed; std::min keeps substr within range when
            // the console is shorter than the message.
            EXPECT_EQ(console.substr(console.size() - std::min(console.size(), c.said.size())), c.said);
        }
    }
}

}  // namespace
