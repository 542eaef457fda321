// The routing data of the import: the end definitions that vendor-style
// road records carry, the connection table that says which of their nodes
// are routing nodes, the routing table with one record per definition, and
// the restriction table.

#include <algorithm>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Ids.h"
#include "core/Line.h"
#include "core/Parallel.h"
#include "core/merge.h"
#include "processing/Attributes.h"
#include "processing/BlockReading.h"
#include "processing/Import.h"

namespace {

// The definition at pointIndex, made when there is none. Both vendor modes
// on one road, a road of one point, and the definitions that merging the
// parts of a record leaves at its ends would otherwise put two definitions
// at one point; the one already there is filled instead, each writer
// setting the members it sets, in the order the definitions would have
// been made.
SegmentDef& definitionAt(Line& line, int32_t pointIndex) {
    bool moved = false;
    Point unusedOld, unusedNew, unusedOldNeighbour, unusedNewNeighbour;
    return *line.segmentAt(pointIndex, &moved, &unusedOld, &unusedNew, &unusedOldNeighbour, &unusedNewNeighbour,
                           false, true);
}

int32_t lastPointIndex(const Line& line) { return static_cast<int32_t>(line.points.size()) - 1; }

// The address strings and house numbers of one record. A string whose field
// is absent takes the value of defaults (the road's own city, region,
// country or zip) when given, and otherwise stays; a number whose field is
// absent stays.
void readAddress(DBFHandle dbf, int record, const AddressFields& fields, const Line* defaults, SegmentDef& def) {
    const auto readString = [&](int32_t field, CompactText HouseNumbers::*target, const CompactText* fallback) {
        if (field >= 0) {
            def.setHouseNumber(target, readText(dbf, record, field));
        } else if (fallback) {
            def.setHouseNumber(target, *fallback);
        }
    };
    readString(fields.leftCity, &HouseNumbers::lcity, defaults ? &defaults->city : nullptr);
    readString(fields.leftRegion, &HouseNumbers::lregion, defaults ? &defaults->region : nullptr);
    readString(fields.leftCountry, &HouseNumbers::lcountry, defaults ? &defaults->country : nullptr);
    readString(fields.rightCity, &HouseNumbers::rcity, defaults ? &defaults->city : nullptr);
    readString(fields.rightRegion, &HouseNumbers::rregion, defaults ? &defaults->region : nullptr);
    readString(fields.rightCountry, &HouseNumbers::rcountry, defaults ? &defaults->country : nullptr);
    readString(fields.leftZip, &HouseNumbers::lzip, defaults ? &defaults->zip : nullptr);
    readString(fields.rightZip, &HouseNumbers::rzip, defaults ? &defaults->zip : nullptr);

    const auto readNumber = [&](int32_t field, int32_t HouseNumbers::*target) {
        if (field >= 0) def.setHouseNumber(target, readInteger(dbf, record, field));
    };
    const auto readNumberingType = [&](int32_t field, int32_t HouseNumbers::*target) {
        if (field >= 0) def.setHouseNumber(target, readNumberTypeAttribute(dbf, record, field));
    };
    readNumber(fields.leftStart, &HouseNumbers::lstart);
    readNumber(fields.leftEnd, &HouseNumbers::lend);
    readNumberingType(fields.leftType, &HouseNumbers::ltype);
    readNumber(fields.rightStart, &HouseNumbers::rstart);
    readNumber(fields.rightEnd, &HouseNumbers::rend);
    readNumberingType(fields.rightType, &HouseNumbers::rtype);
}

// NAVTEQ-style data gives no numbering type; the parity of the first
// numbers says it. One side numbered alone counts as numbered both ways.
void setNumberingTypesFromParity(SegmentDef& def) {
    const HouseNumbers& numbers = def.numbers();
    if (numbers.lstart != 0 && numbers.rstart != 0) {
        const bool leftOdd = numbers.lstart % 2 != 0;
        HouseNumbers& edited = def.editNumbers();
        edited.ltype = leftOdd ? 2 : 1;
        edited.rtype = leftOdd ? 1 : 2;
    } else if (numbers.lstart != 0) {
        def.editNumbers().ltype = 3;
    } else if (numbers.rstart != 0) {
        def.editNumbers().rtype = 3;
    }
}

// An id field of a table; absentValue when the field is absent, its value
// cannot be read or it is too large for the outputs.
int64_t readId(DBFHandle dbf, const std::string& tableName, int record, int field, int64_t absentValue) {
    int64_t id = absentValue;
    return readInputId(dbf, tableName, record, field, &id) ? id : absentValue;
}

// One record of the routing table: a definition at a point of its road.
void importRoutingRecord(LineMerge& network, const std::unordered_map<int64_t, Line*>& lineOfRoad,
                         const AddressFields& fields, const std::string& tableName, int record) {
    DBFHandle dbf = network.routingDbf;
    // A record for a road that is not in the network is no error: the
    // table may cover more than this input.
    int64_t roadId = -1;
    if (!readInputId(dbf, tableName, record, network.routingRoadIdIndex, &roadId)) return;
    const auto found = lineOfRoad.find(roadId);
    if (found == lineOfRoad.end()) return;
    Line& line = *found->second;

    // A point number that cannot be read lies beyond the road as surely as
    // one that is too large.
    int64_t pointNumber = 0;
    if (network.nodeIndex >= 0 && !readWholeNumber(dbf, record, network.nodeIndex, &pointNumber)) pointNumber = -1;
    if (pointNumber < 0 || pointNumber >= static_cast<int64_t>(line.points.size())) {
        std::cout << "RoadID: " << line.roadId
                  << " segments definition beyond available number of defined points - record " << record << " of "
                  << tableName << ", NODE \"" << readText(dbf, record, network.nodeIndex) << "\", the road has "
                  << line.points.size() << " points.\n";
        return;
    }
    const int32_t pointIndex = static_cast<int32_t>(pointNumber);

    bool moved = false;
    Point unusedOld, unusedNew, unusedOldNeighbour, unusedNewNeighbour;
    SegmentDef* def = line.segmentAt(pointIndex, &moved, &unusedOld, &unusedNew, &unusedOldNeighbour,
                                     &unusedNewNeighbour, false, false);

    int64_t nodeId = -1;
    if (readInputId(dbf, tableName, record, network.nodeIdIndex, &nodeId)) {
        def->nodeId = nodeId;
        raiseNextNodeId(nodeId);
    }
    if (network.boundIndex >= 0) {
        def->bound = readBoolAttribute(dbf, network.boundIndex, record, false);
        if (def->bound != 0) line.points[static_cast<size_t>(pointIndex)].bound = true;
    }
    readAddress(dbf, record, fields, &line, *def);
}

}  // namespace

void raiseNextNodeId(int64_t nodeId) {
    raiseIdCounterAbove(LineMerge::nextNodeId, nodeId);
}

void addQuenalEndDefinitions(const LineMerge& network, DBFHandle dbf, int record, Line& line) {
    if (line.points.empty()) return;

    // One end's z-level alone says nothing about how the road meets others.
    int32_t startLevel = 0;
    int32_t endLevel = 0;
    if (network.zLevelStartIndex >= 0 && network.zLevelEndIndex >= 0) {
        startLevel = readInteger(dbf, record, network.zLevelStartIndex);
        endLevel = readInteger(dbf, record, network.zLevelEndIndex);
    }

    // The road's address data describes the stretch from its first point.
    // Room for both end definitions at once: one allocation per line.
    line.segments.reserve(line.segments.size() + 2);
    SegmentDef& first = definitionAt(line, 0);
    first.zLevel = startLevel;
    readAddress(dbf, record, roadAddressFields(network), nullptr, first);

    SegmentDef& last = definitionAt(line, lastPointIndex(line));
    last.zLevel = endLevel;
}

void addNavteqEndDefinitions(const LineMerge& network, DBFHandle dbf, int record, Line& line) {
    if (line.points.empty()) return;
    const AddressFields fields = roadAddressFields(network);
    const int32_t leftStart = readInteger(dbf, record, fields.leftStart);
    const int32_t leftEnd = readInteger(dbf, record, fields.leftEnd);
    const int32_t rightStart = readInteger(dbf, record, fields.rightStart);
    const int32_t rightEnd = readInteger(dbf, record, fields.rightEnd);

    // The reference node is the end with the lower latitude, on equal
    // latitude the one with the lower longitude, and the last point when
    // both are equal. House numbers count from the reference node, so a
    // road digitised from its other end reads them backwards; the sides
    // stay as they are.
    const Point& firstPoint = line.points.front();
    const Point& lastPoint = line.points.back();
    const bool referenceAtFirst =
        lastPoint.y > firstPoint.y || (lastPoint.y == firstPoint.y && lastPoint.x > firstPoint.x);

    line.segments.reserve(line.segments.size() + 2);
    SegmentDef& first = definitionAt(line, 0);
    first.nodeId = referenceAtFirst ? line.refNodeId : line.nonRefNodeId;
    first.setHouseNumber(&HouseNumbers::lstart, referenceAtFirst ? leftStart : leftEnd);
    first.setHouseNumber(&HouseNumbers::lend, referenceAtFirst ? leftEnd : leftStart);
    first.setHouseNumber(&HouseNumbers::rstart, referenceAtFirst ? rightStart : rightEnd);
    first.setHouseNumber(&HouseNumbers::rend, referenceAtFirst ? rightEnd : rightStart);
    setNumberingTypesFromParity(first);

    SegmentDef& last = definitionAt(line, lastPointIndex(line));
    last.nodeId = referenceAtFirst ? line.nonRefNodeId : line.refNodeId;
}

void raiseNextNodeIdAboveEnds(const Line& line) {
    raiseNextNodeId(line.refNodeId);
    raiseNextNodeId(line.nonRefNodeId);
}

void reportMissingRoutingRoadId(const LineMerge& network, bool quenalMode) {
    if (network.routingDbf && network.routingRoadIdIndex < 0 && !quenalMode)
        std::cout << "RoadID value was not read from input file - no routing data will be read!" << std::endl;
}

void applyConnectionRows(const std::vector<Line*>& lines, std::vector<ConnectionRow> rows) {
    // The z-level that a node id takes is that of its last row: sorted by
    // node id and then row, the last of each run of one id wins.
    std::vector<uint32_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return rows[a].nodeId != rows[b].nodeId ? rows[a].nodeId < rows[b].nodeId : a < b;
    });
    std::vector<ConnectionRow> levels;
    levels.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + 1 < order.size() && rows[order[i + 1]].nodeId == rows[order[i]].nodeId) continue;
        levels.push_back(rows[order[i]]);
    }
    std::vector<uint32_t>().swap(order);
    std::vector<ConnectionRow>().swap(rows);

    // A definition of a road with an id at a listed node takes its z-level;
    // only the listed nodes stay routing nodes. Each line is its own.
    parallelFor(lines.size(), [&](size_t i) {
        Line& line = *lines[i];
        for (SegmentDef& def : line.segments) {
            if (line.roadId >= 0 && def.nodeId >= 0) {
                const auto found = std::lower_bound(
                    levels.begin(), levels.end(), def.nodeId,
                    [](const ConnectionRow& row, int64_t nodeId) { return row.nodeId < nodeId; });
                if (found != levels.end() && found->nodeId == def.nodeId) {
                    def.hasZLevel = true;
                    def.zLevel = found->zLevel;
                }
            }
            if (!def.hasZLevel) def.nodeId = -1;
        }
    });
}

void importConnectionTable(LineMerge& network) {
    std::vector<ConnectionRow> rows;
    if (!network.connectionDbf) {
        std::cout << "Connection table could not be read - every node id of the input will be dropped." << std::endl;
    } else {
        // Each row names a node and its z-level.
        const std::string& tableName = importStateOf(network).connectionTableName;
        const int rowCount = std::max(0, DBFGetRecordCount(network.connectionDbf));
        rows.resize(static_cast<size_t>(rowCount));
        std::vector<uint8_t> deleted(rows.size(), 0);
        readTableRows(tableName, network.connectionDbf, rowCount, [&](DBFHandle dbf, int row) {
            if (isDeletedRow(dbf, row)) {
                deleted[static_cast<size_t>(row)] = 1;
            } else {
                ConnectionRow& read = rows[static_cast<size_t>(row)];
                read.nodeId = readId(dbf, tableName, row, network.connectionNodeIdIndex, 0);
                read.zLevel = readInteger(dbf, row, network.zLevelIndex);
            }
            reportTableLibraryMessage(tableName, row);
        });
        // The rows marked as deleted name no node.
        size_t kept = 0;
        for (size_t row = 0; row < rows.size(); ++row) {
            if (!deleted[row]) rows[kept++] = rows[row];
        }
        rows.resize(kept);
        reportDeletedRows(tableName, static_cast<int64_t>(rowCount) - static_cast<int64_t>(kept), rowCount);
    }
    applyConnectionRows(network.lines, std::move(rows));
}

void importRoutingTable(LineMerge& network) {
    DBFHandle dbf = network.routingDbf;
    if (!dbf || network.routingRoadIdIndex < 0) return;

    // Routing records name their road by id; of several lines with one id
    // the last in list order takes the records.
    std::unordered_map<int64_t, Line*> lineOfRoad;
    for (Line* line : network.lines) {
        if (line->roadId >= 0) lineOfRoad[line->roadId] = line;
    }

    const AddressFields fields = routingAddressFields(network);
    const std::string& tableName = importStateOf(network).routingTableName;
    const int recordCount = DBFGetRecordCount(dbf);
    int64_t deleted = 0;
    for (int record = 0; record < recordCount; ++record) {
        if (isDeletedRow(dbf, record)) {
            ++deleted;
        } else {
            importRoutingRecord(network, lineOfRoad, fields, tableName, record);
        }
        reportTableLibraryMessage(tableName, record);
    }
    reportDeletedRows(tableName, deleted, recordCount);
}

void importRestrictionTable(LineMerge& network) {
    DBFHandle dbf = network.restrictionDbf;
    if (!dbf) return;

    // The first node, the via node and the first road are required and read
    // 0 when their field is not there; the optional ids then read as none.
    const std::string& tableName = importStateOf(network).restrictionTableName;
    const int recordCount = DBFGetRecordCount(dbf);
    int64_t deleted = 0;
    for (int record = 0; record < recordCount; ++record) {
        if (isDeletedRow(dbf, record)) {
            ++deleted;
            reportTableLibraryMessage(tableName, record);
            continue;
        }
        Restriction restriction;
        restriction.nodeId1 = readId(dbf, tableName, record, network.nodeId1Index, 0);
        restriction.nodeId2 = readId(dbf, tableName, record, network.nodeId2Index, 0);
        restriction.nodeId3 = readId(dbf, tableName, record, network.nodeId3Index, -1);
        restriction.nodeId4 = readId(dbf, tableName, record, network.nodeId4Index, -1);
        restriction.roadId1 = readId(dbf, tableName, record, network.roadId1Index, 0);
        restriction.roadId2 = readId(dbf, tableName, record, network.roadId2Index, -1);
        restriction.roadId3 = readId(dbf, tableName, record, network.roadId3Index, -1);
        reportTableLibraryMessage(tableName, record);
        network.restrictions.push_back(restriction);
    }
    reportDeletedRows(tableName, deleted, recordCount);
}
