// The ESRI writers format whole records in memory and build their line
// shapes over their own buffers, on several threads: here the bytes of both
// are compared with what shapelib's own field writes and shape objects give,
// and the writers' files with one thread against several.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/Config.h"
#include "core/Ids.h"
#include "core/Parallel.h"
#include "core/merge.h"
#include "routing/OrderedBlocks.h"
#include "routing/OutputFiles.h"
#include "support/Globals.h"
#include "support/LiteralRecords.h"
#include "support/OutputReader.h"
#include "support/RandomDraws.h"
#include "support/ShapeFixture.h"

namespace {

namespace fs = std::filesystem;

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of folder a is in folder b with the same bytes, and b has no
// other file.
void expectSameFiles(const std::string& a, const std::string& b) {
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(a)) {
        ++files;
        const fs::path other = fs::path(b) / entry.path().filename();
        ASSERT_TRUE(fs::exists(other)) << other;
        EXPECT_TRUE(fileBytes(entry.path()) == fileBytes(other)) << entry.path().filename() << " differs";
    }
    EXPECT_EQ(files, static_cast<size_t>(std::distance(fs::directory_iterator(b), fs::directory_iterator())));
}

class Draws : public RandomDraws {
public:
    using RandomDraws::RandomDraws;

    int64_t anyInteger() {
        const int64_t edges[] = {0, -1, 7, 99999, INT_MAX, INT_MIN, int64_t(INT_MAX) + 1, INT64_MAX, INT64_MIN,
                                 maxWrittenId, -maxWrittenId};
        if (chance(0.4)) return edges[below(static_cast<int>(std::size(edges)))];
        // Any number of digits, either sign.
        int64_t value = 0;
        const int digits = 1 + below(18);
        for (int d = 0; d < digits; ++d) value = value * 10 + below(10);
        return chance(0.3) ? -value : value;
    }

    // Texts around the width, long ones, bytes of other encodings, a NUL
    // inside, blanks at either end.
    std::string anyText(int width) {
        switch (below(9)) {
            case 0: return "";
            case 1: return std::string(static_cast<size_t>(width), 'w');
            case 2: return std::string(static_cast<size_t>(width) + 1 + static_cast<size_t>(below(5)), 'l');
            case 3: return std::string("ab\0cd", 5);
            case 4: return "Stra\xc3\x9f" "e";
            case 5: return "\xe9t\xe9 \xb0";
            case 6: return "  lead and trail  ";
            case 7: return std::string(static_cast<size_t>(below(300)), static_cast<char>(32 + below(95)));
            default: {
                std::string text;
                for (int i = below(width + 2); i > 0; --i) text += static_cast<char>(1 + below(255));
                return text;
            }
        }
    }
};

// ---------------------------------------------------------------------------
// Record bytes, for each way a table can declare its encoding.

struct EncodingCase {
    const char* name;
    TableEncoding encoding;
};

const EncodingCase encodingCases[] = {
    {"Nothing", {"", 0}},
    {"CodePageFile", {"UTF-8", 0}},
    {"LanguageByte", {"", 0x57}},
    {"CodePageAndLanguageByte", {"CP1252", 3}},
};

class RecordBytes : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(RecordBytes, WholeRecordsMatchFieldByFieldWrites) {
    static const char* const names[] = {"F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9"};
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Draws draw(seed);
        std::vector<OutputField> fields;
        const int fieldCount = 1 + draw.below(10);
        for (int f = 0; f < fieldCount; ++f) {
            const bool text = draw.chance(0.5);
            // Every width a field can have, the narrowest and widest often.
            const int limit = text ? maxTextWidth : maxNumberWidth;
            const int width = draw.chance(0.3) ? (draw.chance(0.5) ? 1 : limit) : 1 + draw.below(limit);
            fields.push_back({names[f], text ? FTString : FTInteger, width});
        }
        std::vector<std::vector<literal::Cell>> rows(static_cast<size_t>(50 + draw.below(200)));
        for (auto& row : rows) {
            for (const OutputField& field : fields) {
                literal::Cell cell;
                if (field.type == FTString) {
                    cell.text = draw.anyText(field.width);
                } else {
                    cell.integer = draw.anyInteger();
                }
                row.push_back(cell);
            }
        }

        // The widths as given, unmeasured: values may not fit.
        const FieldWidths widths(fields);
        std::vector<int> given;
        for (const OutputField& field : fields) given.push_back(field.width);

        fixture::TempDir fieldByField, whole;
        {
            fixture::InDirectory here(fieldByField.dir());
            literal::writeTableFieldByField("table", fields, given, GetParam().encoding, rows);
        }
        {
            fixture::InDirectory here(whole.dir());
            OutputFile file("table", OutputFile::tableOnly, fields, widths, GetParam().encoding);
            std::vector<char> buffer(file.layout().length);
            for (const auto& row : rows) {
                RecordText record(file.layout(), buffer.data());
                for (size_t f = 0; f < fields.size(); ++f) {
                    if (fields[f].type == FTString) {
                        record.text(static_cast<int>(f), row[f].text);
                    } else {
                        record.integer(static_cast<int>(f), row[f].integer);
                    }
                }
                file.appendRecord(buffer.data());
            }
            ASSERT_TRUE(file.close());
        }
        expectSameFiles(fieldByField.dir(), whole.dir());
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, RecordBytes, ::testing::ValuesIn(encodingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The writers on the whole network.

// A random network over more blocks than one: lines of one to seven points,
// one of many, definitions at nodes shared between lines (some without a
// weight, some dummies), texts that need blanking in the Polish file,
// definitions outside their line, restrictions and mapping pairs.
void buildNetwork(LineMerge& net, uint32_t seed, int lineCount) {
    Draws draw(seed);
    const int nodePool = lineCount;
    for (int64_t node = 0; node < nodePool; ++node) {
        if (draw.chance(0.9)) net.nodeWeight[node * 3 + 5] = draw.below(4);
    }
    for (int i = 0; i < lineCount; ++i) {
        Line* line = new Line;
        line->roadId = i % 97 == 0 ? -1 : 1000 + i;
        line->type = draw.below(25);
        line->roadClass = draw.below(6) - 1;
        line->level = draw.below(4) - 1;
        line->oneway = draw.below(3) - 1;
        line->label = draw.chance(0.5) ? "Road, " + std::to_string(i) + (draw.chance(0.1) ? "\nnext" : "") : "";
        // Texts that every field can hold.
        if (draw.chance(0.1)) line->city = draw.anyText(30).substr(0, maxTextWidth);
        const int points = i == 17 ? 5000 : 1 + draw.below(7);
        const double x = draw.between(-180.0, 180.0), y = draw.between(-90.0, 90.0);
        for (int p = 0; p < points; ++p) line->points.emplace_back(x + 1e-4 * p, y - 1e-4 * p);
        for (int p = 0; p < points; ++p) {
            if (!draw.chance(0.6)) continue;
            SegmentDef def(p);
            def.nodeId = draw.chance(0.8) ? draw.below(nodePool) * 3 + 5 : -1;
            def.bound = draw.chance(0.1) ? 1 : 0;
            def.editNumbers().lstart = draw.below(3);
            def.editNumbers().lend = draw.below(3);
            def.editNumbers().ltype = draw.below(4);
            if (draw.chance(0.05)) def.editNumbers().rcity = "Right, town";
            if (draw.chance(0.05)) def.editNumbers().lzip = draw.anyText(15).substr(0, maxTextWidth);
            line->segments.push_back(def);
        }
        if (draw.chance(0.01)) line->segments.push_back(SegmentDef(points + 3));
        net.lines.push_back(line);
        net.roadIdMapping.push_back({500000 + i, line->roadId});
    }
    for (int r = 0; r < 50; ++r) {
        net.restrictions.push_back(Restriction{draw.below(nodePool) * 3 + 5, draw.below(nodePool) * 3 + 5,
                                               draw.chance(0.5) ? draw.below(nodePool) * 3 + 5 : -1, -1,
                                               1000 + draw.below(lineCount), 1000 + draw.below(lineCount), -1});
    }
}

struct WriterCase {
    const char* name;
    bool polish;
    bool enumerate;
};

const WriterCase writerCases[] = {
    {"Esri", false, false},
    {"EsriEnumerated", false, true},
    {"Polish", true, false},
    {"PolishEnumerated", true, true},
};

class WritersOnThreads : public ::testing::TestWithParam<WriterCase> {
protected:
    void SetUp() override { resetAllGlobals(); }
    void TearDown() override {
        setWorkerCountForTests(0);
        resetAllGlobals();
    }

    // Writes the network with the given number of threads into dir; returns
    // the console.
    std::string write(unsigned threads, const std::string& dir) {
        resetAllGlobals();
        ConfigReader::enumerate = GetParam().enumerate;
        setWorkerCountForTests(threads);
        LineMerge net;
        buildNetwork(net, 7, 20000);
        fixture::InDirectory here(dir);
        testing::internal::CaptureStdout();
        if (GetParam().polish) {
            net.exportPolish();
        } else {
            net.exportLines();
            net.exportSegments();
        }
        net.exportMapping();
        EXPECT_FALSE(net.outputFailed);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_P(WritersOnThreads, SameFilesAndConsoleForOneThreadAndSeveral) {
    fixture::TempDir one, several;
    const std::string oneConsole = write(1, one.dir());
    const std::string severalConsole = write(5, several.dir());
    EXPECT_EQ(oneConsole, severalConsole);
    // The network has definitions outside their lines, and reports them.
    if (!GetParam().polish) {
        EXPECT_NE(oneConsole.find("lies outside the line"), std::string::npos);
    }
    expectSameFiles(one.dir(), several.dir());
}

INSTANTIATE_TEST_SUITE_P(Writers, WritersOnThreads, ::testing::ValuesIn(writerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The line shapes, built over the writer's own buffers, against one shape
// object per line: long and short lines, and more lines than one block.
TEST(LineShapes, SameBytesAsOneShapeObjectPerLine) {
    resetAllGlobals();
    LineMerge net;
    buildNetwork(net, 3, 9000);
    std::vector<std::vector<Point>> arcs;
    for (const Line* line : net.lines) {
        if (line->points.size() >= 2) arcs.push_back(line->points);
    }

    fixture::TempDir literalDir, writerDir;
    {
        fixture::InDirectory here(literalDir.dir());
        literal::writeArcsOneObjectEach("processed_line", arcs);
    }
    {
        fixture::InDirectory here(writerDir.dir());
        testing::internal::CaptureStdout();
        setWorkerCountForTests(3);
        net.exportLines();
        setWorkerCountForTests(0);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(console.find("Error"), std::string::npos) << console;
    }
    for (const char* name : {"processed_line.shp", "processed_line.shx"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fileBytes(fs::path(literalDir.dir()) / name) == fileBytes(fs::path(writerDir.dir()) / name));
    }
}

// ---------------------------------------------------------------------------
// Blocks written in order.

TEST(OrderedBlocks, WritesEveryBlockInOrderOnAnyThreadCount) {
    for (unsigned threads : {1u, 2u, 7u}) {
        for (size_t count : {size_t(0), size_t(1), size_t(10), size_t(999)}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " items");
            setWorkerCountForTests(threads);
            std::vector<size_t> written;
            forEachOrderedBlock(
                count, 7, [] { return std::make_unique<std::vector<size_t>>(); },
                [](std::vector<size_t>& block, size_t begin, size_t end) {
                    block.clear();
                    for (size_t i = begin; i < end; ++i) block.push_back(i);
                },
                [&](std::vector<size_t>& block) { written.insert(written.end(), block.begin(), block.end()); });
            std::vector<size_t> expected(count);
            for (size_t i = 0; i < count; ++i) expected[i] = i;
            EXPECT_EQ(written, expected);
        }
    }
    setWorkerCountForTests(0);
}

// A block that fails, while formatting or while writing, stops the loop
// with its exception instead of leaving the later blocks waiting for it.
TEST(OrderedBlocks, FailureInAnyBlockComesBackToTheCaller) {
    setWorkerCountForTests(4);
    for (bool inWrite : {false, true}) {
        SCOPED_TRACE(inWrite ? "write" : "format");
        EXPECT_THROW(forEachOrderedBlock(
                         200, 3, [] { return std::make_unique<size_t>(0); },
                         [&](size_t& block, size_t begin, size_t) {
                             block = begin;
                             if (!inWrite && begin == 30) throw std::runtime_error("format");
                         },
                         [&](size_t& block) {
                             if (inWrite && block == 30) throw std::runtime_error("write");
                         }),
                     std::runtime_error);
    }
    setWorkerCountForTests(0);
}

}  // namespace
