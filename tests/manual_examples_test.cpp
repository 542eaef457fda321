// The worked examples of docs/configuration.md, run as the manual says: from
// a folder laid out like examples/ (the configuration beside moscow/, with
// the repository's tests/ one level up), with the command
// "wayforge NAME.ini". Each must exit 0 and write roads; each style shows
// its own mark (routing nodes of its own, the restriction table, the
// z-level mode). The manual must show each configuration as it is.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/E2eRun.h"
#include "support/OutputReader.h"
#include "support/ShapeFixture.h"

namespace {

namespace fs = std::filesystem;

const std::string repository = WAYFORGE_SOURCE_DIR;

struct Example {
    const char* name;         // examples/NAME.ini
    const char* consoleMark;  // a line the run prints for its style
    bool writesRestrictions;
};

const Example examples[] = {
    {"faroe-roads", "Generic routing generation", false},
    {"moscow", "NAVTEQ input data defined, connection data will be read from file: moscow/zlevels.shp and dbf.",
     true},
    {"harrisburg-zlevels",
     "Quenal input data defined, connection data will be created using zLevelStart and zLevelEnd flags.", false},
};

void PrintTo(const Example& example, std::ostream* out) { *out << example.name; }

// The lines of a configuration that carry something: no comments, no blank
// lines.
std::vector<std::string> settingLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != ';') lines.push_back(line);
    }
    return lines;
}

// The setting lines of every block indented by four blanks in the markdown
// text (blank lines inside a block belong to it).
std::vector<std::vector<std::string>> indentedBlocks(const std::string& markdown) {
    std::vector<std::vector<std::string>> blocks;
    std::string block;
    std::istringstream in(markdown);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("    ", 0) == 0) {
            block += line.substr(4) + "\n";
        } else if (!line.empty() && !block.empty()) {
            blocks.push_back(settingLines(block));
            block.clear();
        }
    }
    if (!block.empty()) blocks.push_back(settingLines(block));
    return blocks;
}

class ManualExample : public ::testing::TestWithParam<Example> {};

TEST_P(ManualExample, RunsAsDocumentedAndWritesRoads) {
    const Example& example = GetParam();
    const std::string config = std::string(example.name) + ".ini";

    fixture::TempDir root;
    const std::string folder = root.path("examples");
    fs::create_directory(folder);
    fs::copy_file(repository + "/examples/" + config, folder + "/" + config);
    fs::create_directory_symlink(repository + "/examples/moscow", folder + "/moscow");
    fs::create_directory_symlink(repository + "/tests", root.path("tests"));

    const e2e::CommandResult run = e2e::runCommand("cd " + e2e::quoted(folder) + " && " +
                                                   e2e::quoted(WAYFORGE_EXECUTABLE) + " " + e2e::quoted(config));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(example.consoleMark), std::string::npos) << run.output;

    const e2e::WrittenNetwork network = e2e::readEsriOutput(folder);
    EXPECT_GT(network.roads.size(), 100u);
    EXPECT_GT(network.nodes.size(), 100u);
    EXPECT_EQ(network.problems, std::vector<std::string>{});
    EXPECT_EQ(fs::exists(folder + "/processed_restriction.dbf"), example.writesRestrictions);
    if (example.writesRestrictions) {
        EXPECT_FALSE(network.restrictions.empty());
    }
}

TEST_P(ManualExample, TheManualShowsTheConfigurationAsItIs) {
    const Example& example = GetParam();
    const std::vector<std::string> settings =
        settingLines(fixture::readTextFile(repository + "/examples/" + example.name + ".ini"));
    const std::vector<std::vector<std::string>> shown =
        indentedBlocks(fixture::readTextFile(repository + "/docs/configuration.md"));
    EXPECT_NE(std::find(shown.begin(), shown.end(), settings), shown.end())
        << "docs/configuration.md shows no block with the settings of examples/" << example.name << ".ini";
}

INSTANTIATE_TEST_SUITE_P(Examples, ManualExample, ::testing::ValuesIn(examples),
                         [](const ::testing::TestParamInfo<Example>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
