// Hostile and careless inputs, run through the real executable: none may end
// with exit status 0 while a record is lost without a word or the map is
// empty. Each case builds its input in a fresh folder (small fixtures made
// with shapelib's writer, or raw byte edits of a real set copied from the
// test data), and states the lines the console must hold, the exit status
// and, for a run that goes on, how many roads processed_line holds.
//
// Record numbers in the messages count from 0, as ogrinfo's feature ids do.

#include <gtest/gtest.h>
#include <shapefil.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/E2eRun.h"
#include "support/OutputReader.h"
#include "support/ShapeFixture.h"

namespace {

using fixture::Cell;
using fixture::Field;
using fixture::Row;
using fixture::Shape;
using fixture::TempDir;
using fixture::XY;

const std::string dataDir = WAYFORGE_TEST_DATA_DIR;

// All stages; no merging or routing changes the road count of the
// fixtures, whose roads share no point.
constexpr int allStages = 7;
// No merging: every record of a real set stays one road.
constexpr int noMerging = 0;

const std::string plainConfig = "[DATA]\nFILE=roads\nROADID=ROADID\n[END-DATA]\n";
const std::string streetsConfig = "[DATA]\nFILE=streets\nROADID=ID\nDEFAULTTYPE=6\n[END-DATA]\n";
// Records of the real set, all written by a run without merging.
constexpr int streetCount = 293;

// --- fixtures

// Ten roads of two points each, 0.01 degrees apart, with ids 1 to 10.
std::vector<Shape> tenRoads() {
    // Each road runs from (x, 52) to (x + 0.005, 52.005) with x = 5.0 + 0.01 i, so consecutive
    // roads stay 0.005 degrees of longitude apart and share no point. The last, i = 9, ends at
    // (5.095, 52.005), which is why the header-box cases report the records reaching from (5, 52)
    // to (5.095, 52.005).
    std::vector<Shape> shapes;
    for (int i = 0; i < 10; ++i) {
        const double x = 5.0 + 0.01 * i;
        shapes.push_back(fixture::road({{x, 52.0}, {x + 0.005, 52.005}}));
    }
    return shapes;
}

// One row per shape, holding the id i + 1, so row i carries id i + 1 and a table of ten rows gives
// ids 1 to 10, matching what the restriction cases name.
std::vector<Row> idRows(int count) {
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) rows.push_back({Cell(int64_t(i + 1))});
    return rows;
}

// A numeric column 19 wide, so each fixture row is 1 deletion byte plus 19, that is 20 bytes. With
// one 32-byte field descriptor after the 32-byte header and a terminator, the header is 65 bytes;
// the table cases rely on both sizes.
const Field roadIdField{"ROADID", 'N', 19};

// Shapes before table: the edits of tenRoadsWith then patch files that both already exist.
void writeTenRoads(const TempDir& dir) {
    fixture::writeArcs(dir.path("roads"), tenRoads());
    fixture::writeTable(dir.path("roads"), {roadIdField}, idRows(10));
}

// Every object is written as a single part starting at vertex 0; only multipatch records store
// part types, so SHPP_RING serves the polygon and multipatch fixtures alike. Passing -1 as the
// shape id and to SHPWriteObject appends each object as a new record.
void writeShapes(const std::string& base, int shapeType, const std::vector<std::vector<XY>>& shapes) {
    SHPHandle shp = SHPCreate(base.c_str(), shapeType);
    ASSERT_NE(shp, nullptr);
    for (const std::vector<XY>& points : shapes) {
        std::vector<double> x, y;
        for (const XY& p : points) {
            x.push_back(p.x);
            y.push_back(p.y);
        }
        const int partStart = 0;
        const int partType = SHPP_RING;
        SHPObject* object = SHPCreateObject(shapeType, -1, 1, &partStart, &partType, static_cast<int>(points.size()),
                                            x.data(), y.data(), nullptr, nullptr);
        SHPWriteObject(shp, -1, object);
        SHPDestroyObject(object);
    }
    SHPClose(shp);
}

// --- raw byte edits

void patch(const std::string& path, long offset, const std::vector<unsigned char>& bytes) {
    // Opened "r+b" so the file keeps its length and only the given bytes change at the offset; "w"
    // would truncate it.
    FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr) << path;
    std::fseek(file, offset, SEEK_SET);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Least significant byte first, as the shape type and counts inside a .shp record are stored:
// SHPT_POLYGON, 5, becomes 05 00 00 00.
std::vector<unsigned char> littleEndian(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 24)};
}

// Most significant byte first, as the .shx entries and the file length word of a shapefile header
// are stored: 3 becomes 00 00 00 03.
std::vector<unsigned char> bigEndian(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

// Opening at the end (ios::ate) puts the read position at the size in bytes, which tellg returns.
long fileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return static_cast<long>(in.tellg());
}

// The whole file is read before the trunc open empties it; a size above the current length leaves
// the file as it was rather than padding it.
void cutTo(const std::string& path, long size) {
    const std::string bytes = fixture::readTextFile(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::min<long>(size, static_cast<long>(bytes.size())));
}

// The fixture's records are all of one size: header 8, content 80 bytes.
constexpr long fixtureRecordSize = 88;
// The .shp header takes 100 bytes, so record 3 starts at 100 + 3 * 88 = 364. Inside a record, 8
// bytes of header come first, then the shape type, a 32-byte box, the part count at +44, the
// vertex count at +48, one part index and two points of 16 bytes each, which is the 80 bytes of
// content.
long fixtureRecordStart(int record) { return 100 + fixtureRecordSize * record; }

// The shape type word of record of the fixture.
void setRecordShapeType(const TempDir& dir, int record, int32_t type) {
    // The shape type is the first word of the content, after the record's 8-byte header: for
    // record 3 the bytes at 372.
    patch(dir.path("roads.shp"), fixtureRecordStart(record) + 8, littleEndian(type));
}

// The .shx entry of record: offset in 16-bit words.
void setShxOffset(const std::string& shx, int record, int32_t byteOffset) {
    // The .shx has a 100-byte header and one 8-byte entry per record, whose first word is the
    // offset in 16-bit words; record 2's entry lies at 116. Odd byte offsets lose their last bit
    // in the halving.
    patch(shx, 100 + 8 * record, bigEndian(byteOffset / 2));
}

// The file length word of a .shx header, as the number of entries it lists.
void setShxListed(const std::string& shx, int32_t entries) { patch(shx, 24, bigEndian((100 + 8 * entries) / 2)); }

// The header and record lengths of the fixture's table, and its header box.
void setTableHeaderLength(const TempDir& dir, int length) {
    // Bytes 8 and 9 of a dBase header hold its header length, least significant byte first; the
    // fixture's true value is 65.
    patch(dir.path("roads.dbf"), 8, {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8)});
}

void setTableRecordLength(const TempDir& dir, int length) {
    // Bytes 10 and 11 hold the length of each row, the deletion byte included; the fixture's true
    // value is 20.
    patch(dir.path("roads.dbf"), 10, {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8)});
}

void markRowDeleted(const std::string& table, long headerLength, long recordLength, int row) {
    // The first byte of each row is its deletion flag, and a row starts at headerLength +
    // recordLength * row: row 4 of the fixture at 65 + 80 = 145.
    patch(table, headerLength + recordLength * row, {'*'});
}

void setShapefileBox(const TempDir& dir, double minX, double minY, double maxX, double maxY) {
    // Bytes 36 to 67 of the header hold Xmin, Ymin, Xmax and Ymax as doubles.
    const double box[4] = {minX, minY, maxX, maxY};
    std::vector<unsigned char> bytes(sizeof box);
    std::memcpy(bytes.data(), box, sizeof box);  // little-endian, as the header holds them
    // shapelib reads the box from the .shx, which repeats the header.
    patch(dir.path("roads.shp"), 36, bytes);
    patch(dir.path("roads.shx"), 36, bytes);
}

void copyStreets(const TempDir& dir) {
    // The three files are copied byte for byte under the same base name, so each case can edit its
    // own copy without touching the test data.
    for (const char* extension : {".shp", ".shx", ".dbf"}) {
        const std::string bytes = fixture::readTextFile(dataDir + "/geodanet-streets/streets" + extension);
        std::ofstream out(dir.path(std::string("streets") + extension), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

// The .shx offset of record of a copied real set.
int32_t shxOffsetOf(const std::string& shx, int record) {
    // Reads the big-endian offset word of the record's entry and doubles it from 16-bit words to
    // bytes, the inverse of setShxOffset.
    const std::string bytes = fixture::readTextFile(shx);
    const size_t at = 100 + 8 * static_cast<size_t>(record);
    int32_t words = 0;
    for (int i = 0; i < 4; ++i) words = (words << 8) | static_cast<unsigned char>(bytes[at + i]);
    return 2 * words;
}

// --- the table

struct BadInput {
    // Also the test's name, through the name generator of INSTANTIATE_TEST_SUITE_P, so it must be
    // unique and a valid identifier.
    const char* name;
    // Builds the input in the folder and returns the configuration text.
    std::function<std::string(const TempDir&)> make;
    std::vector<std::string> messages;  // each must be a line, or the start of one, of the console
    int exitStatus;
    int roads;  // processed_line records for a run that goes on; -1 when it ends early
    // Passed to the run as its operation; allStages | 8 adds the Polish Format output, as the last
    // test checks by that bit.
    int operation = allStages;
};

// Lets gtest print a failing case by its name instead of its bytes.
std::ostream& operator<<(std::ostream& out, const BadInput& c) { return out << c.name; }

std::string tenRoadsWith(const TempDir& dir, const std::function<void(const TempDir&)>& edit,
                         const std::string& config = plainConfig) {
    // Writes the fixture first so the edit patches files already in place; the default
    // configuration suits every edit of the fixture.
    writeTenRoads(dir);
    edit(dir);
    return config;
}

std::string onlyConfig(const TempDir& dir, const std::string& config) {
    // Writes the ten-road fixture so any fault the case reports can only come from its
    // configuration.
    writeTenRoads(dir);
    return config;
}

// The routing and restriction configurations keep the plain [DATA] section and add a section
// naming a second table and its fields, the names the case tables below use.
const std::string routingConfig =
    plainConfig + "[ROUTING]\nFILE=routing\nROADID=RID\nNODE=NODE\nNODEID=NODEID\n[END-ROUTING]\n";
const std::string restrictionConfig =
    plainConfig + "[RESTRICTION]\nFILE=restr\nNODEID1=N1\nNODEID2=N2\nROADID1=R1\nROADID2=R2\n[END-RESTRICTION]\n";
const std::string navteqConfig =
    "[DATA]\nFILE=roads\nROADID=ROADID\nREFERENCENODE=REF\nNONREFERENCENODE=NREF\nCONNECTIONFILE=zlevels\n"
    "CONNECTIONLINKID=LINK\nCONNECTIONNODEID=NODE_ID\nZLEVEL=Z\n[END-DATA]\n";

// Ten to the eighteenth, one above the limit stated in idLimit, so it is the smallest id the
// import reads as absent.
const std::string tooLarge = "1000000000000000000";
const std::string idLimit = ", above 999999999999999999 - read as absent.";

void writeNavteqRoads(const TempDir& dir, const std::string& refOfRecord2) {
    // REF is 100 + 2 i and NREF is 101 + 2 i; record 2 normally holds REF 104, the value
    // ConnectionNodeTooLarge passes to keep it valid. REF is a character column so a text value,
    // too large or not, replaces record 2's.
    std::vector<Row> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back({Cell(int64_t(i + 1)), Cell(int64_t(100 + 2 * i)), Cell(int64_t(101 + 2 * i))});
    rows[2][1] = Cell(refOfRecord2);
    fixture::writeArcs(dir.path("roads"), tenRoads());
    fixture::writeTable(dir.path("roads"), {roadIdField, {"REF", 'C', 24}, {"NREF", 'N', 19}}, rows);
}

const BadInput badInputs[] = {
    // Records of another shape type in a line file.
    {"PolygonRecord",
     [](const TempDir& d) { return tenRoadsWith(d, [](const TempDir& t) { setRecordShapeType(t, 3, SHPT_POLYGON); }); },
     {"Record 3 of roads.shp is a polygon shape, not a line - no road made of it."},
     0,
     9},
    {"PointRecord",
     [](const TempDir& d) { return tenRoadsWith(d, [](const TempDir& t) { setRecordShapeType(t, 4, SHPT_POINT); }); },
     {"Record 4 of roads.shp is a point shape, not a line - no road made of it."},
     0,
     9},
    {"MultipointRecord",
     [](const TempDir& d) {
         // Every shape-type case keeps nine roads and exit status 0: one record is dropped with a
         // message and the run goes on.
         return tenRoadsWith(d, [](const TempDir& t) { setRecordShapeType(t, 5, SHPT_MULTIPOINT); });
     },
     {"Record 5 of roads.shp is a multipoint shape, not a line - no road made of it."},
     0,
     9},
    // A multipatch record needs part types, which an arc record lacks.
    {"MultipatchRecord",
     [](const TempDir& d) {
         // Only the type word changes, so the record is read as multipatch without the part types
         // it would need; the run gets two lines, the library's report and the record's.
         return tenRoadsWith(d, [](const TempDir& t) { setRecordShapeType(t, 6, SHPT_MULTIPATCH); });
     },
     {"Record 6 of roads.shp: the shape library reported the error above while reading it.",
      "Record 6 of roads.shp could not be read - no road made of it."},
     0,
     9},
    {"NullRecord",
     [](const TempDir& d) { return tenRoadsWith(d, [](const TempDir& t) { setRecordShapeType(t, 0, SHPT_NULL); }); },
     {"Record 0 of roads.shp is a null shape, not a line - no road made of it."},
     0,
     9},
    {"UnknownTypeRecord",
     [](const TempDir& d) { return tenRoadsWith(d, [](const TempDir& t) { setRecordShapeType(t, 9, 77); }); },
     {"Record 9 of roads.shp has the unknown shape type 77, not a line - no road made of it."},
     0,
     9},
    // Empty shapes: the part count, then the vertex count set to 0.
    {"NoParts",
     [](const TempDir& d) {
         // Record 2's part count, at +44, set to 0 while its vertices stay in place.
         return tenRoadsWith(
             d, [](const TempDir& t) { patch(t.path("roads.shp"), fixtureRecordStart(2) + 44, littleEndian(0)); });
     },
     {"Record 2 of roads.shp has no parts - no road made of it."},
     0,
     9},
    {"NoVertices",
     [](const TempDir& d) {
         // Record 2's vertex count, at +48, set to 0 while its part count stays 1.
         return tenRoadsWith(
             d, [](const TempDir& t) { patch(t.path("roads.shp"), fixtureRecordStart(2) + 48, littleEndian(0)); });
     },
     {"Record 2 of roads.shp has no vertices - no road made of it."},
     0,
     9},
    {"NullShapeWritten",
     [](const TempDir& d) {
         std::vector<Shape> shapes = tenRoads();
         // A default Shape is written as a null record, unlike NullRecord, which patches an arc's
         // type word.
         shapes[7] = Shape{};
         fixture::writeArcs(d.path("roads"), shapes);
         fixture::writeTable(d.path("roads"), {roadIdField}, idRows(10));
         return plainConfig;
     },
     {"Record 7 of roads.shp is a null shape, not a line - no road made of it."},
     0,
     9},

    // Whole files of another type, and runs that leave no road.
    {"PointFile",
     [](const TempDir& d) {
         // A whole file of points: all three records go, no road is written, and the run ends with
         // status 1.
         fixture::writePoints(d.path("roads"), {{5.0, 52.0}, {5.1, 52.1}, {5.2, 52.2}});
         fixture::writeTable(d.path("roads"), {roadIdField}, idRows(3));
         return plainConfig;
     },
     {"roads.shp holds point shapes, not lines - no road made of its 3 records.",
      "No road was written: all 3 records of the input were dropped."},
     1,
     0},
    {"PolygonFile",
     [](const TempDir& d) {
         // One closed ring, first point repeated last, written as a polygon file with a single
         // record.
         writeShapes(d.path("roads"), SHPT_POLYGON, {{{5.0, 52.0}, {5.1, 52.0}, {5.1, 52.1}, {5.0, 52.0}}});
         fixture::writeTable(d.path("roads"), {roadIdField}, idRows(1));
         return plainConfig;
     },
     {"roads.shp holds polygon shapes, not lines - no road made of its 1 records.",
      "No road was written: all 1 records of the input were dropped."},
     1,
     0},
    {"MultipatchFile",
     [](const TempDir& d) {
         // Two multipatch objects, so the message counts 2 records.
         writeShapes(d.path("roads"), SHPT_MULTIPATCH,
                     {{{5.0, 52.0}, {5.1, 52.0}, {5.1, 52.1}, {5.0, 52.0}}, {{6.0, 52.0}, {6.1, 52.0}, {6.0, 52.0}}});
         fixture::writeTable(d.path("roads"), {roadIdField}, idRows(2));
         return plainConfig;
     },
     {"roads.shp holds multipatch shapes, not lines - no road made of its 2 records.",
      "No road was written: all 2 records of the input were dropped."},
     1,
     0},
    {"NoRecords",
     [](const TempDir& d) {
         // Shapes and table both empty; the run reports no records at all instead of dropped ones.
         fixture::writeArcs(d.path("roads"), {});
         fixture::writeTable(d.path("roads"), {roadIdField}, {});
         return plainConfig;
     },
     {"No road was written: the input holds no records."},
     1,
     0},
    {"AllRoadsAtOnePoint",
     [](const TempDir& d) {
         // Both roads have two identical points, so each is read but removed for length 0, leaving
         // no road.
         fixture::writeArcs(d.path("roads"),
                            {fixture::road({{5.0, 52.0}, {5.0, 52.0}}), fixture::road({{5.0, 52.0}, {5.0, 52.0}})});
         fixture::writeTable(d.path("roads"), {roadIdField}, idRows(2));
         return plainConfig;
     },
     {"No road was written: the roads of all 2 records that gave one have length 0 and were removed."},
     1,
     0},

    // Records that the .shx does not lead to.
    {"ShxEntryAtZero",
     [](const TempDir& d) {
         // An offset of 0 lands in the 100-byte file header.
         return tenRoadsWith(d, [](const TempDir& t) { setShxOffset(t.path("roads.shx"), 1, 0); });
     },
     {"Record 1 of roads.shp cannot be reached: its .shx entry points into the file header - no road made of it."},
     0,
     9},
    {"ShxEntryIntoAnotherRecord",
     [](const TempDir& d) {
         // 100 + 88 + 12 = 200 bytes, inside record 1, which spans bytes 188 to 275.
         return tenRoadsWith(
             d, [](const TempDir& t) { setShxOffset(t.path("roads.shx"), 2, fixtureRecordStart(1) + 12); });
     },
     {"Record 2 of roads.shp cannot be reached: its .shx entry points into another record - no road made of it."},
     0,
     9},
    {"ShxEntryTwice",
     [](const TempDir& d) {
         // Record 4's entry names the start of record 3 exactly, so two entries lead to one
         // record; the second counts as pointing into another record.
         return tenRoadsWith(d, [](const TempDir& t) { setShxOffset(t.path("roads.shx"), 4, fixtureRecordStart(3)); });
     },
     {"Record 4 of roads.shp cannot be reached: its .shx entry points into another record - no road made of it."},
     0,
     9},
    {"ShxEntryPastTheEnd",
     [](const TempDir& d) {
         // The fixture's .shp holds 100 + 10 * 88 = 980 bytes, so byte 20000 lies far past its
         // end.
         return tenRoadsWith(d, [](const TempDir& t) { setShxOffset(t.path("roads.shx"), 8, 20000); });
     },
     {"Record 8 of roads.shp cannot be reached: its .shx entry points past the end of the .shp - no road made of it."},
     0,
     9},
    {"ShxListsFewerRecords",
     [](const TempDir& d) { return tenRoadsWith(d, [](const TempDir& t) { setShxListed(t.path("roads.shx"), 3); }); },
     {"The .shx of roads.shp lists 3 records, the .shp holds 10 - records 3 to 9 are not read and give no road.",
      "roads.dbf has 10 records, roads.shp has 3 - 7 rows have no shape and are not read."},
     0,
     3},
    {"ShxShorterThanItsCount",
     [](const TempDir& d) {
         // Only the header and 4 entries remain, 132 bytes, while the header's length word still
         // gives 10 entries; the shapefile is not opened at all and the run ends with status 1.
         return tenRoadsWith(d, [](const TempDir& t) { cutTo(t.path("roads.shx"), 100 + 8 * 4); });
     },
     {"Could not open shapefile: roads.shp"},
     1,
     -1},

    // Table and shapes that disagree.
    {"TableWithFewerRows",
     [](const TempDir& d) {
         // Ten shapes, six rows: all ten still become roads, four of them without attributes.
         fixture::writeArcs(d.path("roads"), tenRoads());
         fixture::writeTable(d.path("roads"), {roadIdField}, idRows(6));
         return plainConfig;
     },
     {"roads.dbf has 6 records, roads.shp has 10 - 4 shapes have no row and become roads with absent attributes."},
     0,
     10},
    {"TableWithMoreRows",
     [](const TempDir& d) {
         // Twelve rows, ten shapes: the last two rows are left over and the road count stays 10.
         fixture::writeArcs(d.path("roads"), tenRoads());
         fixture::writeTable(d.path("roads"), {roadIdField}, idRows(12));
         return plainConfig;
     },
     {"roads.dbf has 12 records, roads.shp has 10 - 2 rows have no shape and are not read."},
     0,
     10},

    // Coordinates that are no longitude and latitude.
    {"OneRecordFarAway",
     [](const TempDir& d) {
         std::vector<Shape> shapes = tenRoads();
         // One point of record 4 at longitude 1e300, the other one in range; the whole record is
         // dropped.
         shapes[4] = fixture::road({{1e300, 52.0}, {5.0, 52.0}});
         fixture::writeArcs(d.path("roads"), shapes);
         fixture::writeTable(d.path("roads"), {roadIdField}, idRows(10));
         return plainConfig;
     },
     {"Record 4 of roads.shp has a coordinate outside -180 to 180 longitude or -90 to 90 latitude - no road made of "
      "it."},
     0,
     9},
    {"LatitudeBeyondThePole",
     [](const TempDir& d) {
         std::vector<Shape> shapes = tenRoads();
         // A latitude of 90.5 lies half a degree past the pole.
         shapes[0] = fixture::road({{5.0, 90.5}, {5.0, 89.0}});
         fixture::writeArcs(d.path("roads"), shapes);
         fixture::writeTable(d.path("roads"), {roadIdField}, idRows(10));
         return plainConfig;
     },
     {"Record 0 of roads.shp has a coordinate outside -180 to 180 longitude or -90 to 90 latitude - no road made of "
      "it."},
     0,
     9},
    {"ProjectedInput",
     [](const TempDir& d) {
         // Ten roads with coordinates in the hundreds of thousands, beyond any degree range; all
         // records drop, the run adds a summary, and it ends with status 1. The record 9 line is
         // only one of the per-record lines.
         std::vector<Shape> shapes;
         for (int i = 0; i < 10; ++i)
             shapes.push_back(fixture::road({{172953.0 + 50 * i, 442900.0}, {172990.0 + 50 * i, 442950.0}}));
         fixture::writeArcs(d.path("roads"), shapes);
         fixture::writeTable(d.path("roads"), {roadIdField}, idRows(10));
         return plainConfig;
     },
     {"Record 9 of roads.shp has a coordinate outside -180 to 180 longitude or -90 to 90 latitude - no road made of "
      "it.",
      "roads.shp: 10 of 10 records lie outside the degree range - the input looks projected; coordinates must be "
      "longitude and latitude in degrees.",
      "No road was written: all 10 records of the input were dropped."},
     1,
     0},

    // Ids too large for any output, in every table the import reads.
    {"RoadIdTooLarge",
     [](const TempDir& d) {
         // The column becomes character, 24 wide, so it can hold the digits as text.
         std::vector<Row> rows = idRows(10);
         rows[2][0] = Cell(tooLarge);
         fixture::writeArcs(d.path("roads"), tenRoads());
         fixture::writeTable(d.path("roads"), {{"ROADID", 'C', 24}}, rows);
         return plainConfig;
     },
     {"Record 2 of roads.dbf: field ROADID holds the id " + tooLarge + idLimit},
     0,
     10},
    {"RoadIdBeyond64Bits",
     [](const TempDir& d) {
         std::vector<Row> rows = idRows(10);
         // Twenty digits, more than the 64-bit integer range holds; the message is the same as for
         // an id just over the limit.
         rows[5][0] = Cell("99999999999999999999");
         fixture::writeArcs(d.path("roads"), tenRoads());
         fixture::writeTable(d.path("roads"), {{"ROADID", 'C', 24}}, rows);
         return plainConfig;
     },
     {"Record 5 of roads.dbf: field ROADID holds the id 99999999999999999999" + idLimit},
     0,
     10},
    {"ReferenceNodeTooLarge",
     [](const TempDir& d) {
         writeNavteqRoads(d, tooLarge);
         // One valid connection row so the connection table is read; only record 2's REF is too
         // large.
         fixture::writeTable(d.path("zlevels"), {{"LINK", 'N', 19}, {"NODE_ID", 'N', 19}, {"Z", 'N', 4}},
                             {{Cell(1), Cell(100), Cell(0)}});
         return navteqConfig;
     },
     {"Record 2 of roads.dbf: field REF holds the id " + tooLarge + idLimit},
     0,
     10},
    {"ConnectionNodeTooLarge",
     [](const TempDir& d) {
         writeNavteqRoads(d, "104");
         fixture::writeTable(d.path("zlevels"), {{"LINK", 'N', 19}, {"NODE_ID", 'C', 24}, {"Z", 'N', 4}},
                             {{Cell(1), Cell("100"), Cell(0)}, {Cell(2), Cell(tooLarge), Cell(0)}});
         return navteqConfig;
     },
     {"Record 1 of zlevels.dbf: field NODE_ID holds the id " + tooLarge + idLimit},
     0,
     10},
    {"RoutingIdsTooLarge",
     [](const TempDir& d) {
         writeTenRoads(d);
         // Both ids are text columns: row 0 has a too-large NODEID, row 1 a too-large RID, so each
         // gets its own line naming its record and field.
         fixture::writeTable(d.path("routing"), {{"RID", 'C', 24}, {"NODE", 'N', 4}, {"NODEID", 'C', 24}},
                             {{Cell("1"), Cell(0), Cell(tooLarge)}, {Cell(tooLarge), Cell(1), Cell("7")}});
         return routingConfig;
     },
     {"Record 0 of routing.dbf: field NODEID holds the id " + tooLarge + idLimit,
      "Record 1 of routing.dbf: field RID holds the id " + tooLarge + idLimit},
     0,
     10},
    {"RestrictionIdsTooLarge",
     [](const TempDir& d) {
         writeTenRoads(d);
         // Row 0 breaks N2 and row 1 breaks R2; the other ids stay valid, so each row gets exactly
         // one message.
         fixture::writeTable(
             d.path("restr"), {{"N1", 'C', 24}, {"N2", 'C', 24}, {"R1", 'C', 24}, {"R2", 'C', 24}},
             {{Cell("1"), Cell(tooLarge), Cell("1"), Cell("2")}, {Cell("1"), Cell("2"), Cell("3"), Cell(tooLarge)}});
         return restrictionConfig;
     },
     {"Record 0 of restr.dbf: field N2 holds the id " + tooLarge + idLimit,
      "Record 1 of restr.dbf: field R2 holds the id " + tooLarge + idLimit},
     0,
     10},

    // Configuration that names what is not there.
    {"FieldNotInTable",
     [](const TempDir& d) { return onlyConfig(d, "[DATA]\nFILE=roads\nROADID=ROADID\nTYPE=WEGTYPE\n[END-DATA]\n"); },
     {"TYPE=WEGTYPE: no such field in roads.dbf - every record reads it as absent."},
     0,
     10},
    {"RoutingFieldNotInTable",
     [](const TempDir& d) {
         writeTenRoads(d);
         // The routing table lacks the NODEID column that routingConfig names.
         fixture::writeTable(d.path("routing"), {{"RID", 'N', 19}, {"NODE", 'N', 4}}, {{Cell(1), Cell(0)}});
         return routingConfig;
     },
     {"NODEID=NODEID: no such field in routing.dbf - every record reads it as absent."},
     0,
     10},
    {"TypeTableMissing",
     [](const TempDir& d) {
         // types.txt is never written, so its opening fails; the second message names the folder
         // relative names are read from.
         return onlyConfig(d, plainConfig + "[PARAMETERS]\nTYPETRANSLATION=types.txt\n[END-PARAMETERS]\n");
     },
     {"TYPETRANSLATION=types.txt: the type-translation file cannot be opened - road types given as names take the "
      "default type.",
      "Relative names are read from the current folder: "},
     0,
     10},
    {"RoadFileMissing",
     [](const TempDir& d) { return onlyConfig(d, "[DATA]\nFILE=elsewhere\n[END-DATA]\n"); },
     {"Could not open shapefile: elsewhere.shp", "Relative names are read from the current folder: "},
     1,
     -1},

    // A configuration without a usable FILE key.
    {"FileKeyMissing",
     [](const TempDir& d) { return onlyConfig(d, "[DATA]\nROADID=ROADID\n[END-DATA]\n"); },
     {"The FILE key of [DATA] is missing or empty in the configuration run.ini - there is no road file to open."},
     1,
     -1},
    {"SectionNotClosed",
     [](const TempDir& d) { return onlyConfig(d, "[PARAMETERS]\nENUMERATE=Y\n[DATA]\nFILE=roads\n[END-DATA]\n"); },
     {"The FILE key of [DATA] is missing or empty in the configuration run.ini - there is no road file to open.",
      "The [DATA] header on line 3 of run.ini lies inside [PARAMETERS], which is not closed before it - its lines "
      "were read as part of [PARAMETERS]; end each section with a line such as [END]."},
     1,
     -1},
    {"FileKeyMisspelt",
     [](const TempDir& d) { return onlyConfig(d, "[DATA]\nFIEL=roads\n[END-DATA]\n"); },
     {"The FILE key of [DATA] is missing or empty in the configuration run.ini"},
     1,
     -1},
    {"FileKeyWithBlanks",
     [](const TempDir& d) { return onlyConfig(d, "[DATA]\nFILE = roads\n[END-DATA]\n"); },
     {"The FILE key of [DATA] is missing or empty in the configuration run.ini"},
     1,
     -1},
    {"FileKeyEmpty",
     [](const TempDir& d) { return onlyConfig(d, "[DATA]\nFILE=\n[END-DATA]\n"); },
     {"The FILE key of [DATA] is missing or empty in the configuration run.ini"},
     1,
     -1},
    {"BrokenDataHeader",
     [](const TempDir& d) { return onlyConfig(d, "[DATA\nFILE=roads\n[END-DATA]\n"); },
     {"The FILE key of [DATA] is missing or empty in the configuration run.ini"},
     1,
     -1},
    {"BinaryConfiguration",
     [](const TempDir& d) {
         // The length is given because the bytes include zeros; without it the string would end at
         // the first zero byte.
         return onlyConfig(d, std::string("\x7f"
                                          "ELF\x02\x01\x01\0\0\0[\x01\xff\n\x13",
                                          15));
     },
     {"The FILE key of [DATA] is missing or empty in the configuration run.ini"},
     1,
     -1},
    {"Utf16Configuration",
     [](const TempDir& d) {
         const std::string text = plainConfig;
         // Each ASCII character followed by a zero byte, after a little-endian byte order mark, so
         // no line reads as FILE=roads.
         std::string utf16 = "\xff\xfe";
         for (const char c : text) {
             utf16 += c;
             utf16 += '\0';
         }
         return onlyConfig(d, utf16);
     },
     {"The FILE key of [DATA] is missing or empty in the configuration run.ini"},
     1,
     -1},
    {"FileNameEndsInCarriageReturn",
     [](const TempDir& d) { return onlyConfig(d, "[DATA]\r\r\nFILE=roads\r\r\n[END-DATA]\r\r\n"); },
     {"Could not open shapefile: roads\\r.shp"},
     1,
     -1},

    // Routing records beyond their road, with the record and its NODE value.
    {"RoutingRecordBeyondTheRoad",
     [](const TempDir& d) {
         writeTenRoads(d);
         // Road 3 has two points; row 1 gives it NODE 7, past the points, while row 0 is valid.
         fixture::writeTable(d.path("routing"), {{"RID", 'N', 19}, {"NODE", 'N', 4}, {"NODEID", 'N', 19}},
                             {{Cell(3), Cell(0), Cell(50)}, {Cell(3), Cell(7), Cell(51)}});
         return routingConfig;
     },
     {"RoadID: 3 segments definition beyond available number of defined points - record 1 of routing.dbf, NODE \"7\", "
      "the road has 2 points."},
     0,
     10},

    // Table headers that do not fit their files. Every row of the fixture
    // is 20 bytes after a header of 65.
    {"TableHeaderLengthTooLarge",
     [](const TempDir& d) { return tenRoadsWith(d, [](const TempDir& t) { setTableHeaderLength(t, 65 + 32); }); },
     {"roads.dbf: its header claims 97 bytes of header, its fields take 65, and its 10 records do not fit the file "
      "after it - the table cannot be read.",
      "The run did not complete: no output of it, and none of an earlier run, is left in the output folder "},
     1,
     -1},
    {"TableRecordLengthTooLarge",
     [](const TempDir& d) { return tenRoadsWith(d, [](const TempDir& t) { setTableRecordLength(t, 30); }); },
     {"roads.dbf: its header gives records of 30 bytes, its fields take 20, and its 10 records do not fit the 266 "
      "bytes of the file - the table cannot be read."},
     1,
     -1},
    {"RoutingTableRecordLengthTooLarge",
     [](const TempDir& d) {
         writeTenRoads(d);
         // Fields of 9, 4 and 9 digits: with the deletion byte a row takes 23 bytes, and the
         // header is 32 + 3 * 32 + 1 = 129 bytes, so two rows and the end byte fill 129 + 46 + 1 =
         // 176.
         fixture::writeTable(d.path("routing"), {Field{"RID", 'N', 9}, Field{"NODE", 'N', 4}, Field{"NODEID", 'N', 9}},
                             {{Cell(3), Cell(0), Cell(50)}, {Cell(3), Cell(1), Cell(51)}});
         // Record length set to 40, least significant byte first; two rows of 40 no longer fit the
         // 176 bytes.
         patch(d.path("routing.dbf"), 10, {40, 0});
         return routingConfig;
     },
     {"routing.dbf: its header gives records of 40 bytes, its fields take 23, and its 2 records do not fit the 176 "
      "bytes of the file - the table cannot be read."},
     1,
     -1},
    // Rows marked as deleted are skipped, as every reader skips them.
    {"DeletedRowsGiveNoRoad",
     [](const TempDir& d) {
         return tenRoadsWith(d, [](const TempDir& t) {
             // Rows 1, 4, 5 and 9 of the 65-byte header and 20-byte rows; six of ten rows remain,
             // so six roads.
             for (int row : {1, 4, 5, 9}) markRowDeleted(t.path("roads.dbf"), 65, 20, row);
         });
     },
     {"roads.dbf: 4 of 10 rows are marked as deleted and are not read."},
     0,
     6},
    {"DeletedRestrictionRowIsNotARestriction",
     [](const TempDir& d) {
         writeTenRoads(d);
         fixture::writeTable(d.path("restr"),
                             {Field{"N1", 'N', 9}, Field{"N2", 'N', 9}, Field{"R1", 'N', 9}, Field{"R2", 'N', 9}},
                             {{Cell(1), Cell(2), Cell(1), Cell(2)}, {Cell(3), Cell(4), Cell(3), Cell(4)}});
         // Four 9-digit fields: header 32 + 4 * 32 + 1 = 161 bytes, rows 1 + 4 * 9 = 37 bytes; row
         // 0 is marked deleted.
         markRowDeleted(d.path("restr.dbf"), 32 + 4 * 32 + 1, 37, 0);
         return restrictionConfig;
     },
     {"restr.dbf: 1 of 2 rows are marked as deleted and are not read."},
     0,
     10},
    // Restrictions over a road or node that the network does not hold are
    // left out of both outputs.
    {"RestrictionOverMissingRoad",
     [](const TempDir& d) {
         writeTenRoads(d);
         fixture::writeTable(d.path("restr"),
                             {Field{"N1", 'N', 9}, Field{"N2", 'N', 9}, Field{"R1", 'N', 9}, Field{"R2", 'N', 9}},
                             {{Cell(1), Cell(2), Cell(1), Cell(99)}, {Cell(3), Cell(4), Cell(98), Cell(4)}});
         return restrictionConfig;
     },
     {"2 turn restrictions name a road or routing node that is not in the network and are not written (first: "},
     0,
     10},
    {"RestrictionOverMissingRoadPolish",
     [](const TempDir& d) {
         writeTenRoads(d);
         fixture::writeTable(d.path("restr"),
                             {Field{"N1", 'N', 9}, Field{"N2", 'N', 9}, Field{"R1", 'N', 9}, Field{"R2", 'N', 9}},
                             {{Cell(1), Cell(2), Cell(1), Cell(99)}});
         return restrictionConfig;
     },
     {"1 turn restriction names a road or routing node that is not in the network and is not written (first: "},
     0,
     -1,
     allStages | 8},
    // A header box that does not hold the records is named, with both boxes.
    {"ShapefileHeaderBoxOfZeros",
     [](const TempDir& d) { return tenRoadsWith(d, [](const TempDir& t) { setShapefileBox(t, 0, 0, 0, 0); }); },
     {"roads.shp: the box of its header, (0, 0) to (0, 0), does not hold its records, which reach from (5, 52) to "
      "(5.095, 52.005) - the data extent, and with it the bound detection, is taken from the header box as it "
      "stands."},
     0,
     10},
    {"ShapefileHeaderBoxTooSmall",
     [](const TempDir& d) {
         // A box ending at x = 5.05 leaves out the roads up to 5.095.
         return tenRoadsWith(d, [](const TempDir& t) { setShapefileBox(t, 5.0, 52.0, 5.05, 52.005); });
     },
     {"roads.shp: the box of its header, (5, 52) to (5.05, 52.005), does not hold its records, which reach from "
      "(5, 52) to (5.095, 52.005)"},
     0,
     10},
    // Values of the configuration that pass unclearly.
    {"ToleranceInfinite",
     [](const TempDir& d) { return onlyConfig(d, plainConfig + "[PARAMETERS]\nTOLERANCE=inf\n[END-PARAMETERS]\n"); },
     {"run.ini line 6: \"TOLERANCE=inf\" is no distance between two points on Earth (0 to 20003932 metres) - the "
      "run stops."},
     1,
     -1},
    {"ToleranceBeyondTheEarth",
     [](const TempDir& d) { return onlyConfig(d, plainConfig + "[PARAMETERS]\nTOLERANCE=1e308\n[END-PARAMETERS]\n"); },
     {"run.ini line 6: \"TOLERANCE=1e308\" is no distance between two points on Earth (0 to 20003932 metres) - the "
      "run stops."},
     1,
     -1},
    {"DefaultTypeTooLarge",
     [](const TempDir& d) {
         // Eleven digits, past the 0-to-27 range and past a 32-bit int; the message names
         // 2147483647, the largest 32-bit int.
         return onlyConfig(d, "[DATA]\nFILE=roads\nROADID=ROADID\nDEFAULTTYPE=99999999999\n[END-DATA]\n");
     },
     {"run.ini line 4: \"DEFAULTTYPE=99999999999\" is outside the road types 0 to 27 - roads without a type of their "
      "own get type 2147483647."},
     0,
     10},

    // Raw edits of a real set: a record count past the end is cut to the
    // records there, and said so.
    {"RealSetTableCutShort",
     [](const TempDir& d) {
         copyStreets(d);
         // The table loses its last 400 bytes while its header still lists 293 records; 282 rows
         // remain, and all 293 shapes still become roads.
         cutTo(d.path("streets.dbf"), fileSize(d.path("streets.dbf")) - 400);
         return streetsConfig;
     },
     {"streets.dbf: its header lists 293 records, the file holds 282 - the records past its end are not read.",
      "streets.dbf has 282 records, streets.shp has 293 - 11 shapes have no row and become roads with absent "
      "attributes."},
     0,
     streetCount,
     noMerging},
    {"RealSetShxEntryAtZero",
     [](const TempDir& d) {
         copyStreets(d);
         // Record 17 of the real set made unreachable; the run goes on with one road less.
         setShxOffset(d.path("streets.shx"), 17, 0);
         return streetsConfig;
     },
     {"Record 17 of streets.shp cannot be reached: its .shx entry points into the file header - no road made of it."},
     0,
     streetCount - 1,
     noMerging},
    {"RealSetShxEntryIntoAnotherRecord",
     [](const TempDir& d) {
         copyStreets(d);
         // Entry 40 now points 16 bytes past the start of record 39, inside it.
         setShxOffset(d.path("streets.shx"), 40, shxOffsetOf(d.path("streets.shx"), 39) + 16);
         return streetsConfig;
     },
     {"Record 40 of streets.shp cannot be reached: its .shx entry points into another record - no road made of it."},
     0,
     streetCount - 1,
     noMerging},
    {"RealSetShxListsFewer",
     [](const TempDir& d) {
         copyStreets(d);
         // 200 of the 293 entries listed: records 0 to 199 are read and records 200 to 292 are
         // not.
         setShxListed(d.path("streets.shx"), 200);
         return streetsConfig;
     },
     {"The .shx of streets.shp lists 200 records, the .shp holds 293 - records 200 to 292 are not read and give no "
      "road."},
     0,
     200,
     noMerging},
    {"RealSetRecordTurnedPolygon",
     [](const TempDir& d) {
         copyStreets(d);
         // Record 100's shape type word lies 8 bytes past the offset its .shx entry gives.
         patch(d.path("streets.shp"), shxOffsetOf(d.path("streets.shx"), 100) + 8, littleEndian(SHPT_POLYGON));
         return streetsConfig;
     },
     {"Record 100 of streets.shp is a polygon shape, not a line - no road made of it."},
     0,
     streetCount - 1,
     noMerging},
};

// Each message is the start of a console line.
bool consoleHasLine(const std::string& console, const std::string& message) {
    // Each occurrence is tried in turn, searching again from one past the last, until one starts a
    // line.
    for (size_t at = console.find(message); at != std::string::npos; at = console.find(message, at + 1)) {
        // Text after a newline or carriage return starts a line; so does text right after a '%',
        // so a message printed on the same line after figures ending in '%' still counts.
        if (at == 0 || console[at - 1] == '\n' || console[at - 1] == '\r' || console[at - 1] == '%') return true;
    }
    return false;
}

// Each row of badInputs becomes one test run.
class BadInputRun : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputRun, IsReportedAndEndsAsStated) {
    const BadInput& c = GetParam();
    TempDir dir;
    // Each case gets a fresh folder that is its own, so no case sees another's files or output.
    const std::string config = c.make(dir);
    // The configuration text and the case's operation go to the real executable run in that
    // folder.
    const e2e::RunResult run = e2e::runWayforge(WAYFORGE_EXECUTABLE, dir.dir(), config, c.operation);

    for (const std::string& message : c.messages)
        EXPECT_TRUE(consoleHasLine(run.console, message)) << message << "\n--- console:\n" << run.console;
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.console;
    // processed_line is read only when the road count is set, 0 included; a run that ends early is
    // expected to leave none.
    if (c.roads >= 0) {
        const fixture::ShapeContents written = fixture::readShapes(dir.path("processed_line.shp"));
        EXPECT_EQ(static_cast<int>(written.shapes.size()), c.roads) << run.console;
    }
}

// Tests are named after each case's name instead of its index.
INSTANTIATE_TEST_SUITE_P(Cases, BadInputRun, testing::ValuesIn(badInputs),
                         [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// The shape library's message about a record and the line that names the
// record go to one stream, standard output, one after the other.
TEST(LibraryMessage, GoesWhereTheRecordsLineGoes) {
    TempDir dir;
    writeTenRoads(dir);
    // The same edit as MultipatchRecord, so the shape library reports an error while reading the
    // record.
    setRecordShapeType(dir, 6, SHPT_MULTIPATCH);
    fixture::writeTextFile(dir.path("run.ini"), plainConfig);
    // The run is started through the shell so its standard output and standard error land in
    // separate files.
    const std::string command = "cd " + e2e::quoted(dir.dir()) + " && " + e2e::quoted(WAYFORGE_EXECUTABLE) +
                                " run.ini 7 > out.txt 2> err.txt";
    // The run must end with status 0 even though the library reported an error.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string out = fixture::readTextFile(dir.path("out.txt"));
    // Nothing may go to standard error; both lines belong on standard output, in order.
    EXPECT_EQ(fixture::readTextFile(dir.path("err.txt")), "");
    const std::string recordLine =
        "Record 6 of roads.shp: the shape library reported the error above while reading it.";
    // A whole line is found by its newlines on both sides; the position is that of the newline
    // before it.
    const size_t record = out.find("\n" + recordLine + "\n");
    ASSERT_NE(record, std::string::npos) << out;
    // The line before, after the progress figures, is shapelib's own
    // ("Corrupted .shp file : shape 6, ...").
    const size_t lineStart = out.rfind('\n', record - 1);
    ASSERT_NE(lineStart, std::string::npos) << out;
    // The text between the two newlines is the line the shape library printed.
    const std::string libraryLine = out.substr(lineStart + 1, record - lineStart - 1);
    // The library names the record itself, so "shape 6" ties its line to the same record as the
    // line below.
    EXPECT_NE(libraryLine.find("shape 6"), std::string::npos) << out;
}

// A restriction over a road that is not in the network reaches neither the
// restriction table nor a [Restrict] section of the Polish Format file.
TEST(RestrictionOutsideNetwork, IsInNeitherOutput) {
    // Once without the Polish Format stage and once with it, bit 8 set.
    for (int operation : {allStages, allStages | 8}) {
        SCOPED_TRACE(operation);
        TempDir dir;
        writeTenRoads(dir);
        // A single restriction over roads 1 and 99, of which only road 1 is in the network.
        fixture::writeTable(dir.path("restr"),
                            {Field{"N1", 'N', 9}, Field{"N2", 'N', 9}, Field{"R1", 'N', 9}, Field{"R2", 'N', 9}},
                            {{Cell(1), Cell(2), Cell(1), Cell(99)}});
        const e2e::RunResult run = e2e::runWayforge(WAYFORGE_EXECUTABLE, dir.dir(), restrictionConfig, operation);
        EXPECT_EQ(run.exitStatus, 0) << run.console;
        // With its one restriction left out, the run writes no restriction table at all.
        EXPECT_FALSE(std::ifstream(dir.path("processed_restriction.dbf")).good());
        // Only a run with bit 8 writes processed_line.mp, so only then is it searched.
        if (operation & 8) {
            EXPECT_EQ(fixture::readTextFile(dir.path("processed_line.mp")).find("[Restrict]"), std::string::npos);
        }
    }
}

}  // namespace
