// The encoding that the ESRI output tables declare. Text is copied byte for
// byte from the road table, so every output table must declare the encoding
// that the road table declares (its .cpg text and its language byte), and
// declare nothing new where the road table declares nothing. Checked on
// small fixtures run through the real executable, and with GDAL's ogrinfo
// on the example network, whose street names are UTF-8 Cyrillic.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "routing/OutputFiles.h"
#include "support/E2eRun.h"
#include "support/OutputReader.h"
#include "support/ShapeFixture.h"

namespace {

namespace fs = std::filesystem;

// Every table the ESRI output writes for a network with a turn restriction.
const char* const outputTables[] = {"processed_line", "processed_segments", "nod_points", "processed_mapping",
                                    "processed_restriction"};

// The language driver byte shapelib's DBFCreate writes; the outputs carried
// it before they declared anything, and still do where the input is silent.
constexpr int shapelibDefaultLanguageByte = 87;

constexpr int languageByteOffset = 29;

int languageByte(const std::string& dbfPath) {
    std::ifstream in(dbfPath, std::ios::binary);
    in.seekg(languageByteOffset);
    const int byte = in.get();
    return in ? byte : -1;
}

void setLanguageByte(const std::string& dbfPath, int byte) {
    std::fstream out(dbfPath, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(languageByteOffset);
    out.put(static_cast<char>(byte));
    ASSERT_TRUE(out.good()) << dbfPath;
}

// What a table declares: its .cpg text ("" when there is no .cpg) and its
// language byte.
struct Declaration {
    bool hasCpg = false;
    std::string cpg;
    int languageByte = 0;
};

Declaration declarationOf(const std::string& base) {
    Declaration d;
    d.hasCpg = fs::exists(base + ".cpg");
    if (d.hasCpg) d.cpg = fixture::readTextFile(base + ".cpg");
    d.languageByte = languageByte(base + ".dbf");
    return d;
}

// Two roads that meet, the first with the restriction text "T<id>" that
// forbids the turn into the second, so that all five tables are written.
// Road ids start at firstId; the roads lie side by side for each set.
void writeRoadSet(const std::string& base, int64_t firstId, double y, const std::string& cpg, int languageByte) {
    fixture::writeArcs(base, {fixture::road({{0.0, y}, {0.001, y}}), fixture::road({{0.001, y}, {0.002, y + 0.001}})});
    fixture::writeTable(base, {{"ROADID", 'N', 12}, {"NAME", 'C', 40}, {"RESTR", 'C', 20}},
                        {{fixture::Cell(firstId), fixture::Cell("Шереметьевская улица"),
                          fixture::Cell("T" + std::to_string(firstId + 1))},
                         {fixture::Cell(firstId + 1), fixture::Cell("Rue de l'Église"), fixture::Cell()}});
    setLanguageByte(base + ".dbf", languageByte);
    if (!cpg.empty()) fixture::writeTextFile(base + ".cpg", cpg);
}

std::string configFor(const std::string& fileValue) {
    return "[DATA]\nFILE=" + fileValue + "\nROADID=ROADID\nLABEL=NAME\nRESTRICTION=RESTR\n[END-DATA]\n";
}

void expectEveryTableDeclares(const std::string& dir, const Declaration& expected) {
    for (const char* table : outputTables) {
        SCOPED_TRACE(table);
        const Declaration got = declarationOf(dir + "/" + table);
        EXPECT_EQ(got.hasCpg, expected.hasCpg);
        EXPECT_EQ(got.cpg, expected.cpg);
        EXPECT_EQ(got.languageByte, expected.languageByte);
    }
}

struct EncodingCase {
    const char* name;
    const char* inputCpg;  // "" for no .cpg file
    int inputLanguageByte;
    Declaration expected;
};

// 201 (0xC9) is the dBASE language driver of Windows code page 1251.
const EncodingCase encodingCases[] = {
    {"NoDeclaration", "", 0, {false, "", shapelibDefaultLanguageByte}},
    {"CpgOnly", "UTF-8", 0, {true, "UTF-8", 0}},
    {"CpgWithLineEnd", "UTF-8\r\n", 0, {true, "UTF-8", 0}},
    {"LanguageByteOnly", "", 201, {false, "", 201}},
    {"CpgAndLanguageByte", "CP1251", 201, {true, "CP1251", 201}},
};

void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.name; }

class OutputEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(OutputEncoding, EveryTableDeclaresWhatTheRoadTableDeclares) {
    const EncodingCase& c = GetParam();
    fixture::TempDir input;
    fixture::TempDir output;
    writeRoadSet(input.path("roads"), 1, 0.0, c.inputCpg, c.inputLanguageByte);
    // A .cpg of an earlier run must not stay beside a table that declares
    // nothing now.
    fixture::writeTextFile(output.path("processed_line.cpg"), "UTF-8");

    const e2e::RunResult run = e2e::runWayforge(WAYFORGE_EXECUTABLE, output.dir(), configFor(input.path("roads")), 7);
    ASSERT_EQ(run.exitStatus, 0) << run.console;
    expectEveryTableDeclares(output.dir(), c.expected);

    // The text itself is copied unchanged, whatever is declared.
    const fixture::TableContents lines = fixture::readTable(output.path("processed_line.dbf"));
    EXPECT_EQ(lines.columnCells("label"), (std::vector<std::string>{"Шереметьевская улица", "Rue de l'Église"}));
}

INSTANTIATE_TEST_SUITE_P(Declarations, OutputEncoding, ::testing::ValuesIn(encodingCases),
                         [](const ::testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });

// The two halves on their own: reading a table that declares nothing, and
// writing an output table with what was read.
TEST(TableEncoding, ATableThatDeclaresNothingGivesAnOutputThatDeclaresNothing) {
    fixture::TempDir dir;
    fixture::writeTable(dir.path("input"), {{"NAME", 'C', 20}}, {{fixture::Cell("Église")}});
    setLanguageByte(dir.path("input.dbf"), 0);
    DBFHandle input = DBFOpen(dir.path("input.dbf").c_str(), "rb");
    ASSERT_NE(input, nullptr);
    const TableEncoding encoding = declaredEncoding(input);
    DBFClose(input);
    EXPECT_EQ(encoding.codePage, "");
    EXPECT_EQ(encoding.languageDriver, 0);

    fixture::writeTextFile(dir.path("output.cpg"), "UTF-8");
    {
        fixture::InDirectory inDir(dir.dir());
        const std::vector<OutputField> fields{{"name", FTString, 20}};
        FieldWidths widths(fields);
        OutputFile output("output", OutputFile::tableOnly, fields, widths, encoding);
        std::vector<char> record(output.layout().length);
        RecordText(output.layout(), record.data()).text(0, "Église");
        output.appendRecord(record.data());
        ASSERT_TRUE(output.close());
    }
    const Declaration written = declarationOf(dir.path("output"));
    EXPECT_FALSE(written.hasCpg) << "a .cpg of an earlier output stays";
    EXPECT_EQ(written.languageByte, shapelibDefaultLanguageByte);
}

// With a list of road files, the first file's declaration holds for all.
TEST(OutputEncodingOfSeveralFiles, TheFirstRoadFileDecides) {
    struct ListCase {
        const char* firstCpg;
        const char* secondCpg;
        Declaration expected;
    };
    const ListCase cases[] = {
        {"UTF-8", "", {true, "UTF-8", 0}},
        {"", "UTF-8", {false, "", shapelibDefaultLanguageByte}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(std::string("first .cpg '") + c.firstCpg + "', second .cpg '" + c.secondCpg + "'");
        fixture::TempDir input;
        fixture::TempDir output;
        writeRoadSet(input.path("first"), 1, 0.0, c.firstCpg, 0);
        writeRoadSet(input.path("second"), 11, 0.01, c.secondCpg, 0);
        const e2e::RunResult run = e2e::runWayforge(WAYFORGE_EXECUTABLE, output.dir(),
                                                    configFor(input.path("first") + "," + input.path("second")), 7);
        ASSERT_EQ(run.exitStatus, 0) << run.console;
        expectEveryTableDeclares(output.dir(), c.expected);
    }
}

// GDAL reads the example network's UTF-8 street names back as they stand in
// the input, in the roads and through the declaration of every table.
TEST(OutputEncodingOfTheExample, OgrinfoShowsTheStreetNamesAsInTheInput) {
    ASSERT_TRUE(e2e::haveProgram("ogrinfo")) << "ogrinfo is missing: install gdal-bin (make test-deps)";
    const std::string examples = std::string(WAYFORGE_SOURCE_DIR) + "/examples";
    fixture::TempDir output;
    const e2e::RunResult run = e2e::runWayforge(WAYFORGE_EXECUTABLE, output.dir(),
                                                e2e::configurationFile(examples + "/moscow.ini", examples), 7);
    ASSERT_EQ(run.exitStatus, 0) << run.console;

    const e2e::CommandResult input =
        e2e::runCommand("ogrinfo -ro -q -al " + e2e::quoted(examples + "/moscow/links.dbf"));
    const e2e::CommandResult roads =
        e2e::runCommand("ogrinfo -ro -q -al " + e2e::quoted(output.path("processed_line.dbf")));
    ASSERT_EQ(input.status, 0) << input.output;
    ASSERT_EQ(roads.status, 0) << roads.output;
    for (const char* name : {"Шереметьевская улица", "Мурманский проезд"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(input.output.find(std::string("ST_NAME (String) = ") + name), std::string::npos);
        EXPECT_NE(roads.output.find(std::string("label (String) = ") + name), std::string::npos);
    }
    expectEveryTableDeclares(output.dir(), declarationOf(examples + "/moscow/links"));
}

}  // namespace
