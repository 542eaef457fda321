// The import of the real road sets of the test data folder (tests/data), checked
// against what GDAL's ogrinfo reads from the same files.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <shapefil.h>

#include "config/Config.h"
#include "core/Line.h"
#include "core/merge.h"
#include "support/Globals.h"

namespace {

const std::string dataDir = WAYFORGE_TEST_DATA_DIR;
// Configurations come from the fixtures folder under WAYFORGE_SOURCE_DIR, while the shapefile and
// folder names in roadSets and linkSets are relative and resolve only after SetUp has changed into
// dataDir.
const std::string configDir = std::string(WAYFORGE_SOURCE_DIR) + "/tests/fixtures/data/";

// What ogrinfo reports on one layer.
struct LayerSummary {
    // -1 is left when ogrinfo printed no feature count or the pipe could not be opened;
    // PlainImport then fails its first assertion, not a later comparison.
    long featureCount = -1;
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
};

// Runs ogrinfo in summary mode over all layers, reads its whole output, then pulls out the first
// feature count and extent it finds; a field with no match keeps its default.
LayerSummary summaryByOgrinfo(const std::string& shapefile) {
    LayerSummary summary;
    const std::string command = "ogrinfo -so -al '" + shapefile + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return summary;
    std::string text;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    pclose(pipe);

    std::smatch match;
    if (std::regex_search(text, match, std::regex("Feature Count: (\\d+)"))) summary.featureCount = std::stol(match[1]);
    const std::string number = "(-?[0-9.]+)";
    // The number pattern takes an optional minus sign with digits and dots, and no exponent;
    // groups 1 to 4 are minX, minY, maxX, maxY in ogrinfo's order.
    if (std::regex_search(text, match,
                          std::regex("Extent: \\(" + number + ", " + number + "\\) - \\(" + number + ", " + number))) {
        summary.minX = std::stod(match[1]);
        summary.minY = std::stod(match[2]);
        summary.maxX = std::stod(match[3]);
        summary.maxY = std::stod(match[4]);
    }
    return summary;
}

// Runs in the data folder, where the configurations' FILE names point.
class ImportData : public testing::Test {
protected:
    // The globals are reset first because LineMerge::nextNodeId is static and NavteqLinks checks
    // its value after each import; a failed ASSERT here stops the test before any import.
    void SetUp() override {
        resetAllGlobals();
        ASSERT_NE(getcwd(previousDir, sizeof previousDir), nullptr);
        ASSERT_EQ(chdir(dataDir.c_str()), 0) << dataDir;
    }
    void TearDown() override { EXPECT_EQ(chdir(previousDir), 0); }

    // Opens and imports the road file of a configuration as the driver does
    // for one input name; returns the console text of both.
    std::string importWith(const std::string& configName) {
        // Kept as a member because openInput is given config.get() and the tests read
        // config->navteqInput after the import.
        config = std::make_unique<ConfigReader>((configDir + configName).c_str());
        // One capture spans both openInput and importRoads, so messages about files that could not
        // be opened are counted along with the record messages.
        testing::internal::CaptureStdout();
        network.openInput(config->dataFile, config->routingFile, config->restrictionFile, config->connectionFile,
                          config->getFieldNames(), config.get());
        network.importRoads(true, config->navteqInput, config->quenalInput);
        return testing::internal::GetCapturedStdout();
    }

    char previousDir[4096] = {};
    std::unique_ptr<ConfigReader> config;
    LineMerge network;
};

// Each search starts one character after the last hit, so overlapping hits all count: "aa" is
// found twice in "aaa".
size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

struct RoadSet {
    const char* name;
    const char* configuration;
    const char* shapefile;
};

std::ostream& operator<<(std::ostream& out, const RoadSet& set) { return out << set.name; }

// Each name becomes the test name through the lambda in INSTANTIATE_TEST_SUITE_P, so it may hold
// only letters, digits and underscores.
const RoadSet roadSets[] = {
    {"BayreuthRoads", "bayreuth-roads.ini", "osm-north-bayreuth-2014/roads.shp"},
    {"BayreuthLinks", "bayreuth-links.ini", "osm-north-bayreuth-2014/links.shp"},
    {"MoscowRoads", "moscow-roads.ini", "osm-moscow-restrictions/roads.shp"},
    {"MoscowLinks", "moscow-links.ini", "osm-moscow-restrictions/links.shp"},
    {"HarrisburgRoads", "harrisburg-roads.ini", "osm-harrisburg-2015/roads.shp"},
    {"HarrisburgLinks", "harrisburg-links.ini", "osm-harrisburg-2015/links.shp"},
    {"FaroeRoads", "faroe-roads.ini", "geofabrik-faroe-2015/roads.shp"},
    {"FloydEdges", "floyd-edges.ini", "tiger2020-floyd-va/tl_2020_51063_road_edges.shp"},
    {"WageningenSections", "wageningen-wegvakken.ini", "nwb-wageningen-2020/wegvakken.shp"},
    {"TempeStreets", "tempe-streets.ini", "geodanet-streets/streets.shp"},
};

class PlainImport : public ImportData, public testing::WithParamInterface<RoadSet> {};

TEST_P(PlainImport, EveryRecordBecomesALine) {
    const RoadSet& set = GetParam();
    const LayerSummary expected = summaryByOgrinfo(set.shapefile);
    ASSERT_GT(expected.featureCount, 0) << "ogrinfo read nothing";
    const std::string output = importWith(set.configuration);

    // Every layer here is of single-part lines: one line per record that
    // was not reported as skipped.
    const size_t skipped = countOf(output, "no road made of it");
    // Example: a layer of 100 features with 3 records reported as skipped must give 97 lines.
    EXPECT_EQ(network.lines.size() + skipped, static_cast<size_t>(expected.featureCount));
    EXPECT_EQ(countOf(output, "Could not open"), 0u) << output.substr(0, 400);

    // The extent is the layer's, snapped to the 0.00001 grid and drawn in
    // by 0.00007 on every side.
    EXPECT_NEAR(network.extentMin.x, expected.minX + 0.00007, 0.000011);
    EXPECT_NEAR(network.extentMin.y, expected.minY + 0.00007, 0.000011);
    EXPECT_NEAR(network.extentMax.x, expected.maxX - 0.00007, 0.000011);
    EXPECT_NEAR(network.extentMax.y, expected.maxY - 0.00007, 0.000011);
}

INSTANTIATE_TEST_SUITE_P(Sets, PlainImport, testing::ValuesIn(roadSets),
                         [](const testing::TestParamInfo<RoadSet>& info) { return info.param.name; });

// An empty or absent attribute reads as -1, the same value a definition with no node holds; text
// that is not a number makes std::stoll throw.
int64_t idOf(DBFHandle dbf, int record, int field) {
    const char* text = DBFReadStringAttribute(dbf, record, field);
    return text && *text ? std::stoll(text) : -1;
}

struct LinkSet {
    const char* name;
    const char* folder;
    const char* configuration;
};

std::ostream& operator<<(std::ostream& out, const LinkSet& set) { return out << set.name; }

const LinkSet linkSets[] = {
    {"Bayreuth", "osm-north-bayreuth-2014", "bayreuth-links-navteq.ini"},
    {"Moscow", "osm-moscow-restrictions", "moscow-links-navteq.ini"},
    {"Harrisburg", "osm-harrisburg-2015", "harrisburg-links-navteq.ini"},
};

// The links of the OSM-derived sets in NAVTEQ style: each link starts at
// its reference node, and the zlevels table lists every link end.
class NavteqLinks : public ImportData, public testing::WithParamInterface<LinkSet> {};

TEST_P(NavteqLinks, NodeIdsAreThoseOfTheLinks) {
    const LinkSet& set = GetParam();
    const std::string output = importWith(set.configuration);
    ASSERT_TRUE(config->navteqInput) << set.configuration;
    EXPECT_EQ(countOf(output, "Could not open"), 0u);

    // The ids as the links table holds them, read here as text.
    DBFHandle links = DBFOpen((std::string(set.folder) + "/links.dbf").c_str(), "rb");
    ASSERT_NE(links, nullptr);
    const int refField = DBFGetFieldIndex(links, "REF_IN_ID");
    const int nonRefField = DBFGetFieldIndex(links, "NREF_IN_ID");
    // Equal counts mean no link record was skipped, so each line's sequence can be used as its
    // record number in links.dbf.
    ASSERT_EQ(static_cast<int>(network.lines.size()), DBFGetRecordCount(links));

    // Starting at 0 keeps the -1 of an absent id from counting as the largest.
    int64_t largest = 0;
    size_t above32Bits = 0;
    for (const Line* line : network.lines) {
        const int record = static_cast<int>(line->sequence);
        const int64_t ref = idOf(links, record, refField);
        const int64_t nonRef = idOf(links, record, nonRefField);
        largest = std::max({largest, ref, nonRef});
        if (ref > INT32_MAX || nonRef > INT32_MAX) ++above32Bits;

        ASSERT_GE(line->segments.size(), 2u) << "record " << record;
        const SegmentDef& first = line->segments.front();
        const SegmentDef& last = line->segments.back();
        EXPECT_EQ(first.pointIndex, 0);
        EXPECT_EQ(last.pointIndex, static_cast<int32_t>(line->points.size()) - 1);
        EXPECT_EQ(first.nodeId, ref) << "record " << record;
        EXPECT_EQ(last.nodeId, nonRef) << "record " << record;
        // Every end carries a z-level because the zlevels table lists every link end.
        EXPECT_TRUE(first.hasZLevel && last.hasZLevel) << "record " << record;
    }
    DBFClose(links);

    // At least one id past INT32_MAX makes sure the ids are read at their full 64-bit width and
    // not cut to 32 bits.
    EXPECT_GT(above32Bits, 0u) << "the set holds node ids beyond 32 bits";
    // After the import the next new node id is one above the largest node id of the links table.
    EXPECT_EQ(LineMerge::nextNodeId, largest + 1);
}

INSTANTIATE_TEST_SUITE_P(Sets, NavteqLinks, testing::ValuesIn(linkSets),
                         [](const testing::TestParamInfo<LinkSet>& info) { return info.param.name; });

}  // namespace
