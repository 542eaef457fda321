/*
 * Tests the type-translation table. parseLine splits one line into a number range and an
 * upper-cased name. load fills three section lists from a file and prints a message for each line
 * it cannot use. findType looks names up, and a table reads at most one file. The fixture resets
 * globals, writes the given content to a temporary file and captures what load prints, so each
 * test checks both the entries and the console text.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "config/TypeTranslation.h"
#include "support/Globals.h"
#include "support/ShapeFixture.h"

// Comparing all three fields makes EXPECT_EQ on whole vectors fail on any differing name, low or
// span.
bool operator==(const TypeRange& a, const TypeRange& b) {
    return a.name == b.name && a.low == b.low && a.span == b.span;
}
// Lets gtest show a mismatching entry as ("NAME", low, span).
std::ostream& operator<<(std::ostream& out, const TypeRange& r) {
    return out << "(\"" << r.name << "\", " << r.low << ", " << r.span << ")";
}

namespace {

using Entries = std::vector<TypeRange>;

class TypeTranslationTest : public ::testing::Test {
protected:
    // Globals are reset before each test so that results do not depend on test order.
    void SetUp() override { resetAllGlobals(); }

    // Loads a file of this content into table; returns the console output.
    std::string load(const std::string& content) {
        // The path is kept because load's messages start with it, and ReportsLinesItCannotUse
        // builds its expected text from it.
        path = fixture::writeTextFile(dir.path("types.txt"), content);
        // Capture starts before load so that every message load prints ends up in the returned
        // string.
        testing::internal::CaptureStdout();
        table.load(path.c_str());
        return testing::internal::GetCapturedStdout();
    }

    fixture::TempDir dir;
    std::string path;
    TypeTranslation table;
};

TEST(TypeTranslationParse, CutsNumbersAndName) {
    struct Case {
        const char* line;
        int low;
        int high;
        const char* name;
    };
    // Traced: "0x02-0x05" gives 2 to 5, "010" is octal 8, "-5" gives 0 to 5, and "12345678" keeps
    // only 1234567. Names are upper-cased in ASCII only, so UTF-8 bytes pass unchanged. "1-5 ROAD"
    // and "1-5,ROAD" yield no name, while "1-5, ROAD" does.
    const Case cases[] = {
        {"0x10\tMAJOR HIGHWAY", 16, 16, "MAJOR HIGHWAY"},
        {"0x02-0x05\tPrincipal Highway", 2, 5, "PRINCIPAL HIGHWAY"},
        {"0X01-0X05\tROADS", 1, 5, "ROADS"},
        {"010\tX", 8, 8, "X"},
        {"12-0x14\tMixed", 12, 20, "MIXED"},
        {"+3\tPlus", 3, 3, "PLUS"},
        {"1 MAJOR ROAD", 1, 1, "ROAD"},
        {"1-5, ROAD", 1, 5, "ROAD"},
        {"-5\tX", 0, 5, "X"},
        {"12\tROAD   ", 12, 12, "ROAD"},
        {"6\t \t Residential Street", 6, 6, "RESIDENTIAL STREET"},
        {"12345678\tLONG", 1234567, 1234567, "LONG"},
        {"1-23456789\tLONG", 1, 2345678, "LONG"},
        {"0x\tBARE PREFIX", 0, 0, "BARE PREFIX"},
        {"5\tgr\xC3\xB6\xC3\x9F" "e", 5, 5, "GR\xC3\xB6\xC3\x9F" "E"},
        {"5", 5, 5, ""},
        {"1-5 ROAD", 1, 5, ""},
        {"1-5,ROAD", 1, 5, ""},
        {"5\t   ", 5, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The starting values -99 and "stale" show that parseLine overwrites all three outputs,
        // even when it finds no name.
        int low = -99;
        int high = -99;
        std::string name = "stale";
        TypeTranslation::parseLine(c.line, &low, &high, &name);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(name, c.name);
    }
}

TEST_F(TypeTranslationTest, LoadsEverySectionOfTheFixture) {
    path = std::string(WAYFORGE_SOURCE_DIR) + "/tests/fixtures/config/types.txt";
    testing::internal::CaptureStdout();
    table.load(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_TRUE(table.loaded);
    // Each entry stores low and span = high - low. For example, PRINCIPAL HIGHWAY 2..5 gives span
    // 3, and MIXED RANGE with low 12 and span 8 covers 12..20.
    EXPECT_EQ(table.rgn10_20, (Entries{{"CITIES", 1, 4}, {"TOWN", 11, 0}}));
    EXPECT_EQ(table.rgn40, (Entries{{"MAJOR HIGHWAY", 1, 0},
                                    {"PRINCIPAL HIGHWAY", 2, 3},
                                    {"RESIDENTIAL STREET", 6, 0},
                                    {"OCTAL ROAD", 8, 0},
                                    {"MIXED RANGE", 12, 8},
                                    {"HEX UPPER", 22, 0},
                                    {"PADDED NAME", 7, 0},
                                    {"MAJOR HIGHWAY", 9, 0}}));
    EXPECT_EQ(table.rgn80, (Entries{{"BUILT-UP AREA", 1, 15}, {"LAKE", 20, 0}}));

    // Names match whatever their letter case; only [RGN40 TYPES] is searched,
    // the first entry of a name wins, and a number inside a range is no name.
    struct Lookup {
        const char* name;
        int type;
    };
    // MAJOR HIGHWAY is listed at 1 and 9 and resolves to 1. A trailing blank or a partial name
    // finds nothing and gives 0.
    const Lookup lookups[] = {
        {"MAJOR HIGHWAY", 1}, {"Major Highway", 1},     {"residential street", 6}, {"Padded Name", 7},
        {"Hex Upper", 22},    {"PRINCIPAL HIGHWAY", 2}, {"CITIES", 0},             {"Built-up Area", 0},
        {"", 0},              {"MAJOR", 0},             {"MAJOR HIGHWAY ", 0},
    };
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(table.findType(l.name), l.type);
    }
    // A null name gives 0, the same result as an unknown name.
    EXPECT_EQ(table.findType(nullptr), 0);
}

TEST_F(TypeTranslationTest, SectionSelection) {
    struct Case {
        const char* name;
        const char* content;
        Entries rgn40;
        Entries rgn80;
    };
    const std::vector<Case> cases = {
        {"lower-case header with trailing text", "[rgn40 types] roads\n3\tA\n", {{"A", 3, 0}}, {}},
        {"any closer closes the open table", "[RGN40 TYPES]\n1\tA\n[END-RGN80 TYPES]\n2\tB\n", {{"A", 1, 0}}, {}},
        {"a header switches tables", "[RGN40 TYPES]\n1\tA\n[RGN80 TYPES]\n2\tB\n", {{"A", 1, 0}}, {{"B", 2, 0}}},
        {"the text after = is lost", "[RGN40 TYPES]\n5\tA=B\n", {{"A", 5, 0}}, {}},
        {"comments and empty lines are skipped", "[RGN40 TYPES]\n;1\tA\n\n2\tB\n", {{"B", 2, 0}}, {}},
        {"CR LF line ends", "[RGN40 TYPES]\r\n1\tA\r\n[END-RGN40 TYPES]\r\n", {{"A", 1, 0}}, {}},
        {"byte-order mark before the first header", "\xEF\xBB\xBF[RGN40 TYPES]\n1\tA\n", {{"A", 1, 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh table is needed for each case because a table loads only once.
        table = TypeTranslation();
        EXPECT_EQ(load(c.content), "");
        // No case has an [RGN10-20] section, so this list stays empty throughout.
        EXPECT_TRUE(table.rgn10_20.empty());
        EXPECT_EQ(table.rgn40, c.rgn40);
        EXPECT_EQ(table.rgn80, c.rgn80);
    }
}

// Lines that give no entry say so, naming the line; an empty value ends the
// load and says where; the entries before it stay.
TEST_F(TypeTranslationTest, ReportsLinesItCannotUse) {
    const std::string output = load("[RGN40 TYPES]\n5\n1-5,ROAD\n   \n[STRAY]\n2\tB\n3\tC=\n4\tD\n");
    EXPECT_EQ(table.rgn40, (Entries{{"B", 2, 0}}));
    EXPECT_EQ(output, path + " line 2: \"5\" has no type name after a TAB or blank; line ignored.\n" + path +
                          " line 3: \"1-5,ROAD\" has no type name after a TAB or blank; line ignored.\n" + path +
                          " line 5: \"[STRAY]\" has no type name after a TAB or blank; line ignored.\n" + path +
                          " line 7: \"3\tC=\" has no value, the rest of the file is not read.\n");
}

TEST_F(TypeTranslationTest, LoadsOnlyOnce) {
    const std::string missing = dir.path("missing.txt");
    testing::internal::CaptureStdout();
    table.load(missing.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "TYPETRANSLATION=" + missing +
                  ": the type-translation file cannot be opened - road types given as names take the default type.\n");
    // loaded is set even though the file could not be opened, which is what blocks the load below.
    EXPECT_TRUE(table.loaded);

    // Even after a failed load, a later file is not read.
    load("[RGN40 TYPES]\n1\tA\n");
    EXPECT_TRUE(table.rgn40.empty());
    EXPECT_EQ(table.findType("A"), 0);

    // A second table shows the same rule after a successful first load: B from the second file
    // never appears.
    TypeTranslation first;
    first.load(fixture::writeTextFile(dir.path("first.txt"), "[RGN40 TYPES]\n1\tA\n").c_str());
    first.load(fixture::writeTextFile(dir.path("second.txt"), "[RGN40 TYPES]\n2\tB\n").c_str());
    EXPECT_EQ(first.rgn40, (Entries{{"A", 1, 0}}));
}

}  // namespace
