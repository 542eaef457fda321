// The indexed routing stages against their plain nested scans on random
// small networks: crossing and touching roads, shared vertices, roads that
// share ids, unroutable roads, z-levels, the junction tolerance on and off,
// nodes closer than the minimum node distance, bound marks and bound ends.
// Both must leave the same points, definitions, node ids, mapping entries
// and console text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "config/Config.h"
#include "core/merge.h"
#include "routing/LineBoxIndex.h"
#include "support/Globals.h"
#include "support/LiteralRouting.h"

namespace {

struct NodeIdState {
    int64_t nextNodeId = 0;
    std::map<int64_t, int64_t> mapping;
};

NodeIdState saveNodeIdState() { return {LineMerge::nextNodeId, LineMerge::nodIdMapping}; }

void restoreNodeIdState(const NodeIdState& state) {
    LineMerge::nextNodeId = state.nextNodeId;
    LineMerge::nodIdMapping = state.mapping;
}

std::unique_ptr<LineMerge> cloneNetwork(const LineMerge& network) {
    auto copy = std::make_unique<LineMerge>();
    for (const Line* line : network.lines) copy->lines.push_back(new Line(*line));
    copy->extentMin = network.extentMin;
    copy->extentMax = network.extentMax;
    return copy;
}

bool sameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

testing::AssertionResult sameNetwork(const LineMerge& fast, const LineMerge& literal) {
    if (fast.lines.size() != literal.lines.size()) return testing::AssertionFailure() << "line counts differ";
    for (size_t k = 0; k < fast.lines.size(); ++k) {
        const Line& f = *fast.lines[k];
        const Line& l = *literal.lines[k];
        auto failure = [&]() { return testing::AssertionFailure() << "line " << k << " (road " << l.roadId << "): "; };
        if (f.roadId != l.roadId) return failure() << "road ids differ";
        if (f.points.size() != l.points.size()) return failure() << "point counts differ";
        for (size_t i = 0; i < f.points.size(); ++i) {
            const Point& p = f.points[i];
            const Point& q = l.points[i];
            if (!sameDouble(p.x, q.x) || !sameDouble(p.y, q.y) || p.bound != q.bound) {
                return failure() << std::setprecision(17) << "point " << i << " is " << p << " bound " << p.bound
                                 << ", literal " << q << " bound " << q.bound;
            }
        }
        if (f.segments.size() != l.segments.size()) {
            return failure() << f.segments.size() << " definitions, literal " << l.segments.size();
        }
        for (size_t i = 0; i < f.segments.size(); ++i) {
            const SegmentDef& d = f.segments[i];
            const SegmentDef& e = l.segments[i];
            if (d.pointIndex != e.pointIndex || d.nodeId != e.nodeId || d.bound != e.bound || d.roadId != e.roadId ||
                d.hasZLevel != e.hasZLevel || d.zLevel != e.zLevel || d.lcity != e.lcity) {
                return failure() << "definition " << i << " at point " << d.pointIndex << " node " << d.nodeId
                                 << " bound " << d.bound << ", literal at point " << e.pointIndex << " node "
                                 << e.nodeId << " bound " << e.bound;
            }
        }
    }
    return testing::AssertionSuccess();
}

struct StageOutcome {
    std::string console;
    bool result = false;
    NodeIdState state;
};

StageOutcome runCaptured(const std::function<bool()>& stage) {
    StageOutcome outcome;
    testing::internal::CaptureStdout();
    outcome.result = stage();
    outcome.console = testing::internal::GetCapturedStdout();
    outcome.state = saveNodeIdState();
    return outcome;
}

// Runs one stage on both networks from the same node-id state; true when
// both agree in everything they leave behind.
bool sameStage(const char* name, LineMerge& fast, LineMerge& literal, const std::function<bool(LineMerge&)>& fastStage,
               const std::function<bool(LineMerge&)>& literalStage, bool* result = nullptr) {
    SCOPED_TRACE(name);
    const NodeIdState before = saveNodeIdState();
    const StageOutcome fastOutcome = runCaptured([&] { return fastStage(fast); });
    restoreNodeIdState(before);
    const StageOutcome literalOutcome = runCaptured([&] { return literalStage(literal); });

    EXPECT_EQ(fastOutcome.console, literalOutcome.console);
    EXPECT_EQ(fastOutcome.result, literalOutcome.result);
    EXPECT_EQ(fastOutcome.state.nextNodeId, literalOutcome.state.nextNodeId);
    EXPECT_EQ(fastOutcome.state.mapping, literalOutcome.state.mapping);
    EXPECT_TRUE(sameNetwork(fast, literal));
    if (result != nullptr) *result = literalOutcome.result;
    return !testing::Test::HasFailure();
}

// Random networks on a lattice of about 0.7 m by 1.1 m cells, so that roads
// share vertices, cross, touch and carry nodes closer than 3 m.
class RandomNetworks {
public:
    explicit RandomNetworks(uint32_t seed) : rng(seed) {}

    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < p; }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    double between(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }

    std::unique_ptr<LineMerge> network(int lineCount, int latticeSize) {
        auto net = std::make_unique<LineMerge>();
        std::vector<Point> used;
        int64_t largestNode = 0;
        for (int k = 0; k < lineCount; ++k) {
            Line* line = new Line();
            line->roadId = chance(0.1) ? -1 : chance(0.03) ? -2 : 1 + below(lineCount / 2 + 1);
            const int pointCount = chance(0.03) ? 0 : 1 + below(6);
            int x = below(latticeSize);
            int y = below(latticeSize);
            for (int i = 0; i < pointCount; ++i) {
                Point p;
                if (!used.empty() && chance(0.35)) {
                    p = used[static_cast<size_t>(below(static_cast<int>(used.size())))];
                } else {
                    x = std::clamp(x + below(7) - 3, 0, latticeSize - 1);
                    y = std::clamp(y + below(7) - 3, 0, latticeSize - 1);
                    p = Point(19.5 + x * 0.00001, 50.0 + y * 0.00001);
                    // Now and then a point in the same grid cell but not at
                    // the same coordinates.
                    if (chance(0.15)) p.x += 0.0000003;
                    if (chance(0.1)) p.y -= 0.0000002;
                }
                p.bound = chance(0.08);
                used.push_back(p);
                line->points.push_back(p);
                if (chance(0.3)) {
                    SegmentDef d(i);
                    d.nodeId = chance(0.6) ? 1 + below(10) : -1;
                    d.bound = chance(0.1) ? 1 : 0;
                    d.hasZLevel = chance(0.5);
                    d.zLevel = below(2);
                    largestNode = std::max(largestNode, d.nodeId);
                    line->segments.push_back(d);
                }
            }
            line->updateBoundsAndLength();
            net->lines.push_back(line);
        }

        std::stable_sort(net->lines.begin(), net->lines.end(), [](const Line* a, const Line* b) { return a->minX < b->minX; });
        // Rarely a list that is not sorted by minX after all.
        if (net->lines.size() > 2 && chance(0.05)) std::swap(net->lines[0], net->lines[net->lines.size() - 1]);

        LineMerge::nextNodeId = largestNode + 1;
        if (chance(0.3)) LineMerge::nodIdMapping[1 + below(10)] = LineMerge::nextNodeId++;

        const double span = latticeSize * 0.00001;
        net->extentMin = Point(19.5 + between(0.0, 0.3) * span, 50.0 + between(0.0, 0.3) * span);
        net->extentMax = Point(19.5 + between(0.7, 1.0) * span, 50.0 + between(0.7, 1.0) * span);
        return net;
    }

private:
    std::mt19937 rng;
};

bool generateFast(LineMerge& net, bool useZLevels) {
    net.generateRouting(useZLevels);
    return true;
}

bool generateLiteral(LineMerge& net, bool useZLevels) {
    literalGenerateRouting(net, useZLevels);
    return true;
}

// Runs the routing part of a run on one random network: connection check
// or road ends, routing generation, bound detection, the node-check loop.
void compareStagesOn(RandomNetworks& random, int lineCount, int latticeSize) {
    ConfigReader::tolerance = random.chance(0.5) ? -1.0 : random.between(0.3, 3.0);
    const bool useZLevels = random.chance(0.5);
    SCOPED_TRACE(testing::Message() << "tolerance " << ConfigReader::tolerance << " z-levels " << useZLevels);

    std::unique_ptr<LineMerge> fast = random.network(lineCount, latticeSize);
    std::unique_ptr<LineMerge> literal = cloneNetwork(*fast);

    if (random.chance(0.3)) {
        if (!sameStage("checkConnections", *fast, *literal, [](LineMerge& n) { return n.checkConnections(); },
                       literalCheckConnections))
            return;
    }
    if (random.chance(0.6)) {
        // Not indexed: the same code on both sides.
        const NodeIdState before = saveNodeIdState();
        testing::internal::CaptureStdout();
        fast->checkRoadEnds();
        restoreNodeIdState(before);
        literal->checkRoadEnds();
        testing::internal::GetCapturedStdout();
    }
    if (!sameStage("generateRouting", *fast, *literal, [&](LineMerge& n) { return generateFast(n, useZLevels); },
                   [&](LineMerge& n) { return generateLiteral(n, useZLevels); }))
        return;
    if (random.chance(0.7)) {
        if (!sameStage("detectBounds", *fast, *literal,
                       [](LineMerge& n) {
                           n.detectBounds();
                           return true;
                       },
                       [](LineMerge& n) {
                           literalDetectBounds(n);
                           return true;
                       }))
            return;
    }
    for (int pass = 0; pass < 50; ++pass) {
        bool changed = false;
        if (!sameStage("checkNodes", *fast, *literal, [](LineMerge& n) { return n.checkNodes(); }, literalCheckNodes,
                       &changed))
            return;
        if (!changed) break;
    }
    sameStage("checkConnections after routing", *fast, *literal, [](LineMerge& n) { return n.checkConnections(); },
              literalCheckConnections);
}

TEST(RoutingDifferential, SmallDenseNetworksMatchTheFullScans) {
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        resetAllGlobals();
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        RandomNetworks random(seed);
        compareStagesOn(random, 2 + random.below(11), 12 + random.below(30));
        if (HasFailure()) return;
    }
}

// Enough lines for a box index several levels deep.
TEST(RoutingDifferential, LargerNetworksMatchTheFullScans) {
    for (uint32_t seed = 1001; seed <= 1012; ++seed) {
        resetAllGlobals();
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        RandomNetworks random(seed);
        compareStagesOn(random, 300 + random.below(200), 300);
        if (HasFailure()) return;
    }
}

// The box index against the plain comparison, with boxes on a coarse grid so
// that many only touch, plus inverted boxes (lines without points) and NaN.
TEST(RoutingDifferential, BoxIndexFindsExactlyTheOverlappingBoxes) {
    resetAllGlobals();
    std::mt19937 rng(7);
    auto coordinate = [&]() { return static_cast<double>(std::uniform_int_distribution<int>(0, 60)(rng)); };
    for (int round = 0; round < 30; ++round) {
        std::vector<LineBoxIndex::Entry> entries;
        const int count = std::uniform_int_distribution<int>(0, 700)(rng);
        for (int id = 0; id < count; ++id) {
            const double x = coordinate();
            const double y = coordinate();
            LineBox box{x, x + coordinate() / 8, y, y + coordinate() / 8};
            if (id % 97 == 3) box = LineBox{179.9999, -179.9999, 89.9999, -89.9999};
            if (id % 101 == 5) box.minY = std::nan("");
            entries.push_back({box, id});
        }
        const LineBoxIndex index(entries);
        std::vector<int32_t> found;
        for (int q = 0; q < 50; ++q) {
            const double x = coordinate();
            const double y = coordinate();
            const LineBox query{x, x + coordinate() / 4, y, y + coordinate() / 4};
            std::vector<int32_t> expected;
            for (const auto& e : entries) {
                const LineBox& b = e.box;
                if (b.maxX >= query.minX && query.maxX >= b.minX && b.maxY >= query.minY && query.maxY >= b.minY)
                    expected.push_back(e.id);
            }
            index.query(query, found);
            ASSERT_EQ(found, expected) << "round " << round << " query " << q;
        }
    }
}

}  // namespace
