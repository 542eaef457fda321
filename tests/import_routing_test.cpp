// Routing data of the import: NAVTEQ-style ends and connection table,
// Quenal-style ends, the routing table, the restriction table and the
// node-id counter.

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/Line.h"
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

// The four two-point roads differ only in direction, 0.01 degree along one axis, so the NAVTEQ
// cases can tell which end receives the REF node.
const Part southToNorth = {{19.0, 50.0}, {19.0, 50.01}};
const Part northToSouth = {{19.0, 50.01}, {19.0, 50.0}};
const Part westToEast = {{19.0, 50.0}, {19.01, 50.0}};
const Part eastToWest = {{19.01, 50.0}, {19.0, 50.0}};
// Five points 0.001 apart on one latitude give point indexes 0 to 4. Routing records can then name
// a middle point (2), the last point (4) and points outside the road (5 and -1).
const Part fivePoints = {{19.0, 50.0}, {19.001, 50.0}, {19.002, 50.0}, {19.003, 50.0}, {19.004, 50.0}};

// Width 19 holds the ids above 2^32 used below, such as 5000000000.
const Field roadIdColumn{"ROADID", 'N', 19};
const Field refColumn{"REF", 'N', 19};
const Field nonRefColumn{"NREF", 'N', 19};

// Every routing attribute gets a column name of its own. Tables written below hold only the
// columns a case needs, so a configured name that a table lacks (N4, R3, MISSING) exercises the
// absent-field path. Runs built outside SetUp call this themselves.
void configureRoutingFields(FieldNames& fields) {
    fields.roadIdField = "ROADID";
    fields.cityField = "CITY";
    fields.refNodeField = "REF";
    fields.nonRefNodeField = "NREF";
    // The tests use these names by table: ZSTART and ZEND are Quenal end z-levels in the road
    // table; NODE_ID and Z form the connection table; RID, NODE, NODEID and BOUND form the routing
    // table; N1 to N4 and R1 to R3 form the restriction table.
    fields.zLevelStartField = "ZSTART";
    fields.zLevelEndField = "ZEND";
    fields.connectionNodeIdField = "NODE_ID";
    fields.connectionLinkIdField = "LINK_ID";
    fields.zLevelField = "Z";
    fields.routingRoadIdField = "RID";
    fields.nodeField = "NODE";
    fields.nodeIdField = "NODEID";
    fields.boundField = "BOUND";
    fields.leftCityField = "LCITY";
    fields.rightCityField = "RCITY";
    fields.leftZipField = "LZIP";
    fields.leftStartField = "LSTART";
    fields.leftEndField = "LEND";
    fields.leftTypeField = "LTYPE";
    fields.rightStartField = "RSTART";
    fields.rightEndField = "REND";
    fields.rightTypeField = "RTYPE";
    fields.nodeId1Field = "N1";
    fields.nodeId2Field = "N2";
    fields.nodeId3Field = "N3";
    fields.nodeId4Field = "N4";
    fields.roadId1Field = "R1";
    fields.roadId2Field = "R2";
    fields.roadId3Field = "R3";
}

class RoutingImport : public fixture::ImportTest {
protected:
    // The base setup runs first, then the routing field names are set on the fixture's import.
    // Independent runs in a test build their own NetworkImport after resetAllGlobals.
    void SetUp() override {
        ImportTest::SetUp();
        configureRoutingFields(input->fields);
    }

    // Always writes the road table under the name roads, so the messages checked later name
    // roads.dbf. The returned path is the first entry of the input list passed to import.
    std::string roads(const std::vector<Shape>& shapes, const std::vector<Field>& columns, const std::vector<Row>& rows) {
        return ImportTest::roads("roads", shapes, columns, rows);
    }
};

// Scans the line's definitions for one at pointIndex and returns null when there is none. A second
// match records a test failure, so every caller also checks that each point has at most one
// definition. On a duplicate, the last match is returned.
const SegmentDef* definitionAt(const Line& line, int32_t pointIndex) {
    const SegmentDef* found = nullptr;
    for (const SegmentDef& def : line.segments) {
        if (def.pointIndex != pointIndex) continue;
        EXPECT_EQ(found, nullptr) << "two definitions at point " << pointIndex;
        found = &def;
    }
    return found;
}

// --- NAVTEQ-style input

struct NavteqEndCase {
    const char* what;
    Part points;
    // True when the first point has the lower latitude, or the same latitude and the lower
    // longitude; point 0 then receives the REF node and the numbers read forwards.
    bool referenceAtFirst;
};

TEST_F(RoutingImport, NavteqEndsFollowTheReferenceNode) {
    // The reference node is the end with the lower latitude, then the lower
    // longitude; house numbers count from it, so a road digitised from its
    // other end reads them backwards.
    const NavteqEndCase cases[] = {
        {"south to north", southToNorth, true},
        {"north to south", northToSouth, false},
        {"west to east", westToEast, true},
        {"east to west", eastToWest, false},
    };
    std::vector<Shape> shapes;
    std::vector<Row> rows;
    std::vector<Row> connections;
    for (int i = 0; i < 4; ++i) {
        shapes.push_back(road(cases[i].points));
        // Road i has id 10+i, REF node 100+i and NREF node 200+i, with left numbers 1 to 9 and
        // right numbers 2 to 10. Both of its nodes are listed with z-level 0 below, so neither is
        // dropped as unlisted.
        rows.push_back({10 + i, 100 + i, 200 + i, 1, 9, 2, 10});
        connections.push_back({100 + i, 0});
        connections.push_back({200 + i, 0});
    }
    const std::string roadFile = roads(
        shapes, {roadIdColumn, refColumn, nonRefColumn, {"LSTART", 'N', 6}, {"LEND", 'N', 6}, {"RSTART", 'N', 6},
                 {"REND", 'N', 6}},
        rows);
    const std::string zlevels = table("zlevels", {{"NODE_ID", 'N', 19}, {"Z", 'N', 4}}, connections);
    // The input list is road table, routing table, restriction table, connection table; the flag
    // turns on NAVTEQ mode.
    input->import({roadFile, "", "", zlevels}, true);

    ASSERT_EQ(lines().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].what);
        const Line& line = *lines()[i];
        ASSERT_EQ(line.segments.size(), 2u);
        const SegmentDef& first = line.segments[0];
        const SegmentDef& last = line.segments[1];
        EXPECT_EQ(first.pointIndex, 0);
        EXPECT_EQ(last.pointIndex, 1);
        // For north to south (i = 1), point 0 is the NREF end. It gets node 201 and swapped
        // numbers: left 9 to 1, right 10 to 2.
        EXPECT_EQ(first.nodeId, cases[i].referenceAtFirst ? 100 + i : 200 + i);
        EXPECT_EQ(last.nodeId, cases[i].referenceAtFirst ? 200 + i : 100 + i);
        EXPECT_EQ(first.numbers().lstart, cases[i].referenceAtFirst ? 1 : 9);
        EXPECT_EQ(first.numbers().lend, cases[i].referenceAtFirst ? 9 : 1);
        EXPECT_EQ(first.numbers().rstart, cases[i].referenceAtFirst ? 2 : 10);
        EXPECT_EQ(first.numbers().rend, cases[i].referenceAtFirst ? 10 : 2);
        // Only the start definition carries the road's numbers; the end definition keeps lstart 0.
        EXPECT_EQ(last.numbers().lstart, 0);
    }
}

TEST_F(RoutingImport, NavteqNumberingTypesFromParity) {
    struct Case {
        int leftStart;
        int rightStart;
        int leftType;
        int rightType;
    };
    // Types read 1 for even, 2 for odd and 3 for both, as the letters E, O and B show in the tests
    // below. Odd 11 with even 12 gives 2 and 1, and -3 counts as odd. A side whose start is 0 gets
    // type 0, and the other side then gets 3 whatever its parity.
    const Case cases[] = {{11, 12, 2, 1}, {12, 11, 1, 2}, {-3, 4, 2, 1}, {0, 12, 0, 3}, {11, 0, 3, 0}, {0, 0, 0, 0}};
    std::vector<Shape> shapes;
    std::vector<Row> rows;
    for (const Case& c : cases) {
        shapes.push_back(road(southToNorth));
        // With no id or node columns, each road still gets a start definition that carries the
        // types.
        rows.push_back({c.leftStart, c.rightStart});
    }
    input->import({roads(shapes, {{"LSTART", 'N', 6}, {"RSTART", 'N', 6}}, rows), "", "", ""}, true);

    ASSERT_EQ(lines().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const SegmentDef* first = definitionAt(*lines()[i], 0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->numbers().ltype, cases[i].leftType);
        EXPECT_EQ(first->numbers().rtype, cases[i].rightType);
    }
}

TEST_F(RoutingImport, ConnectionTableKeepsTheNodesItListsWithTheirZLevels) {
    // Two roads meet at node 300; a node above 2^31 ends the first; node 999
    // ends the second but is not listed.
    const int64_t bigNode = 5000000000LL;
    // Both roads run south to north, so REF sits at point 0. Road 1 runs from bigNode to 300, and
    // road 2 from 300 to 999.
    const std::string roadFile = roads({road(southToNorth), road({{19.0, 50.01}, {19.0, 50.02}})},
                                       {roadIdColumn, refColumn, nonRefColumn}, {{1, bigNode, 300}, {2, 300, 999}});
    // Node 300 is listed twice: the later z-level wins on every road there.
    const std::string zlevels =
        table("zlevels", {{"NODE_ID", 'N', 19}, {"Z", 'N', 4}}, {{300, 1}, {bigNode, -1}, {300, 2}, {12345, 4}});
    input->import({roadFile, "", "", zlevels}, true);

    ASSERT_EQ(lines().size(), 2u);
    const SegmentDef* bigEnd = definitionAt(*lines()[0], 0);
    const SegmentDef* joint1 = definitionAt(*lines()[0], 1);
    const SegmentDef* joint2 = definitionAt(*lines()[1], 0);
    const SegmentDef* unlisted = definitionAt(*lines()[1], 1);
    ASSERT_TRUE(bigEnd && joint1 && joint2 && unlisted);
    EXPECT_EQ(bigEnd->nodeId, bigNode);
    EXPECT_TRUE(bigEnd->hasZLevel);
    EXPECT_EQ(bigEnd->zLevel, -1);
    for (const SegmentDef* joint : {joint1, joint2}) {
        EXPECT_EQ(joint->nodeId, 300);
        EXPECT_TRUE(joint->hasZLevel);
        EXPECT_EQ(joint->zLevel, 2);
    }
    // 999 is absent from the connection table, so the node id drops to -1 and no z-level is set.
    EXPECT_EQ(unlisted->nodeId, -1);
    EXPECT_FALSE(unlisted->hasZLevel);
    // Every node id read raises the counter, listed or not.
    EXPECT_EQ(LineMerge::nextNodeId, bigNode + 1);
}

TEST_F(RoutingImport, NavteqWithoutConnectionTableDropsEveryNodeAndSaysSo) {
    const std::string roadFile = roads({road(southToNorth)}, {roadIdColumn, refColumn, nonRefColumn}, {{1, 5, 6}});
    // No table was written under this name; the message shows that the reader appends .dbf to the
    // given path.
    const std::string output = input->import({roadFile, "", "", dir.path("missing")}, true);

    EXPECT_NE(output.find("Could not open file: " + dir.path("missing.dbf") + "\n"), std::string::npos);
    EXPECT_NE(output.find("Connection table could not be read - every node id of the input will be dropped.\n"),
              std::string::npos);
    ASSERT_EQ(lines().size(), 1u);
    // Every end keeps -1, even though REF 5 and NREF 6 were present in the road row.
    for (const SegmentDef& def : lines()[0]->segments) EXPECT_EQ(def.nodeId, -1);
}

// --- the routing table

TEST_F(RoutingImport, RoutingRecordsMakeDefinitionsWithinTheRoad) {
    const std::string roadFile =
        roads({road(fivePoints)}, {roadIdColumn, {"CITY", 'C', 10}}, {{10, "Town"}});
    // Records 0 to 5 in order: 0 sets the last point; 1 and 5 name points outside 0 to 4 and are
    // reported; 2 and 3 both name point 2, so 3 overwrites 2; 4 names road 99, which does not
    // exist, and is skipped without a message.
    const std::string routing = table(
        "routing",
        {{"RID", 'N', 19}, {"NODE", 'N', 4}, {"NODEID", 'N', 19}, {"BOUND", 'C', 1}, {"LCITY", 'C', 10},
         {"LSTART", 'N', 6}, {"LTYPE", 'C', 1}},
        {
            {10, 4, 1000, "T", "East", 2, "E"},  // the last point
            {10, 5, 2000, "", "", 0, ""},        // beyond the road
            {10, 2, 7, "", "First", 1, "O"},
            {10, 2, 8, "F", "Second", 3, "B"},  // the same point: overwrites
            {99, 0, 3000, "", "", 0, ""},       // no such road
            {10, -1, 4000, "", "", 0, ""},      // before the road
        });
    const std::string output = input->import({roadFile, routing, "", ""});

    // The record (counted from 0) and its NODE value follow the old text.
    EXPECT_NE(output.find("RoadID: 10 segments definition beyond available number of defined points - record 1 of " +
                          routing + ".dbf, NODE \"5\", the road has 5 points.\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("RoadID: 10 segments definition beyond available number of defined points - record 5 of " +
                          routing + ".dbf, NODE \"-1\", the road has 5 points.\n"),
              std::string::npos);
    EXPECT_EQ(output.find("RoadID: 99"), std::string::npos);
    ASSERT_EQ(lines().size(), 1u);
    const Line& line = *lines()[0];
    // Only points 2 and 4 get definitions; no routing record names points 0, 1 or 3.
    ASSERT_EQ(line.segments.size(), 2u);

    const SegmentDef& middle = line.segments[0];
    EXPECT_EQ(middle.pointIndex, 2);
    EXPECT_EQ(middle.nodeId, 8);
    // BOUND F, from the overwriting record 3, reads as false.
    EXPECT_EQ(middle.bound, 0);
    EXPECT_EQ(middle.numbers().lcity, "Second");
    EXPECT_EQ(middle.numbers().rcity, "Town") << "a side without its own field takes the road's city";
    EXPECT_EQ(middle.numbers().lstart, 3);
    // LTYPE B gives type 3; the table has no RSTART column, so the right side stays 0.
    EXPECT_EQ(middle.numbers().ltype, 3);
    EXPECT_EQ(middle.numbers().rstart, 0);

    const SegmentDef& end = line.segments[1];
    EXPECT_EQ(end.pointIndex, 4);
    EXPECT_EQ(end.nodeId, 1000);
    EXPECT_EQ(end.bound, 1);
    // BOUND T sets both the definition's bound and the flag on the point itself.
    EXPECT_TRUE(line.points[4].bound);
    EXPECT_FALSE(line.points[2].bound);
    // LTYPE E gives type 1.
    EXPECT_EQ(end.numbers().ltype, 1);

    // Only the records that found their point count: 1000 is the largest.
    EXPECT_EQ(LineMerge::nextNodeId, 1001);
}

// Most definitions of a country carry no house numbers, and they hold no
// house-number data at all; a later record of the same point that empties
// the fields empties them on a definition that has some.
TEST_F(RoutingImport, EmptyAddressFieldsHoldNoHouseNumberData) {
    const std::string roadFile = roads({road(fivePoints)}, {roadIdColumn}, {{10}});
    // Point 1 gets a record with every address field empty. Point 3 first gets Town, start 4 and
    // type E, then an empty record for the same point.
    const std::string routing = table(
        "routing",
        {{"RID", 'N', 19}, {"NODE", 'N', 4}, {"NODEID", 'N', 19}, {"BOUND", 'C', 1}, {"LCITY", 'C', 10},
         {"LSTART", 'N', 6}, {"LTYPE", 'C', 1}},
        {
            {10, 1, 5, "", "", 0, ""},
            {10, 3, 6, "", "Town", 4, "E"},
            {10, 3, 6, "", "", 0, ""},  // the same point: overwrites with nothing
        });
    input->import({roadFile, routing, "", ""});

    ASSERT_EQ(lines().size(), 1u);
    const Line& line = *lines()[0];
    ASSERT_EQ(line.segments.size(), 2u);
    // segments[0] is point 1, whose only record had no address values.
    EXPECT_FALSE(line.segments[0].holdsHouseNumbers());
    // The emptying record leaves point 3 with an empty city and zero start and type as well.
    for (const SegmentDef& def : line.segments) {
        SCOPED_TRACE(def.pointIndex);
        EXPECT_EQ(def.numbers().lcity, "");
        EXPECT_EQ(def.numbers().lstart, 0);
        EXPECT_EQ(def.numbers().ltype, 0);
    }
}

TEST_F(RoutingImport, RoutingTableWithoutNodeIdsStillGivesAddresses) {
    const std::string roadFile = roads({road(fivePoints)}, {roadIdColumn}, {{10}});
    // This table has no NODEID column, so a definition is made at point 3 with only the zip.
    const std::string routing = table("routing", {{"RID", 'N', 19}, {"NODE", 'N', 4}, {"LZIP", 'C', 6}}, {{10, 3, "123"}});
    input->import({roadFile, routing, "", ""});

    const SegmentDef* def = definitionAt(*lines()[0], 3);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->nodeId, -1);
    EXPECT_EQ(def->numbers().lzip, "123");
    // With no node id read, the counter stays at its starting value of 1.
    EXPECT_EQ(LineMerge::nextNodeId, 1);
}

TEST_F(RoutingImport, RoutingRecordsFindTheirRoadByTheFull64BitId) {
    // Both ids share their low 32 bits.
    const int64_t highId = 5 + (int64_t(1) << 32);
    const std::string roadFile = roads({road(fivePoints), road(fivePoints)}, {roadIdColumn}, {{5}, {highId}});
    const std::string routing =
        table("routing", {{"RID", 'N', 19}, {"NODE", 'N', 4}, {"NODEID", 'N', 19}}, {{5, 1, 51}, {highId, 2, 52}});
    input->import({roadFile, routing, "", ""});

    ASSERT_EQ(lines().size(), 2u);
    ASSERT_EQ(lines()[0]->segments.size(), 1u);
    EXPECT_EQ(lines()[0]->segments[0].nodeId, 51);
    ASSERT_EQ(lines()[1]->segments.size(), 1u);
    EXPECT_EQ(lines()[1]->segments[0].nodeId, 52);
}

TEST_F(RoutingImport, RoutingTableWithoutRoadIdIsNoticed) {
    struct Case {
        bool quenalMode;
        bool notice;
    };
    // Plain mode prints the notice and Quenal mode does not; in both, no routing record is read.
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.quenalMode ? "Quenal mode" : "plain");
        // LineMerge::nextNodeId is a static counter, so each iteration resets globals and builds a
        // fresh import.
        resetAllGlobals();
        NetworkImport run(dir);
        configureRoutingFields(run.fields);
        const std::string roadFile = roads({road(fivePoints)}, {roadIdColumn}, {{10}});
        // The routing table lacks the RID column.
        const std::string routing = table("routing", {{"NODE", 'N', 4}, {"NODEID", 'N', 19}}, {{1, 77}});
        const std::string output = run.import({roadFile, routing, "", ""}, false, c.quenalMode);
        EXPECT_EQ(output.find("RoadID value was not read from input file - no routing data will be read!\n") !=
                      std::string::npos,
                  c.notice);
        EXPECT_EQ(LineMerge::nextNodeId, 1) << "no routing record is read";
    }
}

// Each reader reads the columns of the table it reads, even where the road
// table and the routing table hold the same field at different columns.
TEST_F(RoutingImport, AddressFieldsComeFromTheTableBeingRead) {
    // The road table holds LCITY at column 3 and LSTART at column 4, while the routing table puts
    // LCITY first and LSTART last. A reader that used the other table's column indexes would pick
    // up wrong values.
    const std::string roadFile =
        roads({road(fivePoints)}, {roadIdColumn, {"ZSTART", 'N', 4}, {"ZEND", 'N', 4}, {"LCITY", 'C', 10},
                                   {"LSTART", 'N', 6}},
              {{10, 1, 2, "RoadCity", 21}});
    const std::string routing =
        table("routing", {{"LCITY", 'C', 12}, {"RID", 'N', 19}, {"NODE", 'N', 4}, {"LSTART", 'N', 6}},
              {{"RoutingCity", 10, 2, 41}});
    // A connection table open outside NAVTEQ mode leaves the routing table
    // in use.
    const std::string zlevels = table("zlevels", {{"NODE_ID", 'N', 19}}, {});
    // Quenal mode makes the end definitions from the road row; routing record 0 makes the one at
    // point 2.
    input->import({roadFile, routing, "", zlevels}, false, true);

    const Line& line = *lines()[0];
    const SegmentDef* first = definitionAt(line, 0);
    const SegmentDef* middle = definitionAt(line, 2);
    const SegmentDef* last = definitionAt(line, 4);
    ASSERT_TRUE(first && middle && last);
    // ZSTART 1 and ZEND 2 come from the road row.
    EXPECT_EQ(first->zLevel, 1);
    EXPECT_EQ(last->zLevel, 2);
    EXPECT_EQ(first->numbers().lcity, "RoadCity");
    EXPECT_EQ(first->numbers().lstart, 21);
    EXPECT_EQ(middle->numbers().lcity, "RoutingCity");
    EXPECT_EQ(middle->numbers().lstart, 41);
}

// --- Quenal-style input

TEST_F(RoutingImport, QuenalEndsCarryZLevelsAndTheRoadsAddress) {
    const std::string roadFile =
        roads({road(fivePoints), road({{19.5, 50.5}}), road(southToNorth)},
              {roadIdColumn, {"ZSTART", 'N', 4}, {"ZEND", 'N', 4}, {"LCITY", 'C', 10}, {"RCITY", 'C', 10},
               {"LSTART", 'N', 6}, {"LTYPE", 'C', 1}},
              {{1, -1, 2, "Left", "Right", 5, "O"}, {2, 3, 4, "One", "", 7, "B"}, {3, 0, 0, "", "", 0, ""}});
    input->import({roadFile, "", "", ""}, false, true);

    ASSERT_EQ(lines().size(), 3u);
    const Line& five = *lines()[0];
    ASSERT_EQ(five.segments.size(), 2u);
    EXPECT_EQ(five.segments[0].pointIndex, 0);
    EXPECT_EQ(five.segments[0].zLevel, -1);
    EXPECT_EQ(five.segments[0].numbers().lcity, "Left");
    EXPECT_EQ(five.segments[0].numbers().rcity, "Right");
    EXPECT_EQ(five.segments[0].numbers().lstart, 5);
    // LTYPE O gives type 2.
    EXPECT_EQ(five.segments[0].numbers().ltype, 2);
    // Quenal ends get no node id, and hasZLevel stays false even though zLevel holds -1.
    EXPECT_EQ(five.segments[0].nodeId, -1);
    EXPECT_FALSE(five.segments[0].hasZLevel);
    EXPECT_EQ(five.segments[1].pointIndex, 4);
    EXPECT_EQ(five.segments[1].zLevel, 2);
    // The road's address goes on the start definition only.
    EXPECT_EQ(five.segments[1].numbers().lcity, "");

    // A road of one point: both ends are the one definition at point 0,
    // filled in the order of the ends.
    const Line& onePoint = *lines()[1];
    ASSERT_EQ(onePoint.segments.size(), 1u);
    EXPECT_EQ(onePoint.segments[0].pointIndex, 0);
    // ZEND 4 overwrites ZSTART 3, while the start's address remains: city One, and type 3 from B.
    EXPECT_EQ(onePoint.segments[0].zLevel, 4);
    EXPECT_EQ(onePoint.segments[0].numbers().lcity, "One");
    EXPECT_EQ(onePoint.segments[0].numbers().ltype, 3);
}

TEST_F(RoutingImport, QuenalZLevelsNeedBothFields) {
    // ZEND is pointed at a column the table lacks. With ZSTART alone, both ends keep zLevel 0 and
    // the 3 is not used.
    input->fields.zLevelEndField = "MISSING";
    const std::string roadFile = roads({road(southToNorth)}, {roadIdColumn, {"ZSTART", 'N', 4}}, {{1, 3}});
    input->import({roadFile, "", "", ""}, false, true);

    // Both end definitions are still made.
    ASSERT_EQ(lines()[0]->segments.size(), 2u);
    EXPECT_EQ(lines()[0]->segments[0].zLevel, 0);
    EXPECT_EQ(lines()[0]->segments[1].zLevel, 0);
}

// --- both modes, and records of several parts

TEST_F(RoutingImport, BothVendorModesFillOneDefinitionPerEnd) {
    const std::string roadFile = roads(
        {road(southToNorth)}, {roadIdColumn, refColumn, nonRefColumn, {"ZSTART", 'N', 4}, {"ZEND", 'N', 4}},
        {{1, 11, 12, 3, 4}});
    const std::string zlevels = table("zlevels", {{"NODE_ID", 'N', 19}, {"Z", 'N', 4}}, {{11, 3}, {12, 4}});
    input->import({roadFile, "", "", zlevels}, true, true);

    const Line& line = *lines()[0];
    // Two definitions, not four: NAVTEQ's node ids and Quenal's z-levels share the definition of
    // each end.
    ASSERT_EQ(line.segments.size(), 2u);
    EXPECT_EQ(line.segments[0].nodeId, 11);
    EXPECT_EQ(line.segments[0].zLevel, 3);
    EXPECT_EQ(line.segments[1].nodeId, 12);
    EXPECT_EQ(line.segments[1].zLevel, 4);
}

TEST_F(RoutingImport, VendorEndsOfAMergedRecordGoToTheLineItBecame) {
    // Parts A (west) and B (east) of record 1 continue each other and merge;
    // record 2 has two parts apart, of which the last gets the ends.
    const Shape merging{{{{19.001, 50.0}, {19.002, 50.001}}, {{19.0, 50.0}, {19.001, 50.0}}}};
    const Shape apart{{{{20.0, 50.0}, {20.001, 50.0}}, {{21.0, 50.0}, {21.0, 50.001}}}};
    const std::string roadFile = roads({merging, apart}, {roadIdColumn, refColumn, nonRefColumn},
                                       {{1, 101, 102}, {2, 201, 202}});
    const std::string zlevels =
        table("zlevels", {{"NODE_ID", 'N', 19}, {"Z", 'N', 4}}, {{101, 0}, {102, 0}, {201, 0}, {202, 0}});
    input->import({roadFile, "", "", zlevels}, true);

    ASSERT_EQ(lines().size(), 3u);
    const Line& merged = *lines()[0];
    // The merged points run 19.0, 19.001, 19.002, so point 2 is the last.
    ASSERT_EQ(merged.points.size(), 3u);
    const SegmentDef* start = definitionAt(merged, 0);
    const SegmentDef* end = definitionAt(merged, 2);
    ASSERT_TRUE(start && end);
    // Point 0, at latitude 50.0, is lower than the end at 50.001, so it takes REF 101.
    EXPECT_EQ(start->nodeId, 101) << "the merged line rises from its first point";
    EXPECT_EQ(end->nodeId, 102);

    const Line& firstApart = *lines()[1];
    const Line& lastApart = *lines()[2];
    // Of record 2, the part at 21.0 is the last; it gets nodes 201 and 202, and the part at 20.0
    // gets none.
    EXPECT_EQ(lastApart.points[0].x, 21.0);
    for (const SegmentDef& def : firstApart.segments) EXPECT_EQ(def.nodeId, -1);
    ASSERT_NE(definitionAt(lastApart, 0), nullptr);
    EXPECT_EQ(definitionAt(lastApart, 0)->nodeId, 201);
    EXPECT_EQ(definitionAt(lastApart, 1)->nodeId, 202);
}

// --- the restriction table

TEST_F(RoutingImport, RestrictionRowsWithoutOptionalFieldsGiveNone) {
    const std::string roadFile = roads({road(southToNorth)}, {roadIdColumn}, {{1}});
    // N4 and R3 are configured but not in the table.
    const std::string turns =
        table("turns", {{"N1", 'N', 19}, {"N2", 'N', 19}, {"N3", 'N', 19}, {"R1", 'N', 19}, {"R2", 'N', 19}},
              {{1, 2, 3, 10, 11}, {int64_t(5000000000LL), 6, Cell(""), 12, Cell("")}});
    // No NAVTEQ mode here; reading a restriction table also prints the notice about original
    // routing.
    const std::string output = input->import({roadFile, "", turns, ""});

    EXPECT_NE(output.find("Generic routing generation has been set, but as restrictions are imported, original "
                          "routing will be imported too.\n"),
              std::string::npos);
    const std::vector<Restriction>& restrictions = input->network.restrictions;
    ASSERT_EQ(restrictions.size(), 2u);
    EXPECT_EQ(restrictions[0].nodeId1, 1);
    EXPECT_EQ(restrictions[0].nodeId2, 2);
    EXPECT_EQ(restrictions[0].nodeId3, 3);
    // N4 is absent from the table, so it reads -1; R3 likewise.
    EXPECT_EQ(restrictions[0].nodeId4, -1);
    EXPECT_EQ(restrictions[0].roadId1, 10);
    EXPECT_EQ(restrictions[0].roadId2, 11);
    EXPECT_EQ(restrictions[0].roadId3, -1);
    // 5000000000 keeps its full 64-bit value.
    EXPECT_EQ(restrictions[1].nodeId1, 5000000000LL);
    EXPECT_EQ(restrictions[1].nodeId3, 0) << "an empty value in a present field reads 0";
    EXPECT_EQ(restrictions[1].roadId2, 0);
}

TEST_F(RoutingImport, RestrictionTableIsReadOnceForSeveralInputFiles) {
    // Every file of a list names the same restriction table; its rows are
    // the network's, not the file's.
    const std::string turns = table("turns", {{"N1", 'N', 19}, {"N2", 'N', 19}, {"R1", 'N', 19}}, {{1, 2, 10}});
    // Each call imports a separate road file naming the same turns table; afterwards the network
    // holds one restriction, not two.
    input->import({ImportTest::roads("west", {road(southToNorth)}, {roadIdColumn}, {{1}}), "", turns, ""});
    input->import({ImportTest::roads("east", {road(westToEast)}, {roadIdColumn}, {{2}}), "", turns, ""});

    ASSERT_EQ(lines().size(), 2u);
    ASSERT_EQ(input->network.restrictions.size(), 1u);
    EXPECT_EQ(input->network.restrictions[0].nodeId2, 2);
}

// --- ids that are not whole numbers

// Text, a fraction or a number with text after it in an id field keeps the
// reading it always had: the whole number it begins with, 0 when none. Each
// such field of each table is named once, after the table is read, with
// how many records hold one and the first of them.
TEST_F(RoutingImport, IdsThatAreNotWholeNumbersAreNamedOncePerFieldAndReadAsBefore) {
    // Builds the exact message expected once per flagged field; a count of 1 switches to the
    // singular "record holds".
    const auto named = [](const std::string& field, const std::string& table, int count, const std::string& example) {
        return "Field " + field + " of " + table + ": " + std::to_string(count) +
               (count == 1 ? " record holds" : " records hold") + " an id that is not a whole number, such as \"" +
               example + "\" - each reads as the whole number it begins with, 0 when it begins with none.\n";
    };
    // Counts occurrences, advancing one character past each match.
    const auto countOf = [](const std::string& text, const std::string& part) {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    };

    // NAVTEQ style: the road table, the connection table and the
    // restriction table.
    const std::string roadFile =
        roads({road(southToNorth), road(westToEast), road(eastToWest), road(northToSouth)},
              {{"ROADID", 'C', 12}, {"REF", 'C', 12}, {"NREF", 'C', 12}},
              {{"ID_12775", "5", "6"}, {"12.5", "7 x", "8"}, {"9 9", "9", "10"}, {"123.0", "11", "1e1"}});
    // 7x and 6.5 are the two flagged NODE_ID values; the message names the first, 7x.
    const std::string zlevels =
        table("zlevels", {{"NODE_ID", 'C', 19}, {"Z", 'N', 4}}, {{"5", 0}, {"7x", 1}, {"6.5", 0}, {"8", 0}});
    // R12 in R1 is flagged. N1 "1.000" equals a whole number, so no message is expected for it; N2
    // is numeric.
    const std::string turns = table("turns", {{"N1", 'C', 19}, {"N2", 'N', 19}, {"R1", 'C', 19}},
                                    {{"1", 2, "R12"}, {"1.000", 2, "12"}});
    const std::string output = input->import({roadFile, "", turns, zlevels}, true);

    // Each expected message must appear exactly once across the whole output.
    for (const std::string& line :
         {named("ROADID", dir.path("roads.dbf"), 3, "ID_12775"), named("REF", dir.path("roads.dbf"), 1, "7 x"),
          named("NODE_ID", dir.path("zlevels.dbf"), 2, "7x"), named("R1", dir.path("turns.dbf"), 1, "R12")}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(countOf(output, line), 1u) << output;
    }
    // Exactly four messages. ROADID counts 3, because 123.0 equals a whole number and is not
    // flagged. NREF 1e1 and N1 1.000 add none.
    EXPECT_EQ(countOf(output, "an id that is not a whole number"), 4u) << output;
    ASSERT_EQ(lines().size(), 4u);
    // ID_12775 begins with no digit, so it reads 0; 12.5 gives 12; "9 9" gives 9; 123.0 gives 123.
    EXPECT_EQ(lines()[0]->roadId, 0);
    EXPECT_EQ(lines()[1]->roadId, 12);
    EXPECT_EQ(lines()[2]->roadId, 9);
    EXPECT_EQ(lines()[3]->roadId, 123);
    EXPECT_EQ(lines()[1]->refNodeId, 7);
    // 1e1 reads 10.
    EXPECT_EQ(lines()[3]->nonRefNodeId, 10);
    ASSERT_EQ(input->network.restrictions.size(), 2u);
    // R12 begins with a letter, so it reads 0.
    EXPECT_EQ(input->network.restrictions[0].roadId1, 0);
    EXPECT_EQ(input->network.restrictions[1].nodeId1, 1);

    // The routing table, in a run of its own.
    resetAllGlobals();
    // A separate run with neither vendor mode, so that the routing table is read.
    NetworkImport plain(dir);
    configureRoutingFields(plain.fields);
    const std::string plainRoads = ImportTest::roads("plain", {road(fivePoints)}, {roadIdColumn}, {{4}});
    // RID "4 " and "4.0" are not flagged. "4a" is flagged but still reads 4, so all three records
    // reach road 4. NODEID values 2.5 and x are flagged, giving a count of 2.
    const std::string routing = table("routing", {{"RID", 'C', 12}, {"NODE", 'N', 4}, {"NODEID", 'C', 12}},
                                      {{"4 ", 1, "2.5"}, {"4.0", 2, "31"}, {"4a", 3, "x"}});
    const std::string routingOutput = plain.import({plainRoads, routing, "", ""});
    for (const std::string& line : {named("RID", dir.path("routing.dbf"), 1, "4a"),
                                    named("NODEID", dir.path("routing.dbf"), 2, "2.5")}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(countOf(routingOutput, line), 1u) << routingOutput;
    }
    ASSERT_EQ(plain.network.lines.size(), 1u);
    const Line& numbered = *plain.network.lines[0];
    ASSERT_TRUE(definitionAt(numbered, 1) && definitionAt(numbered, 2) && definitionAt(numbered, 3));
    // 2.5 reads 2.
    EXPECT_EQ(definitionAt(numbered, 1)->nodeId, 2);
    EXPECT_EQ(definitionAt(numbered, 2)->nodeId, 31);
    // x begins with no digit, so it reads 0.
    EXPECT_EQ(definitionAt(numbered, 3)->nodeId, 0);
}

}  // namespace
