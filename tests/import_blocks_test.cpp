// The import reads road records and connection rows in blocks on several
// threads: whatever the number of threads, the lines, the ids and every
// console line must be those of reading one record after the other, in
// record order, also where a message, a repeated id or a record of several
// parts falls in a later block than the one read first. The connection
// step must agree with the row-by-row loop it replaced.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/Ids.h"
#include "core/Line.h"
#include "core/Parallel.h"
#include "processing/Import.h"
#include "support/Globals.h"
#include "support/ImportFixture.h"
#include "support/LiteralConnections.h"
#include "support/RandomDraws.h"
#include "support/ShapeFixture.h"

using fixture::Field;
using fixture::NetworkImport;
using fixture::Row;
using fixture::Shape;
using fixture::TempDir;

namespace {

// More records than two rounds of blocks hold with two threads, so that
// blocks are read while earlier ones are applied.
constexpr int recordCount = 40000;
constexpr int64_t tooLargeId = 1000000000000000000;

const Field roadIdColumn{"ROADID", 'N', 19};
const Field labelColumn{"LABEL", 'C', 12};
const Field refColumn{"REF", 'N', 19};
const Field nonRefColumn{"NREF", 'N', 19};

// Which records carry which fault; the rest are plain roads of two points.
bool isNullShape(int record) { return record % 1499 == 7; }
bool hasTooLargeId(int record) { return record % 1699 == 11; }
bool repeatsTheIdBefore(int record) { return record % 1901 == 13; }
bool hasTwoParts(int record) { return record % 2099 == 17; }

int64_t idOf(int record) {
    if (hasTooLargeId(record)) return tooLargeId + record;
    // The id of the record before, where that one has a plain id.
    return repeatsTheIdBefore(record) ? record : record + 1;
}

// Roads side by side that share no point; a record of two parts has a
// second part that continues its first.
void writeRecords(const TempDir& dir) {
    std::vector<Shape> shapes;
    std::vector<Row> rows;
    for (int record = 0; record < recordCount; ++record) {
        const double x = 5.0 + 0.0001 * (record % 1000);
        const double y = 40.0 + 0.0001 * (record / 1000);
        Shape shape;
        if (!isNullShape(record)) shape.parts.push_back({{x, y}, {x + 0.00004, y + 0.00004}});
        if (hasTwoParts(record)) shape.parts.push_back({{x + 0.00004, y + 0.00004}, {x + 0.00008, y + 0.00002}});
        shapes.push_back(shape);
        rows.push_back({fixture::Cell(idOf(record)), fixture::Cell("r" + std::to_string(record)),
                        fixture::Cell(int64_t(2 * record + 1)), fixture::Cell(int64_t(2 * record + 2))});
    }
    fixture::writeArcs(dir.path("roads"), shapes);
    fixture::writeTable(dir.path("roads"), {roadIdColumn, labelColumn, refColumn, nonRefColumn}, rows);
}

// The console lines about records that reading one record after the other
// prints, in record order. Every part of a record reads the record's id.
std::string expectedRecordMessages(const TempDir& dir) {
    std::string expected;
    std::set<int64_t> known;
    for (int record = 0; record < recordCount; ++record) {
        if (isNullShape(record)) {
            expected += "Record " + std::to_string(record) + " of " + dir.path("roads.shp") +
                        " is a null shape, not a line - no road made of it.\n";
            continue;
        }
        for (int part = 0; part < (hasTwoParts(record) ? 2 : 1); ++part) {
            if (hasTooLargeId(record)) {
                expected += "Record " + std::to_string(record) + " of " + dir.path("roads.dbf") +
                            ": field ROADID holds the id " + std::to_string(idOf(record)) + ", above " +
                            std::to_string(maxWrittenId) + " - read as absent.\n";
            } else if (!known.insert(idOf(record)).second) {
                expected += "Duplicate ROADID / LINK_ID in input data ->" + std::to_string(idOf(record)) + "\n";
            }
        }
    }
    return expected;
}

// The lines of the console that name a record or a repeated id, with the
// progress shown in front of them taken out.
std::string recordMessagesOf(const std::string& console) {
    std::istringstream in(std::regex_replace(console, std::regex("\r[0-9]+%"), ""));
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Record ", 0) == 0 || line.rfind("Duplicate ROADID / LINK_ID in input data", 0) == 0)
            kept += line + "\n";
    }
    return kept;
}

// What one import gave: the console and every line with its ids.
struct ImportResult {
    std::string console;
    std::string lines;
    int64_t roadIdCounter = 0;
    size_t roadIdPairs = 0;
    int64_t nextNodeId = 0;
};

ImportResult importWithThreads(const TempDir& dir, unsigned threads, bool navteqMode) {
    resetAllGlobals();
    setWorkerCountForTests(threads);
    auto input = std::make_unique<NetworkImport>(dir);
    input->fields.roadIdField = "ROADID";
    input->fields.labelField = "LABEL";
    input->fields.refNodeField = "REF";
    input->fields.nonRefNodeField = "NREF";
    ImportResult result;
    result.console = input->import({dir.path("roads"), "", "", ""}, navteqMode);
    setWorkerCountForTests(0);

    std::ostringstream lines;
    for (const Line* line : input->network.lines) {
        lines << line->roadId << ' ' << line->sequence << ' ' << line->label << ' ' << line->points.size() << ' '
              << line->minX << ' ' << line->length << ' ' << line->segments.size() << '\n';
    }
    result.lines = lines.str();
    result.roadIdCounter = input->network.roadIdCounter;
    result.roadIdPairs = input->network.roadIdMapping.size();
    result.nextNodeId = LineMerge::nextNodeId;
    return result;
}

TEST(BlockImport, EveryThreadCountGivesTheRecordOrderOfOneRecordAfterTheOther) {
    TempDir dir;
    writeRecords(dir);
    const std::string expected = expectedRecordMessages(dir);
    for (const bool navteqMode : {false, true}) {
        SCOPED_TRACE(navteqMode ? "NAVTEQ-style" : "plain");
        const ImportResult one = importWithThreads(dir, 1, navteqMode);
        EXPECT_EQ(recordMessagesOf(one.console), expected);
        for (const unsigned threads : {2u, 3u, 8u}) {
            SCOPED_TRACE(threads);
            const ImportResult several = importWithThreads(dir, threads, navteqMode);
            EXPECT_EQ(several.console, one.console);
            EXPECT_EQ(several.lines, one.lines);
            EXPECT_EQ(several.roadIdCounter, one.roadIdCounter);
            EXPECT_EQ(several.roadIdPairs, one.roadIdPairs);
            EXPECT_EQ(several.nextNodeId, one.nextNodeId);
        }
        // The node ids of the last record lift the next new one above them.
        if (navteqMode) {
            EXPECT_EQ(one.nextNodeId, 2 * int64_t(recordCount) + 1);
        }
    }
}

TEST(BlockImport, ConnectionRowsInLaterBlocksAreReportedInRowOrder) {
    TempDir dir;
    fixture::writeArcs(dir.path("roads"), {fixture::road({{19.0, 50.0}, {19.0, 50.001}})});
    fixture::writeTable(dir.path("roads"), {roadIdColumn, refColumn, nonRefColumn},
                        {{fixture::Cell(int64_t(1)), fixture::Cell(int64_t(7)), fixture::Cell(int64_t(8))}});
    // Node 7 is listed in many rows; the last one's z-level wins. Some rows
    // name an id too large for the outputs.
    const int rowCount = 30000;
    std::vector<Row> rows;
    std::string expected;
    for (int row = 0; row < rowCount; ++row) {
        const bool tooLarge = row % 4099 == 5;
        const int64_t nodeId = tooLarge ? tooLargeId + row : (row % 3 == 0 ? 7 : 100 + row);
        rows.push_back({fixture::Cell(nodeId), fixture::Cell(row % 5)});
        if (tooLarge) {
            expected += "Record " + std::to_string(row) + " of " + dir.path("zlevels.dbf") +
                        ": field NODE_ID holds the id " + std::to_string(nodeId) + ", above " +
                        std::to_string(maxWrittenId) + " - read as absent.\n";
        }
    }
    fixture::writeTable(dir.path("zlevels"), {{"NODE_ID", 'N', 19}, {"Z", 'N', 4}}, rows);
    const int lastRowOfNode7 = (rowCount - 1) / 3 * 3;

    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        resetAllGlobals();
        setWorkerCountForTests(threads);
        NetworkImport input(dir);
        input.fields.roadIdField = "ROADID";
        input.fields.refNodeField = "REF";
        input.fields.nonRefNodeField = "NREF";
        input.fields.connectionNodeIdField = "NODE_ID";
        input.fields.zLevelField = "Z";
        const std::string console = input.import({dir.path("roads"), "", "", dir.path("zlevels")}, true);
        setWorkerCountForTests(0);

        EXPECT_EQ(recordMessagesOf(console), expected);
        ASSERT_EQ(input.network.lines.size(), 1u);
        const std::vector<SegmentDef>& ends = input.network.lines[0]->segments;
        ASSERT_EQ(ends.size(), 2u);
        EXPECT_EQ(ends[0].nodeId, 7);
        EXPECT_EQ(ends[0].zLevel, lastRowOfNode7 % 5);
        EXPECT_EQ(ends[1].nodeId, -1) << "node 8 is in no row";
    }
}

// --- the connection step against the row-by-row loop

struct RandomConnections : RandomDraws {
    using RandomDraws::RandomDraws;

    // Few node ids, so that lines share nodes, rows repeat them and some
    // definitions carry a z-level from an earlier input file already.
    std::vector<std::unique_ptr<Line>> lines() {
        std::vector<std::unique_ptr<Line>> made;
        const int count = chance(0.1) ? 200 + below(200) : below(12);
        for (int i = 0; i < count; ++i) {
            auto line = std::make_unique<Line>();
            line->roadId = chance(0.2) ? -1 : below(6);
            const int defs = below(5);
            for (int k = 0; k < defs; ++k) {
                SegmentDef def(k);
                def.nodeId = chance(0.15) ? -1 : below(9);
                def.hasZLevel = chance(0.2);
                def.zLevel = below(7) - 3;
                line->segments.push_back(def);
            }
            made.push_back(std::move(line));
        }
        return made;
    }

    std::vector<ConnectionRow> rows() {
        std::vector<ConnectionRow> made(static_cast<size_t>(below(16)));
        for (ConnectionRow& row : made) {
            row.nodeId = below(12) - 2;
            row.zLevel = below(9) - 4;
        }
        return made;
    }
};

std::vector<Line*> pointersTo(const std::vector<std::unique_ptr<Line>>& lines) {
    std::vector<Line*> pointers;
    for (const auto& line : lines) pointers.push_back(line.get());
    return pointers;
}

std::vector<std::unique_ptr<Line>> copyOf(const std::vector<std::unique_ptr<Line>>& lines) {
    std::vector<std::unique_ptr<Line>> copies;
    for (const auto& line : lines) copies.push_back(std::make_unique<Line>(*line));
    return copies;
}

TEST(ConnectionRows, AgreeWithTheRowByRowLoopOnRandomNetworks) {
    setWorkerCountForTests(3);
    for (uint32_t seed = 0; seed < 2000; ++seed) {
        SCOPED_TRACE(seed);
        RandomConnections draw(seed);
        const std::vector<std::unique_ptr<Line>> fast = draw.lines();
        const std::vector<std::unique_ptr<Line>> literal = copyOf(fast);
        const std::vector<ConnectionRow> rows = draw.rows();

        applyConnectionRows(pointersTo(fast), rows);
        literalApplyConnectionRows(pointersTo(literal), rows);

        for (size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i]->segments.size(), literal[i]->segments.size());
            for (size_t k = 0; k < fast[i]->segments.size(); ++k) {
                const SegmentDef& a = fast[i]->segments[k];
                const SegmentDef& b = literal[i]->segments[k];
                ASSERT_EQ(a.nodeId, b.nodeId) << "line " << i << " definition " << k;
                ASSERT_EQ(a.hasZLevel, b.hasZLevel) << "line " << i << " definition " << k;
                ASSERT_EQ(a.zLevel, b.zLevel) << "line " << i << " definition " << k;
            }
        }
    }
    setWorkerCountForTests(0);
}

}  // namespace
