// Road import: the dBASE readers, every attribute rule on a 2-point road,
// multi-part records, unreadable shapes, the data extent, duplicate ids and
// the counters over several input files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/Line.h"
#include "processing/Attributes.h"
#include "support/Globals.h"
#include "support/ImportFixture.h"
#include "support/ShapeFixture.h"

using fixture::Cell;
using fixture::Field;
using fixture::NetworkImport;
using fixture::Part;
using fixture::Row;
using fixture::road;
using fixture::Shape;
using fixture::TempDir;

namespace {

constexpr int32_t defaultType = 9;

// A road running north-east, so that a reversal shows in its first point.
const Part northEast = {{19.0, 50.0}, {19.001, 50.002}};

// Every attribute configured under a column name of its own; a test table
// holds only the columns that the case needs, the others are absent.
void configureRoadFields(FieldNames& fields) {
    fields.defaultType = defaultType;
    fields.roadIdField = "ROADID";
    fields.typeField = "TYPE";
    fields.speedField = "SPEED";
    fields.roadClassField = "CLASS";
    fields.levelField = "LEVEL";
    fields.endLevelField = "ENDLEVEL";
    fields.labelField = "LABEL";
    fields.label3Field = "LABEL3";
    fields.label2Field = "LABEL2";
    fields.cityField = "CITY";
    fields.regionField = "REGION";
    fields.countryField = "COUNTRY";
    fields.zipField = "ZIP";
    fields.oneWayField = "ONEWAY";
    fields.tollField = "TOLL";
    fields.restrictionField = "RESTR";
    const char* vehicles[8] = {"VEH_E", "VEH_D", "VEH_C", "VEH_B", "VEH_T", "VEH_P", "VEH_I", "VEH_R"};
    for (int kind = 0; kind < 8; ++kind) fields.vehicleFields[kind] = vehicles[kind];
    fields.collectedRestrictionsField = "ACCESS";
    fields.funcClassField = "FUNCCLASS";
    fields.refNodeField = "REF";
    fields.nonRefNodeField = "NREF";
}

class RoadImport : public fixture::ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        configureRoadFields(input->fields);
    }

    // Writes the road file name and imports it.
    std::string importRoads(const std::string& name, const std::vector<Shape>& shapes, const std::vector<Field>& columns,
                            const std::vector<Row>& rows, bool navteqMode = false) {
        return input->import({roads(name, shapes, columns, rows), "", "", ""}, navteqMode);
    }
};

// --- the dBASE readers

struct ReaderCase {
    const char* what;
    int field;  // column of the reader table below
    int record;
    int boolValue;
    int numberType;
};

// Columns: 0 text, 1 logical, 2 number. Record 4 is beyond the table.
const ReaderCase readerCases[] = {
    {"text T", 0, 0, 1, 0},          {"text t", 0, 1, 1, 0},  {"text Y is not true", 0, 2, 0, 0},
    {"text E is even", 0, 3, 0, 1},  {"logical T", 1, 0, 1, 0}, {"logical F", 1, 1, 0, 0},
    {"number 1", 2, 0, 1, 1},        {"number 0", 2, 1, 0, 0}, {"number -1 is false", 2, 2, 0, -1},
    {"number 3 is its own type", 2, 3, 1, 3}, {"record beyond the table", 0, 4, 0, 0},
    {"absent field", -1, 0, 0, 0},
};

TEST_F(RoadImport, BoolAndNumberTypeReadersFollowTheColumnType) {
    fixture::writeTable(dir.path("values"), {{"TXT", 'C', 10}, {"LOG", 'L', 1}, {"NUM", 'N', 10}},
                        {{"T", Cell::logical('T'), 1},
                         {"t", Cell::logical('F'), 0},
                         {"Y", Cell::logical('?'), -1},
                         {"E", Cell::logical('T'), 3}});
    DBFHandle dbf = DBFOpen(dir.path("values.dbf").c_str(), "rb");
    ASSERT_NE(dbf, nullptr);
    for (const ReaderCase& c : readerCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readBoolAttribute(dbf, c.field, c.record, false), c.boolValue);
        EXPECT_EQ(readNumberTypeAttribute(dbf, c.record, c.field), c.numberType);
    }
    EXPECT_EQ(readBoolAttribute(dbf, 2, 2, true), -1) << "a negative number with negativeAsMinusOne";
    EXPECT_EQ(readText(dbf, 4, 0), "") << "the library has no text for a record beyond the table";
    DBFClose(dbf);
}

TEST_F(RoadImport, NumberTypeLettersOfATextColumn) {
    fixture::writeTable(dir.path("types"), {{"T", 'C', 4}}, {{"E"}, {"O"}, {"B"}, {"e"}, {"X"}});
    DBFHandle dbf = DBFOpen(dir.path("types.dbf").c_str(), "rb");
    ASSERT_NE(dbf, nullptr);
    const int expected[] = {1, 2, 3, 0, 0};
    for (int record = 0; record < 5; ++record) EXPECT_EQ(readNumberTypeAttribute(dbf, record, 0), expected[record]);
    DBFClose(dbf);
}

TEST_F(RoadImport, WholeNumbersKeepAll64BitsAndRejectWhatDoesNotFit) {
    struct Case {
        const char* text;
        bool read;
        int64_t value;
    };
    const Case cases[] = {
        {"5000000000", true, 5000000000LL},
        {"9007199254740993", true, 9007199254740993LL},  // 2^53 + 1: lost by a double
        {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
        {"-12.9", true, -12},
        {"12.9", true, 12},
        {"1.5e3", true, 1500},
        {"", true, 0},
        {"9223372036854775808", false, 0},
        {"1e400", false, 0},
        {"nan", false, 0},
        {"-inf", false, 0},
    };
    std::vector<Row> rows;
    for (const Case& c : cases) rows.push_back({Cell(c.text)});
    fixture::writeTable(dir.path("ids"), {{"ID", 'N', 20}}, rows);
    DBFHandle dbf = DBFOpen(dir.path("ids.dbf").c_str(), "rb");
    ASSERT_NE(dbf, nullptr);
    for (size_t record = 0; record < rows.size(); ++record) {
        SCOPED_TRACE(cases[record].text);
        int64_t value = -77;
        EXPECT_EQ(readWholeNumber(dbf, static_cast<int>(record), 0, &value), cases[record].read);
        EXPECT_EQ(value, cases[record].read ? cases[record].value : -77);
    }
    int64_t untouched = -77;
    EXPECT_FALSE(readWholeNumber(dbf, 0, -1, &untouched));
    DBFClose(dbf);
}

TEST_F(RoadImport, SpeedAndClassByType) {
    // Types -1 to 25.
    const int speeds[] = {0, 0, 7, 6, 5, 4, 3, 3, 2, 6, 7, 1, 7, 3, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    for (int type = -1; type <= 25; ++type) EXPECT_EQ(speedFromType(type), speeds[type + 1]) << "type " << type;

    // The default class tables: class 4 type 1, class 3 types 2 8 9 11 12,
    // class 2 type 3, class 1 type 4. A type in two tables takes the higher.
    input->network.config = &input->config;
    input->config.routingClassTypes[0][1] = true;
    const int classes[][2] = {{1, 4}, {2, 3}, {9, 3}, {3, 2}, {4, 1}, {5, 0}, {24, 0}, {25, 0}, {-1, 0}};
    for (const auto& c : classes) EXPECT_EQ(input->network.roadClassFromType(c[0], false), c[1]) << "type " << c[0];
}

// --- attribute rules, one 2-point road per case

struct AttributeCase {
    const char* name;
    std::vector<Field> columns;
    Row row;
    bool navteqMode;
    bool generateSpeed;
    std::function<void(const Line&)> check;
};

std::ostream& operator<<(std::ostream& out, const AttributeCase& c) { return out << c.name; }

const Field typeText{"TYPE", 'C', 20};
const Field typeNumber{"TYPE", 'N', 6};

void expectReversed(const Line& line, bool reversed) {
    ASSERT_EQ(line.points.size(), 2u);
    EXPECT_EQ(line.points[0].x, reversed ? 19.001 : 19.0);
}

const std::vector<AttributeCase> attributeCases = {
    // TYPE: a number with its base prefix, else a name of the type table.
    {"TypeHex", {typeText}, {"0x16"}, false, false, [](const Line& l) { EXPECT_EQ(l.type, 22); }},
    {"TypeLeadingNumber", {typeText}, {"22abc"}, false, false, [](const Line& l) { EXPECT_EQ(l.type, 22); }},
    {"TypeOctal", {typeText}, {"016"}, false, false, [](const Line& l) { EXPECT_EQ(l.type, 14); }},
    {"TypeName", {typeText}, {"RESIDENTIAL"}, false, false, [](const Line& l) { EXPECT_EQ(l.type, 6); }},
    {"TypeUnknownName", {typeText}, {"FOOTWAY"}, false, false,
     [](const Line& l) { EXPECT_EQ(l.type, defaultType); }},
    {"TypeNegativeText", {typeText}, {"-3"}, false, false, [](const Line& l) { EXPECT_EQ(l.type, defaultType); }},
    {"TypeNumber", {typeNumber}, {7}, false, false, [](const Line& l) { EXPECT_EQ(l.type, 7); }},
    {"TypeZeroNumber", {typeNumber}, {0}, false, false, [](const Line& l) { EXPECT_EQ(l.type, defaultType); }},
    {"TypeAbsent", {}, {}, false, false, [](const Line& l) { EXPECT_EQ(l.type, defaultType); }},

    // ONEWAY: a number in the text wins, T and Y are 1, F is -1; -1 roads
    // are turned round and become 1.
    {"OnewayMinusOne", {{"ONEWAY", 'C', 4}}, {"-1"}, false, false,
     [](const Line& l) { EXPECT_EQ(l.oneway, 1); expectReversed(l, true); }},
    {"OnewayTwo", {{"ONEWAY", 'C', 4}}, {"2"}, false, false, [](const Line& l) { EXPECT_EQ(l.oneway, 2); }},
    {"OnewayY", {{"ONEWAY", 'C', 4}}, {"Y"}, false, false,
     [](const Line& l) { EXPECT_EQ(l.oneway, 1); expectReversed(l, false); }},
    {"OnewayT", {{"ONEWAY", 'C', 4}}, {"T"}, false, false, [](const Line& l) { EXPECT_EQ(l.oneway, 1); }},
    {"OnewayLowerY", {{"ONEWAY", 'C', 4}}, {"y"}, false, false, [](const Line& l) { EXPECT_EQ(l.oneway, 0); }},
    {"OnewayF", {{"ONEWAY", 'C', 4}}, {"F"}, false, false,
     [](const Line& l) { EXPECT_EQ(l.oneway, 1); expectReversed(l, true); }},
    {"OnewayLogicalT", {{"ONEWAY", 'L', 1}}, {Cell::logical('T')}, false, false,
     [](const Line& l) { EXPECT_EQ(l.oneway, 1); }},
    {"OnewayNumberMinusOne", {{"ONEWAY", 'N', 3}}, {-1}, false, false,
     [](const Line& l) { EXPECT_EQ(l.oneway, 1); expectReversed(l, true); }},
    {"OnewayAbsent", {}, {}, false, false, [](const Line& l) { EXPECT_EQ(l.oneway, 0); }},

    // SPEED: as read, or by type; GENERATESPEED takes the type's; NAVTEQ
    // categories count down from 8 whatever GENERATESPEED says.
    {"SpeedRead", {typeNumber, {"SPEED", 'N', 4}}, {4, 7}, false, false,
     [](const Line& l) { EXPECT_EQ(l.speed, 7); }},
    {"SpeedGenerated", {typeNumber, {"SPEED", 'N', 4}}, {4, 7}, false, true,
     [](const Line& l) { EXPECT_EQ(l.speed, 4); }},
    {"SpeedNavteq", {typeNumber, {"SPEED", 'N', 4}}, {4, 3}, true, true,
     [](const Line& l) { EXPECT_EQ(l.speed, 5); }},
    {"SpeedNavteqLimited", {typeNumber, {"SPEED", 'N', 4}}, {4, -5}, true, false,
     [](const Line& l) { EXPECT_EQ(l.speed, 7); }},
    {"SpeedByType", {typeNumber}, {1}, false, false, [](const Line& l) { EXPECT_EQ(l.speed, 7); }},

    // Class: as read, or by type; NAVTEQ functional class 1 is class 4.
    {"ClassRead", {typeNumber, {"CLASS", 'N', 4}}, {1, 2}, false, false,
     [](const Line& l) { EXPECT_EQ(l.roadClass, 2); }},
    {"ClassByType", {typeNumber}, {1}, false, false, [](const Line& l) { EXPECT_EQ(l.roadClass, 4); }},
    {"FuncClassOne", {{"FUNCCLASS", 'C', 2}}, {"1"}, true, false, [](const Line& l) { EXPECT_EQ(l.roadClass, 4); }},
    {"FuncClassFive", {{"FUNCCLASS", 'C', 2}}, {"5"}, true, false, [](const Line& l) { EXPECT_EQ(l.roadClass, 0); }},
    {"FuncClassSeven", {{"FUNCCLASS", 'C', 2}}, {"7"}, true, false, [](const Line& l) { EXPECT_EQ(l.roadClass, 0); }},
    {"FuncClassOutsideNavteq", {typeNumber, {"FUNCCLASS", 'C', 2}}, {1, "1"}, false, false,
     [](const Line& l) { EXPECT_EQ(l.roadClass, 4); }},

    // Access: the vehicle fields, then a 10-character string may close more.
    {"AccessString", {{"ACCESS", 'C', 12}}, {"1000000001"}, false, false,
     [](const Line& l) {
         const int expected[8] = {1, 0, 1, 0, 0, 0, 0, 0};  // E and C
         for (int k = 0; k < 8; ++k) EXPECT_EQ(l.vehicle[k], expected[k]) << "flag " << k;
     }},
    {"AccessStringAllPositions", {{"ACCESS", 'C', 12}}, {"1110111011"}, false, false,
     [](const Line& l) {
         for (int k = 0; k < 8; ++k) EXPECT_EQ(l.vehicle[k], 1) << "flag " << k;
     }},
    {"AccessStringTooShort", {{"ACCESS", 'C', 12}}, {"111"}, false, false,
     [](const Line& l) {
         for (int k = 0; k < 8; ++k) EXPECT_EQ(l.vehicle[k], 0) << "flag " << k;
     }},
    {"AccessStringOpensNothing", {{"VEH_B", 'C', 1}, {"VEH_R", 'N', 2}, {"ACCESS", 'C', 12}}, {"T", 1, "0000000000"},
     false, false,
     [](const Line& l) {
         const int expected[8] = {0, 0, 0, 1, 0, 0, 0, 1};  // B and R as their fields say
         for (int k = 0; k < 8; ++k) EXPECT_EQ(l.vehicle[k], expected[k]) << "flag " << k;
     }},

    // Texts come trimmed; absent ones stay empty, absent levels stay -1.
    {"Texts",
     {{"LABEL", 'C', 20}, {"LABEL2", 'C', 20}, {"LABEL3", 'C', 20}, {"CITY", 'C', 20}, {"REGION", 'C', 20},
      {"COUNTRY", 'C', 20}, {"ZIP", 'C', 20}, {"RESTR", 'C', 20}},
     {"  Main Street ", "descr", "third", "Krakow", "Malopolska", "PL", "30-001", "12,13"}, false, false,
     [](const Line& l) {
         EXPECT_EQ(l.label, "Main Street");
         EXPECT_EQ(l.label2, "descr");
         EXPECT_EQ(l.label3, "third");
         EXPECT_EQ(l.city, "Krakow");
         EXPECT_EQ(l.region, "Malopolska");
         EXPECT_EQ(l.country, "PL");
         EXPECT_EQ(l.zip, "30-001");
         EXPECT_EQ(l.restriction, "12,13");
         EXPECT_EQ(l.level, -1);
         EXPECT_EQ(l.endLevel, -1);
     }},
    {"LevelsAndToll", {{"LEVEL", 'N', 3}, {"ENDLEVEL", 'N', 3}, {"TOLL", 'C', 1}}, {1, 3, "t"}, false, false,
     [](const Line& l) {
         EXPECT_EQ(l.level, 1);
         EXPECT_EQ(l.endLevel, 3);
         EXPECT_EQ(l.toll, 1);
     }},
    {"TollAbsent", {}, {}, false, false, [](const Line& l) { EXPECT_EQ(l.toll, 0); }},

    // Road ids: 64 bits, negative and unreadable ones are -1.
    {"RoadIdAbove32Bits", {{"ROADID", 'N', 19}}, {int64_t(9007199254740993LL)}, false, false,
     [](const Line& l) { EXPECT_EQ(l.roadId, 9007199254740993LL); }},
    {"RoadIdNegative", {{"ROADID", 'N', 19}}, {-5}, false, false, [](const Line& l) { EXPECT_EQ(l.roadId, -1); }},
    {"RoadIdNotFinite", {{"ROADID", 'C', 19}}, {"inf"}, false, false,
     [](const Line& l) { EXPECT_EQ(l.roadId, -1); }},
    {"RoadIdAbsent", {}, {}, false, false, [](const Line& l) { EXPECT_EQ(l.roadId, -1); }},
    {"NavteqNodeIds", {{"REF", 'N', 19}, {"NREF", 'N', 19}}, {int64_t(5000000001LL), int64_t(5000000002LL)}, true,
     false,
     [](const Line& l) {
         EXPECT_EQ(l.refNodeId, 5000000001LL);
         EXPECT_EQ(l.nonRefNodeId, 5000000002LL);
     }},
};

class RoadAttribute : public RoadImport, public testing::WithParamInterface<AttributeCase> {};

TEST_P(RoadAttribute, IsReadAsTheRuleSays) {
    const AttributeCase& c = GetParam();
    fixture::writeTextFile(dir.path("types.txt"), "[RGN40 TYPES]\n0x06\tRESIDENTIAL\n[END-RGN40 TYPES]\n");
    input->config.typeTranslationFile = dir.path("types.txt");
    ConfigReader::generateSpeed = c.generateSpeed;

    // A table needs a column; an unrelated one stands in for "nothing".
    std::vector<Field> columns = c.columns;
    Row row = c.row;
    if (columns.empty()) {
        columns.push_back({"OTHER", 'C', 4});
        row.push_back("x");
    }
    importRoads("roads", {road(northEast)}, columns, {row}, c.navteqMode);
    ASSERT_EQ(lines().size(), 1u);
    c.check(*lines()[0]);
}

INSTANTIATE_TEST_SUITE_P(Rules, RoadAttribute, testing::ValuesIn(attributeCases),
                         [](const testing::TestParamInfo<AttributeCase>& info) { return info.param.name; });

// --- shapes and records

const Field roadIdColumn{"ROADID", 'N', 12};

TEST_F(RoadImport, PartsThatContinueEachOtherBecomeOneLine) {
    // Given second part first: the sort by minX puts them in order.
    const Shape twoParts{{{{19.001, 50.0}, {19.002, 50.0}}, {{19.0, 50.0}, {19.001, 50.0}}}};
    const std::string output = importRoads("roads", {twoParts}, {roadIdColumn}, {{7}});

    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0]->points.size(), 3u);
    EXPECT_EQ(lines()[0]->roadId, 7);
    // The second part is a duplicate of the first, reported once.
    EXPECT_NE(output.find("Duplicate ROADID / LINK_ID in input data ->7\n"), std::string::npos);
    EXPECT_EQ(output.find("->7", output.find("->7") + 1), std::string::npos);
    EXPECT_NE(output.find("Duplicate ROADID / LINK_ID were detected"), std::string::npos);
    ASSERT_EQ(input->network.roadIdMapping.size(), 2u);
    for (const RoadIdPair& pair : input->network.roadIdMapping) {
        EXPECT_EQ(pair.orgRoadId, 7);
        EXPECT_EQ(pair.newRoadId, 7);
    }
}

// Parts of many points are measured once their block is read, on all
// threads: the box and length of a one-part record are a fresh
// measurement's, and the parts of a record are merged in the order of
// their boxes, which puts the long second part, lying west, first.
TEST_F(RoadImport, PartsOfManyPointsAreMeasuredBeforeTheirRecordIsApplied) {
    Part alone;
    Part west;
    for (size_t i = 0; i < Line::spreadMeasurePoints; ++i) {
        alone.push_back({19.0 + i * 0.00001, 50.0 + (i % 2) * 0.00001});
        west.push_back({18.0 + i * 0.00001, 51.0});
    }
    const Part east = {west.back(), {west.back().x + 0.001, 51.0}};
    importRoads("roads", {road(alone), Shape{{east, west}}}, {roadIdColumn}, {{7}, {8}});

    ASSERT_EQ(lines().size(), 2u);
    Line measured = *lines()[0];
    measured.updateBoundsAndLength();
    EXPECT_GT(measured.length, 0.0);
    EXPECT_EQ(lines()[0]->length, measured.length);
    EXPECT_EQ(lines()[0]->minX, measured.minX);
    EXPECT_EQ(lines()[0]->maxY, measured.maxY);
    ASSERT_EQ(lines()[1]->points.size(), west.size() + 1);
    EXPECT_EQ(lines()[1]->points.front().x, 18.0);
    EXPECT_EQ(lines()[1]->points.back().x, east.back().x);
}

TEST_F(RoadImport, PartsThatDoNotMeetStayApartWithTheRecordsAttributes) {
    const Shape twoParts{{{{19.0, 50.0}, {19.001, 50.0}}, {{19.0, 50.5}, {19.001, 50.5}}}};
    importRoads("roads", {twoParts, road(northEast)}, {roadIdColumn, {"LABEL", 'C', 10}}, {{7, "A"}, {8, "B"}});

    ASSERT_EQ(lines().size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(lines()[i]->roadId, 7);
        EXPECT_EQ(lines()[i]->label, "A");
    }
    EXPECT_EQ(lines()[2]->roadId, 8);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines()[i]->sequence, i);
}

// Sets the start of the first part of record 0 of an arc shapefile, so that
// vertices come before it.
void moveFirstPartStart(const std::string& shapefile, int32_t start) {
    // File header 100 bytes, record header 8, shape type 4, box 32, part
    // and point counts 4 each: the part starts follow, little-endian.
    FILE* file = std::fopen(shapefile.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    const unsigned char bytes[4] = {static_cast<unsigned char>(start), 0, 0, 0};
    std::fseek(file, 152, SEEK_SET);
    std::fwrite(bytes, 1, 4, file);
    std::fclose(file);
}

TEST_F(RoadImport, NullEmptyAndCorruptShapesGiveNoLineAndSaySo) {
    const Shape null{};
    // shapelib writes a part without vertices but refuses to read it back.
    const Shape unreadable{{{{19.0, 50.0}, {19.1, 50.0}}, {}, {{19.2, 50.0}, {19.3, 50.0}}}};
    const Shape notFinite{{{{19.0, 50.0}, {NAN, 50.1}}}};
    const Shape infinite{{{{19.0, 50.0}, {19.0, INFINITY}}}};
    const std::string output = importRoads("roads", {null, unreadable, road(northEast), notFinite, infinite},
                                           {roadIdColumn}, {{1}, {2}, {3}, {4}, {5}});

    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0]->roadId, 3);
    const std::string file = dir.path("roads.shp");
    EXPECT_NE(output.find("Record 1 of " + file + " could not be read - no road made of it.\n"), std::string::npos);
    EXPECT_NE(output.find("Record 3 of " + file + " has a coordinate that is not a finite number"), std::string::npos);
    EXPECT_NE(output.find("Record 4 of " + file + " has a coordinate that is not a finite number"), std::string::npos);
    EXPECT_NE(output.find("Record 0 of " + file + " is a null shape, not a line - no road made of it.\n"),
              std::string::npos);
    EXPECT_EQ(output.find("Record 2 "), std::string::npos);
}

TEST_F(RoadImport, VerticesBeforeTheFirstPartBelongToNoLine) {
    fixture::writeArcs(dir.path("roads"), {{{{{19.0, 50.0}, {19.1, 50.0}, {19.2, 50.0}}, {{19.3, 50.0}, {19.4, 50.0}}}}});
    fixture::writeTable(dir.path("roads"), {roadIdColumn}, {{1}});
    moveFirstPartStart(dir.path("roads.shp"), 1);
    input->import(dir.path("roads"));

    ASSERT_EQ(lines().size(), 2u);
    ASSERT_EQ(lines()[0]->points.size(), 2u);
    EXPECT_EQ(lines()[0]->points[0].x, 19.1);
    EXPECT_EQ(lines()[1]->points.size(), 2u);
}

TEST_F(RoadImport, RecordsBeyondTheTableReadAsEmpty) {
    importRoads("roads", {road(northEast), road(northEast)}, {roadIdColumn, {"LABEL", 'C', 10}, typeNumber},
                {{5, "first", 3}});

    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[1]->label, "");
    EXPECT_EQ(lines()[1]->type, defaultType);
    EXPECT_EQ(lines()[1]->roadId, 0) << "a missing number reads 0, a valid road id";
}

// --- duplicate ids, extent, counters over several files

TEST_F(RoadImport, DuplicateIdsAreReportedAndKept) {
    const std::string output =
        importRoads("roads", {road(northEast), road(northEast), road(northEast), road(northEast)}, {roadIdColumn},
                    {{0}, {0}, {12}, {-3}});

    ASSERT_EQ(lines().size(), 4u);
    EXPECT_EQ(lines()[1]->roadId, 0);
    EXPECT_NE(output.find("Duplicate ROADID / LINK_ID in input data ->0\n"), std::string::npos);
    EXPECT_NE(output.find("Process will NOT be stop - but output will be wrong for roads with ROADID / LINK_ID "
                          "listed above.\n"),
              std::string::npos);
    // Pairs for ids 0 or more; the counter follows the largest id.
    ASSERT_EQ(input->network.roadIdMapping.size(), 3u);
    EXPECT_EQ(input->network.roadIdMapping[0].orgRoadId, 0);
    EXPECT_EQ(input->network.roadIdMapping[2].newRoadId, 12);
    EXPECT_EQ(input->network.roadIdCounter, 12);
}

TEST_F(RoadImport, ProgressCountsRecordsUpTo99Percent) {
    std::vector<Shape> shapes(200, road(northEast));
    const std::string output = importRoads("roads", shapes, {{"OTHER", 'C', 4}}, {});

    std::string expected = "\r0%";
    for (int percent = 1; percent < 100; ++percent) expected += "\r" + std::to_string(percent) + "%";
    // The lines about the configured fields that the table lacks come first.
    const size_t start = output.find("\r0%");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(output.substr(start, expected.size()), expected);
    EXPECT_EQ(output.find("\r100%"), std::string::npos);
}

TEST_F(RoadImport, ExtentIsTheSnappedHeaderBoundsInset) {
    importRoads("roads", {road({{19.123456, 50.000004}, {19.2, 50.1}})}, {roadIdColumn}, {{1}});

    EXPECT_NEAR(input->network.extentMin.x, 19.12346 + 0.00007, 1e-9);
    EXPECT_NEAR(input->network.extentMin.y, 50.0 + 0.00007, 1e-9);
    EXPECT_NEAR(input->network.extentMax.x, 19.2 - 0.00007, 1e-9);
    EXPECT_NEAR(input->network.extentMax.y, 50.1 - 0.00007, 1e-9);
}

TEST_F(RoadImport, SeveralFilesShareOneExtentAndOneSetOfCounters) {
    // An empty first file leaves the empty extent as it is.
    importRoads("empty", {}, {roadIdColumn}, {});
    EXPECT_EQ(input->network.extentMin.x, 180.0);
    EXPECT_EQ(input->network.extentMax.y, -90.0);

    importRoads("west", {road({{1.0, 1.0}, {2.0, 2.0}}), road({{1.5, 1.5}, {1.6, 1.6}})}, {roadIdColumn}, {{5}, {6}});
    const std::string output =
        importRoads("east", {road({{3.0, 0.5}, {4.0, 1.5}}), road({{3.5, 1.0}, {3.6, 1.1}})}, {roadIdColumn}, {{3}, {5}});
    importRoads("empty2", {}, {roadIdColumn}, {});

    // The union of both files, inset once; the empty file changes nothing.
    EXPECT_NEAR(input->network.extentMin.x, 1.0 + 0.00007, 1e-9);
    EXPECT_NEAR(input->network.extentMin.y, 0.5 + 0.00007, 1e-9);
    EXPECT_NEAR(input->network.extentMax.x, 4.0 - 0.00007, 1e-9);
    EXPECT_NEAR(input->network.extentMax.y, 2.0 - 0.00007, 1e-9);

    // Sequence numbers run on; the road-id counter is only raised; an id of
    // the first file repeated in the second is a duplicate.
    ASSERT_EQ(lines().size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lines()[i]->sequence, i);
    EXPECT_EQ(input->network.roadIdCounter, 6);
    EXPECT_NE(output.find("Duplicate ROADID / LINK_ID in input data ->5\n"), std::string::npos);
}

}  // namespace
