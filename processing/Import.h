#pragma once
// Pieces that the input opening (processing/OpenInput.cpp), the road import
// (processing/ImportRoads.cpp) and the routing-data import
// (processing/ImportRouting.cpp) share.

#include <cstdint>
#include <string>
#include <vector>

#include <shapefil.h>

#include "core/Point.h"

class Line;
class LineMerge;

// Forgets the road ids seen by earlier imports, the duplicate flag and what
// was kept about each network between its input files (for tests; a run
// imports into one network and never calls it).
void resetImportState();

// What the import keeps about one network from one of its input files to
// the next.
struct NetworkImportState {
    // The file at hand is the network's first. Only the first file sets the
    // road-id, node-id and sequence counters back; later files only raise
    // them, so ids and sequence numbers stay unique over the whole list.
    bool firstFile = true;
    // The road shapefile being imported and the tables opened with it, for
    // messages about their records.
    std::string shapefileName;
    std::string roadTableName;
    // The paths of the road shapefile and its table as opened, from which
    // the readers on worker threads open their own handles.
    std::string shapefilePath;
    std::string roadTablePath;
    std::string routingTableName;
    std::string connectionTableName;
    std::string restrictionTableName;
    // Road records of every file so far, and those of them that gave a road;
    // the driver says why a run writes no road from them.
    int64_t recordCount = 0;
    int64_t recordsWithRoad = 0;
    // The union of the shapefile header bounds of the files so far that had
    // records, grown from the empty extent. The data extent is this union,
    // snapped and inset once.
    bool hasHeaderExtent = false;
    Point headerMin{180.0, 90.0};
    Point headerMax{-180.0, -90.0};
    // Every file of a list names the same restriction table, whose rows
    // belong to the whole network: they are read with the first file that
    // has the table open, so that no turn restriction is made twice.
    bool restrictionTableRead = false;
};

// The state of network; created empty on first use.
NetworkImportState& importStateOf(const LineMerge& network);
// Starts the state of network afresh: its first input file is being opened.
void beginNetworkImport(const LineMerge& network);

// --- processing/OpenInput.cpp

// What the header of the open table dbf says of its layout against the
// size of the file at path. A header or record length that runs the records
// past the end of the file would read every record from the wrong bytes:
// the table is refused (*refused set). A record count alone that runs past
// the end is cut to the whole records that the file holds. Returns what to
// say about it, naming the table; empty when the header fits the file.
std::string fitTableToFile(DBFHandle dbf, const std::string& path, const std::string& tableName, bool* refused);

// --- processing/ShapeRecords.cpp

// What the .shp itself holds, found by walking its record headers.
struct ShapefileSurvey {
    struct Record {
        uint64_t offset = 0;  // of the record header
        int32_t number = 0;   // as the header gives it, counted from 1
        uint64_t size = 0;    // content bytes
    };
    uint64_t fileSize = 0;  // bytes of the .shp
    int64_t recordCount = 0;
    std::vector<Record> records;  // in file order
    uint64_t walkEnd = 0;         // where the walk stopped: the end of the last whole record
};
ShapefileSurvey surveyShapefile(SHPHandle shp);
// Why the .shx entry of record does not lead to that record of the .shp, or
// null when it does.
const char* unreachableRecordReason(SHPHandle shp, const ShapefileSurvey& survey, int record);
// Arc shapes, with or without Z or M: the only ones that give roads.
bool isLineShapeType(int shapeType);
// Why shapes of another type give no road, for a message about one record
// ("is a polygon shape, not a line") or a whole file ("holds point shapes,
// not lines"); a number that is no type of the format is named as such.
std::string notLinesReason(int shapeType, bool wholeFile);

// Hooks for SHPOpenLL and DBFOpenLL, for reading only: the files are read
// through a buffer of their own (processing/BufferedFile.h); shapelib's
// messages still go to the error stream, and the import is told that one
// came, so that it can name the file and the record it was reading.
SAHooks shpReadingHooks();
SAHooks dbfReadingHooks();
// After reading a record: when shapelib printed a message while it was
// read, one line naming the record and the file follows it.
void reportShapeLibraryMessage(const std::string& shapefileName, int record);
void reportTableLibraryMessage(const std::string& tableName, int record);
// Forgets a message that came while no record was being read.
void clearLibraryMessages();

// The columns of the address and house-number fields in one table.
struct AddressFields {
    int32_t leftCity = -1;
    int32_t leftRegion = -1;
    int32_t leftCountry = -1;
    int32_t rightCity = -1;
    int32_t rightRegion = -1;
    int32_t rightCountry = -1;
    int32_t leftZip = -1;
    int32_t rightZip = -1;
    int32_t leftStart = -1;
    int32_t leftEnd = -1;
    int32_t leftType = -1;
    int32_t rightStart = -1;
    int32_t rightEnd = -1;
    int32_t rightType = -1;
};

AddressFields roadAddressFields(const LineMerge& network);
AddressFields routingAddressFields(const LineMerge& network);

// A routing node id read from the input lifts the id of the next new node
// above it.
void raiseNextNodeId(int64_t nodeId);

// The two end definitions that vendor-style input gives the line of one
// road record, after the record's parts have been merged, read from
// roadDbf (the road table, or a handle of the same file). Where a
// definition already stands at an end, it is filled instead of a second
// one being made. They touch nothing but line, so that records can be
// read on several threads; the NAVTEQ-style node ids of the line then lift
// the next new node id through raiseNextNodeIdAboveEnds.
void addQuenalEndDefinitions(const LineMerge& network, DBFHandle roadDbf, int record, Line& line);
void addNavteqEndDefinitions(const LineMerge& network, DBFHandle roadDbf, int record, Line& line);
void raiseNextNodeIdAboveEnds(const Line& line);

// One row of the connection table: a node id, and the z-level of the roads
// that meet there.
struct ConnectionRow {
    int64_t nodeId = 0;
    int32_t zLevel = 0;
};
// What the rows, in table order, make of the definitions of lines: one of a
// road with an id at a node that a row names takes the z-level of the last
// such row; a definition that has none then is no routing node (its node
// id becomes -1).
void applyConnectionRows(const std::vector<Line*>& lines, std::vector<ConnectionRow> rows);

// The routing data read after all road records, in this order.
void reportMissingRoutingRoadId(const LineMerge& network, bool quenalMode);
void importConnectionTable(LineMerge& network);
void importRoutingTable(LineMerge& network);
void importRestrictionTable(LineMerge& network);
