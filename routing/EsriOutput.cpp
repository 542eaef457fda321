// The ESRI output: processed_line (the roads), processed_segments (one point
// per segment definition), nod_points (one point per routing node),
// processed_mapping (the road-id changes) and processed_restriction (the
// turn restrictions), all in the current directory.
//
// Each table is measured before it is created, so that every field is wide
// enough for the values it gets (routing/OutputFiles.h). The measuring pass
// asks for the output numbers in the same order as the writing pass, so the
// numbering is the one the writing order gives.

#include <cstdint>
#include <iostream>
#include <vector>

#include "core/merge.h"
#include "routing/NodeWeights.h"
#include "routing/OutputFiles.h"
#include "routing/OutputPercent.h"
#include "routing/Renumbering.h"

namespace {

const std::vector<OutputField> lineFields{
    {"type", FTInteger, 5},     {"label", FTString, 80},    {"descr", FTString, 80},   {"label3", FTString, 80},
    {"city", FTString, 80},     {"region", FTString, 80},   {"country", FTString, 80}, {"zip", FTString, 80},
    {"oneway", FTInteger, 5},   {"toll", FTInteger, 5},     {"speed", FTInteger, 5},   {"roadclass", FTInteger, 5},
    {"roadid", FTInteger, 9},   {"level", FTInteger, 5},    {"endlevel", FTInteger, 5}, {"StreetVE", FTInteger, 1},
    {"StreetVD", FTInteger, 1}, {"StreetVC", FTInteger, 1}, {"StreetVB", FTInteger, 1}, {"StreetVT", FTInteger, 1},
    {"StreetVP", FTInteger, 1}, {"StreetVI", FTInteger, 1}, {"StreetVR", FTInteger, 1},
};

const std::vector<OutputField> segmentFields{
    {"roadid", FTInteger, 9},  {"node", FTInteger, 6},    {"nodeid", FTInteger, 9},   {"bound", FTInteger, 1},
    {"ltype", FTInteger, 2},   {"lstart", FTInteger, 6},  {"lend", FTInteger, 6},     {"rtype", FTInteger, 2},
    {"rstart", FTInteger, 6},  {"rend", FTInteger, 6},    {"lcity", FTString, 30},    {"rcity", FTString, 30},
    {"lregion", FTString, 30}, {"rregion", FTString, 30}, {"lcountry", FTString, 30}, {"rcountry", FTString, 30},
    {"lzip", FTString, 15},    {"rzip", FTString, 15},
};

const std::vector<OutputField> nodeFields{{"nodid", FTInteger, 5}, {"bound", FTInteger, 2}};

const std::vector<OutputField> mappingFields{{"org_roadid", FTInteger, 9}, {"new_roadid", FTInteger, 9}};

const std::vector<OutputField> restrictionFields{
    {"nodeid1", FTInteger, 9}, {"nodeid2", FTInteger, 9}, {"nodeid3", FTInteger, 9}, {"nodeid4", FTInteger, 9},
    {"roadid1", FTInteger, 9}, {"roadid2", FTInteger, 9}, {"roadid3", FTInteger, 9},
};

constexpr int routingClassCount = 5;

// Roads of one point have no arc.
bool isWrittenAsArc(const Line& line) { return line.points.size() >= 2; }

// Levels have no "none" in the table: a negative level goes out as 0.
int32_t levelOrZero(int32_t level) { return level < 0 ? 0 : level; }

// The values of one processed_line record, in field order.
template <class Row>
void lineRow(const Line& line, Row& row) {
    row.integer(0, line.type);
    row.text(1, line.label);
    row.text(2, line.label2);
    row.text(3, line.label3);
    row.text(4, line.city);
    row.text(5, line.region);
    row.text(6, line.country);
    row.text(7, line.zip);
    row.integer(8, line.oneway);
    row.integer(9, line.toll);
    row.integer(10, line.speed);
    row.integer(11, line.roadClass);
    row.integer(12, enumerateRoadId(line.roadId));
    row.integer(13, levelOrZero(line.level));
    row.integer(14, levelOrZero(line.endLevel));
    for (int flag = 0; flag < 8; ++flag) row.integer(15 + flag, line.vehicle[flag]);
}

// The numbered ids of one processed_segments record. The node id is none
// for a definition without node and for a dummy node.
struct SegmentIds {
    int64_t roadId = -1;
    int64_t nodeId = -1;
    bool dummyNode = false;
};

// Asks the numberings for the ids of the record of def, so the measuring
// pass numbers them in the writing order; the writing pass reuses them.
SegmentIds segmentIds(const Line& line, const SegmentDef& def, const std::map<int64_t, int32_t>& nodeWeight) {
    SegmentIds ids;
    ids.roadId = enumerateRoadId(line.roadId);
    ids.dummyNode = def.nodeId >= 0 && isDummyNode(nodeWeight, def.nodeId);
    if (def.nodeId >= 0 && !ids.dummyNode) ids.nodeId = enumerateNodeId(def.nodeId);
    return ids;
}

// The values of one processed_segments record, in field order.
template <class Row>
void segmentRow(const SegmentIds& ids, const SegmentDef& def, Row& row) {
    row.integer(0, ids.roadId);
    row.integer(1, def.pointIndex);
    row.integer(2, ids.nodeId);
    row.integer(3, def.bound);
    row.integer(4, def.ltype);
    row.integer(5, def.lstart);
    row.integer(6, def.lend);
    row.integer(7, def.rtype);
    row.integer(8, def.rstart);
    row.integer(9, def.rend);
    row.text(10, def.lcity);
    row.text(11, def.rcity);
    row.text(12, def.lregion);
    row.text(13, def.rregion);
    row.text(14, def.lcountry);
    row.text(15, def.rcountry);
    row.text(16, def.lzip);
    row.text(17, def.rzip);
}

template <class Row>
void nodeRow(const NodePoint& node, Row& row) {
    row.integer(0, enumerateNodeId(node.nodeId));
    row.integer(1, node.bound);
}

template <class Row>
void mappingRow(const RoadIdPair& pair, Row& row) {
    row.integer(0, pair.orgRoadId);
    row.integer(1, enumerateRoadId(pair.newRoadId));
}

template <class Row>
void restrictionRow(const Restriction& r, Row& row) {
    row.integer(0, enumerateNodeId(r.nodeId1));
    row.integer(1, enumerateNodeId(r.nodeId2));
    row.integer(2, enumerateNodeId(r.nodeId3));
    row.integer(3, enumerateNodeId(r.nodeId4));
    row.integer(4, enumerateRoadId(r.roadId1));
    row.integer(5, enumerateRoadId(r.roadId2));
    row.integer(6, enumerateRoadId(r.roadId3));
}

// A definition whose point index lies outside its line has no position to
// write; it would only come from a damaged line.
bool hasPosition(const Line& line, const SegmentDef& def) {
    return def.pointIndex >= 0 && static_cast<size_t>(def.pointIndex) < line.points.size();
}

void reportMissingPosition(const Line& line, const SegmentDef& def) {
    std::cout << "Segment definition at point " << def.pointIndex << " of road " << line.roadId
              << " lies outside the line - not written." << std::endl;
}

// A table of one record per element, without shapes.
template <class Items, class RowOf>
bool writeTable(const std::string& base, const std::vector<OutputField>& fields, const TableEncoding& encoding,
                Items& items, RowOf rowOf) {
    FieldWidths widths(fields);
    for (auto& item : items) rowOf(item, widths);

    OutputFile table(base, OutputFile::tableOnly, fields, widths, encoding);
    int record = 0;
    for (auto& item : items) {
        RecordWriter row(table, record++);
        rowOf(item, row);
    }
    return table.close();
}

}  // namespace

void LineMerge::exportLines() {
    // Measure, then write, the roads of two points or more.
    FieldWidths widths(lineFields);
    for (const Line* line : lines) {
        if (isWrittenAsArc(*line)) lineRow(*line, widths);
    }
    OutputFile file("processed_line", SHPT_ARC, lineFields, widths, inputEncoding);

    int64_t classCount[routingClassCount] = {};
    int64_t written = 0;
    std::vector<double> x, y;
    for (const Line* line : lines) {
        if (!isWrittenAsArc(*line)) continue;

        // A class outside 0 to 4 counts in the total only.
        if (line->roadClass >= 0 && line->roadClass < routingClassCount) ++classCount[line->roadClass];

        x.clear();
        y.clear();
        for (const Point& point : line->points) {
            x.push_back(point.x);
            y.push_back(point.y);
        }
        file.appendShape(x, y);

        RecordWriter row(file, static_cast<int>(written));
        lineRow(*line, row);
        ++written;
    }
    if (!file.close()) outputFailed = true;
    if (!removeStaleOutput(polishOutputFileName, "ESRI output")) outputFailed = true;

    std::cout << "Routing class stat:" << std::endl;
    for (int routingClass = routingClassCount - 1; routingClass >= 0; --routingClass) {
        std::cout << "Class " << routingClass << ": " << classCount[routingClass] << " -> "
                  << percentOf(classCount[routingClass], written) << std::endl;
    }
}

void LineMerge::exportSegments() {
    // The zero rule is applied to each definition first.
    FieldWidths widths(segmentFields);
    std::vector<SegmentIds> recordIds;
    for (Line* line : lines) {
        for (SegmentDef& def : line->segments) {
            if (!hasPosition(*line, def)) continue;
            clearEmptyNumberingTypes(def);
            recordIds.push_back(segmentIds(*line, def, nodeWeight));
            segmentRow(recordIds.back(), def, widths);
        }
    }
    OutputFile segmentsFile("processed_segments", SHPT_POINT, segmentFields, widths, inputEncoding, true);

    // One point per definition. The first definition met for a node gives
    // its nod_points entry the position and the bound flag; dummy nodes get
    // entries too.
    int32_t dummies = 0;
    int record = 0;
    for (Line* line : lines) {
        for (SegmentDef& def : line->segments) {
            if (!hasPosition(*line, def)) {
                reportMissingPosition(*line, def);
                continue;
            }
            const SegmentIds& ids = recordIds[static_cast<size_t>(record)];
            RecordWriter row(segmentsFile, record++);
            segmentRow(ids, def, row);
            if (ids.dummyNode) ++dummies;

            const Point& position = line->points[static_cast<size_t>(def.pointIndex)];
            if (def.nodeId >= 0) {
                nodePoints.try_emplace(def.nodeId, NodePoint{position, def.nodeId, def.bound != 0 ? 1 : 0});
            }
            segmentsFile.appendPoint(position);
        }
    }
    if (!segmentsFile.close()) outputFailed = true;
    std::cout << "Dummy routing nodes removed: " << dummies << std::endl;

    // The routing nodes in ascending id; dummy nodes get their numbers here.
    FieldWidths nodeWidths(nodeFields);
    for (const auto& entry : nodePoints) nodeRow(entry.second, nodeWidths);
    OutputFile nodesFile("nod_points", SHPT_POINT, nodeFields, nodeWidths, inputEncoding);
    record = 0;
    for (const auto& entry : nodePoints) {
        nodesFile.appendPoint(entry.second.point);
        RecordWriter row(nodesFile, record++);
        nodeRow(entry.second, row);
    }
    if (!nodesFile.close()) outputFailed = true;
}

void LineMerge::removeSegmentOutputs() {
    for (const char* base : {"processed_segments", "nod_points"}) {
        if (!removeStaleShapefile(base, "Routing class check only")) outputFailed = true;
    }
}

void LineMerge::exportMapping() {
    auto mappingRowOf = [](const RoadIdPair& pair, auto& row) { mappingRow(pair, row); };
    if (!writeTable("processed_mapping", mappingFields, inputEncoding, roadIdMapping, mappingRowOf)) outputFailed = true;

    if (restrictions.empty()) {
        for (const char* name : {"processed_restriction.dbf", "processed_restriction.cpg"}) {
            if (!removeStaleOutput(name, "No turn restrictions")) outputFailed = true;
        }
        return;
    }
    auto restrictionRowOf = [](const Restriction& r, auto& row) { restrictionRow(r, row); };
    if (!writeTable("processed_restriction", restrictionFields, inputEncoding, restrictions, restrictionRowOf))
        outputFailed = true;
}
