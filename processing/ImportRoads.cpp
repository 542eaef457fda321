// The road import: every part of every road record becomes a line with the
// record's attributes; the parts of one record are merged where they
// continue each other; then the routing data is read, the data extent
// taken from the shapefile headers, and roads given against their
// direction of travel are turned round.

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "config/Config.h"
#include "config/xor_fstream.h"
#include "core/Ids.h"
#include "core/Line.h"
#include "core/Numbers.h"
#include "core/Parallel.h"
#include "core/Predicates.h"
#include "core/ShapeHandles.h"
#include "core/merge.h"
#include "processing/Attributes.h"
#include "processing/BlockReading.h"
#include "processing/ConsoleJournal.h"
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

// Marks in the journal of a block of records: the steps that depend on the
// records before and so are taken on the main thread, in record order.
enum RecordMark : int32_t {
    checkRoadId,   // value: the road id of the next line of the record
    takeSequence,  // the next line of the record takes its sequence number
};

// Where the records are read from: the network's own handles, or a worker's
// handles of the same files.
struct RecordSource {
    LineMerge& network;
    SHPHandle shp;
    DBFHandle dbf;
    const NetworkImportState& state;
    bool navteqMode;
    bool quenalMode;
};

// --- road-id steps

// The road id of a line; the check against the ids met before is the
// checkRoadId mark, taken by applyRoadId on the main thread.
void readRoadId(const RecordSource& source, int record, Line& line) {
    int64_t roadId = -1;
    if (!readInputId(source.dbf, source.state.roadTableName, record, source.network.roadIdIndex, &roadId) ||
        roadId < 0)
        roadId = -1;
    line.roadId = roadId;
    if (roadId >= 0) ConsoleJournal::active()->addMark(checkRoadId, roadId);
}

void applyRoadId(LineMerge& network, int64_t roadId) {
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
int32_t readRoadType(const LineMerge& network, DBFHandle dbf, int record) {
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

int32_t readSpeed(const LineMerge& network, DBFHandle dbf, int record, int32_t type, bool navteqMode) {
    const bool present = network.speedIndex >= 0;
    const int32_t given = readInteger(dbf, record, network.speedIndex);
    int32_t speed = present ? given : speedFromType(type);
    if (ConfigReader::generateSpeed) speed = speedFromType(type);
    // NAVTEQ-style speed categories run the other way: 1 is the fastest.
    if (navteqMode && present) speed = clampToInt32(8 - int64_t(given), 0, 7);
    return speed;
}

int32_t readRoadClass(LineMerge& network, DBFHandle dbf, int record, const Line& line, bool navteqMode) {
    int32_t roadClass = network.roadClassIndex >= 0 ? readInteger(dbf, record, network.roadClassIndex)
                                                    : network.roadClassFromType(line.type, !line.city.empty());
    // NAVTEQ-style functional classes count down from 1, the highest.
    if (navteqMode && network.funcClassIndex >= 0) {
        const int64_t funcClass = readInteger(dbf, record, network.funcClassIndex);
        roadClass = clampToInt32(5 - funcClass, 0, INT32_MAX);
    }
    return roadClass;
}

void readVehicleFlags(const LineMerge& network, DBFHandle dbf, int record, Line& line) {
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
// first, the sequence number (the takeSequence mark) last.
void readRoadAttributes(const RecordSource& source, int record, Line& line) {
    LineMerge& network = source.network;
    DBFHandle dbf = source.dbf;
    const std::string& tableName = source.state.roadTableName;
    readRoadId(source, record, line);
    line.type = readRoadType(network, dbf, record);
    line.label = readText(dbf, record, network.labelIndex);
    line.label3 = readText(dbf, record, network.label3Index);
    line.label2 = readText(dbf, record, network.label2Index);
    line.city = readText(dbf, record, network.cityIndex);
    line.region = readText(dbf, record, network.regionIndex);
    line.country = readText(dbf, record, network.countryIndex);
    line.zip = readText(dbf, record, network.zipIndex);
    line.speed = readSpeed(network, dbf, record, line.type, source.navteqMode);
    if (network.levelIndex >= 0) line.level = readInteger(dbf, record, network.levelIndex);
    if (network.endLevelIndex >= 0) line.endLevel = readInteger(dbf, record, network.endLevelIndex);
    line.oneway = readOneway(dbf, record, network.onewayIndex);
    line.toll = readBoolAttribute(dbf, network.tollIndex, record, false);
    line.restriction = readText(dbf, record, network.restrictionIndex);
    readVehicleFlags(network, dbf, record, line);
    line.roadClass = readRoadClass(network, dbf, record, line, source.navteqMode);
    if (source.navteqMode) {
        line.nonRefNodeId = readNodeId(dbf, tableName, record, network.nonRefNodeIndex);
        line.refNodeId = readNodeId(dbf, tableName, record, network.refNodeIndex);
    }
    ConsoleJournal::active()->addMark(takeSequence, 0);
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

// One line per part, in part order, appended to lines and measured; a part
// of very many points is left to measureLongParts. Vertices before the
// first part belong to no part, and a part without vertices makes no line.
void linesOfRecord(const RecordSource& source, int record, const SHPObject& shape, std::vector<Line*>& lines) {
    for (int part = 0; part < shape.nParts; ++part) {
        const int begin = std::max(shape.panPartStart[part], 0);
        const int end =
            part + 1 < shape.nParts ? std::min(shape.panPartStart[part + 1], shape.nVertices) : shape.nVertices;
        if (begin >= end) continue;

        Line* line = new Line();
        lines.push_back(line);
        readRoadAttributes(source, record, *line);
        line->points.reserve(static_cast<size_t>(end - begin));
        for (int vertex = begin; vertex < end; ++vertex) line->points.emplace_back(shape.padfX[vertex], shape.padfY[vertex]);
        if (!line->measuredOnAllThreads()) line->updateBoundsAndLength();
    }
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
    int64_t deletedRows = 0;     // skipped with their shapes
    int64_t outsideDegrees = 0;  // skipped for a coordinate beyond the degree range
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

void addEndDefinitions(const RecordSource& source, int record, Line& line) {
    if (source.quenalMode) addQuenalEndDefinitions(source.network, source.dbf, record, line);
    if (source.navteqMode) addNavteqEndDefinitions(source.network, source.dbf, record, line);
    reportTableLibraryMessage(source.state.roadTableName, record);
}

// What the reading of a run of consecutive records gave, held until the
// main thread applies it in record order. The lines are those of the
// network; only the journal and the small per-record entries are extra.
struct RecordBlock {
    struct Record {
        size_t journalEnd = 0;  // of the record's entries in journal
        size_t partsEnd = 0;    // of the record's lines in parts
        bool outsideDegrees = false;
        bool deletedRow = false;
    };
    int first = 0;
    int end = 0;
    bool used = false;  // the round has this block
    // The block has been read, on a worker or else by the main thread from
    // the network's own handles when it came to it.
    bool read = false;
    ConsoleJournal journal;
    std::vector<Line*> parts;
    std::vector<Record> records;
};

// Reads one record into block: its lines, none when it gives no road, and
// what is said about it. A record that gives no road says so, with the
// reason: one that the .shx cannot lead to, one that cannot be read, and a
// shape that is no line, is empty or has a coordinate that is no longitude
// or latitude. A record whose row the table marks as deleted is skipped
// without a word, as every reader of the format skips it; the import counts
// them. The lines of a record of one part are finished; the parts of a
// record with several still have to be merged (mergeRecordParts).
void readRecord(const RecordSource& source, const ShapefileSurvey& survey, int record, RecordBlock& block) {
    RecordBlock::Record result;
    const auto finish = [&] {
        result.journalEnd = block.journal.size();
        result.partsEnd = block.parts.size();
        block.records.push_back(result);
    };
    if (isDeletedRow(source.dbf, record)) {
        reportTableLibraryMessage(source.state.roadTableName, record);
        result.deletedRow = true;
        return finish();
    }
    const std::string& shapefileName = source.state.shapefileName;
    const auto noRoad = [&](const std::string& reason) {
        printConsoleText("Record " + std::to_string(record) + " of " + shapefileName + " " + reason +
                         " - no road made of it.\n");
        finish();
    };
    if (const char* unreachable = unreachableRecordReason(source.shp, survey, record))
        return noRoad(std::string("cannot be reached: ") + unreachable);
    ShapeObject shape(SHPReadObject(source.shp, record));
    reportShapeLibraryMessage(shapefileName, record);
    if (!shape) return noRoad("could not be read");
    const std::string reason = shapeWithoutRoad(*shape);
    if (!reason.empty()) {
        result.outsideDegrees = hasOnlyFiniteCoordinates(*shape) && !hasOnlyDegreeCoordinates(*shape);
        return noRoad(reason);
    }

    const size_t firstPart = block.parts.size();
    linesOfRecord(source, record, *shape, block.parts);
    reportTableLibraryMessage(source.state.roadTableName, record);
    if (block.parts.size() - firstPart == 1) addEndDefinitions(source, record, *block.parts.back());
    finish();
}

// Reads the records of block with source's handles, its journal active.
void readBlock(const RecordSource& source, const ShapefileSurvey& survey, RecordBlock& block) {
    const ConsoleJournal::Scope active(block.journal);
    block.records.reserve(static_cast<size_t>(block.end - block.first));
    block.parts.reserve(static_cast<size_t>(block.end - block.first));
    for (int record = block.first; record < block.end; ++record) readRecord(source, survey, record, block);
    block.read = true;
}

// Measures the parts of block that linesOfRecord left to be measured,
// outside any parallel loop, so that each spreads over the threads.
void measureLongParts(RecordBlock& block) {
    for (Line* part : block.parts) {
        if (part->measuredOnAllThreads()) part->updateBoundsAndLength();
    }
}

// Parts of one record that continue each other become one line, which
// takes the record's end definitions; parts stays the record's lines.
void mergeRecordParts(const RecordSource& source, int record, std::vector<Line*>& parts) {
    const std::vector<Point> lastPart = parts.back()->points;
    std::stable_sort(parts.begin(), parts.end(), [](const Line* a, const Line* b) { return a->minX < b->minX; });
    source.network.mergeLines(parts, true);
    Line* lastPartLine = lineHoldingPart(parts, lastPart);
    addEndDefinitions(source, record, *lastPartLine);
    if (source.navteqMode) raiseNextNodeIdAboveEnds(*lastPartLine);
}

// Applies what block gave in record order, as if each record were read
// just now: the progress, its messages with the steps that depend on the
// records before it, the merging of its parts, and its lines.
void applyBlock(const RecordSource& source, RecordBlock& block, int recordCount, FileRecordCounts& counts) {
    LineMerge& network = source.network;
    size_t entry = 0;
    size_t part = 0;
    std::vector<Line*> lines;
    for (size_t i = 0; i < block.records.size(); ++i) {
        const RecordBlock::Record& result = block.records[i];
        const int record = block.first + static_cast<int>(i);
        network.showProgress(recordCount, record);

        lines.assign(block.parts.begin() + static_cast<std::ptrdiff_t>(part),
                     block.parts.begin() + static_cast<std::ptrdiff_t>(result.partsEnd));
        size_t sequenced = 0;
        block.journal.playBack(entry, result.journalEnd, [&](const ConsoleJournal::Entry& mark) {
            if (mark.tag == checkRoadId) {
                applyRoadId(network, mark.value);
            } else {
                lines[sequenced++]->sequence = takeId(network.sequenceCounter, sequenceCounterName);
            }
        });
        entry = result.journalEnd;
        part = result.partsEnd;
        if (result.outsideDegrees) ++counts.outsideDegrees;
        if (result.deletedRow) ++counts.deletedRows;
        if (lines.empty()) continue;

        ++counts.withRoad;
        if (lines.size() > 1) {
            mergeRecordParts(source, record, lines);
        } else if (source.navteqMode) {
            raiseNextNodeIdAboveEnds(*lines.front());
        }
        network.lines.insert(network.lines.end(), lines.begin(), lines.end());
    }
}

// A worker's own handles of the road shapefile and its table, opened with
// the same hooks as the network's. What the library says while opening
// them it said when the network's were opened, so it is not said again.
struct WorkerHandles {
    ShpFile shp;
    DbfFile dbf;
    explicit operator bool() const { return shp && dbf; }
};

WorkerHandles openWorkerHandles(const NetworkImportState& state) {
    ConsoleJournal unused;
    const ConsoleJournal::Scope quiet(unused);
    SAHooks shpHooks = shpReadingHooks();
    WorkerHandles handles;
    handles.shp.reset(SHPOpenLL(state.shapefilePath.c_str(), "rb", &shpHooks));
    handles.dbf = openQuietly(state.roadTablePath);
    return handles;
}

// Waits for a thread however the scope is left.
struct JoinOnExit {
    std::thread& thread;
    ~JoinOnExit() {
        if (thread.joinable()) thread.join();
    }
};

// Records per block, and blocks read in one round: enough to keep every
// thread busy, few enough that the journals and entries held stay small
// beside the network.
constexpr int recordsPerBlock = 2048;
constexpr size_t blocksPerThread = 4;

// The road records of one file, read in blocks on all threads and applied
// in record order. While the workers read one round of blocks, the calling
// thread applies the round before. A block whose handles do not open is
// read from the network's own handles when its turn comes.
class RecordReading {
public:
    RecordReading(const RecordSource& source, int recordCount)
        : source_(source),
          recordCount_(recordCount),
          pool_([&state = source.state] { return openWorkerHandles(state); }),
          roundSize_(size_t(workerCount()) * blocksPerThread) {
        for (std::vector<RecordBlock>& round : rounds_) round.resize(roundSize_);
    }

    // Surveys the shapefile while the other threads open their handles.
    ShapefileSurvey survey() {
        ShapefileSurvey survey;
        parallelFor(
            workerCount(),
            [&](size_t task) {
                if (task == 0) {
                    survey = surveyShapefile(source_.network.roadShp);
                } else if (WorkerHandles handles = pool_.take()) {
                    pool_.giveBack(std::move(handles));
                }
            },
            1);
        return survey;
    }

    void readAll(const ShapefileSurvey& survey, FileRecordCounts& counts) {
        survey_ = &survey;
        counts_ = &counts;
        int next = 0;
        std::vector<RecordBlock>* applying = nullptr;
        for (size_t round = 0; next < recordCount_ || applying; ++round) {
            std::vector<RecordBlock>& reading = rounds_[round % 2];
            const size_t blockCount = next < recordCount_ ? planRound(reading, next) : 0;
            // The workers read this round while the calling thread applies
            // the one before, so that what the network keeps of the records
            // (the id set, the id pairs, merged parts) is made on the thread
            // that makes the rest of the network.
            std::exception_ptr readError;
            auto readRound = [&] {
                try {
                    parallelFor(blockCount, [&](size_t i) { readOnWorker(reading[i]); }, 1);
                    for (size_t i = 0; i < blockCount; ++i) {
                        if (reading[i].read) measureLongParts(reading[i]);
                    }
                } catch (...) {
                    readError = std::current_exception();
                }
            };
            std::thread reader;
            if (blockCount > 0) {
                // Without a thread to read on (no memory left for its
                // stack), the round is read before the last one is applied.
                try {
                    reader = std::thread(readRound);
                } catch (const std::system_error&) {
                    readRound();
                }
            }
            const JoinOnExit joinReader{reader};
            if (applying) applyRound(*applying);
            if (reader.joinable()) reader.join();
            if (readError) std::rethrow_exception(readError);
            applying = blockCount > 0 ? &reading : nullptr;
        }
    }

private:
    // Lays out the blocks of the next round from record next on; returns
    // how many there are.
    size_t planRound(std::vector<RecordBlock>& round, int& next) const {
        size_t count = 0;
        for (; count < round.size() && next < recordCount_; ++count) {
            RecordBlock& block = round[count];
            block.first = next;
            block.end = recordCount_ - next > recordsPerBlock ? next + recordsPerBlock : recordCount_;
            block.used = true;
            next = block.end;
        }
        for (size_t i = count; i < round.size(); ++i) round[i].used = false;
        return count;
    }

    void readOnWorker(RecordBlock& block) {
        WorkerHandles handles = pool_.take();
        if (!handles) return;
        const RecordSource worker{source_.network,   handles.shp.get(),   handles.dbf.get(),
                                  source_.state,     source_.navteqMode, source_.quenalMode};
        readBlock(worker, *survey_, block);
        pool_.giveBack(std::move(handles));
    }

    void applyRound(std::vector<RecordBlock>& round) {
        for (RecordBlock& block : round) {
            if (!block.used) break;
            if (!block.read) {
                readBlock(source_, *survey_, block);
                measureLongParts(block);
            }
            applyBlock(source_, block, recordCount_, *counts_);
            block.journal.clear();
            block.parts.clear();
            block.records.clear();
            block.read = false;
        }
    }

    const RecordSource& source_;
    const int recordCount_;
    HandlePool<WorkerHandles> pool_;
    const size_t roundSize_;
    std::vector<RecordBlock> rounds_[2];
    const ShapefileSurvey* survey_ = nullptr;
    FileRecordCounts* counts_ = nullptr;
};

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

// The header box of a file is taken as the extent of its records: when they
// reach beyond it (a box of zeros, say), the bound detection works on a box
// that is not the data's, and that is said, with both boxes.
void reportRecordsOutsideHeaderBox(const LineMerge& network, const NetworkImportState& state, size_t firstLineOfFile,
                                   const double minBound[4], const double maxBound[4]) {
    if (firstLineOfFile >= network.lines.size()) return;
    double recordsMin[4], recordsMax[4];
    boundsOfLines(network.lines, firstLineOfFile, recordsMin, recordsMax);
    const double minX = recordsMin[0], minY = recordsMin[1], maxX = recordsMax[0], maxY = recordsMax[1];
    // A hair beyond the box is rounding of the writer, finer than the grid
    // on which points are compared.
    constexpr double slack = 1e-6;
    if (minX >= minBound[0] - slack && minY >= minBound[1] - slack && maxX <= maxBound[0] + slack &&
        maxY <= maxBound[1] + slack)
        return;
    const auto corner = [](double x, double y) {
        return "(" + formatDouble("%.9g", x) + ", " + formatDouble("%.9g", y) + ")";
    };
    std::cout << state.shapefileName << ": the box of its header, " << corner(minBound[0], minBound[1]) << " to "
              << corner(maxBound[0], maxBound[1]) << ", does not hold its records, which reach from "
              << corner(minX, minY) << " to " << corner(maxX, maxY)
              << " - the data extent, and with it the bound detection, is taken from the header box as it stands.\n";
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
        reportRecordsOutsideHeaderBox(network, state, firstLineOfFile, minBound, maxBound);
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

// Room for count more elements at once, for a file's records; the room at
// least doubles, so that a list of many files still grows in few steps.
template <typename Vector>
void makeRoomFor(Vector& vector, size_t count) {
    const size_t needed = vector.size() + count;
    if (needed > vector.capacity()) vector.reserve(std::max(needed, 2 * vector.capacity()));
}

void makeRoomFor(std::unordered_set<int64_t>& set, size_t count) {
    const size_t needed = set.size() + count;
    const double room = static_cast<double>(set.bucket_count()) * static_cast<double>(set.max_load_factor());
    if (static_cast<double>(needed) > room) set.reserve(std::max(needed, 2 * set.size()));
}

}  // namespace

void resetImportState() {
    forgetIdsNotWhole();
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
    // The workers open their handles of a file of lines while the main
    // handle's records are surveyed.
    const RecordSource source{*this, roadShp, roadDbf, state, navteqMode, quenalMode};
    auto reading = std::make_unique<RecordReading>(source, recordCount);
    const ShapefileSurvey survey =
        roadShp && isLineShapeType(shapeType) ? reading->survey() : surveyShapefile(roadShp);
    state.recordCount += std::max<int64_t>(recordCount, survey.recordCount);
    clearLibraryMessages();
    const bool lineFile = roadShp && isLineFile(state, shapeType, recordCount);
    if (lineFile) {
        reportUnlistedRecords(state, survey, recordCount);
        reportTableCount(*this, state, recordCount);
        FileRecordCounts counts;
        const size_t records = static_cast<size_t>(recordCount);
        makeRoomFor(knownRoadIds, records);
        makeRoomFor(roadIdMapping, records);
        makeRoomFor(lines, records);
        reading->readAll(survey, counts);
        reportDeletedRows(state.roadTableName, counts.deletedRows, DBFGetRecordCount(roadDbf));
        reportProjectedInput(state, counts, recordCount);
        state.recordsWithRoad += counts.withRoad;
    }
    // The workers' handles and blocks are not needed for the tables.
    reading.reset();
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

    // Ids that are text, fractions or numbers with text after them were
    // read as they always are; each such field is named once per table.
    for (const std::string* table :
         {&state.roadTableName, &state.connectionTableName, &state.routingTableName, &state.restrictionTableName})
        reportIdsNotWhole(*table);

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
    parallelFor(lines.size(), [&](size_t i) {
        Line* line = lines[i];
        // Nearly every line's definitions stand in order already; only the
        // others pay for the sort and its buffer.
        auto pointOrder = [](const SegmentDef& a, const SegmentDef& b) { return a.pointIndex < b.pointIndex; };
        if (!std::is_sorted(line->segments.begin(), line->segments.end(), pointOrder))
            std::stable_sort(line->segments.begin(), line->segments.end(), pointOrder);
        if (line->oneway == -1) line->reverse();
    });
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
