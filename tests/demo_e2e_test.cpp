// The demo end to end: scripts/demo.sh runs wayforge on the example
// network, GDAL's ogrinfo opens every ESRI output and its counts agree with
// the console and with the Polish Format file, and mkgmap compiles the
// Polish Format file with its turn restrictions. Needs ogrinfo (gdal-bin)
// and mkgmap, which `make test` installs.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/E2eRun.h"
#include "support/Globals.h"
#include "support/OutputReader.h"
#include "support/ShapeFixture.h"

namespace {

using e2e::CommandResult;
using e2e::haveProgram;
using e2e::quoted;
using e2e::runCommand;

// Every match of pattern's first group, as a number.
std::vector<int64_t> numbersAfter(const std::string& text, const std::string& pattern) {
    std::vector<int64_t> numbers;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        numbers.push_back(std::stoll((*it)[1].str()));
    return numbers;
}

int64_t sum(const std::vector<int64_t>& numbers) {
    int64_t total = 0;
    for (int64_t n : numbers) total += n;
    return total;
}

// The feature count ogrinfo reports for a file, -1 when it cannot open it.
int64_t ogrFeatureCount(const std::string& file) {
    const CommandResult info = runCommand("ogrinfo -ro -so -al " + quoted(file));
    const std::vector<int64_t> counts = numbersAfter(info.output, "Feature Count: (\\d+)");
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_EQ(counts.size(), 1u) << info.output;
    return info.status == 0 && counts.size() == 1 ? counts[0] : -1;
}

// The single number an ogrinfo SQL query returns, as ogrinfo reads it.
int64_t ogrQueryNumber(const std::string& file, const std::string& sql) {
    const CommandResult info = runCommand("ogrinfo -ro -q " + quoted(file) + " -sql " + quoted(sql));
    const std::vector<int64_t> values = numbersAfter(info.output, "\\) = (-?\\d+)");
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_EQ(values.size(), 1u) << info.output;
    return values.empty() ? -1 : values[0];
}

// The number of lines of text that begin with linePattern.
int64_t countLines(const std::string& text, const std::string& linePattern) {
    const std::regex re("(?:^|\\n)" + linePattern);
    return std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator());
}

class DemoEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        output = std::make_unique<fixture::TempDir>();
        demo = runCommand(quoted(std::string(WAYFORGE_SOURCE_DIR) + "/scripts/demo.sh") + " " +
                          quoted(WAYFORGE_EXECUTABLE) + " " + quoted(output->dir()));
    }
    static void TearDownTestSuite() { output.reset(); }

    void SetUp() override {
        resetAllGlobals();
        ASSERT_EQ(demo.status, 0) << demo.output;
    }

    static std::string esri(const std::string& name) { return output->path("esri/" + name); }
    static std::string polish(const std::string& name) { return output->path("polish/" + name); }

    static std::unique_ptr<fixture::TempDir> output;
    static CommandResult demo;
};

std::unique_ptr<fixture::TempDir> DemoEndToEnd::output;
CommandResult DemoEndToEnd::demo;

TEST_F(DemoEndToEnd, EveryEsriOutputOpensAndAgreesWithTheConsole) {
    ASSERT_TRUE(haveProgram("ogrinfo")) << "ogrinfo is missing: install gdal-bin (make test-deps)";
    const std::string console = fixture::readTextFile(esri("console.txt"));
    const std::string map = fixture::readTextFile(polish("processed_line.mp"));

    // Every road written is counted in the routing-class statistic, and is
    // one [RGN40] section of the Polish Format run of the same network.
    const std::vector<int64_t> classCounts = numbersAfter(console, "\\nClass [0-4]: (\\d+) -> ");
    ASSERT_EQ(classCounts.size(), 5u) << console;
    const int64_t roads = ogrFeatureCount(esri("processed_line.shp"));
    EXPECT_GT(roads, 0);
    EXPECT_EQ(roads, sum(classCounts));
    EXPECT_EQ(roads, countLines(map, "\\[RGN40\\]"));

    // The definitions that carry a written node are the Nod lines of the
    // Polish file; both runs report the same number of dummies.
    EXPECT_GT(ogrFeatureCount(esri("processed_segments.shp")), 0);
    EXPECT_EQ(ogrQueryNumber(esri("processed_segments.shp"),
                             "SELECT COUNT(*) FROM processed_segments WHERE nodeid <> -1"),
              countLines(map, "Nod\\d+="));
    const std::vector<int64_t> dummies = numbersAfter(console, "Dummy routing nodes removed: (\\d+)");
    EXPECT_EQ(dummies, numbersAfter(fixture::readTextFile(polish("console.txt")),
                                    "Dummy routing nodes removed: (\\d+)"));

    // Node ids of this network pass 2^31; ogrinfo reads them back whole.
    EXPECT_GT(ogrFeatureCount(esri("nod_points.shp")), 0);
    const int64_t largestNode = ogrQueryNumber(esri("nod_points.shp"), "SELECT MAX(nodid) FROM nod_points");
    EXPECT_GT(largestNode, 2147483647);
    const std::string connections = std::string(WAYFORGE_SOURCE_DIR) + "/examples/moscow/zlevels.dbf";
    EXPECT_GE(ogrQueryNumber(connections,
                             "SELECT COUNT(*) FROM zlevels WHERE NODE_ID = " + std::to_string(largestNode)),
              1);

    EXPECT_GT(ogrFeatureCount(esri("processed_mapping.dbf")), 0);
    EXPECT_EQ(ogrFeatureCount(esri("processed_restriction.dbf")), countLines(map, "\\[Restrict\\]"));
}

TEST_F(DemoEndToEnd, PolishFileCompilesWithItsTurnRestrictions) {
    ASSERT_TRUE(haveProgram("mkgmap")) << "mkgmap is missing: install mkgmap (make test-deps)";
    const std::string map = fixture::readTextFile(polish("processed_line.mp"));
    ASSERT_GT(countLines(map, "\\[Restrict\\]"), 0);

    const std::string logging = std::string(WAYFORGE_TEST_DATA_DIR) + "/mkgmap-smoke/logging.properties";
    const CommandResult compiled =
        runCommand("cd " + quoted(output->path("polish")) + " && JAVA_TOOL_OPTIONS=" +
                   quoted("-Dlog.config=" + logging) + " mkgmap --route --output-dir=img processed_line.mp");

    ASSERT_EQ(compiled.status, 0) << compiled.output;
    const std::vector<int64_t> added = numbersAfter(compiled.output, "polish added (\\d+) route restriction\\(s\\)");
    EXPECT_GT(sum(added), 0) << compiled.output;
    // Roads and restrictions were read as such, not skipped as unknown.
    EXPECT_EQ(compiled.output.find("Ignoring unrecognised section: RGN40"), std::string::npos);
    EXPECT_EQ(compiled.output.find("Ignoring unrecognised section: Restrict"), std::string::npos);
}

}  // namespace
