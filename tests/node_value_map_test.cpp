#include "core/NodeValueMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

#include "support/RandomDraws.h"

namespace {

// Random keys of several spreads: dense counter ids, ids far apart and
// negative ones, each drawn again and again, so that lookups of present keys
// and growth of the table meet.
struct KeySpread {
    const char* name;
    int64_t base;
    int64_t step;
    int range;
};

const KeySpread spreads[] = {
    {"dense counter ids", 1, 1, 5000},
    {"ids far apart", 1000000000000LL, 7919LL * 1000003LL, 3000},
    {"negative and positive", -2500, 1, 5000},
    {"one page boundary", 1020, 1, 12},
    {"dense ids beyond the first pages", 3000000, 1, 20000},
};

// Against a std::map under the same operations: every answer the same, and
// every reference taken earlier still names its key's value after the table
// grew, as the class propagation relies on.
TEST(NodeValueMapTest, AnswersAsAStdMapAndKeepsReferencesThroughGrowth) {
    for (const KeySpread& spread : spreads) {
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(std::string(spread.name) + " seed " + std::to_string(seed));
            RandomDraws draws(seed);
            NodeValueMap map;
            std::map<int64_t, int32_t> reference;
            std::vector<std::pair<int64_t, int32_t*>> held;
            for (int step = 0; step < 20000; ++step) {
                const int64_t key = spread.base + spread.step * draws.below(spread.range);
                const int32_t value = draws.below(1000) - 500;
                if (draws.chance(0.7)) {
                    const auto got = map.try_emplace(key, value);
                    const auto expected = reference.try_emplace(key, value);
                    ASSERT_EQ(got.second, expected.second);
                    ASSERT_EQ(got.first->second, expected.first->second);
                    if (draws.chance(0.3)) {
                        got.first->second = value + 1;  // through the reference
                        expected.first->second = value + 1;
                    }
                    if (draws.chance(0.05)) held.emplace_back(key, &got.first->second);
                } else if (draws.chance(0.5)) {
                    ++map[key];
                    ++reference[key];
                } else {
                    ASSERT_EQ(map.count(key), reference.count(key));
                    if (reference.count(key) != 0) {
                        ASSERT_EQ(map.at(key), reference.at(key));
                    } else {
                        EXPECT_THROW(map.at(key), std::out_of_range);
                    }
                }
            }
            ASSERT_EQ(map.size(), reference.size());
            for (const auto& [key, value] : reference) ASSERT_EQ(map.at(key), value) << key;
            for (const auto& [key, pointer] : held) ASSERT_EQ(*pointer, reference.at(key)) << key;

            const NodeValueMap copy(map);
            map.clear();
            EXPECT_TRUE(map.empty());
            EXPECT_EQ(map.count(spread.base), 0u);
            for (const auto& [key, value] : reference) ASSERT_EQ(copy.at(key), value) << key;
        }
    }
}

TEST(NodeValueMapTest, TakesAListOfValuesAsAMapDoes) {
    NodeValueMap map = {{7, 4}, {-3, 1}};
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(7), 4);
    EXPECT_EQ(map.at(-3), 1);
    map = {{8, 2}};
    EXPECT_EQ(map.count(7), 0u);
    EXPECT_EQ(map.at(8), 2);
    // An existing key keeps its value: try_emplace adds only what is missing.
    EXPECT_FALSE(map.try_emplace(8, 9).second);
    EXPECT_EQ(map.at(8), 2);
}

}  // namespace
