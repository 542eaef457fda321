// The ESRI writers: schemas, records, the dummy rule, the numbering order,
// the statistic, fields that grow to fit and outputs that cannot be
// written. Each writer runs in a fresh folder, since it writes into the
// current directory, and its files are read back with shapelib.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <shapefil.h>

#include "config/Config.h"
#include "core/merge.h"
#include "routing/OutputFiles.h"
#include "support/FileSizeLimit.h"
#include "support/Globals.h"
#include "support/OutputReader.h"
#include "support/ShapeFixture.h"

namespace {

namespace fs = std::filesystem;
using fixture::FieldInfo;
using fixture::readShapes;
using fixture::readTable;
using Cells = std::vector<std::string>;

struct DefSpec {
    int32_t pointIndex;
    int64_t nodeId;
    int32_t bound = 0;
};

Line* road(int64_t roadId, int32_t roadClass, std::vector<Point> points, std::vector<DefSpec> defs) {
    Line* line = new Line;
    line->roadId = roadId;
    line->roadClass = roadClass;
    line->points = std::move(points);
    for (const DefSpec& spec : defs) {
        SegmentDef def(spec.pointIndex);
        def.nodeId = spec.nodeId;
        def.bound = spec.bound;
        line->segments.push_back(def);
    }
    return line;
}

class EsriOutputTest : public ::testing::Test {
protected:
    void SetUp() override { resetAllGlobals(); }
    void TearDown() override { resetAllGlobals(); }

    // Runs the writers in the test folder and returns their console output.
    std::string write(const std::function<void()>& writers) {
        fixture::InDirectory here(dir.dir());
        testing::internal::CaptureStdout();
        writers();
        return testing::internal::GetCapturedStdout();
    }
    std::string writeAll() {
        return write([&] {
            network.exportLines();
            network.exportSegments();
            network.exportMapping();
        });
    }

    std::string file(const std::string& name) const { return dir.path(name); }
    bool exists(const std::string& name) const { return fs::exists(fs::symlink_status(file(name))); }

    fixture::TempDir dir;
    LineMerge network;
};

// ---------------------------------------------------------------------------
// Three roads and a line of one point:
//
//   A (30)  100 ---- 200 ---- 300(bound)      B (10)  200(bound) ---- 700
//   C (20)  400 ---- 500 ---- 600             D (-1)  one point, no node
//
// 500 lies inside C alone: a dummy. 200 is first met on A without the
// bound flag. C's first definition has no left house numbers but type 2.

class ThreeRoads : public EsriOutputTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        EsriOutputTest::SetUp();
        ConfigReader::enumerate = GetParam();

        Line* a = road(30, 3, {{10.0, 50.0}, {10.001, 50.0}, {10.002, 50.0}}, {{0, 100}, {1, 200}, {2, 300, 1}});
        a->type = 6;
        a->label = "Main Street";
        a->city = "Town";
        a->vehicle[0] = 1;
        Line* b = road(10, 2, {{10.001, 50.0}, {10.001, 50.001}}, {{0, 200, 1}, {1, 700}});
        b->level = 2;
        b->endLevel = 3;
        b->oneway = 1;
        Line* c = road(20, 7, {{10.1, 50.1}, {10.2, 50.2}, {10.3, 50.3}}, {{0, 400}, {1, 500}, {2, 600}});
        SegmentDef& numbered = c->segments[0];
        numbered.editNumbers().ltype = 2;
        numbered.editNumbers().rtype = 2;
        numbered.editNumbers().rstart = 1;
        numbered.editNumbers().rend = 9;
        numbered.editNumbers().lcity = "Left Town";
        Line* d = road(-1, 1, {{11.0, 51.0}}, {{0, -1}});
        network.lines = {a, b, c, d};

        network.nodeWeight = {{100, 50}, {200, 100}, {300, 100}, {400, 50}, {500, 1}, {600, 50}, {700, 50}};
        network.roadIdMapping = {{30, 30}, {10, 10}, {20, 20}, {15, 20}, {99, 99}};
        network.restrictions = {Restriction{100, 200, 400, -1, 30, 10, -1}};
    }

    // The expected value of a column, without or with ENUMERATE.
    static Cells pick(const Cells& plain, const Cells& numbered) { return GetParam() ? numbered : plain; }
};

TEST_P(ThreeRoads, LinesTableSchemaRecordsAndStatistic) {
    const std::string console = write([&] { network.exportLines(); });

    const std::vector<FieldInfo> schema{
        {"type", 'N', 5, 0},     {"label", 'C', 80, 0},   {"descr", 'C', 80, 0},    {"label3", 'C', 80, 0},
        {"city", 'C', 80, 0},    {"region", 'C', 80, 0},  {"country", 'C', 80, 0},  {"zip", 'C', 80, 0},
        {"oneway", 'N', 5, 0},   {"toll", 'N', 5, 0},     {"speed", 'N', 5, 0},     {"roadclass", 'N', 5, 0},
        {"roadid", 'N', 9, 0},   {"level", 'N', 5, 0},    {"endlevel", 'N', 5, 0},  {"StreetVE", 'N', 1, 0},
        {"StreetVD", 'N', 1, 0}, {"StreetVC", 'N', 1, 0}, {"StreetVB", 'N', 1, 0},  {"StreetVT", 'N', 1, 0},
        {"StreetVP", 'N', 1, 0}, {"StreetVI", 'N', 1, 0}, {"StreetVR", 'N', 1, 0},
    };
    const auto table = readTable(file("processed_line.dbf"));
    EXPECT_EQ(table.fields, schema);
    ASSERT_EQ(table.rows.size(), 3u);  // the line of one point has no record
    EXPECT_EQ(table.columnCells("roadid"), pick({"30", "10", "20"}, {"1", "2", "3"}));
    EXPECT_EQ(table.columnCells("type"), (Cells{"6", "0", "0"}));
    EXPECT_EQ(table.columnCells("label"), (Cells{"Main Street", "", ""}));
    EXPECT_EQ(table.columnCells("city"), (Cells{"Town", "", ""}));
    EXPECT_EQ(table.columnCells("oneway"), (Cells{"0", "1", "0"}));
    EXPECT_EQ(table.columnCells("toll"), (Cells{"-1", "-1", "-1"}));
    EXPECT_EQ(table.columnCells("roadclass"), (Cells{"3", "2", "7"}));
    EXPECT_EQ(table.columnCells("level"), (Cells{"0", "2", "0"}));  // a negative level goes out as 0
    EXPECT_EQ(table.columnCells("endlevel"), (Cells{"0", "3", "0"}));
    EXPECT_EQ(table.columnCells("StreetVE"), (Cells{"1", "0", "0"}));

    const auto shapes = readShapes(file("processed_line.shp"));
    EXPECT_EQ(shapes.shapeType, SHPT_ARC);
    ASSERT_EQ(shapes.shapes.size(), 3u);
    EXPECT_EQ(shapes.shapes[2], (std::vector<std::pair<double, double>>{{10.1, 50.1}, {10.2, 50.2}, {10.3, 50.3}}));

    // Road C's class 7 counts in the total only.
    EXPECT_EQ(console,
              "Routing class stat:\n"
              "Class 4: 0 -> 0\n"
              "Class 3: 1 -> 33.3333\n"
              "Class 2: 1 -> 33.3333\n"
              "Class 1: 0 -> 0\n"
              "Class 0: 0 -> 0\n");
    EXPECT_FALSE(network.outputFailed);
}

TEST_P(ThreeRoads, SegmentAndNodeTablesKeepDummyNodesOutOfTheRoads) {
    const std::string console = writeAll();

    const auto segments = readTable(file("processed_segments.dbf"));
    const std::vector<FieldInfo> schema{
        {"roadid", 'N', 9, 0},   {"node", 'N', 6, 0},     {"nodeid", 'N', 9, 0},    {"bound", 'N', 1, 0},
        {"ltype", 'N', 2, 0},    {"lstart", 'N', 6, 0},   {"lend", 'N', 6, 0},      {"rtype", 'N', 2, 0},
        {"rstart", 'N', 6, 0},   {"rend", 'N', 6, 0},     {"lcity", 'C', 30, 0},    {"rcity", 'C', 30, 0},
        {"lregion", 'C', 30, 0}, {"rregion", 'C', 30, 0}, {"lcountry", 'C', 30, 0}, {"rcountry", 'C', 30, 0},
        {"lzip", 'C', 15, 0},    {"rzip", 'C', 15, 0},
    };
    EXPECT_EQ(segments.fields, schema);
    // Every definition, the one-point line's too.
    EXPECT_EQ(segments.columnCells("roadid"),
              pick({"30", "30", "30", "10", "10", "20", "20", "20", "-1"},
                   {"1", "1", "1", "2", "2", "3", "3", "3", "-1"}));
    EXPECT_EQ(segments.columnCells("node"), (Cells{"0", "1", "2", "0", "1", "0", "1", "2", "0"}));
    EXPECT_EQ(segments.columnCells("nodeid"),
              pick({"100", "200", "300", "200", "700", "400", "-1", "600", "-1"},
                   {"1", "2", "3", "2", "4", "5", "-1", "6", "-1"}));
    EXPECT_EQ(segments.columnCells("bound"), (Cells{"0", "0", "1", "1", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(segments.rows[5][segments.column("ltype")], "0");  // both left numbers 0
    EXPECT_EQ(segments.rows[5][segments.column("rtype")], "2");
    EXPECT_EQ(segments.rows[5][segments.column("rend")], "9");
    EXPECT_EQ(segments.rows[5][segments.column("lcity")], "Left Town");
    EXPECT_EQ(network.lines[2]->segments[0].numbers().ltype, 0);  // stored back
    EXPECT_EQ(readShapes(file("processed_segments.shp")).shapes[1],
              (std::vector<std::pair<double, double>>{{10.001, 50.0}}));

    // The dummy still has its node point, and numbers last in id order.
    const auto nodes = readTable(file("nod_points.dbf"));
    EXPECT_EQ(nodes.fields, (std::vector<FieldInfo>{{"nodid", 'N', 5, 0}, {"bound", 'N', 2, 0}}));
    EXPECT_EQ(nodes.columnCells("nodid"),
              pick({"100", "200", "300", "400", "500", "600", "700"}, {"1", "2", "3", "5", "7", "6", "4"}));
    // 200 was first met without the bound flag.
    EXPECT_EQ(nodes.columnCells("bound"), (Cells{"0", "0", "1", "0", "0", "0", "0"}));
    const auto nodeShapes = readShapes(file("nod_points.shp"));
    EXPECT_EQ(nodeShapes.shapeType, SHPT_POINT);
    EXPECT_EQ(nodeShapes.shapes[1], (std::vector<std::pair<double, double>>{{10.001, 50.0}}));

    EXPECT_NE(console.find("Dummy routing nodes removed: 1\n"), std::string::npos);
}

TEST_P(ThreeRoads, MappingAndRestrictionTablesAreNumberedLast) {
    writeAll();

    const auto mapping = readTable(file("processed_mapping.dbf"));
    EXPECT_EQ(mapping.fields, (std::vector<FieldInfo>{{"org_roadid", 'N', 9, 0}, {"new_roadid", 'N', 9, 0}}));
    EXPECT_EQ(mapping.columnCells("org_roadid"), (Cells{"30", "10", "20", "15", "99"}));  // never renumbered
    EXPECT_EQ(mapping.columnCells("new_roadid"), pick({"30", "10", "20", "20", "99"}, {"1", "2", "3", "3", "4"}));

    const auto restriction = readTable(file("processed_restriction.dbf"));
    ASSERT_EQ(restriction.fields.size(), 7u);
    for (const FieldInfo& field : restriction.fields) EXPECT_EQ(field.width, 9) << field.name;
    EXPECT_EQ(restriction.rows,
              (std::vector<Cells>{pick({"100", "200", "400", "-1", "30", "10", "-1"},
                                       {"1", "2", "5", "-1", "1", "2", "-1"})}));
}

INSTANTIATE_TEST_SUITE_P(Enumerate, ThreeRoads, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// ---------------------------------------------------------------------------

TEST_F(EsriOutputTest, FieldsGrowToFitAndIdsAreWrittenWhole) {
    // 2^53 + 1 has no double of its own: it must not pass through one.
    const int64_t bigRoad = 9007199254740993;
    Line* line = road(bigRoad, 2, {{1.0, 1.0}, {2.0, 2.0}}, {{0, 1234567}, {1, 5000000000}});
    line->label = std::string(120, 'L');
    line->segments[0].editNumbers().lcity = std::string(40, 'c');
    line->segments[0].editNumbers().lzip = "12345-6789-0123-45";
    network.lines = {line};
    network.nodeWeight = {{1234567, 50}, {5000000000, 50}};

    writeAll();

    const auto lines = readTable(file("processed_line.dbf"));
    EXPECT_EQ(lines.fields[lines.column("roadid")].width, 16);
    EXPECT_EQ(lines.fields[lines.column("label")].width, 120);
    EXPECT_EQ(lines.fields[lines.column("city")].width, 80);  // fits: unchanged
    EXPECT_EQ(lines.rows[0][lines.column("roadid")], "9007199254740993");
    EXPECT_EQ(lines.rows[0][lines.column("label")], line->label);

    const auto segments = readTable(file("processed_segments.dbf"));
    EXPECT_EQ(segments.fields[segments.column("nodeid")].width, 10);
    EXPECT_EQ(segments.fields[segments.column("lcity")].width, 40);
    EXPECT_EQ(segments.fields[segments.column("lzip")].width, 18);
    EXPECT_EQ(segments.columnCells("nodeid"), (Cells{"1234567", "5000000000"}));
    EXPECT_EQ(segments.rows[0][segments.column("lzip")], "12345-6789-0123-45");

    const auto nodes = readTable(file("nod_points.dbf"));
    EXPECT_EQ(nodes.fields[0].width, 10);
    EXPECT_EQ(nodes.columnCells("nodid"), (Cells{"1234567", "5000000000"}));
    EXPECT_FALSE(network.outputFailed);
}

// A value no field may hold fails its own output, and only that one.
TEST_F(EsriOutputTest, ValueBeyondTheWidestFieldFailsThatOutput) {
    struct Case {
        const char* name;
        int64_t roadId;
        std::string label;
        const char* field;
    } const cases[] = {
        {"19-digit road id", 1000000000000000000, "", "roadid"},
        {"255-character label", 1, std::string(255, 'x'), "label"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAllGlobals();
        for (Line* line : network.lines) delete line;
        Line* line = road(c.roadId, 2, {{1.0, 1.0}, {2.0, 2.0}}, {});
        line->label = c.label;
        network.lines = {line};
        network.outputFailed = false;

        const std::string console = write([&] {
            network.exportLines();
            network.exportMapping();
        });

        EXPECT_TRUE(network.outputFailed);
        EXPECT_NE(console.find(std::string("Error: cannot write processed_line.dbf: field ") + c.field),
                  std::string::npos)
            << console;
        EXPECT_NE(console.find("processed_line is not written."), std::string::npos);
        EXPECT_FALSE(exists("processed_line.shp"));
        EXPECT_FALSE(exists("processed_line.dbf"));
        EXPECT_TRUE(exists("processed_mapping.dbf"));
    }
}

// An output that cannot be created under its name, or whose writes fail (a
// full disk), is reported with its file name, leaves no file behind and
// marks the run failed; the other outputs are written as usual.
TEST_F(EsriOutputTest, OutputThatCannotBeWrittenIsReportedAndRemoved) {
    enum Writer { none, lines, segments, mapping };
    struct Case {
        const char* name;
        const char* folderAt;  // a folder put where an output file goes
        Writer full;           // the writer that meets a full disk
        const char* message;   // the start of the console line
        std::vector<const char*> gone;
        std::vector<const char*> written;
    } const cases[] = {
        {"FolderAtLineShapefile", "processed_line.shp", none, "Error: cannot create processed_line.shp: Is a directory",
         {"processed_line.dbf", "processed_line.shx"}, {"processed_segments.dbf", "nod_points.dbf"}},
        {"FullDiskForSegments", nullptr, segments, "Error: cannot write processed_segments.dbf: File too large",
         {"processed_segments.dbf", "processed_segments.shp", "processed_segments.shx"},
         {"processed_line.dbf", "nod_points.dbf"}},
        {"FullDiskForMapping", nullptr, mapping, "Error: cannot write processed_mapping.dbf: File too large",
         {"processed_mapping.dbf"}, {"processed_restriction.dbf"}},
        {"FolderAtRestrictionTable", "processed_restriction.dbf", none,
         "Error: cannot create processed_restriction.dbf: Is a directory", {}, {"processed_mapping.dbf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAllGlobals();
        fixture::TempDir folder;
        fixture::InDirectory here(folder.dir());
        if (c.folderAt) fs::create_directory(c.folderAt);
        LineMerge net;
        net.lines = {road(1, 2, {{1.0, 1.0}, {2.0, 2.0}}, {{0, 5}, {1, 6}})};
        net.nodeWeight = {{5, 50}, {6, 50}};
        // Enough pairs for a mapping table larger than the full disk allows.
        for (int64_t id = 1; id <= 100; ++id) net.roadIdMapping.push_back({id, 1});
        net.restrictions = {Restriction{5, 6, -1, -1, 1, -1, -1}};

        // A kilobyte is more than every file takes but the segment table of
        // two records and a mapping table of a hundred; the console of each
        // writer is captured on its own, so that it stays below it too.
        std::string console;
        auto run = [&](Writer writer, void (LineMerge::*method)()) {
            testing::internal::CaptureStdout();
            {
                std::unique_ptr<fixture::FileSizeLimit> full;
                if (writer == c.full) full = std::make_unique<fixture::FileSizeLimit>(1024);
                (net.*method)();
            }
            console += testing::internal::GetCapturedStdout();
        };
        run(lines, &LineMerge::exportLines);
        run(segments, &LineMerge::exportSegments);
        run(mapping, &LineMerge::exportMapping);

        EXPECT_TRUE(net.outputFailed);
        EXPECT_NE(console.find(c.message), std::string::npos) << console;
        for (const char* name : c.gone) EXPECT_FALSE(fs::exists(fs::symlink_status(name))) << name;
        for (const char* name : c.written) EXPECT_FALSE(readTable(name).rows.empty()) << name;
        // The console lines of the writers come all the same.
        EXPECT_NE(console.find("Routing class stat:"), std::string::npos);
        EXPECT_NE(console.find("Dummy routing nodes removed: 0"), std::string::npos);
        // No temporary file stays.
        for (const auto& entry : fs::directory_iterator(folder.dir()))
            EXPECT_NE(entry.path().filename().string().rfind(".wayforge-", 0), 0u) << entry.path();
    }
}

TEST_F(EsriOutputTest, RestrictionTableOfAnEarlierRunIsRemoved) {
    fixture::writeTextFile(file("processed_restriction.dbf"), "old");

    const std::string console = write([&] { network.exportMapping(); });

    EXPECT_FALSE(exists("processed_restriction.dbf"));
    EXPECT_EQ(console, "No turn restrictions: processed_restriction.dbf of an earlier run removed.\n");
    const auto mapping = readTable(file("processed_mapping.dbf"));
    EXPECT_EQ(mapping.fields.size(), 2u);
    EXPECT_TRUE(mapping.rows.empty());
    EXPECT_FALSE(network.outputFailed);
}

TEST_F(EsriOutputTest, StatisticWithoutLinesPrintsZeroShares) {
    network.lines = {road(1, 4, {{1.0, 1.0}}, {})};  // one point: not written
    const std::string console = write([&] { network.exportLines(); });
    EXPECT_EQ(console,
              "Routing class stat:\n"
              "Class 4: 0 -> 0\n"
              "Class 3: 0 -> 0\n"
              "Class 2: 0 -> 0\n"
              "Class 1: 0 -> 0\n"
              "Class 0: 0 -> 0\n");
    EXPECT_TRUE(readTable(file("processed_line.dbf")).rows.empty());
}

// Outputs of several megabytes: a line of any length is written whole, and
// every record of a long table reads back as written.
TEST_F(EsriOutputTest, LargeOutputsAreWrittenWhole) {
    std::vector<Point> points;
    for (int i = 0; i < 100000; ++i) points.emplace_back(0.00001 * i, 0.00002 * i);
    network.lines = {road(1, 2, points, {})};
    for (int64_t id = 0; id < 150000; ++id) network.roadIdMapping.push_back({id, 3000000000 + id});

    write([&] {
        network.exportLines();
        network.exportMapping();
    });

    const auto shapes = readShapes(file("processed_line.shp"));
    ASSERT_EQ(shapes.shapes.size(), 1u);
    ASSERT_EQ(shapes.shapes[0].size(), points.size());
    for (size_t i = 0; i < points.size(); i += 9973) {
        EXPECT_EQ(shapes.shapes[0][i], std::make_pair(points[i].x, points[i].y)) << i;
    }
    EXPECT_EQ(shapes.shapes[0].back(), std::make_pair(points.back().x, points.back().y));

    const auto mapping = readTable(file("processed_mapping.dbf"));
    ASSERT_EQ(mapping.rows.size(), network.roadIdMapping.size());
    for (size_t i = 0; i < mapping.rows.size(); ++i) {
        const RoadIdPair& pair = network.roadIdMapping[i];
        if (mapping.rows[i] != Cells{std::to_string(pair.orgRoadId), std::to_string(pair.newRoadId)}) {
            ADD_FAILURE() << "record " << i << " reads " << mapping.rows[i][0] << ", " << mapping.rows[i][1];
            break;
        }
    }
    EXPECT_FALSE(network.outputFailed);
}

}  // namespace
