// The writers' node table against the weight map it is built from: every
// id found at its place in ascending order, absent ids not found, and the
// dummy rule the same, for dense, gapped and scattered ids.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/Line.h"
#include "routing/NodeTable.h"
#include "routing/NodeWeights.h"
#include "support/RandomDraws.h"

namespace {

struct IdCase {
    const char* name;
    int64_t first;
    int64_t step;     // between neighbouring ids; 0 draws scattered ids
    double kept;      // share of the ids of the run that get a weight
    int count;
};

const IdCase idCases[] = {
    {"Empty", 1, 1, 1.0, 0},
    {"One", 42, 1, 1.0, 1},
    {"Dense", 1, 1, 1.0, 5000},
    {"DenseWithGaps", 1, 1, 0.4, 5000},
    {"JustTooSparseForDirect", 1000, 5, 1.0, 3000},
    {"Scattered", 0, 0, 1.0, 5000},
    {"NearTheLimits", 999999999999990000, 1, 0.7, 3000},
};

class NodeTableIds : public ::testing::TestWithParam<IdCase> {};

TEST_P(NodeTableIds, FindsWhatTheMapHoldsAndNothingElse) {
    const IdCase& c = GetParam();
    RandomDraws draw(11);
    std::map<int64_t, int32_t> weights;
    for (int i = 0; i < c.count; ++i) {
        const int64_t id = c.step == 0 ? (static_cast<int64_t>(draw.below(1 << 30)) << 30) + draw.below(1 << 30)
                                       : c.first + c.step * i;
        if (draw.chance(c.kept)) weights[id] = draw.below(4);
    }

    // Lines carry some ids without a weight as well.
    std::vector<Line> lines(3);
    std::vector<Line*> linePointers;
    std::map<int64_t, int32_t> withLines = weights;
    for (Line& line : lines) {
        for (int64_t id : {int64_t(7), int64_t(123456789012), c.first + 1, int64_t(-1)}) {
            SegmentDef def;
            def.nodeId = id;
            line.segments.push_back(def);
            if (id >= 0) withLines.try_emplace(id, 0);
        }
        linePointers.push_back(&line);
    }

    for (bool fromLines : {false, true}) {
        SCOPED_TRACE(fromLines ? "with the lines' ids" : "weights only");
        const std::map<int64_t, int32_t>& expected = fromLines ? withLines : weights;
        const NodeTable table = fromLines ? NodeTable(weights, linePointers) : NodeTable(weights);
        ASSERT_EQ(table.size(), expected.size());
        size_t position = 0;
        for (const auto& [id, weight] : expected) {
            ASSERT_EQ(table.id(position), id);
            ASSERT_EQ(table.positionOf(id), static_cast<int64_t>(position)) << id;
            ASSERT_EQ(table.isDummy(position), isDummyNode(expected, id)) << id;
            ++position;
        }
        // Neighbours of every id, and ids beyond both ends.
        for (const auto& [id, weight] : expected) {
            for (int64_t near : {id - 1, id + 1, id + 2}) {
                if (expected.count(near)) continue;
                ASSERT_EQ(table.positionOf(near), NodeTable::absent) << near;
                ASSERT_TRUE(table.isDummyNode(near));
            }
        }
        EXPECT_EQ(table.positionOf(-5), NodeTable::absent);
        EXPECT_EQ(table.positionOf(INT64_MAX), NodeTable::absent);
    }
}

INSTANTIATE_TEST_SUITE_P(Ids, NodeTableIds, ::testing::ValuesIn(idCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
