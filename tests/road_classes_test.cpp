// Road classes at routing nodes, the road-type statistic, the node weights
// and the stop rule of the class passes.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "config/Config.h"
#include "core/merge.h"
#include "routing/NodeWeights.h"
#include "support/Globals.h"
#include "support/ShapeFixture.h"

namespace {

// Road types of the default class rows: type 1 is in the class-4 row,
// type 2 in the class-3 row, type 3 in neither (class 2).
constexpr int32_t topRowType = 1;
constexpr int32_t thirdRowType = 2;
constexpr int32_t otherType = 3;

// A road of pointCount points along the x axis, with the given routing
// node at each listed point index.
Line* road(int32_t type, int32_t roadClass, std::vector<std::pair<int32_t, int64_t>> nodes, int pointCount = 5) {
    Line* line = new Line;
    for (int i = 0; i < pointCount; ++i) line->points.emplace_back(0.001 * i, 0.0);
    line->type = type;
    line->roadClass = roadClass;
    for (const auto& [index, node] : nodes) {
        SegmentDef def(index);
        def.nodeId = node;
        line->segments.push_back(def);
    }
    return line;
}

class RoadClassesTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAllGlobals();
        const std::string ini = fixture::writeTextFile(dir.path("classes.ini"), "[PARAMETERS]\n[END]\n");
        testing::internal::CaptureStdout();
        config = std::make_unique<ConfigReader>(ini.c_str());
        testing::internal::GetCapturedStdout();
        network.config = config.get();
    }
    void TearDown() override { resetAllGlobals(); }

    Line* add(Line* line) {
        network.lines.push_back(line);
        return line;
    }

    // checkRoutingClasses with its console output.
    std::string checkClasses() {
        testing::internal::CaptureStdout();
        network.checkRoutingClasses();
        return testing::internal::GetCapturedStdout();
    }

    fixture::TempDir dir;
    std::unique_ptr<ConfigReader> config;
    LineMerge network;
};

// A road that meets a node whose top and lower classes are both set and
// both differ from its own takes the top class when its type is in one of
// the two highest rows, the lower one otherwise.
TEST_F(RoadClassesTest, RoadTakesTopOrLowerClassOfTheNodeByItsType) {
    struct Case {
        int32_t type;
        int32_t expected;
    } const cases[] = {{topRowType, 4}, {thirdRowType, 4}, {otherType, 1}, {25, 1}, {-1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        resetAllGlobals();
        network.topClassAtNode = {{7, 4}};
        network.lowerClassAtNode = {{7, 1}};
        network.classChanges = 0;
        Line* line = add(road(c.type, 2, {{2, 7}, {4, 8}}));

        network.propagateRoadClass(network.lines.back(), false);

        EXPECT_EQ(line->roadClass, c.expected);
        EXPECT_EQ(network.classChanges, 1);
        // The new class reached the road's other node through the recursive
        // call: it is that node's first class.
        EXPECT_EQ(network.topClassAtNode.at(8), c.expected);
        EXPECT_EQ(network.lowerClassAtNode.at(8), -1);
        delete network.lines.back();
        network.lines.pop_back();
    }
}

TEST_F(RoadClassesTest, ANewTopClassPushesTheOldOneDownWithoutChangingAnyRoad) {
    Line* first = add(road(otherType, 3, {{0, 7}}));
    Line* second = add(road(otherType, 4, {{0, 7}}));
    Line* third = add(road(otherType, 4, {{0, 7}}));

    network.propagateRoadClasses();

    EXPECT_EQ(network.topClassAtNode.at(7), 4);
    EXPECT_EQ(network.lowerClassAtNode.at(7), 3);
    EXPECT_EQ(first->roadClass, 3);
    EXPECT_EQ(second->roadClass, 4);
    EXPECT_EQ(third->roadClass, 4);  // it equals top, so it keeps its class
    EXPECT_EQ(network.classChanges, 0);
}

TEST_F(RoadClassesTest, DefinitionsWithoutNodeAreSkipped) {
    add(road(otherType, 2, {{0, -1}, {4, 9}}));
    network.propagateRoadClasses();
    EXPECT_EQ(network.topClassAtNode.count(-1), 0u);
    EXPECT_EQ(network.topClassAtNode.at(9), 2);
}

TEST_F(RoadClassesTest, WithKeepRoadClassOnlyRoadsWithoutClassTakePart) {
    ConfigReader::keepRoadClass = true;
    network.topClassAtNode = {{7, 4}};
    network.lowerClassAtNode = {{7, 1}};
    Line* classified = add(road(otherType, 2, {{0, 7}, {4, 8}}));
    Line* unclassified = add(road(otherType, -1, {{0, 9}}));

    network.propagateRoadClasses();

    EXPECT_EQ(classified->roadClass, 2);
    EXPECT_EQ(network.topClassAtNode.count(8), 0u);  // never entered the maps
    EXPECT_EQ(unclassified->roadClass, -1);
    EXPECT_EQ(network.topClassAtNode.at(9), -1);  // took part: an entry was made
}

// Road ends weigh 50, bound and restriction nodes 100, any other node the
// number of definitions carrying it; weight 1 or less is a dummy.
TEST_F(RoadClassesTest, NodeWeightsAndDummies) {
    // 11: inside one road only.           12: inside two roads.
    // 13: end of A, then inside B (50).   14: inside A, then end of C (50).
    // 15: inside, but bound.              16, 17: in a restriction.
    add(road(otherType, 2, {{0, 13}, {1, 11}, {2, 12}, {3, 14}, {4, 16}}));
    add(road(otherType, 2, {{1, 13}, {2, 12}, {3, 15}}));
    add(road(otherType, 2, {{0, 14}, {2, 17}}));
    network.lines[1]->segments[2].bound = 1;
    network.restrictions.push_back(Restriction{16, 17, -1, 0, 1, 2, -1});

    checkClasses();

    const std::map<int64_t, int32_t> expected{{11, 1}, {12, 2}, {13, 51}, {14, 50}, {15, 100}, {16, 100}, {17, 100}};
    EXPECT_EQ(network.nodeWeight, expected);  // no weight for restriction members -1 and 0
    EXPECT_TRUE(isDummyNode(network.nodeWeight, 11));
    EXPECT_FALSE(isDummyNode(network.nodeWeight, 12));
    EXPECT_TRUE(isDummyNode(network.nodeWeight, 999));  // no entry: weight 0
}

// The weights against the plain walk that sets and counts them on the map
// definition by definition, on random networks small and large (the large
// ones spread over the threads), with and without weights already there.
TEST_F(RoadClassesTest, NodeWeightsMatchTheWalkOverEveryDefinition) {
    std::mt19937 random(5);
    for (const int lineCount : {3, 40, 20000}) {
        for (const bool prefilled : {false, true}) {
            SCOPED_TRACE(testing::Message() << lineCount << " lines, prefilled " << prefilled);
            for (Line* line : network.lines) delete line;
            network.lines.clear();
            network.nodeWeight.clear();
            const int64_t nodes = 1 + lineCount / 2;
            for (int k = 0; k < lineCount; ++k) {
                const int pointCount = 1 + static_cast<int>(random() % 6);
                std::vector<std::pair<int32_t, int64_t>> defs;
                for (int i = 0; i < pointCount; ++i) {
                    if (random() % 3 == 0) continue;
                    defs.emplace_back(i, random() % 5 == 0 ? -1 : static_cast<int64_t>(random() % nodes));
                }
                Line* line = add(road(otherType, 2, defs, pointCount));
                for (SegmentDef& def : line->segments) def.bound = random() % 7 == 0 ? 1 : 0;
            }
            if (prefilled) {
                for (int64_t node = 0; node < nodes; node += 3) network.nodeWeight[node] = static_cast<int32_t>(node % 4);
            }
            std::map<int64_t, int32_t> expected = network.nodeWeight;
            for (const Line* line : network.lines) {
                const int32_t lastPoint = static_cast<int32_t>(line->points.size()) - 1;
                for (const SegmentDef& def : line->segments) {
                    if (def.nodeId < 0) continue;
                    if (def.bound != 0) {
                        expected[def.nodeId] = 100;
                    } else if (def.pointIndex == 0 || def.pointIndex == lastPoint) {
                        expected[def.nodeId] = 50;
                    } else {
                        ++expected[def.nodeId];
                    }
                }
            }
            checkClasses();
            EXPECT_EQ(network.nodeWeight, expected);
        }
    }
}

TEST_F(RoadClassesTest, TypeStatisticPrintsTypesOneToNineteenOnly) {
    for (int32_t type : {1, 1, 2, 0, 20, 25, 19, -3, 1}) add(road(type, -1, {}));
    const std::string out = checkClasses();
    EXPECT_EQ(out.substr(0, out.find('\r')),
              "Type 1: 3 -> 33.3333\n"
              "Type 2: 1 -> 11.1111\n"
              "Type 19: 1 -> 11.1111\n");
}

// The passes repeat while a pass changes classes and changes fewer than the
// one before; the first pass is measured against the number of roads.
TEST_F(RoadClassesTest, ClassPassesStopWhenChangesStopOrDoNotShrink) {
    struct Case {
        const char* name;
        bool presetNode;  // node 7 starts with top 4 and lower 0
        std::vector<int32_t> classes;
        std::vector<int32_t> expectedClasses;
        bool expectNextPass;
    } const cases[] = {
        // 4 and 1 set the node; the class-2 road falls to 1 in pass 1 (one
        // change of three roads), pass 2 changes nothing.
        {"one change, then none", false, {4, 1, 2}, {4, 1, 1}, true},
        // Both roads change in pass 1: as many changes as roads ends it.
        {"every road changes", true, {2, 2}, {0, 0}, false},
        {"nothing changes", false, {3, 3}, {3, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAllGlobals();
        for (Line* line : network.lines) delete line;
        network.lines.clear();
        network.topClassAtNode.clear();
        network.lowerClassAtNode.clear();
        if (c.presetNode) {
            network.topClassAtNode[7] = 4;
            network.lowerClassAtNode[7] = 0;
        }
        for (int32_t roadClass : c.classes) add(road(otherType, roadClass, {{2, 7}}));

        const std::string out = checkClasses();

        std::vector<int32_t> classes;
        for (const Line* line : network.lines) classes.push_back(line->roadClass);
        EXPECT_EQ(classes, c.expectedClasses);
        EXPECT_EQ(out.find("Next pass...\n") != std::string::npos, c.expectNextPass) << out;
    }
}

}  // namespace
