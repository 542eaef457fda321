// The road import: every part of every road record becomes a line with the
// record's attributes; the parts of one record are merged where they
// continue each other; then the routing data is read, the data extent
// taken from the shapefile headers, and roads given against their
// direction of travel are turned round.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "config/Config.h"
#include "core/Ids.h"
#include "core/Line.h"
#include "core/Numbers.h"
#include "core/Parallel.h"
#include "core/Predicates.h"
#include "core/ShapeHandles.h"
#include "core/merge.h"
#include "processing/Attributes.h"
#include "processing/Import.h"

namespace {

// Road ids met by every import of the run, so that an id repeated in a
// later input file is reported too.
std::unordered_set<int64_t> knownRoadIds;
bool duplicateRoadId = false;
std::map<const LineMerge*, NetworkImportState> networkStates;

// The extent is drawn in by this much on every side after snapping, so that
// bound detection finds roads that reach the edge of the data.
constexpr double extentInset = 0.00007;

// Access string positions and the vehicle flag (index into Line::vehicle,
// E D C B T P I R) that a "1" there closes. Positions 3 and 7 are unused.
struct AccessPosition {
    size_t position;
    int vehicle;
};
constexpr AccessPosition accessPositions[] = {{0, 2}, {1, 3}, {2, 4}, {4, 5}, {5, 6}, {6, 7}, {8, 1}, {9, 0}};
constexpr size_t accessStringLength = 10;

// --- road-id steps

void readRoadId(LineMerge& network, const std::string& tableName, int record, Line& line) {
    int64_t roadId = -1;
    if (!readInputId(network.roadDbf, tableName, record, network.roadIdIndex, &roadId) || roadId < 0) roadId = -1;
    line.roadId = roadId;
    if (roadId < 0) return;

    // A repeated id is reported and kept: the run goes on, but routing
    // through those roads will be wrong, as the closing warning says.
    if (!knownRoadIds.insert(roadId).second) {
        std::cout << "Duplicate ROADID / LINK_ID in input data ->" << roadId << "\n";
        duplicateRoadId = true;
    }
    network.roadIdCounter = std::max(network.roadIdCounter, roadId);
    network.roadIdMapping.push_back(RoadIdPair{roadId, roadId});
}

// --- attribute readers of the road table

// A type given as text is a number with its base taken from the prefix,
// or else a name of the type-translation table.
int32_t readRoadType(const LineMerge& network, int record) {
    DBFHandle dbf = network.roadDbf;
    const int field = network.typeIndex;
    if (field < 0) return network.defaultType;

    int32_t type = 0;
    if (isCharacterField(dbf, field)) {
        const std::string text = readText(dbf, record, field);
        type = saturateToInt32(parseInt64(text.c_str(), 0));
        if (type == 0) type = network.typeTranslation.findType(text.c_str());
    } else {
        type = readInteger(dbf, record, field);
    }
    return type < 1 ? network.defaultType : type;
}

// A number in the text wins; else T and Y mean one way along the points
// and F against them.
int32_t readOneway(DBFHandle dbf, int record, int field) {
    if (!isTextField(dbf, field)) return readInteger(dbf, record, field);
    const std::string text = readText(dbf, record, field);
    const int32_t number = parseInt32(text);
    if (number != 0) return number;
    if (text == "T" || text == "Y") return 1;
    if (text == "F") return -1;
    return 0;
}

int32_t clampToInt32(int64_t value, int64_t low, int64_t high) {
    return static_cast<int32_t>(std::min(std::max(value, low), high));
}

int32_t readSpeed(const LineMerge& network, int record, int32_t type, bool navteqMode) {
    const bool present = network.speedIndex >= 0;
    const int32_t given = readInteger(network.roadDbf, record, network.speedIndex);
    int32_t speed = present ? given : speedFromType(type);
    if (ConfigReader::generateSpeed) speed = speedFromType(type);
    // NAVTEQ-style speed categories run the other way: 1 is the fastest.
    if (navteqMode && present) speed = clampToInt32(8 - int64_t(given), 0, 7);
    return speed;
}

int32_t readRoadClass(LineMerge& network, int record, const Line& line, bool navteqMode) {
    int32_t roadClass = network.roadClassIndex >= 0 ? readInteger(network.roadDbf, record, network.roadClassIndex)
                                                    : network.roadClassFromType(line.type, !line.city.empty());
    // NAVTEQ-style functional classes count down from 1, the highest.
    if (navteqMode && network.funcClassIndex >= 0) {
        const int64_t funcClass = readInteger(network.roadDbf, record, network.funcClassIndex);
        roadClass = clampToInt32(5 - funcClass, 0, INT32_MAX);
    }
    return roadClass;
}

void readVehicleFlags(const LineMerge& network, int record, Line& line) {
    DBFHandle dbf = network.roadDbf;
    const int32_t fields[8] = {network.vehicleEIndex, network.vehicleDIndex, network.vehicleCIndex,
                               network.vehicleBIndex, network.vehicleTIndex, network.vehiclePIndex,
                               network.vehicleIIndex, network.vehicleRIndex};
    for (int kind = 0; kind < 8; ++kind) line.vehicle[kind] = readBoolAttribute(dbf, fields[kind], record, false);

    // The collected access string can only close a road to a vehicle kind.
    if (network.collectedRestrictionsIndex < 0) return;
    const std::string access = readText(dbf, record, network.collectedRestrictionsIndex);
    if (access.size() < accessStringLength) return;
    for (const AccessPosition& entry : accessPositions) {
        if (access[entry.position] == '1') line.vehicle[entry.vehicle] = 1;
    }
}

int64_t readNodeId(DBFHandle dbf, const std::string& tableName, int record, int field) {
    int64_t nodeId = 0;
    return readInputId(dbf, tableName, record, field, &nodeId) ? nodeId : 0;
}

// Everything that the road record gives one of its lines: the road id
// first, the sequence number last.
void readRoadAttributes(LineMerge& network, int record, bool navteqMode, Line& line) {
    DBFHandle dbf = network.roadDbf;
    const std::string& tableName = importStateOf(network).roadTableName;
    readRoadId(network, tableName, record, line);
    line.type = readRoadType(network, record);
    line.label = readText(dbf, record, network.labelIndex);
    line.label3 = readText(dbf, record, network.label3Index);
    line.label2 = readText(dbf, record, network.label2Index);
    line.city = readText(dbf, record, network.cityIndex);
    line.region = readText(dbf, record, network.regionIndex);
    line.country = readText(dbf, record, network.countryIndex);
    line.zip = readText(dbf, record, network.zipIndex);
    line.speed = readSpeed(network, record, line.type, navteqMode);
    if (network.levelIndex >= 0) line.level = readInteger(dbf, record, network.levelIndex);
    if (network.endLevelIndex >= 0) line.endLevel = readInteger(dbf, record, network.endLevelIndex);
    line.oneway = readOneway(dbf, record, network.onewayIndex);
    line.toll = readBoolAttribute(dbf, network.tollIndex, record, false);
    line.restriction = readText(dbf, record, network.restrictionIndex);
    readVehicleFlags(network, record, line);
    line.roadClass = readRoadClass(network, record, line, navteqMode);
    if (navteqMode) {
        line.nonRefNodeId = readNodeId(dbf, tableName, record, network.nonRefNodeIndex);
        line.refNodeId = readNodeId(dbf, tableName, record, network.refNodeIndex);
    }
    line.sequence = takeId(network.sequenceCounter, sequenceCounterName);
}

// --- shapes

bool hasOnlyFiniteCoordinates(const SHPObject& shape) {
    for (int vertex = 0; vertex < shape.nVertices; ++vertex) {
        if (!std::isfinite(shape.padfX[vertex]) || !std::isfinite(shape.padfY[vertex])) return false;
    }
    return true;
}

bool isLongitudeLatitude(double x, double y) { return x >= -180.0 && x <= 180.0 && y >= -90.0 && y <= 90.0; }

bool hasOnlyDegreeCoordinates(const SHPObject& shape) {
    for (int vertex = 0; vertex < shape.nVertices; ++vertex) {
        if (!isLongitudeLatitude(shape.padfX[vertex], shape.padfY[vertex])) return false;
    }
    return true;
}

// Whether some part holds a vertex: a part's range reaches from its start to
// the next part's start, or to the last vertex.
bool hasPartWithVertices(const SHPObject& shape) {
    for (int part = 0; part < shape.nParts; ++part) {
        const int begin = std::max(shape.panPartStart[part], 0);
        const int end =
            part + 1 < shape.nParts ? std::min(shape.panPartStart[part + 1], shape.nVertices) : shape.nVertices;
        if (begin < end) return true;
    }
    return false;
}

// One line per part, in part order. Vertices before the first part belong
// to no part, and a part without vertices makes no line. The parts of a
// record with several are measured at once, as their merging needs boxes
// and lengths; the line of a one-part record joins unmeasured.
std::vector<Line*> linesOfRecord(LineMerge& network, int record, const SHPObject& shape, bool navteqMode,
                                 std::vector<Line*>& unmeasured) {
    std::vector<Line*> parts;
    for (int part = 0; part < shape.nParts; ++part) {
        const int begin = std::max(shape.panPartStart[part], 0);
        const int end =
            part + 1 < shape.nParts ? std::min(shape.panPartStart[part + 1], shape.nVertices) : shape.nVertices;
        if (begin >= end) continue;

        Line* line = new Line();
        readRoadAttributes(network, record, navteqMode, *line);
        line->points.reserve(static_cast<size_t>(end - begin));
        for (int vertex = begin; vertex < end; ++vertex) line->points.emplace_back(shape.padfX[vertex], shape.padfY[vertex]);
        parts.push_back(line);
    }
    if (parts.size() == 1) {
        unmeasured.push_back(parts.front());
    } else {
        for (Line* line : parts) line->updateBoundsAndLength();
    }
    return parts;
}

// Whether line holds run as consecutive points, in either direction: the
// merging may have reversed a part and keeps the position, not always the
// very vertex, at a joint.
bool holdsRun(const Line& line, const std::vector<Point>& run) {
    const size_t length = run.size();
    if (length == 0 || length > line.points.size()) return false;
    for (size_t start = 0; start + length <= line.points.size(); ++start) {
        bool forward = true;
        bool backward = true;
        for (size_t k = 0; k < length && (forward || backward); ++k) {
            const Point& point = line.points[start + k];
            forward = forward && point.samePosition(run[k]);
            backward = backward && point.samePosition(run[length - 1 - k]);
        }
        if (forward || backward) return true;
    }
    return false;
}

// The line that holds the record's last part after the merging: the part
// itself, or the line that absorbed it. Merging keeps every position of an
// absorbed part, so one is always found; the last line stands in otherwise.
Line* lineHoldingPart(const std::vector<Line*>& lines, const std::vector<Point>& part) {
    for (Line* line : lines) {
        if (holdsRun(*line, part)) return line;
    }
    return lines.back();
}

// What the records of one road file gave, for the lines after the file.
struct FileRecordCounts {
    int64_t withRoad = 0;
    int64_t outsideDegrees = 0;  // skipped for a coordinate beyond the degree range
    // Lines of one-part records, whose box and length are measured for the
    // whole file at once after the records are read.
    std::vector<Line*> unmeasured;
};

// Why a shape of a line file gives no road, or null when it gives one.
std::string shapeWithoutRoad(const SHPObject& shape) {
    if (!isLineShapeType(shape.nSHPType)) return notLinesReason(shape.nSHPType, false);
    if (shape.nParts <= 0) return "has no parts";
    if (shape.nVertices <= 0 || !hasPartWithVertices(shape)) return "has no vertices";
    if (!hasOnlyFiniteCoordinates(shape)) return "has a coordinate that is not a finite number";
    if (!hasOnlyDegreeCoordinates(shape)) return "has a coordinate outside -180 to 180 longitude or -90 to 90 latitude";
    return std::string();
}

void importRecord(LineMerge& network, const NetworkImportState& state, const ShapefileSurvey& survey, int record,
                  bool navteqMode, bool quenalMode, FileRecordCounts& counts) {
    // A record that gives no road says so, with the reason: one that the
    // .shx cannot lead to, one that cannot be read, and a shape that is no
    // line, is empty or has a coordinate that is no longitude or latitude.
    const auto noRoad = [&](const std::string& reason) {
        std::cout << "Record " << record << " of " << state.shapefileName << " " << reason
                  << " - no road made of it.\n";
    };
    if (const char* unreachable = unreachableRecordReason(network.roadShp, survey, record)) {
        noRoad(std::string("cannot be reached: ") + unreachable);
        return;
    }
    ShapeObject shape(SHPReadObject(network.roadShp, record));
    reportShapeLibraryMessage(state.shapefileName, record);
    if (!shape) {
        noRoad("could not be read");
        return;
    }
    const std::string reason = shapeWithoutRoad(*shape);
    if (!reason.empty()) {
        if (hasOnlyFiniteCoordinates(*shape) && !hasOnlyDegreeCoordinates(*shape)) ++counts.outsideDegrees;
        noRoad(reason);
        return;
    }

    std::vector<Line*> parts = linesOfRecord(network, record, *shape, navteqMode, counts.unmeasured);
    reportTableLibraryMessage(state.roadTableName, record);
    ++counts.withRoad;

    // Parts of one record that continue each other become one line.
    Line* lastPartLine = parts.back();
    if (parts.size() > 1) {
        const std::vector<Point> lastPart = lastPartLine->points;
        std::stable_sort(parts.begin(), parts.end(), [](const Line* a, const Line* b) { return a->minX < b->minX; });
        network.mergeLines(parts, true);
        lastPartLine = lineHoldingPart(parts, lastPart);
    }

    if (quenalMode) addQuenalEndDefinitions(network, record, *lastPartLine);
    if (navteqMode) addNavteqEndDefinitions(network, record, *lastPartLine);
    reportTableLibraryMessage(state.roadTableName, record);
    network.lines.insert(network.lines.end(), parts.begin(), parts.end());
}

// A file whose header gives another shape type than lines gives no road;
// it is said once, for the whole file.
bool isLineFile(const NetworkImportState& state, int shapeType, int recordCount) {
    if (isLineShapeType(shapeType)) return true;
    std::cout << state.shapefileName << " " << notLinesReason(shapeType, true) << " - no road made of its "
              << recordCount << " records.\n";
    return false;
}

// The .shx says how many records are read; the .shp may hold more, which
// would otherwise be lost without a word.
void reportUnlistedRecords(const NetworkImportState& state, const ShapefileSurvey& survey, int recordCount) {
    if (survey.recordCount <= recordCount) return;
    std::cout << "The .shx of " << state.shapefileName << " lists " << recordCount << " records, the .shp holds "
              << survey.recordCount << " - records " << recordCount << " to " << survey.recordCount - 1
              << " are not read and give no road.\n";
}

// Shapes and table rows pair by record number.
void reportTableCount(const LineMerge& network, const NetworkImportState& state, int recordCount) {
    const int rowCount = DBFGetRecordCount(network.roadDbf);
    if (rowCount == recordCount) return;
    std::cout << state.roadTableName << " has " << rowCount << " records, " << state.shapefileName << " has "
              << recordCount;
    if (rowCount < recordCount) {
        std::cout << " - " << recordCount - rowCount
                  << " shapes have no row and become roads with absent attributes.\n";
    } else {
        std::cout << " - " << rowCount - recordCount << " rows have no shape and are not read.\n";
    }
}

// Most records beyond the degree range mean projected input, not a few
// broken vertices.
void reportProjectedInput(const NetworkImportState& state, const FileRecordCounts& counts, int recordCount) {
    if (counts.outsideDegrees == 0 || 2 * counts.outsideDegrees <= recordCount) return;
    std::cout << state.shapefileName << ": " << counts.outsideDegrees << " of " << recordCount
              << " records lie outside the degree range - the input looks projected; coordinates must be longitude "
                 "and latitude in degrees.\n";
}

// The bounds of the points of the lines from index first on: the file's
// own extent where its header cannot say it.
void boundsOfLines(const std::vector<Line*>& lines, size_t first, double minBound[4], double maxBound[4]) {
    minBound[0] = minBound[1] = HUGE_VAL;
    maxBound[0] = maxBound[1] = -HUGE_VAL;
    for (size_t i = first; i < lines.size(); ++i) {
        for (const Point& point : lines[i]->points) {
            minBound[0] = std::min(minBound[0], point.x);
            minBound[1] = std::min(minBound[1], point.y);
            maxBound[0] = std::max(maxBound[0], point.x);
            maxBound[1] = std::max(maxBound[1], point.y);
        }
    }
}

bool degreeBounds(const double minBound[4], const double maxBound[4]) {
    return isLongitudeLatitude(minBound[0], minBound[1]) && isLongitudeLatitude(maxBound[0], maxBound[1]);
}

// The extent is the union of the header bounds of every input file with
// records, snapped to the grid and inset once, however many files there
// are. A header whose bounds are not longitudes and latitudes (not numbers,
// or widened by a record that was skipped for its coordinates) gives way to
// the bounds of the lines that the file gave.
void takeExtentFromHeader(LineMerge& network, NetworkImportState& state, int recordCount, size_t firstLineOfFile,
                          double minBound[4], double maxBound[4]) {
    if (recordCount > 0 && !degreeBounds(minBound, maxBound))
        boundsOfLines(network.lines, firstLineOfFile, minBound, maxBound);
    if (recordCount > 0 && degreeBounds(minBound, maxBound)) {
        state.headerMin.x = std::min(state.headerMin.x, minBound[0]);
        state.headerMin.y = std::min(state.headerMin.y, minBound[1]);
        state.headerMax.x = std::max(state.headerMax.x, maxBound[0]);
        state.headerMax.y = std::max(state.headerMax.y, maxBound[1]);
        state.hasHeaderExtent = true;
    }
    if (!state.hasHeaderExtent) return;

    snapToGrid(&network.extentMin, state.headerMin);
    snapToGrid(&network.extentMax, state.headerMax);
    network.extentMin.x += extentInset;
    network.extentMin.y += extentInset;
    network.extentMax.x -= extentInset;
    network.extentMax.y -= extentInset;
}

}  // namespace

void resetImportState() {
    knownRoadIds.clear();
    duplicateRoadId = false;
    networkStates.clear();
}

NetworkImportState& importStateOf(const LineMerge& network) { return networkStates[&network]; }

void beginNetworkImport(const LineMerge& network) { networkStates[&network] = NetworkImportState(); }

bool LineMerge::importRoads(bool importRouting, bool navteqMode, bool quenalMode) {
    NetworkImportState& state = importStateOf(*this);

    // Restrictions name the input's own routing nodes, so the routing of the
    // input is read even where it would be generated.
    if (restrictionDbf) {
        std::cout << "Generic routing generation has been set, but as restrictions are imported, original routing "
                     "will be imported too."
                  << std::endl;
        importRouting = true;
    }
    if (state.firstFile) sequenceCounter = 0;

    int recordCount = 0;
    int shapeType = 0;
    double minBound[4] = {0.0, 0.0, 0.0, 0.0};
    double maxBound[4] = {0.0, 0.0, 0.0, 0.0};
    if (roadShp) SHPGetInfo(roadShp, &recordCount, &shapeType, minBound, maxBound);
    const size_t firstLineOfFile = lines.size();
    const ShapefileSurvey survey = surveyShapefile(roadShp);
    state.recordCount += std::max<int64_t>(recordCount, survey.recordCount);
    clearLibraryMessages();
    const bool lineFile = roadShp && isLineFile(state, shapeType, recordCount);
    if (lineFile) {
        reportUnlistedRecords(state, survey, recordCount);
        reportTableCount(*this, state, recordCount);
        FileRecordCounts counts;
        for (int record = 0; record < recordCount; ++record) {
            showProgress(recordCount, record);
            importRecord(*this, state, survey, record, navteqMode, quenalMode, counts);
        }
        // Each line is measured on its own: the threads share nothing.
        parallelFor(counts.unmeasured.size(), [&](size_t i) { counts.unmeasured[i]->updateBoundsAndLength(); });
        reportProjectedInput(state, counts, recordCount);
        state.recordsWithRoad += counts.withRoad;
    }
    takeExtentFromHeader(*this, state, lineFile ? recordCount : 0, firstLineOfFile, minBound, maxBound);

    // Routing data, once every road of the file is a line. NAVTEQ-style
    // input takes its routing nodes from the connection table instead of
    // the routing table.
    reportMissingRoutingRoadId(*this, quenalMode);
    if (navteqMode) {
        importRouting = false;
        importConnectionTable(*this);
    }
    if (importRouting) importRoutingTable(*this);
    if (restrictionDbf && !state.restrictionTableRead) {
        importRestrictionTable(*this);
        state.restrictionTableRead = true;
    }

    if (duplicateRoadId) {
        std::cout << "Duplicate ROADID / LINK_ID were detected during import process - ROUTING WILL BE NOT CORRECT - "
                     "YOU HAVE TO CORRECT YOUR DATA"
                  << std::endl;
        std::cout << "Process will NOT be stop - but output will be wrong for roads with ROADID / LINK_ID listed above."
                  << std::endl;
    }

    // Every later stage expects definitions in point order and one-way
    // roads running along their points.
    std::cout << "Segment sorting" << std::endl;
    for (Line* line : lines) {
        std::stable_sort(line->segments.begin(), line->segments.end(),
                         [](const SegmentDef& a, const SegmentDef& b) { return a.pointIndex < b.pointIndex; });
        if (line->oneway == -1) line->reverse();
    }
    return true;
}

std::string LineMerge::emptyMapReason() const {
    if (!lines.empty()) return std::string();
    const NetworkImportState& state = importStateOf(*this);
    if (state.recordCount == 0) return "No road was written: the input holds no records.";
    if (state.recordsWithRoad == 0)
        return "No road was written: all " + std::to_string(state.recordCount) + " records of the input were dropped.";
    return "No road was written: the roads of all " + std::to_string(state.recordsWithRoad) +
           " records that gave one have length 0 and were removed.";
}

int LineMerge::roadClassFromType(int type, bool /*hasCity*/) {
    // The class tables cover road types 0 to 24; the highest class that
    // lists the type wins.
    if (!config || type < 0 || type > 24) return 0;
    for (int roadClass = 4; roadClass >= 1; --roadClass) {
        if (config->routingClassTypes[roadClass - 1][type]) return roadClass;
    }
    return 0;
}
