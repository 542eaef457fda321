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
#include <utility>
#include <vector>

#include "config/Config.h"
#include "core/merge.h"
#include "routing/GenerateRouting.h"
#include "routing/LineBoxIndex.h"
#include "support/RandomDraws.h"
#include "support/Globals.h"
#include "support/LineBuilders.h"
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
    copy->restrictions = network.restrictions;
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
                d.hasZLevel != e.hasZLevel || d.zLevel != e.zLevel || d.numbers().lcity != e.numbers().lcity) {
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
class RandomNetworks : public RandomDraws {
public:
    explicit RandomNetworks(uint32_t seed) : RandomDraws(seed) {}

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

        finish(*net, largestNode, latticeSize);
        return net;
    }

    // Where a country-shaped network lies: anywhere, across the 180th
    // meridian (longitudes from just below 180 on, taken round to -180), or
    // up by the pole, where some points stand beyond the latitudes of the
    // tolerance cells.
    enum class Place { plain, antimeridian, nearThePole };

    // The lines of a country as well as of a town: short lines on the
    // lattice as above, long lines that run across much of it meeting other
    // lines at some of their points, and lines of two or three far-apart
    // points that cross others without a shared vertex, or share one.
    std::unique_ptr<LineMerge> countryNetwork(int lineCount, int latticeSize, Place place) {
        auto net = std::make_unique<LineMerge>();
        std::vector<Point> used;
        int64_t largestNode = 0;
        const double originX = place == Place::antimeridian ? 179.9995 : 19.5;
        // Near the pole, half the lattice lies beyond 87 degrees.
        const double originY = place == Place::nearThePole ? 87.0 - latticeSize * 0.000005 : 50.0;
        auto at = [&](int x, int y) {
            double px = originX + x * 0.00001;
            if (px >= 180.0) px -= 360.0;
            return Point(px, originY + y * 0.00001);
        };
        for (int k = 0; k < lineCount; ++k) {
            Line* line = new Line();
            line->roadId = chance(0.05) ? -1 : 1 + below(lineCount);
            const int shape = below(20);
            int pointCount = 1 + below(6);
            int step = 3;
            if (shape < 3) {  // long
                pointCount = 15 + below(45);
                step = std::max(3, latticeSize / 8);
            } else if (shape < 6) {  // crossing
                pointCount = 2 + below(2);
                step = latticeSize;
            }
            int x = below(latticeSize);
            int y = below(latticeSize);
            for (int i = 0; i < pointCount; ++i) {
                Point p;
                if (!used.empty() && chance(shape < 6 ? 0.15 : 0.35)) {
                    p = used[static_cast<size_t>(below(static_cast<int>(used.size())))];
                } else {
                    x = std::clamp(x + below(2 * step + 1) - step, 0, latticeSize - 1);
                    y = std::clamp(y + below(2 * step + 1) - step, 0, latticeSize - 1);
                    p = at(x, y);
                    if (chance(0.1)) p.x += 0.0000003;
                }
                p.bound = chance(0.05);
                used.push_back(p);
                line->points.push_back(p);
                if (chance(0.2)) {
                    SegmentDef d(i);
                    d.nodeId = chance(0.6) ? 1 + below(20) : -1;
                    d.zLevel = below(2);
                    largestNode = std::max(largestNode, d.nodeId);
                    line->segments.push_back(d);
                }
            }
            line->updateBoundsAndLength();
            net->lines.push_back(line);
        }
        finish(*net, largestNode, latticeSize);
        return net;
    }

private:
    // Sorted by minX as the stage finds the list, node ids past the largest
    // one used, and an extent inside the lattice.
    void finish(LineMerge& net, int64_t largestNode, int latticeSize) {
        std::stable_sort(net.lines.begin(), net.lines.end(), [](const Line* a, const Line* b) { return a->minX < b->minX; });
        // Rarely a list that is not sorted by minX after all.
        if (net.lines.size() > 2 && chance(0.05)) std::swap(net.lines[0], net.lines[net.lines.size() - 1]);

        LineMerge::nextNodeId = largestNode + 1;
        if (chance(0.3)) LineMerge::nodIdMapping[1 + below(10)] = LineMerge::nextNodeId++;

        const double span = latticeSize * 0.00001;
        net.extentMin = Point(19.5 + between(0.0, 0.3) * span, 50.0 + between(0.0, 0.3) * span);
        net.extentMax = Point(19.5 + between(0.7, 1.0) * span, 50.0 + between(0.7, 1.0) * span);
    }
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
void compareStagesOn(RandomNetworks& random, std::unique_ptr<LineMerge> fast, bool useZLevels) {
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

// The same on a town-sized random network, with or without the tolerance
// and the z-levels.
void compareStagesOn(RandomNetworks& random, int lineCount, int latticeSize) {
    ConfigReader::tolerance = random.chance(0.5) ? -1.0 : random.between(0.3, 3.0);
    const bool useZLevels = random.chance(0.5);
    SCOPED_TRACE(testing::Message() << "tolerance " << ConfigReader::tolerance << " z-levels " << useZLevels);
    compareStagesOn(random, random.network(lineCount, latticeSize), useZLevels);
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

// The scan in blocks of a few lines: keys made in one block and used, made
// stale by a move or freed in a later one.
TEST(RoutingDifferential, ScanBlocksOfAFewLinesMatchTheFullScans) {
    for (const size_t block : {1, 7, 64}) {
        setRoutingScanBlockForTests(block);
        for (uint32_t seed = 2001; seed <= 2060; ++seed) {
            resetAllGlobals();
            SCOPED_TRACE(testing::Message() << "block " << block << " seed " << seed);
            RandomNetworks random(seed);
            compareStagesOn(random, 20 + random.below(200), 60 + random.below(200));
            if (HasFailure()) break;
        }
        setRoutingScanBlockForTests(0);
        if (HasFailure()) return;
    }
}

// Long lines across the network and lines that cross without sharing a
// vertex: the partners come from where the points stand, not from the boxes,
// which such lines make overlap nearly everything. Across the 180th meridian
// the tolerance joins points on both sides of it, and up by the pole some
// points stand beyond the cells of the tolerance.
TEST(RoutingDifferential, LongAndCrossingLinesMatchTheFullScans) {
    using Place = RandomNetworks::Place;
    for (const Place place : {Place::plain, Place::antimeridian, Place::nearThePole}) {
        for (uint32_t seed = 3001; seed <= 3030; ++seed) {
            resetAllGlobals();
            RandomNetworks random(seed);
            ConfigReader::tolerance = random.chance(0.4) ? -1.0 : random.between(0.3, 3.0);
            const bool useZLevels = random.chance(0.3);
            if (random.chance(0.3)) setRoutingScanBlockForTests(1 + static_cast<size_t>(random.below(40)));
            SCOPED_TRACE(testing::Message() << "place " << static_cast<int>(place) << " seed " << seed << " tolerance "
                                            << ConfigReader::tolerance << " z-levels " << useZLevels);
            compareStagesOn(random, random.countryNetwork(30 + random.below(120), 60 + random.below(300), place),
                            useZLevels);
            setRoutingScanBlockForTests(0);
            if (HasFailure()) return;
        }
    }
}

// A routable line with a routing node at each listed point index.
Line* roadWithNodes(int64_t roadId, std::vector<Point> points, const std::vector<std::pair<int32_t, int64_t>>& nodes) {
    Line* line = new Line(makeLine(std::move(points), roadId));
    for (const auto& [index, node] : nodes) addSegment(*line, index, node);
    return line;
}

// Where the lookup at the first point of a copy of `line` pushes the node
// at its second point; `moved` tells whether it pushed at all.
Point pushedBySecondNodeLookup(const Line& line, bool* moved) {
    Line copy(line);
    Point oldPoint, newPoint, oldNeighbour, pushed;
    copy.segmentAt(0, moved, &oldPoint, &newPoint, &oldNeighbour, &pushed, false, false);
    return pushed;
}

// The routing on copies of `network`, fast and literal, in one scan block
// and in blocks of one line; `check` looks at the fast result before the
// node-id state is put back.
void compareRoutingInBlocks(const LineMerge& network, const std::function<void(const LineMerge&)>& check) {
    for (const size_t block : {size_t{0}, size_t{1}}) {
        SCOPED_TRACE(testing::Message() << "block " << block);
        setRoutingScanBlockForTests(block);
        std::unique_ptr<LineMerge> fast = cloneNetwork(network);
        std::unique_ptr<LineMerge> literal = cloneNetwork(network);
        const NodeIdState start = saveNodeIdState();
        sameStage("generateRouting", *fast, *literal, [](LineMerge& n) { return generateFast(n, false); },
                  [](LineMerge& n) { return generateLiteral(n, false); });
        check(*fast);
        restoreNodeIdState(start);
    }
    setRoutingScanBlockForTests(0);
}

// A push in one join puts a node onto a point of a road that shared no
// grid cell with its line when the block began: that pair must be joined
// all the same.
//
//   A ---- P0 -- P1          X carries nodes at P0 and P1, 1.4 m apart;
//          X         B       joining A at P0 pushes P1 east onto B's point.
TEST(RoutingDifferential, APushOntoAnotherRoadJoinsIt) {
    resetAllGlobals();
    ConfigReader::tolerance = -1.0;
    const Point p0(19.5, 50.0);
    const Point p1(19.50002, 50.0);
    auto network = std::make_unique<LineMerge>();
    Line* x = roadWithNodes(2, {p0, p1}, {{0, 1}, {1, 2}});
    bool moved = false;
    const Point pushed = pushedBySecondNodeLookup(*x, &moved);
    ASSERT_TRUE(moved);
    ASSERT_FALSE(pushed.samePosition(p1));

    network->lines = {roadWithNodes(1, {Point(19.4999, 49.9999), p0}, {}), x,
                      roadWithNodes(3, {Point(19.50001, 50.0001), pushed}, {})};
    LineMerge::nextNodeId = 3;
    compareRoutingInBlocks(*network, [](const LineMerge& fast) {
        // B took a node where P1 came to stand.
        EXPECT_FALSE(fast.lines[2]->segments.empty());
    });
}

// A push puts a node onto a point of a line that comes before the pushed
// line in the list and shared nothing with it: that line must join it in
// its own turn, before its next partner takes a node id.
//
//   A ---- P0 -- P1           X carries nodes 1 and 2, 1.4 m apart; joining A
//          X      B(node 7)   at P0 pushes P1 onto B's node 7. B's turn joins
//                 B --- R     X (nodes 2 and 7 become a new id), then D at R.
//                       D
TEST(RoutingDifferential, APushOntoALineEarlierInTheListJoinsItInItsTurn) {
    for (const double tolerance : {-1.0, 0.5}) {
        SCOPED_TRACE(testing::Message() << "tolerance " << tolerance);
        resetAllGlobals();
        ConfigReader::tolerance = tolerance;
        const Point p0(19.5, 50.0);
        const Point p1(19.50002, 50.0);
        const Point r(19.5001, 50.0002);
        Line* x = roadWithNodes(2, {p0, p1}, {{0, 1}, {1, 2}});
        bool moved = false;
        const Point pushed = pushedBySecondNodeLookup(*x, &moved);
        ASSERT_TRUE(moved);
        ASSERT_FALSE(pushed.samePosition(p1));

        auto network = std::make_unique<LineMerge>();
        network->lines = {roadWithNodes(1, {Point(19.4999, 49.9999), p0}, {}),
                          roadWithNodes(3, {Point(19.49995, 50.0001), pushed, r}, {{1, 7}}), x,
                          roadWithNodes(4, {r, Point(19.5002, 50.0003)}, {})};
        LineMerge::nextNodeId = 8;
        compareRoutingInBlocks(*network, [](const LineMerge&) {
            EXPECT_EQ(LineMerge::nodIdMapping.count(7), 1u);
        });
    }
}

// A push in a join makes a new match between the same two lines: the pair
// must go on with the points as they now stand, before the line's next
// partner takes its own node id.
//
//   X: P0 (node 1) -- P1 (node 2) ----- P2     joining B at P0 pushes P1 onto
//   B: P0 ------------------ Q (node 7)        B's node Q: nodes 2 and 7 merge
//   C:                                  P2     into a new id, before C's join
//                                              at P2 takes another.
TEST(RoutingDifferential, APushOntoThePartnerJoinsItAtOnce) {
    resetAllGlobals();
    ConfigReader::tolerance = -1.0;
    const Point p0(19.5, 50.0);
    const Point p1(19.50002, 50.0);
    const Point p2(19.5002, 50.0);
    auto network = std::make_unique<LineMerge>();
    Line* x = roadWithNodes(1, {p0, p1, p2}, {{0, 1}, {1, 2}});
    bool moved = false;
    const Point pushed = pushedBySecondNodeLookup(*x, &moved);
    ASSERT_TRUE(moved);
    ASSERT_FALSE(pushed.samePosition(p1));
    ASSERT_FALSE(pushed.samePosition(p2));

    network->lines = {x, roadWithNodes(2, {p0, pushed}, {{1, 7}}),
                      roadWithNodes(3, {p2, Point(19.5003, 50.0001)}, {})};
    LineMerge::nextNodeId = 8;
    compareRoutingInBlocks(*network, [](const LineMerge&) {
        // Nodes 2 and 7 became one.
        EXPECT_EQ(LineMerge::nodIdMapping.count(2), 1u);
        EXPECT_EQ(LineMerge::nodIdMapping.count(7), 1u);
    });
}

// Two roads that pass the same few points again and again have more
// matching point pairs than are listed beforehand: those pairs follow the
// keys as they go, with the same joins.
TEST(RoutingDifferential, PairsWithVeryManyMatchesMatchTheFullScan) {
    resetAllGlobals();
    ConfigReader::tolerance = -1.0;
    auto fast = std::make_unique<LineMerge>();
    const Point spots[] = {Point(19.5, 50.0), Point(19.5001, 50.0), Point(19.5001, 50.0001)};
    for (int road = 1; road <= 3; ++road) {
        Line* line = new Line();
        line->roadId = road;
        for (int i = 0; i < 120; ++i) line->points.push_back(spots[(i * road) % 3 == 0 ? 0 : (i + road) % 3]);
        SegmentDef d(road);
        d.nodeId = road;
        line->segments = {d};
        line->updateBoundsAndLength();
        fast->lines.push_back(line);
    }
    LineMerge::nextNodeId = 4;
    std::unique_ptr<LineMerge> literal = cloneNetwork(*fast);
    sameStage("generateRouting", *fast, *literal, [](LineMerge& n) { return generateFast(n, false); },
              [](LineMerge& n) { return generateLiteral(n, false); });
}

// The chain lookup of resolveNodeId, on a saved mapping.
int64_t resolveIn(const std::map<int64_t, int64_t>& mapping, int64_t id) {
    for (auto next = mapping.find(id); next != mapping.end(); next = mapping.find(id)) id = next->second;
    return id;
}

// Many roads at one point, the case where the scan would join every pair: a
// fan of roads from one point, plain roads joining some far ends, and at
// most one twist per star: a road through the point, a road back to it, two
// roads that also share their far end, a road shorter than the node
// distance, two roads of one road id, a z-level that differs, no road-end
// nodes, or a node move that carries an inner point of a road to within the
// node distance of the point. Restrictions name ids the stage hands out.
class Stars {
public:
    enum Twist {
        none, through, back, sharedFarEnd, shortRoad, sameRoadId, otherZLevel, noRoadEnds, movedCloser, plainNode,
        sharedId, twists
    };

    explicit Stars(RandomNetworks& randomNetworks) : random(randomNetworks) {}

    std::unique_ptr<LineMerge> network(int roads) {
        auto net = std::make_unique<LineMerge>();
        const Point centre(19.5 + random.below(1000) * 0.0000001, 50.0 + random.below(1000) * 0.0000001);
        const Twist twist = random.chance(0.4) ? none : static_cast<Twist>(random.below(twists));
        const int twisted = random.below(roads);
        std::vector<Point> farEnds;
        for (int k = 0; k < roads; ++k) {
            const bool here = k == twisted;
            const double angle = random.between(0.0, 6.283185307179586);
            // 20 m to 200 m, or about 2 m.
            const double degrees = here && twist == shortRoad ? 0.00002 : random.between(0.0003, 0.002);
            const Point far(centre.x + degrees * std::cos(angle) * 1.5, centre.y + degrees * std::sin(angle));
            auto along = [&](double share) {
                return Point(centre.x + (far.x - centre.x) * share, centre.y + (far.y - centre.y) * share);
            };
            std::vector<Point> points{centre};
            if (here && twist == movedCloser) {
                // An inner point about 3.5 m out, and a plain road from it
                // to 1 m further out: the junction there pushes the inner
                // point 1 m back towards the centre.
                const double metres = degrees * 1.5 * 71500.0;
                const Point inner = along(3.5 / metres);
                points.push_back(inner);
                plainRoads.push_back({inner, along(4.5 / metres)});
            }
            const int inner = random.below(3);
            for (int i = 1; i <= inner; ++i) {
                Point p = along(static_cast<double>(i) / (inner + 1));
                p.x += random.between(-0.00001, 0.00001);
                points.push_back(p);
            }
            points.push_back(here && twist == sharedFarEnd && !farEnds.empty() ? farEnds.back() : far);
            if (random.chance(0.5)) std::reverse(points.begin(), points.end());
            if (here && twist == through) points.insert(points.begin(), Point(far.x, centre.y - 0.0005));
            if (here && twist == back) points.push_back(centre);
            farEnds.push_back(far);
            add(*net, points, here && twist == sameRoadId ? 100 : 100 + k);
        }
        const int plain = twist == sharedId ? 1 + random.below(5) : random.below(6);
        for (int k = 0; k < plain; ++k) {
            const Point& from = farEnds[static_cast<size_t>(random.below(static_cast<int>(farEnds.size())))];
            plainRoads.push_back({from, Point(from.x + 0.0004, from.y + 0.0002)});
        }
        for (size_t k = 0; k < plainRoads.size(); ++k) add(*net, plainRoads[k], 10 + static_cast<int64_t>(k));
        std::stable_sort(net->lines.begin(), net->lines.end(),
                         [](const Line* a, const Line* b) { return a->minX < b->minX; });

        LineMerge::nextNodeId = 1;
        if (twist != noRoadEnds) {
            testing::internal::CaptureStdout();
            net->checkRoadEnds();
            testing::internal::GetCapturedStdout();
        }
        Line& odd = *net->lines[static_cast<size_t>(twisted)];
        if (twist == otherZLevel) {
            for (SegmentDef& def : odd.segments) def.zLevel = 1;
        }
        // A definition without node at the point, or the node id there
        // carried by a plain road too, where it joins a far end.
        if (twist == plainNode || twist == sharedId) {
            const auto plainRoad = std::find_if(net->lines.begin(), net->lines.end(),
                                                [](const Line* line) { return line->roadId < 100; });
            for (SegmentDef& def : odd.segments) {
                if (!odd.points[static_cast<size_t>(def.pointIndex)].samePosition(centre)) continue;
                def.nodeId = twist == plainNode ? -1 : (*plainRoad)->segments.front().nodeId;
            }
        }
        // Restrictions that name ids the stage is about to hand out.
        const int64_t next = LineMerge::nextNodeId;
        for (int k = 0; k < 4; ++k) {
            Restriction r;
            r.nodeId1 = next + random.below(roads * roads + 10);
            r.nodeId2 = next + random.below(roads * roads + 10);
            r.nodeId3 = random.below(static_cast<int>(next));
            net->restrictions.push_back(r);
        }
        net->extentMin = Point(19.0, 49.0);
        net->extentMax = Point(20.0, 51.0);
        return net;
    }

private:
    void add(LineMerge& net, const std::vector<Point>& points, int64_t roadId) {
        Line* line = new Line();
        line->points = points;
        line->roadId = roadId;
        line->updateBoundsAndLength();
        net.lines.push_back(line);
    }

    RandomNetworks& random;
    std::vector<std::vector<Point>> plainRoads;
};

// The stage on a star against the full scan: the same network, console and
// counter, and the same lookup for every id that can still be looked up
// after it: the ids from before the stage, the ids the restrictions name
// and the ids on definitions. Ids that the stage made and replaced again,
// and that nothing names, may have no entry.
testing::AssertionResult sameCrowdedRouting(RandomNetworks& random, const std::function<std::unique_ptr<LineMerge>()>& build,
                                            int roads, bool* shortened) {
    ConfigReader::tolerance = random.chance(0.2) ? random.between(0.3, 3.0) : -1.0;
    const bool useZLevels = random.chance(0.3);
    std::unique_ptr<LineMerge> fast = build();
    std::unique_ptr<LineMerge> literal = cloneNetwork(*fast);
    const NodeIdState before = saveNodeIdState();

    const StageOutcome fastOutcome = runCaptured([&] { return generateFast(*fast, useZLevels); });
    restoreNodeIdState(before);
    const StageOutcome literalOutcome = runCaptured([&] { return generateLiteral(*literal, useZLevels); });

    auto failure = [&]() {
        return testing::AssertionFailure() << roads << " roads, tolerance " << ConfigReader::tolerance
                                           << ", z-levels " << useZLevels << ": ";
    };
    if (fastOutcome.console != literalOutcome.console) return failure() << "console differs";
    if (fastOutcome.state.nextNodeId != literalOutcome.state.nextNodeId) {
        return failure() << "nextNodeId " << fastOutcome.state.nextNodeId << ", literal "
                         << literalOutcome.state.nextNodeId;
    }
    testing::AssertionResult same = sameNetwork(*fast, *literal);
    if (!same) return failure() << same.message();

    std::vector<int64_t> looked;
    for (int64_t id = -1; id < before.nextNodeId; ++id) looked.push_back(id);
    for (const Restriction& r : literal->restrictions) {
        for (int64_t id : {r.nodeId1, r.nodeId2, r.nodeId3, r.nodeId4}) looked.push_back(id);
    }
    for (const Line* line : literal->lines) {
        for (const SegmentDef& def : line->segments) looked.push_back(def.nodeId);
    }
    for (const int64_t id : looked) {
        const int64_t fastId = resolveIn(fastOutcome.state.mapping, id);
        const int64_t literalId = resolveIn(literalOutcome.state.mapping, id);
        if (fastId != literalId) return failure() << "id " << id << " resolves to " << fastId << ", literal " << literalId;
    }
    *shortened = fastOutcome.state.mapping.size() < literalOutcome.state.mapping.size();
    return testing::AssertionSuccess();
}

// Runs sameCrowdedRouting on the networks of seeds 1 to `seeds`; returns in
// how many of them the stage got by with fewer mapping entries than the full
// scan, that is, settled a crowded point rather than joining its pairs.
int crowdedCasesMatch(uint32_t seeds, const std::function<std::unique_ptr<LineMerge>(RandomNetworks&, int)>& build,
                      int fewestRoads, int moreRoads) {
    int shortened = 0;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        resetAllGlobals();
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        RandomNetworks random(seed);
        const int roads = fewestRoads + random.below(moreRoads);
        bool fewerEntries = false;
        EXPECT_TRUE(sameCrowdedRouting(random, [&] { return build(random, roads); }, roads, &fewerEntries));
        if (testing::Test::HasFailure()) return shortened;
        if (fewerEntries) ++shortened;
    }
    return shortened;
}

TEST(RoutingDifferential, CrowdedPointsMatchTheFullScan) {
    const int shortened = crowdedCasesMatch(
        300, [](RandomNetworks& random, int roads) { return Stars(random).network(roads); }, 2, 49);
    // The crowded points were settled without every pairwise join in a good
    // share of the cases, not only compared on the full scan.
    EXPECT_GT(shortened, 60);
}

// One road that runs round three points again and again, cut at every
// point as the splitting leaves it: pieces from one point to the next, each
// end's node shared with the next piece, each piece with its own road id.
// Now and then a piece runs on over the third point without a definition
// there, pieces run backwards, an end has no node or no definition, a
// piece has a node one metre from its end, or only the first piece has a
// node at its start.
std::unique_ptr<LineMerge> roundAndRound(RandomNetworks& random, int pieces) {
    auto net = std::make_unique<LineMerge>();
    const Point corners[3] = {Point(19.5, 50.0), Point(19.501, 50.0), Point(19.5005, 50.001)};
    const bool odd = random.chance(0.4);
    const bool bare = random.chance(0.15);
    LineMerge::nextNodeId = 1;
    for (int t = 0; t < pieces; ++t) {
        Line* line = new Line();
        line->points = {corners[t % 3], corners[(t + 1) % 3]};
        if (t == 0 && random.chance(0.5)) line->points.push_back(corners[(t + 2) % 3]);
        if (odd && random.chance(0.05)) line->points.insert(line->points.begin() + 1, Point(19.50001, 50.0));
        line->roadId = 100 + t;
        const int32_t last = static_cast<int32_t>(line->points.size()) - 1;
        SegmentDef start(0);
        start.nodeId = t == 0 ? 1 : 1 + t;
        SegmentDef end(last);
        end.nodeId = 2 + t;
        if (odd && random.chance(0.05)) start.nodeId = -1;
        line->segments = {start, end};
        if (odd && random.chance(0.05)) line->segments.erase(line->segments.begin());
        if (bare) line->segments.resize(t == 0 ? 1 : 0);
        if (random.chance(0.3)) line->reverse();
        line->updateBoundsAndLength();
        net->lines.push_back(line);
    }
    LineMerge::nextNodeId = pieces + 3;
    std::stable_sort(net->lines.begin(), net->lines.end(),
                     [](const Line* a, const Line* b) { return a->minX < b->minX; });
    net->extentMin = Point(19.0, 49.0);
    net->extentMax = Point(20.0, 51.0);
    return net;
}

TEST(RoutingDifferential, RoadsRoundTheSamePointsMatchTheFullScan) {
    EXPECT_GT(crowdedCasesMatch(60, roundAndRound, 6, 80), 10);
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
