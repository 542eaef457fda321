// The ESRI output: processed_line (the roads), processed_segments (one point
// per segment definition), nod_points (one point per routing node),
// processed_mapping (the road-id changes) and processed_restriction (the
// turn restrictions), all in the current directory.
//
// Each table is measured before it is created, so that every field is wide
// enough for the values it gets (routing/OutputFiles.h). Measuring and
// formatting run on all threads, a block of records at a time, and the
// records are written in order (routing/RecordBlocks.h). Under ENUMERATE
// the ids of a table are asked for first, on one thread in writing order, so
// the numbering is the one the writing order gives.

#include <array>
#include <atomic>
#include <cstdint>
#include <iostream>
#include <vector>

#include "core/merge.h"
#include "routing/NodeTable.h"
#include "routing/NodeWeights.h"
#include "routing/OutputFiles.h"
#include "routing/OutputFolder.h"
#include "routing/OutputPercent.h"
#include "routing/RecordBlocks.h"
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
template <class Numbers, class Row>
void lineRow(const Line& line, const Numbers& numbers, Row& row) {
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
    row.integer(12, numbers.road(line.roadId));
    row.integer(13, levelOrZero(line.level));
    row.integer(14, levelOrZero(line.endLevel));
    for (int flag = 0; flag < 8; ++flag) row.integer(15 + flag, line.vehicle[flag]);
}

// The node of a definition goes out when it is a routing node and no dummy.
bool writesNode(const SegmentDef& def, const NodeTable& nodes) {
    return def.nodeId >= 0 && !nodes.isDummyNode(def.nodeId);
}

// The values of one processed_segments record, in field order; the road id
// is asked for before the node id.
template <class Numbers, class Row>
void segmentRow(const Line& line, const SegmentDef& def, const NodeTable& nodes, const Numbers& numbers, Row& row) {
    row.integer(0, numbers.road(line.roadId));
    row.integer(1, def.pointIndex);
    row.integer(2, writesNode(def, nodes) ? numbers.node(def.nodeId) : -1);
    row.integer(3, def.bound);
    const HouseNumbers& house = def.numbers();
    row.integer(4, house.ltype);
    row.integer(5, house.lstart);
    row.integer(6, house.lend);
    row.integer(7, house.rtype);
    row.integer(8, house.rstart);
    row.integer(9, house.rend);
    row.text(10, house.lcity);
    row.text(11, house.rcity);
    row.text(12, house.lregion);
    row.text(13, house.rregion);
    row.text(14, house.lcountry);
    row.text(15, house.rcountry);
    row.text(16, house.lzip);
    row.text(17, house.rzip);
}

template <class Numbers, class Row>
void nodeRow(int64_t nodeId, int32_t bound, const Numbers& numbers, Row& row) {
    row.integer(0, numbers.node(nodeId));
    row.integer(1, bound);
}

template <class Numbers, class Row>
void mappingRow(const RoadIdPair& pair, const Numbers& numbers, Row& row) {
    row.integer(0, pair.orgRoadId);
    row.integer(1, numbers.road(pair.newRoadId));
}

template <class Numbers, class Row>
void restrictionRow(const Restriction& r, const Numbers& numbers, Row& row) {
    row.integer(0, numbers.node(r.nodeId1));
    row.integer(1, numbers.node(r.nodeId2));
    row.integer(2, numbers.node(r.nodeId3));
    row.integer(3, numbers.node(r.nodeId4));
    row.integer(4, numbers.road(r.roadId1));
    row.integer(5, numbers.road(r.roadId2));
    row.integer(6, numbers.road(r.roadId3));
}

// A definition whose point index lies outside its line has no position to
// write; it would only come from a damaged line.
bool hasPosition(const Line& line, const SegmentDef& def) {
    return def.pointIndex >= 0 && static_cast<size_t>(def.pointIndex) < line.points.size();
}

size_t positionedDefinitions(const Line& line) {
    size_t count = 0;
    for (const SegmentDef& def : line.segments) count += hasPosition(line, def) ? 1 : 0;
    return count;
}

void reportMissingPosition(const Line& line, const SegmentDef& def) {
    std::cout << "Segment definition at point " << def.pointIndex << " of road " << line.roadId
              << " lies outside the line - not written." << std::endl;
}

// A table of one record per element, without shapes.
template <class Items, class RowOf>
bool writeTable(const std::string& base, const std::vector<OutputField>& fields, const TableEncoding& encoding,
                const Items& items, RowOf rowOf) {
    if (idsAreRenumbered()) {
        IgnoredRow ignored;
        for (const auto& item : items) rowOf(item, AskNumbers{}, ignored);
    }
    const LookUpNumbers numbers;
    const FieldWidths widths = measureInBlocks(fields, items.size(), [&](size_t i, FieldWidths& row) {
        rowOf(items[i], numbers, row);
    });

    OutputFile table(base, OutputFile::tableOnly, fields, widths, encoding);
    writeInBlocks(
        table, items.size(), [](size_t) { return size_t(1); },
        [&](size_t i, RecordBlock& block, size_t slot) {
            RecordText row = block.record(slot);
            rowOf(items[i], numbers, row);
        });
    return table.close();
}

// The first definition met for each routing node, in writing order: the
// line's place in the list in the high half, the definition's in its line
// in the low half, so that the smallest key is the first met. Lines and
// definitions number far below 2^32.
class FirstDefinitions {
public:
    static constexpr uint64_t none = UINT64_MAX;

    explicit FirstDefinitions(size_t nodes) : keys_(nodes) {
        for (std::atomic<uint64_t>& key : keys_) key.store(none, std::memory_order_relaxed);
    }

    // Safe on any number of threads.
    void meet(size_t node, size_t line, size_t def) {
        const uint64_t key = (static_cast<uint64_t>(line) << 32) | static_cast<uint64_t>(def);
        std::atomic<uint64_t>& first = keys_[node];
        uint64_t seen = first.load(std::memory_order_relaxed);
        while (key < seen && !first.compare_exchange_weak(seen, key, std::memory_order_relaxed)) {
        }
    }

    bool met(size_t node) const { return keys_[node].load(std::memory_order_relaxed) != none; }
    size_t line(size_t node) const { return static_cast<size_t>(keys_[node].load(std::memory_order_relaxed) >> 32); }
    size_t def(size_t node) const {
        return static_cast<size_t>(keys_[node].load(std::memory_order_relaxed) & UINT32_MAX);
    }

private:
    std::vector<std::atomic<uint64_t>> keys_;
};

}  // namespace

void LineMerge::exportLines() {
    if (idsAreRenumbered()) {
        IgnoredRow ignored;
        for (const Line* line : lines) {
            if (isWrittenAsArc(*line)) lineRow(*line, AskNumbers{}, ignored);
        }
    }

    // Measure the roads of two points or more, and count them by class; a
    // class outside 0 to 4 counts in the total only.
    struct Tally {
        std::array<int64_t, routingClassCount> classCount{};
        int64_t written = 0;
    };
    const LookUpNumbers numbers;
    std::vector<FieldWidths> blockWidths(blockCount(lines.size()), FieldWidths(lineFields));
    std::vector<Tally> tallies(blockWidths.size());
    forEachBlock(lines.size(), [&](size_t block, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const Line& line = *lines[i];
            if (!isWrittenAsArc(line)) continue;
            lineRow(line, numbers, blockWidths[block]);
            ++tallies[block].written;
            if (line.roadClass >= 0 && line.roadClass < routingClassCount) ++tallies[block].classCount[line.roadClass];
        }
    });
    FieldWidths widths(lineFields);
    Tally total;
    for (size_t block = 0; block < blockWidths.size(); ++block) {
        widths.take(blockWidths[block]);
        total.written += tallies[block].written;
        for (int c = 0; c < routingClassCount; ++c) total.classCount[c] += tallies[block].classCount[c];
    }

    OutputFile file("processed_line", SHPT_ARC, lineFields, widths, inputEncoding);
    writeInBlocks(
        file, lines.size(), [&](size_t i) { return isWrittenAsArc(*lines[i]) ? size_t(1) : size_t(0); },
        [&](size_t i, RecordBlock& block, size_t slot) {
            block.setArc(slot, lines[i]->points);
            RecordText row = block.record(slot);
            lineRow(*lines[i], numbers, row);
        });
    if (!file.close()) outputFailed = true;
    if (!removeStaleOutput(polishOutputFileName, "ESRI output")) outputFailed = true;

    std::cout << "Routing class stat:" << std::endl;
    for (int routingClass = routingClassCount - 1; routingClass >= 0; --routingClass) {
        std::cout << "Class " << routingClass << ": " << total.classCount[routingClass] << " -> "
                  << percentOf(total.classCount[routingClass], total.written) << std::endl;
    }
}

void LineMerge::exportSegments() {
    const NodeTable nodes(nodeWeight, lines);
    if (idsAreRenumbered()) {
        IgnoredRow ignored;
        for (const Line* line : lines) {
            for (const SegmentDef& def : line->segments) {
                if (hasPosition(*line, def)) segmentRow(*line, def, nodes, AskNumbers{}, ignored);
            }
        }
    }

    // The zero rule is applied to each definition first. The same pass
    // measures the records, counts the dummy nodes and finds the first
    // definition met for each node: it gives the node's nod_points entry the
    // position and the bound flag; dummy nodes get entries too.
    const LookUpNumbers numbers;
    std::vector<FieldWidths> blockWidths(blockCount(lines.size()), FieldWidths(segmentFields));
    std::vector<int64_t> blockDummies(blockWidths.size(), 0);
    FirstDefinitions first(nodes.size());
    forEachBlock(lines.size(), [&](size_t block, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            Line& line = *lines[i];
            for (size_t d = 0; d < line.segments.size(); ++d) {
                SegmentDef& def = line.segments[d];
                if (!hasPosition(line, def)) continue;
                clearEmptyNumberingTypes(def);
                segmentRow(line, def, nodes, numbers, blockWidths[block]);
                if (def.nodeId < 0) continue;
                const int64_t node = nodes.positionOf(def.nodeId);
                if (nodes.isDummy(static_cast<size_t>(node))) ++blockDummies[block];
                first.meet(static_cast<size_t>(node), i, d);
            }
        }
    });
    FieldWidths widths(segmentFields);
    int64_t dummies = 0;
    for (size_t block = 0; block < blockWidths.size(); ++block) {
        widths.take(blockWidths[block]);
        dummies += blockDummies[block];
    }
    blockWidths.clear();

    // One point per definition.
    OutputFile segmentsFile("processed_segments", SHPT_POINT, segmentFields, widths, inputEncoding, true);
    std::vector<uint8_t> hasMissing(lines.size(), 0);
    writeInBlocks(
        segmentsFile, lines.size(),
        [&](size_t i) {
            const size_t count = positionedDefinitions(*lines[i]);
            hasMissing[i] = count != lines[i]->segments.size() ? 1 : 0;
            return count;
        },
        [&](size_t i, RecordBlock& block, size_t slot) {
            const Line& line = *lines[i];
            for (const SegmentDef& def : line.segments) {
                if (!hasPosition(line, def)) continue;
                RecordText row = block.record(slot);
                segmentRow(line, def, nodes, numbers, row);
                block.setPoint(slot++, line.points[static_cast<size_t>(def.pointIndex)]);
            }
        },
        [&](size_t i) {
            if (!hasMissing[i]) return;
            for (const SegmentDef& def : lines[i]->segments) {
                if (!hasPosition(*lines[i], def)) reportMissingPosition(*lines[i], def);
            }
        });
    if (!segmentsFile.close()) outputFailed = true;
    std::cout << "Dummy routing nodes removed: " << dummies << std::endl;

    // The routing nodes in ascending id; dummy nodes get their numbers here.
    auto firstDefinition = [&](size_t node) -> const SegmentDef& {
        return lines[first.line(node)]->segments[first.def(node)];
    };
    auto nodeRowOf = [&](size_t node, const auto& numbering, auto& row) {
        nodeRow(nodes.id(node), firstDefinition(node).bound != 0 ? 1 : 0, numbering, row);
    };
    if (idsAreRenumbered()) {
        IgnoredRow ignored;
        for (size_t node = 0; node < nodes.size(); ++node) {
            if (first.met(node)) nodeRowOf(node, AskNumbers{}, ignored);
        }
    }
    const FieldWidths nodeWidths = measureInBlocks(nodeFields, nodes.size(), [&](size_t node, FieldWidths& row) {
        if (first.met(node)) nodeRowOf(node, numbers, row);
    });
    OutputFile nodesFile("nod_points", SHPT_POINT, nodeFields, nodeWidths, inputEncoding);
    writeInBlocks(
        nodesFile, nodes.size(), [&](size_t node) { return first.met(node) ? size_t(1) : size_t(0); },
        [&](size_t node, RecordBlock& block, size_t slot) {
            const SegmentDef& def = firstDefinition(node);
            block.setPoint(slot, lines[first.line(node)]->points[static_cast<size_t>(def.pointIndex)]);
            RecordText row = block.record(slot);
            nodeRowOf(node, numbers, row);
        });
    if (!nodesFile.close()) outputFailed = true;
}

void LineMerge::removeSegmentOutputs() {
    for (const char* base : {"processed_segments", "nod_points"}) {
        if (!removeStaleShapefile(base, "Routing class check only")) outputFailed = true;
    }
}

void LineMerge::exportMapping() {
    auto mappingRowOf = [](const RoadIdPair& pair, const auto& numbers, auto& row) { mappingRow(pair, numbers, row); };
    if (!writeTable("processed_mapping", mappingFields, inputEncoding, roadIdMapping, mappingRowOf)) outputFailed = true;

    if (restrictions.empty()) {
        for (const char* name : {"processed_restriction.dbf", "processed_restriction.cpg"}) {
            if (!removeStaleOutput(name, "No turn restrictions")) outputFailed = true;
        }
        return;
    }
    auto restrictionRowOf = [](const Restriction& r, const auto& numbers, auto& row) {
        restrictionRow(r, numbers, row);
    };
    if (!writeTable("processed_restriction", restrictionFields, inputEncoding, restrictions, restrictionRowOf))
        outputFailed = true;
}
