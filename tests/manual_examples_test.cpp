// The worked examples of docs/configuration.md, run as the manual says: from
// a folder laid out like examples/ (the configuration beside moscow/, with
// the repository's tests/ one level up), with the command
// "wayforge NAME.ini". Each must exit 0 and write roads; each style shows
// its own mark (routing nodes of its own, the restriction table, the
// z-level mode). The manual must show each configuration as it is.
//
// Then the console lines and exit statuses that the manual quotes: every
// table of docs/configuration.md and docs/output.md whose last columns are
// "configuration", "console" and "exit status" is run row by row on the
// Faroe roads, and what each row says must be what the run prints.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <shapefil.h>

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

// --- the console lines of the manual

// One row of a table of quoted console lines.
struct QuotedRun {
    std::string document;  // docs/NAME.md
    std::string name;      // the first cell
    bool hasConfiguration = true;
    std::vector<std::string> configuration;  // the lines of run.ini
    std::vector<std::string> console;        // lines the run prints; FOLDER stands for its folder
    int exitStatus = -1;
};

void PrintTo(const QuotedRun& run, std::ostream* out) { *out << run.document << ": " << run.name; }

std::vector<std::string> backQuoted(const std::string& text) {
    std::vector<std::string> words;
    const std::regex word("`([^`]+)`");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back((*it)[1].str());
    return words;
}

// The cells of a table row "| a | b |", without their outer blanks.
std::vector<std::string> tableCells(const std::string& line) {
    std::vector<std::string> cells;
    size_t start = 1;
    for (size_t bar = line.find('|', start); bar != std::string::npos; bar = line.find('|', start)) {
        std::string cell = line.substr(start, bar - start);
        const size_t first = cell.find_first_not_of(' ');
        const size_t last = cell.find_last_not_of(' ');
        cells.push_back(first == std::string::npos ? std::string() : cell.substr(first, last - first + 1));
        start = bar + 1;
    }
    return cells;
}

bool isQuotedRunHeader(const std::vector<std::string>& cells) {
    const size_t n = cells.size();
    return n >= 4 && cells[n - 3] == "configuration" && cells[n - 2] == "console" && cells[n - 1] == "exit status";
}

std::vector<QuotedRun> quotedRuns(const std::string& document) {
    std::vector<QuotedRun> runs;
    std::istringstream in(fixture::readTextFile(repository + "/docs/" + document));
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (line.rfind("|", 0) != 0) {
            inTable = false;
            continue;
        }
        const std::vector<std::string> cells = tableCells(line);
        if (isQuotedRunHeader(cells)) {
            inTable = true;
            continue;
        }
        if (!inTable || line.rfind("|---", 0) == 0 || cells.size() < 4) continue;
        QuotedRun run;
        run.document = document;
        run.name = cells[0];
        const size_t n = cells.size();
        run.hasConfiguration = cells[n - 3] != "none";
        run.configuration = backQuoted(cells[n - 3]);
        run.console = backQuoted(cells[n - 2]);
        run.exitStatus = std::stoi(cells[n - 1]);
        runs.push_back(run);
    }
    return runs;
}

std::vector<QuotedRun> manualQuotedRuns() {
    std::vector<QuotedRun> runs = quotedRuns("configuration.md");
    for (const QuotedRun& run : quotedRuns("output.md")) runs.push_back(run);
    return runs;
}

// The printed text split at line feeds and carriage returns, so that a line
// after a percentage counts as a line of its own.
std::vector<std::string> consoleLines(const std::string& console) {
    std::vector<std::string> lines;
    std::string current;
    for (const char c : console) {
        if (c == '\n' || c == '\r') {
            lines.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    lines.push_back(current);
    return lines;
}

std::string replaced(std::string text, const std::string& what, const std::string& by) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + by.size()))
        text.replace(at, what.size(), by);
    return text;
}

class ManualConsoleLine : public ::testing::TestWithParam<QuotedRun> {};

TEST_P(ManualConsoleLine, IsWhatTheRunPrints) {
    const QuotedRun& quoted = GetParam();
    ASSERT_FALSE(quoted.console.empty()) << "the row quotes no console line";

    fixture::TempDir dir;
    for (const char* extension : {".shp", ".shx", ".dbf", ".cpg"})
        fs::copy_file(repository + "/tests/data/geofabrik-faroe-2015/roads" + extension,
                      dir.path(std::string("roads") + extension));
    std::string configuration;
    for (const std::string& line : quoted.configuration) configuration += line + "\n";
    if (quoted.hasConfiguration) fixture::writeTextFile(dir.path("run.ini"), configuration);
    const e2e::CommandResult run =
        e2e::runCommand("cd " + e2e::quoted(dir.dir()) + " && " + e2e::quoted(WAYFORGE_EXECUTABLE) + " run.ini");

    const std::vector<std::string> printed = consoleLines(run.output);
    const std::string folder = fs::canonical(dir.dir()).string();
    for (const std::string& line : quoted.console) {
        const std::string expected = replaced(line, "FOLDER", folder);
        EXPECT_NE(std::find(printed.begin(), printed.end(), expected), printed.end())
            << "not printed: " << expected << "\n--- console:\n"
            << run.output;
    }
    EXPECT_EQ(run.status, quoted.exitStatus) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Manual, ManualConsoleLine, ::testing::ValuesIn(manualQuotedRuns()),
                         [](const ::testing::TestParamInfo<QuotedRun>& info) {
                             std::string name = info.param.document.substr(0, info.param.document.find('.'));
                             bool upper = true;
                             for (const char c : info.param.name) {
                                 if (std::isalnum(static_cast<unsigned char>(c))) {
                                     name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
                                     upper = false;
                                 } else {
                                     upper = true;
                                 }
                             }
                             return name + std::to_string(info.index);
                         });

// Both documents hold such tables, and their rows are found as tables.
TEST(ManualConsoleLines, AreFoundInBothDocuments) {
    EXPECT_GE(quotedRuns("configuration.md").size(), 5u);
    EXPECT_GE(quotedRuns("output.md").size(), 3u);
    const std::vector<std::string> cells = tableCells("| a `x` | `[DATA]` `FILE=roads` | `one` `two` | 1 |");
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(backQuoted(cells[1]), (std::vector<std::string>{"[DATA]", "FILE=roads"}));
    EXPECT_EQ(cells[3], "1");
}

// --- the ogr2ogr recipes of the manual

// The indented lines of the markdown text that begin with "ogr2ogr ".
std::vector<std::string> ogr2ogrRecipes(const std::string& markdown) {
    std::vector<std::string> recipes;
    std::istringstream in(markdown);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("    ogr2ogr ", 0) == 0) recipes.push_back(line.substr(4));
    }
    return recipes;
}

// How many records of the table hold value in the numeric field; -1 when
// the table or the field is not there.
int countOfValue(const std::string& table, const char* field, int value) {
    DBFHandle dbf = DBFOpen(table.c_str(), "rb");
    if (!dbf) return -1;
    const int index = DBFGetFieldIndex(dbf, field);
    int count = index < 0 ? -1 : 0;
    for (int record = 0; index >= 0 && record < DBFGetRecordCount(dbf); ++record) {
        if (DBFReadIntegerAttribute(dbf, record, index) == value) ++count;
    }
    DBFClose(dbf);
    return count;
}

// The recipes that turn an OpenStreetMap ONEWAY field and numeric type
// codes into fields that the tool reads: run on the Harrisburg links and on
// roads with a CLASS of 200, 210 and 220, the converted files run with the
// fields the manual names, keep their UTF-8 declaration, and give one-way
// roads and routable types.
TEST(ManualRecipes, Ogr2ogrGivesFieldsTheRunReads) {
    ASSERT_TRUE(e2e::haveProgram("ogr2ogr")) << "ogr2ogr is missing: install gdal-bin (make test-deps)";
    const std::vector<std::string> recipes =
        ogr2ogrRecipes(fixture::readTextFile(repository + "/docs/configuration.md"));
    ASSERT_EQ(recipes.size(), 2u);

    fixture::TempDir dir;
    for (const char* extension : {".shp", ".shx", ".dbf", ".cpg", ".prj"})
        fs::copy_file(repository + "/tests/data/osm-harrisburg-2015/links" + extension,
                      dir.path(std::string("links") + extension));
    fixture::writeArcs(dir.path("roads"), {fixture::road({{10.0, 50.0}, {10.01, 50.0}}),
                                           fixture::road({{10.01, 50.0}, {10.01, 50.01}}),
                                           fixture::road({{10.01, 50.01}, {10.02, 50.02}})});
    fixture::writeTable(dir.path("roads"), {{"CLASS", 'N', 4}},
                        {{fixture::Cell(200)}, {fixture::Cell(210)}, {fixture::Cell(220)}});
    for (const std::string& recipe : recipes) {
        const e2e::CommandResult converted = e2e::runCommand("cd " + e2e::quoted(dir.dir()) + " && " + recipe);
        ASSERT_EQ(converted.status, 0) << recipe << "\n" << converted.output;
    }

    struct Run {
        const char* configuration;
        const char* table;  // what the converted file must declare and the outputs with it
    };
    for (const Run& run : {Run{"[DATA]\nFILE=links-oneway\nONEWAY=WF_ONEWAY\n[END]\n", "links-oneway"},
                           Run{"[DATA]\nFILE=roads-typed\nTYPE=WF_TYPE\n[END]\n", "roads-typed"}}) {
        SCOPED_TRACE(run.table);
        EXPECT_EQ(fixture::readTextFile(dir.path(std::string(run.table) + ".cpg")), "UTF-8");
        const e2e::RunResult result = e2e::runWayforge(WAYFORGE_EXECUTABLE, dir.dir(), run.configuration, 7);
        ASSERT_EQ(result.exitStatus, 0) << result.console;
        EXPECT_EQ(result.console.find("No road is routable"), std::string::npos) << result.console;
        EXPECT_EQ(result.console.find("no such field"), std::string::npos) << result.console;
        EXPECT_EQ(fixture::readTextFile(dir.path("processed_line.cpg")), "UTF-8");
    }
    // The last run was that of the typed roads: 200 is type 1.
    EXPECT_EQ(countOfValue(dir.path("processed_line.dbf"), "type", 1), 1);
    EXPECT_EQ(countOfValue(dir.path("roads-typed.dbf"), "WF_TYPE", 5), 1);
    EXPECT_GT(countOfValue(dir.path("links-oneway.dbf"), "WF_ONEWAY", 1), 500);
    EXPECT_EQ(countOfValue(dir.path("links-oneway.dbf"), "WF_ONEWAY", -1), 5);
}

}  // namespace
