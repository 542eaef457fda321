// The Polish Format writer: the whole file for a small network, the forms
// of the Numbers and level lines, dummy nodes, the values that could break
// the line structure, a file that cannot be written, and what mkgmap makes
// of the file, as docs/output.md says.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/Config.h"
#include "core/merge.h"
#include "support/E2eRun.h"
#include "support/FileSizeLimit.h"
#include "support/Globals.h"
#include "support/OutputReader.h"
#include "support/RandomDraws.h"
#include "support/ShapeFixture.h"

namespace {

namespace fs = std::filesystem;

Line* road(int64_t roadId, std::vector<Point> points, std::vector<std::pair<int32_t, int64_t>> nodes) {
    Line* line = new Line;
    line->roadId = roadId;
    line->points = std::move(points);
    for (const auto& [index, node] : nodes) {
        SegmentDef def(index);
        def.nodeId = node;
        line->segments.push_back(def);
    }
    return line;
}

Line* twoPointRoad(std::vector<std::pair<int32_t, int64_t>> nodes = {}) {
    return road(1, {{37.5, 55.5}, {37.6, 55.6}}, std::move(nodes));
}

class PolishOutputTest : public ::testing::Test {
protected:
    void SetUp() override { resetAllGlobals(); }
    void TearDown() override { resetAllGlobals(); }

    // Writes the file in the test folder; returns the console output.
    std::string write() {
        fixture::InDirectory here(dir.dir());
        testing::internal::CaptureStdout();
        network.exportPolish();
        return testing::internal::GetCapturedStdout();
    }
    std::string written() const { return fixture::readTextFile(dir.path("processed_line.mp")); }

    // The lines of the first road section, without its "[RGN40]" and "[END]".
    std::vector<std::string> firstRoadLines() const {
        const std::string text = written();
        const size_t start = text.find("[RGN40]\n");
        const size_t end = text.find("[END]\n", start);
        std::vector<std::string> lines;
        if (start == std::string::npos || end == std::string::npos) return lines;
        size_t at = start + 8;
        while (at < end) {
            const size_t eol = text.find('\n', at);
            lines.push_back(text.substr(at, eol - at));
            at = eol + 1;
        }
        return lines;
    }
    std::vector<std::string> firstRoadLinesStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : firstRoadLines()) {
            if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
        }
        return found;
    }

    fixture::TempDir dir;
    LineMerge network;
};

// Two roads that meet at the via node of one restriction, with ENUMERATE:
// the restriction asks for its ids first, so its via node and first road
// get number 1. The middle node of the first road is a dummy, and a road
// of one point is not written.
TEST_F(PolishOutputTest, WholeFileOfTwoRoadsAndOneRestriction) {
    ConfigReader::enumerate = true;
    network.restrictions = {Restriction{11, 22, 33, -1, 500, 600, -1}};

    Line* ring = road(600, {{37.6, 55.7}, {37.601, 55.701}, {37.6025, 55.7025}}, {{0, 22}, {1, 44}, {2, 33}});
    ring->type = 22;
    ring->label = "Ring Road";
    ring->label2 = "R1";
    ring->endLevel = 3;
    ring->city = "Moscow";
    ring->region = "Moscow Oblast";
    ring->country = "Russia";
    ring->zip = "101000";
    ring->speed = 4;
    ring->roadClass = 3;
    ring->oneway = 1;
    ring->toll = 0;
    SegmentDef& numbered = ring->segments[1];
    numbered.editNumbers().lstart = 1;
    numbered.editNumbers().lend = 9;
    numbered.editNumbers().ltype = 2;
    numbered.editNumbers().rtype = 1;  // no right numbers: written as N
    numbered.editNumbers().lzip = "101000";
    numbered.editNumbers().lcity = "Moscow";
    numbered.editNumbers().lregion = "Moscow Oblast";
    numbered.editNumbers().lcountry = "Russia";

    Line* side = road(500, {{37.599, 55.699}, {37.6, 55.7}}, {{0, 11}, {1, 22}});
    side->type = 6;
    side->level = 0;
    side->speed = 3;
    side->roadClass = 2;
    side->toll = 0;
    side->vehicle[7] = 1;

    network.lines = {ring, side, road(700, {{37.0, 55.0}}, {{0, 99}})};
    network.nodeWeight = {{11, 100}, {22, 100}, {33, 100}, {44, 1}, {99, 1}};

    const std::string console = write();

    const std::string golden =
        fixture::readTextFile(std::string(WAYFORGE_SOURCE_DIR) + "/tests/fixtures/polish/two-roads.mp");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(written(), golden);
    EXPECT_EQ(console, "Dummy routing nodes removed: 1\n");
    EXPECT_FALSE(network.outputFailed);
}

TEST_F(PolishOutputTest, NumbersLineForms) {
    struct Case {
        const char* name;
        SegmentDef def;
        const char* expected;
    };
    auto def = [](int32_t ltype, int32_t lstart, int32_t lend, int32_t rtype, int32_t rstart, int32_t rend) {
        SegmentDef d(3);
        d.editNumbers().ltype = ltype;
        d.editNumbers().lstart = lstart;
        d.editNumbers().lend = lend;
        d.editNumbers().rtype = rtype;
        d.editNumbers().rstart = rstart;
        d.editNumbers().rend = rend;
        return d;
    };
    auto with = [](SegmentDef d, auto change) {
        change(d);
        return d;
    };
    const Case cases[] = {
        {"nothing known", def(0, 0, 0, 0, 0, 0), "Numbers1=3,N,0,0,N,0,0,-1,-1,-1,-1"},
        {"zero numbers clear the type", def(2, 0, 0, 3, 0, 0), "Numbers1=3,N,0,0,N,0,0,-1,-1,-1,-1"},
        {"one number keeps the type", def(1, 0, 8, 2, 5, 0), "Numbers1=3,E,0,8,O,5,0,-1,-1,-1,-1"},
        {"any other type is both", def(3, 1, 9, -4, 2, 10), "Numbers1=3,B,1,9,B,2,10,-1,-1,-1,-1"},
        {"zips", with(def(0, 0, 0, 0, 0, 0), [](SegmentDef& d) { d.editNumbers().lzip = "L1"; d.editNumbers().rzip = "R1"; }),
         "Numbers1=3,N,0,0,N,0,0,L1,R1,-1,-1"},
        {"left city with region and country",
         with(def(0, 0, 0, 0, 0, 0), [](SegmentDef& d) { d.editNumbers().lcity = "C"; d.editNumbers().lregion = "G"; d.editNumbers().lcountry = "K"; }),
         "Numbers1=3,N,0,0,N,0,0,-1,-1,C,G,K,-1"},
        {"right city, empty region",
         with(def(0, 0, 0, 0, 0, 0), [](SegmentDef& d) { d.editNumbers().rcity = "C"; d.editNumbers().rcountry = "K"; }),
         "Numbers1=3,N,0,0,N,0,0,-1,-1,-1,C,,K"},
        {"region without city is not written",
         with(def(0, 0, 0, 0, 0, 0), [](SegmentDef& d) { d.editNumbers().lregion = "G"; d.editNumbers().rcountry = "K"; }),
         "Numbers1=3,N,0,0,N,0,0,-1,-1,-1,-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAllGlobals();
        for (Line* line : network.lines) delete line;
        Line* line = twoPointRoad();
        line->segments = {c.def};
        network.lines = {line};

        write();

        EXPECT_EQ(firstRoadLinesStartingWith("Numbers"), std::vector<std::string>{c.expected});
        // The zero rule is stored in the definition.
        if (c.def.numbers().lstart == 0 && c.def.numbers().lend == 0) {
            EXPECT_EQ(line->segments[0].numbers().ltype, 0);
        }
        if (c.def.numbers().rstart == 0 && c.def.numbers().rend == 0) {
            EXPECT_EQ(line->segments[0].numbers().rtype, 0);
        }
    }
}

TEST_F(PolishOutputTest, LevelAndEndLevelLines) {
    struct Case {
        int32_t level;
        int32_t endLevel;
        std::vector<std::string> expected;
    } const cases[] = {
        {-1, -1, {"EndLevel=9"}},
        {-1, 3, {"EndLevel=3"}},
        {0, -1, {"Level=0", "EndLevel=9"}},
        {2, 4, {"Level=2", "EndLevel=4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level * 10 + c.endLevel);
        resetAllGlobals();
        for (Line* line : network.lines) delete line;
        Line* line = twoPointRoad();
        line->level = c.level;
        line->endLevel = c.endLevel;
        network.lines = {line};

        write();

        std::vector<std::string> levels = firstRoadLinesStartingWith("Level=");
        for (const std::string& endLevel : firstRoadLinesStartingWith("EndLevel=")) levels.push_back(endLevel);
        EXPECT_EQ(levels, c.expected);
        // Without restrictions the dictionary is followed by the first road.
        EXPECT_NE(written().find("[END-DICTIONARY]\n\n[RGN40]\n"), std::string::npos);
    }
}

// Only definitions of real routing nodes get Nod lines, numbered without
// gaps; dummies are counted, definitions without node are not.
TEST_F(PolishOutputTest, DummyNodesGetNoNodLine) {
    Line* line = road(1, {{37.0, 55.0}, {37.1, 55.1}, {37.2, 55.2}, {37.3, 55.3}, {37.4, 55.4}},
                      {{0, 1}, {1, 2}, {2, -1}, {3, 4}, {4, 5}});
    line->segments[4].bound = 1;
    network.lines = {line};
    network.nodeWeight = {{1, 100}, {2, 1}, {5, 50}};  // 4 has no weight: 0

    const std::string console = write();

    EXPECT_EQ(firstRoadLinesStartingWith("Nod"), (std::vector<std::string>{"Nod1=0,1,0", "Nod2=4,5,1"}));
    EXPECT_EQ(firstRoadLinesStartingWith("Numbers").size(), 5u);
    EXPECT_EQ(console, "Dummy routing nodes removed: 2\n");
}

// A line end inside a value must not end the line; a comma inside a
// Numbers field must not shift the fields after it.
TEST_F(PolishOutputTest, LineEndsAndNumbersCommasBecomeBlanks) {
    Line* line = twoPointRoad({{0, -1}});
    line->label = "Ring\r\nRoad";
    line->label2 = "x\n[Restrict]";
    line->city = "Moscow, Centre\n";
    line->zip = "1\r2";
    SegmentDef& def = line->segments[0];
    def.editNumbers().lzip = "10,1";
    def.editNumbers().lcity = "A,B";
    def.editNumbers().lregion = "R\n";
    def.editNumbers().lcountry = "C,";
    def.editNumbers().rcity = "D";
    def.editNumbers().rregion = "E,F";
    def.editNumbers().rcountry = "G\rH";
    network.lines = {line};

    write();

    const std::vector<std::string> lines = firstRoadLines();
    auto has = [&](const std::string& expected) {
        return std::find(lines.begin(), lines.end(), expected) != lines.end();
    };
    EXPECT_TRUE(has("Label=Ring  Road"));
    EXPECT_TRUE(has("Label2=x [Restrict]"));
    EXPECT_TRUE(has("CityName=Moscow, Centre "));  // commas stay outside Numbers lines
    EXPECT_TRUE(has("Zip=1 2"));
    EXPECT_TRUE(has("Numbers1=0,N,0,0,N,0,0,10 1,-1,A B,R ,C ,D,E F,G H"));
    EXPECT_EQ(written().find("\r"), std::string::npos);
}

// The coordinates of the Data0 line read as "%.9f" writes them: values
// that round at the ninth decimal, both signs of zero, the smallest and
// largest magnitudes, and many drawn ones.
TEST_F(PolishOutputTest, CoordinatesAreWrittenAsPrintfWritesThem) {
    std::vector<double> values{0.0,   -0.0,     0.0000000005, -0.0000000005, 0.0000000015, 1e-300,
                               -1e-300, 179.999999999, 179.9999999995, -89.9999999995, 1e15, 123.4567890125};
    RandomDraws draw(5);
    for (int i = 0; i < 3000; ++i) values.push_back(draw.between(-180.0, 180.0) * (draw.chance(0.1) ? 1e-7 : 1.0));
    std::vector<Point> points;
    for (size_t i = 0; i + 1 < values.size(); i += 2) points.emplace_back(values[i], values[i + 1]);
    network.lines = {road(1, points, {})};

    write();

    std::string expected = "Data0=";
    char digits[512];
    for (size_t i = 0; i < points.size(); ++i) {
        if (i > 0) expected += ',';
        std::snprintf(digits, sizeof digits, "(%.9f,%.9f)", points[i].y, points[i].x);
        expected += digits;
    }
    const std::vector<std::string> data = firstRoadLinesStartingWith("Data0=");
    ASSERT_EQ(data.size(), 1u);
    EXPECT_TRUE(data[0] == expected) << "the coordinates differ from printf's";
}

// Readers that take 32-bit ids reject larger ones; without ENUMERATE the
// console says so once.
TEST_F(PolishOutputTest, IdsAbove32BitsAreReportedWithoutEnumerate) {
    struct Case {
        bool enumerate;
        int64_t roadId;
        int64_t nodeId;
        bool warned;
    } const cases[] = {
        {false, 2147483647, 2147483647, false},
        {false, 2147483648, 5, true},
        {false, 5, 5000000000, true},
        {true, 5000000000, 5000000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.roadId) + "/" + std::to_string(c.nodeId));
        resetAllGlobals();
        for (Line* line : network.lines) delete line;
        ConfigReader::enumerate = c.enumerate;
        Line* line = twoPointRoad({{0, c.nodeId}});
        line->roadId = c.roadId;
        network.lines = {line};
        network.nodeWeight = {{c.nodeId, 50}};

        const std::string console = write();

        const std::string warning =
            "processed_line.mp holds ids above 2147483647, which readers that take 32-bit ids reject; "
            "ENUMERATE=Y renumbers them.\n";
        EXPECT_EQ(console, std::string("Dummy routing nodes removed: 0\n") + (c.warned ? warning : ""));
        EXPECT_NE(written().find("RoadID=" + std::to_string(c.enumerate ? 1 : c.roadId) + "\n"), std::string::npos);
    }
}

// A folder in the way, or a full disk: the file is reported with the
// reason and not left behind. A link planted under its name is replaced,
// and the file it points to is left as it was.
TEST_F(PolishOutputTest, FileThatCannotBeWrittenIsReportedAndRemoved) {
    enum class Blocker { Folder, FullDisk, Link };
    struct Case {
        Blocker blocker;
        const char* message;
        int roads = 1;  // 5000 roads give more text than the writer keeps before it writes
    } const cases[] = {
        {Blocker::Folder, "Error: cannot create processed_line.mp: Is a directory - processed_line.mp is not written.\n"},
        {Blocker::FullDisk, "Error: cannot write processed_line.mp: File too large - processed_line.mp is not written.\n"},
        {Blocker::FullDisk, "Error: cannot write processed_line.mp: File too large - processed_line.mp is not written.\n",
         5000},
        {Blocker::Link, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.message) + " of " + std::to_string(c.roads) + " roads");
        resetAllGlobals();
        fixture::TempDir folder;
        const std::string target = folder.path("processed_line.mp");
        const std::string elsewhere = folder.path("elsewhere.txt");
        if (c.blocker == Blocker::Folder) fs::create_directory(target);
        if (c.blocker == Blocker::Link) {
            fixture::writeTextFile(elsewhere, "not an output");
            fs::create_symlink(elsewhere, target);
        }
        LineMerge net;
        for (int road = 0; road < c.roads; ++road) net.lines.push_back(twoPointRoad({{0, 1}}));
        net.nodeWeight = {{1, 50}};

        fixture::InDirectory here(folder.dir());
        testing::internal::CaptureStdout();
        {
            // The header alone is more than 4 kB.
            std::unique_ptr<fixture::FileSizeLimit> full;
            if (c.blocker == Blocker::FullDisk) full = std::make_unique<fixture::FileSizeLimit>(4096);
            net.exportPolish();
        }
        const std::string console = testing::internal::GetCapturedStdout();

        EXPECT_EQ(console, std::string("Dummy routing nodes removed: 0\n") + c.message);
        EXPECT_EQ(net.outputFailed, c.blocker != Blocker::Link);
        EXPECT_EQ(fs::is_directory(target), c.blocker == Blocker::Folder);
        if (c.blocker == Blocker::FullDisk) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
        }
        if (c.blocker == Blocker::Link) {
            EXPECT_EQ(fixture::readTextFile(elsewhere), "not an output");
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
            EXPECT_EQ(fixture::readTextFile(target).rfind(";*****", 0), 0u);
        }
        for (const auto& entry : fs::directory_iterator(folder.dir()))
            EXPECT_NE(entry.path().filename().string().rfind(".wayforge-", 0), 0u) << entry.path();
    }
}

// --- mkgmap on the file, as the manual says

// The lines of the indented blocks of the manual's part on mkgmap: the
// recipe, run as a shell script.
std::string mkgmapRecipe() {
    std::istringstream in(fixture::readTextFile(std::string(WAYFORGE_SOURCE_DIR) + "/docs/output.md"));
    std::string line;
    std::string recipe;
    bool inPart = false;
    while (std::getline(in, line)) {
        if (line.rfind("#", 0) == 0) inPart = line == "### Compiling it with mkgmap";
        if (inPart && line.rfind("    ", 0) == 0) recipe += line.substr(4) + "\n";
    }
    return recipe;
}

// Writes the roads of one case: a road of 20 pieces of 0.05 degree that
// continue each other along 50 degrees north (one degree, about 46,600 map
// units, once merged), a short road that meets its west end, and a road of
// a type that is not routable crossing nothing.
constexpr int longRoadPieces = 20;
void writeMkgmapRoads(const std::string& base, int unroutableType) {
    std::vector<fixture::Shape> shapes;
    std::vector<fixture::Row> rows;
    for (int piece = 0; piece < longRoadPieces; ++piece) {
        const double x = 10.0 + 0.05 * piece;
        shapes.push_back(fixture::road({{x, 50.0}, {x + 0.05, 50.0}}));
        rows.push_back({fixture::Cell(int64_t(piece + 1)), fixture::Cell(4)});
    }
    shapes.push_back(fixture::road({{10.0, 50.0}, {10.0, 50.01}}));
    rows.push_back({fixture::Cell(int64_t(101)), fixture::Cell(6)});
    shapes.push_back(fixture::road({{10.2, 50.05}, {10.21, 50.06}}));
    rows.push_back({fixture::Cell(int64_t(102)), fixture::Cell(unroutableType)});
    fixture::writeArcs(base, shapes);
    fixture::writeTable(base, {{"ID", 'N', 10}, {"KIND", 'N', 4}}, rows);
}

TEST(PolishOutputMkgmap, CompilesAsTheManualSays) {
    ASSERT_TRUE(e2e::haveProgram("mkgmap")) << "mkgmap is missing: install mkgmap (make test-deps)";
    const std::string recipe = mkgmapRecipe();
    ASSERT_NE(recipe.find("mkgmap --route"), std::string::npos) << "docs/output.md shows no mkgmap recipe";
    const std::string logging = std::string(WAYFORGE_TEST_DATA_DIR) + "/mkgmap-smoke/logging.properties";
    const std::string broken = "is about to be split (routing will be broken)";

    struct Case {
        const char* name;
        int unroutableType;
        int operation;
        const char* asWrittenSays;  // what mkgmap says on the file as written
        bool recipeCompiles;
        const char* recipeSays;  // what mkgmap says after the recipe, or null
        bool routingBroken;      // mkgmap cuts the long road after the recipe
    };
    const char* const internalError = "java.lang.NullPointerException";
    const char* const typeTooHigh = "Exiting - if you want to carry on regardless, use the --keep-going option";
    const Case cases[] = {
        {"merged, a type-20 line", 20, 15, internalError, true, nullptr, true},
        {"not merged, a type-20 line", 20, 14, internalError, true, nullptr, false},
        {"not merged, a type-200 line", 200, 14, typeTooHigh, false, typeTooHigh, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAllGlobals();
        fixture::TempDir dir;
        writeMkgmapRoads(dir.path("roads"), c.unroutableType);
        const e2e::RunResult run = e2e::runWayforge(
            WAYFORGE_EXECUTABLE, dir.dir(), "[DATA]\nFILE=roads\nROADID=ID\nTYPE=KIND\n[END]\n", c.operation);
        ASSERT_EQ(run.exitStatus, 0) << run.console;
        const std::string map = fixture::readTextFile(dir.path("processed_line.mp"));
        ASSERT_NE(map.find("\nRoadID=-1\n"), std::string::npos);
        // Merged, the long road is one section.
        size_t roads = 0;
        for (size_t at = map.find("[RGN40]"); at != std::string::npos; at = map.find("[RGN40]", at + 1)) ++roads;
        EXPECT_EQ(roads, c.operation & 1 ? 3u : size_t(longRoadPieces + 2));

        const std::string mkgmap = "cd " + e2e::quoted(dir.dir()) + " && JAVA_TOOL_OPTIONS=" +
                                   e2e::quoted("-Dlog.config=" + logging) + " ";
        // As written, the line without routing stops mkgmap.
        const e2e::CommandResult asWritten = e2e::runCommand(mkgmap + "mkgmap --route processed_line.mp");
        EXPECT_NE(asWritten.status, 0) << asWritten.output;
        EXPECT_NE(asWritten.output.find(c.asWrittenSays), std::string::npos) << asWritten.output;

        const e2e::CommandResult recipeRun = e2e::runCommand(mkgmap + "sh -c " + e2e::quoted(recipe));
        EXPECT_EQ(recipeRun.status == 0, c.recipeCompiles) << recipeRun.output;
        if (c.recipeSays) {
            EXPECT_NE(recipeRun.output.find(c.recipeSays), std::string::npos) << recipeRun.output;
        }
        EXPECT_EQ(recipeRun.output.find(broken) != std::string::npos, c.routingBroken) << recipeRun.output;
    }
}

}  // namespace
