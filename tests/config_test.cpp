/*
 * Checks how ConfigReader reads its INI-style configuration: each test writes text to a scratch
 * file, builds a reader on it while capturing standard output, and then compares the reader's
 * members, the FieldNames copy from getFieldNames, the static options and the routing-class table
 * with expected values. The fixture's read helper checks that the output starts with the "found!"
 * line and returns the rest as the echo, which tests search line by line or compare whole. The
 * static options are shared by every reader, so each case calls resetAllGlobals before reading.
 * Tables of member pointers let a single loop check dozens of keys.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/Config.h"
#include "core/RunStopped.h"
#include "support/Globals.h"
#include "support/ShapeFixture.h"

namespace {

using StringMember = std::string ConfigReader::*;
using FieldMember = std::string FieldNames::*;
using Expectations = std::vector<std::pair<StringMember, std::string>>;
using RoutingTable = std::array<std::array<bool, 25>, 4>;

// WAYFORGE_SOURCE_DIR comes from the build; full.ini and full.echo.txt are read from this folder.
const std::string fixtureDir = std::string(WAYFORGE_SOURCE_DIR) + "/tests/fixtures/config/";

// Reads in binary so that CR LF bytes reach the caller unchanged. A missing file reads as an empty
// string, which is why the callers assert that the fixtures are not empty.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Owns a scratch folder and remembers the path of the last file written, so that expected
// messages, which begin with that path, can be built after a read.
class ConfigTest : public ::testing::Test {
protected:
    // Clears the static options (enumerate, generateSpeed, keepRoadClass, tolerance) so that one
    // test's settings cannot leak into the next.
    void SetUp() override { resetAllGlobals(); }

    // Reads a configuration file of this content. The console output must
    // begin with the "found!" line; echo receives what follows it.
    std::unique_ptr<ConfigReader> read(const std::string& content, std::string* echo = nullptr) {
        // Every call overwrites the same config.ini and updates path, so messages checked after a
        // read name that file.
        path = fixture::writeTextFile(dir.path("config.ini"), content);
        // The constructor prints to standard output, so the output has to be captured around the
        // construction itself.
        testing::internal::CaptureStdout();
        auto config = std::make_unique<ConfigReader>(path.c_str());
        const std::string output = testing::internal::GetCapturedStdout();
        const std::string found = path + " found!\n";
        EXPECT_EQ(output.substr(0, found.size()), found);
        // When the reader printed only the "found!" line, echo becomes empty instead of substr
        // being called past the end.
        if (echo) *echo = output.size() > found.size() ? output.substr(found.size()) : std::string();
        return config;
    }

    // Path of the most recently written configuration, used in the expected "line N" messages.
    std::string path;
    fixture::TempDir dir;
};

// Matches whole lines only. Putting "\n" in front lets the first line match, and the "\n" required
// after it rejects prefixes. For example, "B" is found in "A\nB\n" because "\nB\n" occurs in
// "\nA\nB\n", but "A " would not be found.
bool hasLine(const std::string& echo, const std::string& line) {
    return ("\n" + echo).find("\n" + line + "\n") != std::string::npos;
}

// Copies the 4 by 25 routingClassTypes into a std::array so that whole tables compare with == and
// print on failure. The row is the routing class minus one and the column is the road type 0 to
// 24.
RoutingTable routingTableOf(const ConfigReader& config) {
    RoutingTable table{};
    for (int k = 0; k < 4; ++k) {
        for (int t = 0; t < 25; ++t) table[k][t] = config.routingClassTypes[k][t];
    }
    return table;
}

// The classes every opened configuration starts with, plus (class, type) extras.
RoutingTable defaultRoutingTable(std::initializer_list<std::pair<int, int>> extras = {}) {
    // Value-initialised, so every entry starts false and only the defaults and extras below are
    // set.
    RoutingTable table{};
    table[0][4] = true;
    table[1][3] = true;
    for (int t : {2, 8, 9, 11, 12}) table[2][t] = true;
    table[3][1] = true;
    // Extras use the 1-based class as written in the file, so {4, 9} sets table[3][9].
    for (const auto& [routingClass, roadType] : extras) table[routingClass - 1][roadType] = true;
    return table;
}

// Every text member with the value that full.ini gives it, and its
// counterpart in FieldNames (none for the table names and DIRECTION).
struct FullMember {
    // Pointer to the ConfigReader member that holds the value.
    StringMember member;
    // Null for members that have no FieldNames counterpart; the loops then check only the reader.
    FieldMember field;
    const char* expected;
};

// Used twice: the full test expects these values, and the unusable-file test expects every one of
// these members to be empty.
const FullMember fullMembers[] = {
    {&ConfigReader::typeTranslationFile, &FieldNames::typeTranslationFile, "types.txt"},
    {&ConfigReader::dataFile, nullptr, "roads_a,roads_b"},
    {&ConfigReader::typeField, &FieldNames::typeField, "d_type"},
    {&ConfigReader::labelField, &FieldNames::labelField, "D Label Name"},
    {&ConfigReader::label3Field, &FieldNames::label3Field, "d_label3"},
    {&ConfigReader::speedField, &FieldNames::speedField, "d_speed"},
    {&ConfigReader::roadClassField, &FieldNames::roadClassField, "d_roadclass"},
    {&ConfigReader::label2Field, &FieldNames::label2Field, "d_description"},
    {&ConfigReader::directionField, nullptr, "d_direction"},
    {&ConfigReader::cityField, &FieldNames::cityField, "d_city"},
    {&ConfigReader::regionField, &FieldNames::regionField, "d_region"},
    {&ConfigReader::countryField, &FieldNames::countryField, "d_country"},
    {&ConfigReader::zipField, &FieldNames::zipField, "d_zip"},
    {&ConfigReader::oneWayField, &FieldNames::oneWayField, "d_oneway"},
    {&ConfigReader::tollField, &FieldNames::tollField, "d_toll"},
    {&ConfigReader::roadIdField, &FieldNames::roadIdField, "d_linkid"},
    {&ConfigReader::levelField, &FieldNames::levelField, "d_level"},
    {&ConfigReader::endLevelField, &FieldNames::endLevelField, "d_endlevel"},
    {&ConfigReader::restrictionField, &FieldNames::restrictionField, "d_restriction"},
    {&ConfigReader::zLevelField, &FieldNames::zLevelField, "d_zlevel"},
    {&ConfigReader::nonRefNodeField, &FieldNames::nonRefNodeField, "d_nonref"},
    {&ConfigReader::refNodeField, &FieldNames::refNodeField, "d_ref"},
    {&ConfigReader::funcClassField, &FieldNames::funcClassField, "d_funcclass"},
    {&ConfigReader::zLevelStartField, &FieldNames::zLevelStartField, "d_zstart"},
    {&ConfigReader::zLevelEndField, &FieldNames::zLevelEndField, "d_zend"},
    {&ConfigReader::connectionFile, &FieldNames::connectionFile, "d_connections"},
    {&ConfigReader::connectionLinkIdField, &FieldNames::connectionLinkIdField, "d_conn_link"},
    {&ConfigReader::connectionNodeIdField, &FieldNames::connectionNodeIdField, "d_conn_node"},
    {&ConfigReader::routingFile, nullptr, "rt_table"},
    {&ConfigReader::nodeField, &FieldNames::nodeField, "rt_node"},
    {&ConfigReader::nodeIdField, &FieldNames::nodeIdField, "rt_nodeid"},
    {&ConfigReader::routingRoadIdField, &FieldNames::routingRoadIdField, "rt_roadid"},
    {&ConfigReader::boundField, &FieldNames::boundField, "rt_bound"},
    // The address keys of [DATA], read after [ROUTING], win.
    {&ConfigReader::leftStartField, &FieldNames::leftStartField, "d_leftstart"},
    {&ConfigReader::leftEndField, &FieldNames::leftEndField, "d_leftend"},
    {&ConfigReader::leftTypeField, &FieldNames::leftTypeField, "d_lefttype"},
    {&ConfigReader::rightStartField, &FieldNames::rightStartField, "d_rightstart"},
    {&ConfigReader::rightEndField, &FieldNames::rightEndField, "d_rightend"},
    {&ConfigReader::rightTypeField, &FieldNames::rightTypeField, "d_righttype"},
    {&ConfigReader::leftCityField, &FieldNames::leftCityField, "d_leftcity"},
    {&ConfigReader::leftRegionField, &FieldNames::leftRegionField, "d_leftregion"},
    {&ConfigReader::leftCountryField, &FieldNames::leftCountryField, "d_leftcountry"},
    {&ConfigReader::rightCityField, &FieldNames::rightCityField, "d_rightcity"},
    {&ConfigReader::rightRegionField, &FieldNames::rightRegionField, "d_rightregion"},
    {&ConfigReader::rightCountryField, &FieldNames::rightCountryField, "d_rightcountry"},
    {&ConfigReader::leftZipField, &FieldNames::leftZipField, "d_leftzip"},
    {&ConfigReader::rightZipField, &FieldNames::rightZipField, "d_rightzip"},
    {&ConfigReader::collectedRestrictionsField, &FieldNames::collectedRestrictionsField, "d_collected"},
    {&ConfigReader::restrictionFile, nullptr, "turns"},
    {&ConfigReader::nodeId1Field, &FieldNames::nodeId1Field, "tr_node1"},
    {&ConfigReader::nodeId2Field, &FieldNames::nodeId2Field, "tr_node2"},
    {&ConfigReader::nodeId3Field, &FieldNames::nodeId3Field, "tr_node3"},
    {&ConfigReader::nodeId4Field, &FieldNames::nodeId4Field, "tr_node4"},
    {&ConfigReader::roadId1Field, &FieldNames::roadId1Field, "tr_road1"},
    {&ConfigReader::roadId2Field, &FieldNames::roadId2Field, "tr_road2"},
    {&ConfigReader::roadId3Field, &FieldNames::roadId3Field, "tr_road3"},
};

// In the same order as the VEHICLEE to VEHICLER labels of the echo; index i is compared with
// vehicleFields[i] on both the reader and FieldNames.
const char* const fullVehicleFields[8] = {"d_vehe", "d_vehd", "d_vehc", "d_vehb",
                                          "d_veht", "d_vehp", "d_vehi", "d_vehr"};

// The same fixture is read with both kinds of line end and must give the same echo and the same
// values, so a CR left on a value would show as a mismatch.
TEST_F(ConfigTest, FullConfigurationReadsTheSameFromLfAndCrLf) {
    const std::string lf = readWholeFile(fixtureDir + "full.ini");
    const std::string expectedEcho = readWholeFile(fixtureDir + "full.echo.txt");
    ASSERT_FALSE(lf.empty());
    ASSERT_FALSE(expectedEcho.empty());
    // The CR LF copy is derived from this text, so a CR already in the fixture would make the "LF"
    // run a mixed one.
    ASSERT_EQ(lf.find('\r'), std::string::npos) << "the fixture must have LF line ends";
    std::string crlf;
    // Each '\n' becomes "\r\n"; every other byte is copied unchanged.
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

    for (const auto& [lineEnds, content] : {std::make_pair("LF", lf), std::make_pair("CR LF", crlf)}) {
        SCOPED_TRACE(lineEnds);
        // Resetting before the second run means the static options checked below must be set again
        // by that run's own reading.
        resetAllGlobals();
        std::string echo;
        auto config = read(content, &echo);
        EXPECT_EQ(echo, expectedEcho);

        // FieldNames is a separate copy, so each key is checked both in the reader and in the copy
        // it hands out.
        const FieldNames fields = config->getFieldNames();
        for (const FullMember& m : fullMembers) {
            SCOPED_TRACE(m.expected);
            EXPECT_EQ((*config).*m.member, m.expected);
            if (m.field) {
                EXPECT_EQ(fields.*m.field, m.expected);
            }
        }
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(config->vehicleFields[i], fullVehicleFields[i]);
            EXPECT_EQ(fields.vehicleFields[i], fullVehicleFields[i]);
        }
        EXPECT_EQ(config->defaultType, 6);
        EXPECT_EQ(fields.defaultType, 6);
        EXPECT_TRUE(config->quenalInput);
        EXPECT_TRUE(config->navteqInput);
        // full.ini adds one type to each of the four classes, and the defaults stay set next to
        // them.
        EXPECT_EQ(routingTableOf(*config), defaultRoutingTable({{1, 5}, {2, 6}, {3, 7}, {4, 10}}));
        EXPECT_TRUE(ConfigReader::enumerate);
        EXPECT_TRUE(ConfigReader::generateSpeed);
        EXPECT_TRUE(ConfigReader::keepRoadClass);
        EXPECT_DOUBLE_EQ(ConfigReader::tolerance, 2.5);
    }
}

// A file that cannot be used leaves everything as construction left it:
// no routing-class defaults, the static options untouched.
TEST_F(ConfigTest, UnusableFileIsReportedAndLeavesEverythingEmpty) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file at all
    };
    // A missing file, an empty file and a file holding only a UTF-8 byte-order mark all give the
    // same "can't be open!" result.
    const Case cases[] = {{"missing", nullptr}, {"empty", ""}, {"byte-order mark only", "\xEF\xBB\xBF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAllGlobals();
        // These options are set before the read so the checks below can show that an unusable file
        // leaves them untouched.
        ConfigReader::enumerate = true;
        ConfigReader::tolerance = 3.0;
        const std::string file =
            c.content ? fixture::writeTextFile(dir.path("unusable.ini"), c.content) : dir.path("missing.ini");

        testing::internal::CaptureStdout();
        ConfigReader config(file.c_str());
        // The whole output is this one line; no "found!" line and no echo are printed.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), file + " can't be open!\n");

        // All entries are false: unlike a readable file without [ROUTINGCLASS], no default classes
        // are applied.
        EXPECT_EQ(routingTableOf(config), RoutingTable{});
        const FieldNames fields = config.getFieldNames();
        for (const FullMember& m : fullMembers) {
            EXPECT_EQ(config.*m.member, "");
            if (m.field) {
                EXPECT_EQ(fields.*m.field, "");
            }
        }
        EXPECT_EQ(fields.defaultType, 0);
        EXPECT_FALSE(config.navteqInput);
        EXPECT_FALSE(config.quenalInput);
        EXPECT_TRUE(ConfigReader::enumerate);
        EXPECT_DOUBLE_EQ(ConfigReader::tolerance, 3.0);
    }
}

TEST_F(ConfigTest, ParameterSwitches) {
    struct Case {
        const char* name;
        const char* content;
        bool enumerate, generateSpeed, keepRoadClass;
    };
    // The value is compared exactly: only "Y", "y" and "1" switch an option on. "yes", "N" and "Y
    // " with a trailing blank switch it off, even after an earlier section switched it on. An
    // empty value leaves the earlier setting in place.
    const Case cases[] = {
        {"no [PARAMETERS]", "[DATA]\n[END]\n", false, false, false},
        {"Y, y and 1 switch on", "[PARAMETERS]\nENUMERATE=Y\nGenerateSpeed=y\nkeeproadclass=1\n[END]\n", true, true,
         true},
        {"any other value switches off",
         "[PARAMETERS]\nENUMERATE=1\nGENERATESPEED=1\nKEEPROADCLASS=1\n[END]\n"
         "[PARAMETERS]\nENUMERATE=yes\nGENERATESPEED=N\nKEEPROADCLASS=Y \n[END]\n",
         false, false, false},
        {"the later line wins", "[PARAMETERS]\nENUMERATE=Y\nENUMERATE=N\nGENERATESPEED=0\nGENERATESPEED=1\n[END]\n",
         false, true, false},
        {"an empty value changes nothing", "[PARAMETERS]\nENUMERATE=1\nENUMERATE=\n[END]\n", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAllGlobals();
        read(c.content);
        EXPECT_EQ(ConfigReader::enumerate, c.enumerate);
        EXPECT_EQ(ConfigReader::generateSpeed, c.generateSpeed);
        EXPECT_EQ(ConfigReader::keepRoadClass, c.keepRoadClass);
    }
}

// Below 0.01 the tolerance is off (-1.0).
TEST_F(ConfigTest, ToleranceValues) {
    struct Case {
        const char* lines;
        double expected;
    };
    // The leading number is parsed and the rest ignored: " 2.5m" gives 2.5 and "7,5" gives 7.
    // Results below 0.01, including negatives and "abc" (which reads as 0), become -1.0. 20003931
    // is accepted, and an empty value, even in a later [PARAMETERS] section, keeps 5.
    const Case cases[] = {
        {"TOLERANCE=5", 5.0},
        {"TOLERANCE=0.01", 0.01},
        {"TOLERANCE= 2.5m", 2.5},
        {"TOLERANCE=7,5", 7.0},
        {"TOLERANCE=0.005", -1.0},
        {"TOLERANCE=-3", -1.0},
        {"TOLERANCE=abc", -1.0},
        {"TOLERANCE=20003931", 20003931.0},
        {"TOLERANCE=5\nTOLERANCE=", 5.0},
        {"TOLERANCE=5\n[END]\n[PARAMETERS]\nTOLERANCE=", 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        resetAllGlobals();
        read(std::string("[PARAMETERS]\n") + c.lines + "\n[END]\n");
        EXPECT_DOUBLE_EQ(ConfigReader::tolerance, c.expected);
    }
}

// A tolerance that is no finite number, or longer than any distance on
// Earth, stops the reading with a message that names the line and the key.
TEST_F(ConfigTest, ToleranceThatIsNoDistanceOnEarthStops) {
    // nan and the infinities are not finite, 1e999 overflows to infinity, and 1e308 and 20003933
    // are finite but above the 20003932-metre limit named in the message.
    for (const char* value : {"nan", "inf", "-infinity", "1e999", "1e308", "20003933"}) {
        SCOPED_TRACE(value);
        resetAllGlobals();
        path = fixture::writeTextFile(dir.path("config.ini"),
                                      std::string("[PARAMETERS]\nENUMERATE=Y\nTOLERANCE=") + value + "\n[END]\n");
        testing::internal::CaptureStdout();
        std::string message;
        // The constructor throws RunStopped instead of returning; the test takes the message from
        // what().
        try {
            ConfigReader config(path.c_str());
        } catch (const RunStopped& stopped) {
            message = stopped.what();
        }
        // The capture must be ended even though its text is not checked, otherwise it would stay
        // open for the next iteration.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(message, path + " line 3: \"TOLERANCE=" + value +
                               "\" is no distance between two points on Earth (0 to 20003932 metres) - the run stops.");
    }
}

// [ROUTINGCLASS] only adds; a type outside the table is named and ignored.
TEST_F(ConfigTest, RoutingClassesAddToTheDefaults) {
    std::string echo;
    // A file with only a comment line is still usable and gets the default classes.
    auto plain = read("; no routing classes\n", &echo);
    EXPECT_EQ(routingTableOf(*plain), defaultRoutingTable());

    // Traced against the expected table: "4=9" adds class 4, type 9; "3=x" reads x as type 0;
    // "2=3" repeats a default; classes 5 and 12 are dropped without a message; types 25 and -1 are
    // reported; and 99999999999 is clamped to 2147483647 before it is reported.
    auto config = read(
        "[ROUTINGCLASS]\n"
        "4=9\n"
        "3=x\n"
        "2=3\n"
        "5=7\n"
        "12=6\n"
        "1=25\n"
        "1=-1\n"
        "4=99999999999\n"
        "[END]\n",
        &echo);
    EXPECT_EQ(routingTableOf(*config), defaultRoutingTable({{4, 9}, {3, 0}}));
    // Only the three out-of-range types produce messages, in file order, each naming its line and
    // the type as parsed.
    EXPECT_EQ(echo, path + " line 7: \"1=25\" names road type 25, outside 0 to 24; line ignored.\n" + path +
                        " line 8: \"1=-1\" names road type -1, outside 0 to 24; line ignored.\n" + path +
                        " line 9: \"4=99999999999\" names road type 2147483647, outside 0 to 24; line ignored.\n");
}

struct SectionCase {
    const char* name;
    const char* content;
    Expectations expected;
    // Each listed line must appear as a whole line somewhere in the echo, checked with hasLine.
    std::vector<const char*> echoLines;  // lines the echo must contain
};

// Traced rules: a line beginning "[END" in any case ends a section when it has a "]", so "[ENDING]
// here" ends one but a bare "[END" does not. A header line inside an open section opens nothing,
// so "FILE=rt" there still sets dataFile. A blank before "[" makes no header. Key names ignore
// case but not blanks before "=". Values keep their blanks. For keys that share a member (ROADID
// and LINKID, LABEL2 and DESCRIPTION, the address keys of [DATA] and [ROUTING]), the last one read
// wins.
const SectionCase sectionCases[] = {
    {"[END] ends the section", "[DATA]\nFILE=a\n[END]\nTYPE=t\n", {{&ConfigReader::dataFile, "a"}, {&ConfigReader::typeField, ""}}, {}},
    {"lower-case end", "[DATA]\nFILE=a\n[end]\nTYPE=t\n", {{&ConfigReader::typeField, ""}}, {}},
    {"any [END prefix ends", "[DATA]\nFILE=a\n[ENDING] here\nTYPE=t\n", {{&ConfigReader::typeField, ""}}, {}},
    {"[END without ] does not end", "[DATA]\nFILE=a\n[END\nTYPE=t\n", {{&ConfigReader::typeField, "t"}}, {}},
    {"missing end reads to the end of the file", "[RESTRICTION]\nFILE=turns\nROADID3=r3",
     {{&ConfigReader::restrictionFile, "turns"}, {&ConfigReader::roadId3Field, "r3"}},
     {"Restrictionc input file: turns.dbf", "ROADID3 - r3"}},
    {"a header inside an open section belongs to it", "[DATA]\nFILE=roads\n[ROUTING]\nFILE=rt\n[END]\n",
     {{&ConfigReader::dataFile, "rt"}, {&ConfigReader::routingFile, ""}}, {}},
    {"keys of another section are ignored", "[PARAMETERS]\nENUMERATE=1\n[DATA]\nFILE=roads\n[END]\n",
     {{&ConfigReader::dataFile, ""}}, {}},
    {"a blank before the bracket is no header", " [DATA]\nFILE=roads\n[END]\n", {{&ConfigReader::dataFile, ""}}, {}},
    {"header case and trailing text do not matter", "[data] main input\nfile=Roads Main\n[END]\n",
     {{&ConfigReader::dataFile, "Roads Main"}}, {"Input file(s): Roads Main"}},
    {"unknown sections and stray lines are ignored",
     "FILE=x\n[OTHER]\nFILE=y\n[END]\nplain text\n;FILE=z\n[DATA]\nFILE=roads\n[END]\n",
     {{&ConfigReader::dataFile, "roads"}}, {}},
    {"an empty value inside a section changes nothing", "[DATA]\nTYPE=t\nTYPE=\nLABEL=l\n[END]\n",
     {{&ConfigReader::typeField, "t"}, {&ConfigReader::labelField, "l"}}, {}},
    {"values keep their blanks", "[DATA]\nLABEL= Main Street \nlabel3 =x\n[END]\n",
     {{&ConfigReader::labelField, " Main Street "}, {&ConfigReader::label3Field, ""}}, {}},
    {"byte-order mark before the first header", "\xEF\xBB\xBF[DATA]\r\nFILE=roads\r\n[END]\r\n",
     {{&ConfigReader::dataFile, "roads"}}, {}},
    {"ROADID then LINKID", "[DATA]\nROADID=roadid\nLINKID=link_id\n[END]\n", {{&ConfigReader::roadIdField, "link_id"}},
     {"ROADID - link_id"}},
    {"LINKID then ROADID", "[DATA]\nLINKID=link_id\nROADID=roadid\n[END]\n", {{&ConfigReader::roadIdField, "roadid"}},
     {"ROADID - roadid"}},
    {"LABEL2 then DESCRIPTION", "[DATA]\nLABEL2=l2\nDESCRIPTION=descr\n[END]\n",
     {{&ConfigReader::label2Field, "descr"}}, {"LABEL2 - descr", "DESCRIPTION - descr"}},
    {"address key: [ROUTING] after [DATA] wins", "[DATA]\nLEFTCITY=d_city\n[END]\n[ROUTING]\nLEFTCITY=r_city\n[END]\n",
     {{&ConfigReader::leftCityField, "r_city"}}, {"LEFTCITY - r_city"}},
    {"address key: [DATA] after [ROUTING] wins", "[ROUTING]\nRIGHTZIP=r_zip\n[END]\n[DATA]\nRIGHTZIP=d_zip\n[END]\n",
     {{&ConfigReader::rightZipField, "d_zip"}}, {"RIGHTZIP - r_zip"}},
    {"ROADID of [ROUTING] is its own member", "[DATA]\nROADID=d_id\n[END]\n[ROUTING]\nROADID=r_id\n[END]\n",
     {{&ConfigReader::roadIdField, "d_id"}, {&ConfigReader::routingRoadIdField, "r_id"}}, {"ROADID - r_id"}},
    {"a second FILE replaces the first", "[DATA]\nFILE=a\n[END]\n[DATA]\nTYPE=t\n[END]\n[DATA]\nFILE=b\n[END]\n",
     {{&ConfigReader::dataFile, "b"}, {&ConfigReader::typeField, "t"}},
     {"Only ONE data file can be processed at a time", "Input file(s): a", "Input file(s): b"}},
    {"a second [ROUTING] FILE is reported", "[ROUTING]\nFILE=r1\n[END]\n[ROUTING]\nFILE=r2\n[END]\n",
     {{&ConfigReader::routingFile, "r2"}}, {"Only ONE data file can be processed at a time"}},
};

TEST_F(ConfigTest, SectionsEndsAndOverrides) {
    for (const SectionCase& c : sectionCases) {
        SCOPED_TRACE(c.name);
        resetAllGlobals();
        std::string echo;
        auto config = read(c.content, &echo);
        // Each expected pair is applied through its member pointer, so one loop covers every
        // case's own set of members.
        for (const auto& [member, value] : c.expected) EXPECT_EQ((*config).*member, value);
        // On failure the missing line and the whole echo are printed, to show what was read
        // instead.
        for (const char* line : c.echoLines) EXPECT_TRUE(hasLine(echo, line)) << line << "\nin:\n" << echo;
    }
}

// Sections that are repeated without a FILE key do not trigger the single-data-file warning; it
// needs a second FILE, as in the section cases above.
TEST_F(ConfigTest, SingleDataFileWarningOnlyWhenFileWasGiven) {
    std::string echo;
    read("[DATA]\nTYPE=t\n[END]\n[DATA]\n[END]\n[ROUTING]\n[END]\n[ROUTING]\n[END]\n", &echo);
    EXPECT_FALSE(hasLine(echo, "Only ONE data file can be processed at a time"));
}

TEST_F(ConfigTest, DefaultTypeValues) {
    struct Case {
        const char* content;
        int32_t expected;
    };
    // The leading integer is parsed and the rest ignored: "7x" gives 7, " -2" gives -2, and "abc"
    // gives 0. Out-of-range values clamp to the int32_t limits. The last case shows that a later
    // [DATA] section without DEFAULTTYPE sets it back to 0.
    const Case cases[] = {
        {"[DATA]\nDEFAULTTYPE=7x\n[END]\n", 7},
        {"[DATA]\nDEFAULTTYPE= -2\n[END]\n", -2},
        {"[DATA]\nDEFAULTTYPE=abc\n[END]\n", 0},
        {"[DATA]\nDEFAULTTYPE=99999999999\n[END]\n", std::numeric_limits<int32_t>::max()},
        {"[DATA]\nDEFAULTTYPE=-99999999999\n[END]\n", std::numeric_limits<int32_t>::min()},
        {"[DATA]\nDEFAULTTYPE=7\n[END]\n[DATA]\n[END]\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        std::string echo;
        auto config = read(c.content, &echo);
        EXPECT_EQ(config->defaultType, c.expected);
        EXPECT_EQ(config->getFieldNames().defaultType, c.expected);
        // The echo prints the value as stored, so the clamped number appears and not the digits
        // that were written.
        EXPECT_TRUE(hasLine(echo, "DEFAULTTYPE - " + std::to_string(c.expected)));
    }
}

// A DEFAULTTYPE outside the road types 0 to 27 is named with its line and
// the type it gives; the type stays as read.
TEST_F(ConfigTest, DefaultTypeOutsideTheRoadTypesIsReported) {
    struct Case {
        const char* value;
        const char* type;  // the type it gives; null when it is a road type
    };
    // 28 and -2 lie outside 0 to 27 and are reported; the clamped 99999999999 is reported as
    // 2147483647. The bounds 0 and 27 and the value 7 are not reported.
    const Case cases[] = {{"99999999999", "2147483647"}, {"28", "28"}, {"-2", "-2"}, {"0", nullptr},
                          {"27", nullptr}, {"7", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string echo;
        read(std::string("[DATA]\nFILE=roads\nDEFAULTTYPE=") + c.value + "\n[END]\n", &echo);
        const std::string message = path + " line 3: \"DEFAULTTYPE=" + c.value +
                                    "\" is outside the road types 0 to 27 - roads without a type of their own get "
                                    "type " + (c.type ? c.type : "") + ".";
        EXPECT_EQ(hasLine(echo, message), c.type != nullptr) << echo;
        // Besides the exact line, no other "outside the road types" text may appear for in-range
        // values.
        EXPECT_EQ(echo.find("is outside the road types") != std::string::npos, c.type != nullptr) << echo;
    }
}

TEST_F(ConfigTest, EmptyDataSectionEchoesEveryLabel) {
    std::string echo;
    read("[DATA]\n[END]\n", &echo);
    // Exact echo of a [DATA] section with no keys: every label is printed in this fixed order with
    // an empty value, except DEFAULTTYPE, which prints 0, all between "** Fields **" and "** End
    // **".
    EXPECT_EQ(echo,
              "Input file(s): \n** Fields **\nTYPE - \nDEFAULTTYPE - 0\nSPEED - \nROADCLASS - \nLABEL - \n"
              "LABEL2 - \nLABEL3 - \nLEVEL - \nENDLEVEL - \nDESCRIPTION - \nDIRECTION - \nCITY - \nREGION - \n"
              "COUNTRY - \nZIP - \nONEWAY - \nTOLL - \nROADID - \nRESTRICTION - \nVEHICLEE - \nVEHICLED - \n"
              "VEHICLEC - \nVEHICLEB - \nVEHICLET - \nVEHICLEP - \nVEHICLEI - \nVEHICLER - \n"
              "COLLECTEDRESTRICTIONS - \n** End **\n");
}

// An empty value outside every section ends the reading, and says where.
TEST_F(ConfigTest, EmptyValueAtTopLevelStopsReadingAndSaysWhere) {
    std::string echo;
    // "file=" lies outside any section and has no value, so reading stops there and the
    // [RESTRICTION] section after it is never reached.
    auto config = read("[DATA]\nFILE=roads\n[END]\nfile=\n[RESTRICTION]\nFILE=turns\n[END]\n", &echo);
    EXPECT_EQ(config->dataFile, "roads");
    EXPECT_EQ(config->restrictionFile, "");
    const std::string stop = path + " line 4: \"FILE=\" has no value, the rest of the file is not read.\n";
    ASSERT_GE(echo.size(), stop.size());
    EXPECT_EQ(echo.substr(echo.size() - stop.size()), stop);
    EXPECT_FALSE(hasLine(echo, "Restrictionc input file: turns.dbf"));
}

// Both z-level keys are needed for Quenal mode; either one alone leaves it off.
const char* const quenalLines = "ZLEVELSTART=zs\nZLEVELEND=ze\n";
// All five keys are needed for NAVTEQ mode; the leave-one-out cases below check each of them.
const char* const navteqKeyLines[5] = {"NONREFERENCENODE=nref\n", "REFERENCENODE=ref\n", "CONNECTIONFILE=conn\n",
                                       "CONNECTIONLINKID=clink\n", "CONNECTIONNODEID=cnode\n"};
const std::string quenalBanner =
    "Quenal input data defined, connection data will be created using zLevelStart and zLevelEnd flags.";
const std::string navteqBanner =
    "NAVTEQ input data defined, connection data will be read from file: conn.shp and dbf.";

// With leaveOut at -1 every key line is kept; otherwise the line at that index 0 to 4 is dropped.
std::string allNavteqLines(int leaveOut = -1) {
    std::string lines;
    for (int i = 0; i < 5; ++i) {
        if (i != leaveOut) lines += navteqKeyLines[i];
    }
    return lines;
}

TEST_F(ConfigTest, VendorModesFollowTheirKeys) {
    struct Case {
        std::string name;
        std::string content;
        bool quenal;
        bool navteq;
    };
    // The mode keys accumulate over [DATA] sections: keys from an earlier section still count, and
    // a set split across two sections turns the mode on.
    std::vector<Case> cases = {
        {"quenal keys", std::string("[DATA]\n") + quenalLines + "[END]\n", true, false},
        {"ZLEVELSTART only", "[DATA]\nZLEVELSTART=zs\n[END]\n", false, false},
        {"ZLEVELEND only", "[DATA]\nZLEVELEND=ze\n[END]\n", false, false},
        {"navteq keys", "[DATA]\n" + allNavteqLines() + "[END]\n", false, true},
        {"both sets", "[DATA]\n" + allNavteqLines() + quenalLines + "[END]\n", true, true},
        {"keys of an earlier [DATA] count",
         "[DATA]\n" + allNavteqLines() + quenalLines + "[END]\n[DATA]\nTYPE=t\n[END]\n", true, true},
        {"keys spread over two [DATA] sections",
         std::string("[DATA]\n") + navteqKeyLines[0] + navteqKeyLines[1] + "ZLEVELSTART=zs\n[END]\n[DATA]\n" +
             navteqKeyLines[2] + navteqKeyLines[3] + navteqKeyLines[4] + "ZLEVELEND=ze\n[END]\n",
         true, true},
    };
    // Adds five cases, each missing one NAVTEQ key, and each must leave both modes off.
    for (int missing = 0; missing < 5; ++missing) {
        cases.push_back({std::string("navteq without ") + navteqKeyLines[missing],
                         "[DATA]\n" + allNavteqLines(missing) + "[END]\n", false, false});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string echo;
        auto config = read(c.content, &echo);
        EXPECT_EQ(config->quenalInput, c.quenal);
        EXPECT_EQ(config->navteqInput, c.navteq);
        // Each mode shows its block in the echo of the last [DATA] section.
        const std::string lastSection = echo.substr(echo.rfind("Input file(s):"));
        const size_t quenalAt = lastSection.find(quenalBanner + "\n");
        const size_t navteqAt = lastSection.find(navteqBanner + "\n");
        EXPECT_EQ(quenalAt != std::string::npos, c.quenal);
        EXPECT_EQ(navteqAt != std::string::npos, c.navteq);
        // When both modes are on, the Quenal banner is printed before the NAVTEQ one.
        if (c.quenal && c.navteq) {
            EXPECT_LT(quenalAt, navteqAt);
        }
    }
}

const std::string skippedRoutingNotice = "Navteq format data reading, skipping routing read of Tarnlight format.";

// In NAVTEQ mode a later [ROUTING] section is left to the top level, which
// ignores its lines; sections after it are read as usual.
TEST_F(ConfigTest, NavteqModeSkipsALaterRoutingSection) {
    std::string echo;
    // The mode is already on when [ROUTING] is reached, so its lines go to the top level. FILE=rt
    // and NODE=n have values and are ignored there, and [RESTRICTION] is then read normally.
    auto config = read("[DATA]\n" + allNavteqLines() +
                           "[END]\n[ROUTING]\nFILE=rt\nNODE=n\n[END]\n[RESTRICTION]\nFILE=turns\n[END]\n",
                       &echo);
    EXPECT_TRUE(hasLine(echo, skippedRoutingNotice));
    EXPECT_FALSE(hasLine(echo, "Routing and street attributes input file: rt.dbf"));
    EXPECT_EQ(config->routingFile, "");
    EXPECT_EQ(config->nodeField, "");
    EXPECT_EQ(config->restrictionFile, "turns");

    // Read at the top level, an empty value in the skipped section ends
    // the reading of the file.
    auto stopped = read("[DATA]\n" + allNavteqLines() +
                            "[END]\n[ROUTING]\nFILE=rt\nNODE=\n[END]\n[RESTRICTION]\nFILE=turns\n[END]\n",
                        &echo);
    EXPECT_EQ(stopped->restrictionFile, "");
    EXPECT_TRUE(hasLine(echo, path + " line 10: \"NODE=\" has no value, the rest of the file is not read."));

    // [ROUTING] before [DATA] is read, and the mode is on as well.
    auto routingFirst = read("[ROUTING]\nFILE=rt\nNODE=n\n[END]\n[DATA]\n" + allNavteqLines() + "[END]\n", &echo);
    EXPECT_FALSE(hasLine(echo, skippedRoutingNotice));
    EXPECT_TRUE(hasLine(echo, "Routing and street attributes input file: rt.dbf"));
    EXPECT_EQ(routingFirst->routingFile, "rt");
    EXPECT_EQ(routingFirst->nodeField, "n");
    EXPECT_TRUE(routingFirst->navteqInput);
}

}  // namespace
