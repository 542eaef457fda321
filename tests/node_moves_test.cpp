#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/NodeMoves.h"
#include "support/Globals.h"
#include "support/LineBuilders.h"
#include "support/LiteralNodeMoves.h"

namespace {

class NodeMovesTest : public ::testing::Test {
protected:
    void SetUp() override { resetAllGlobals(); }
};

bool sameRecord(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y && a.bound == b.bound; }

//   road 1:  J ---- a
//   road 2:  b ---- J'        J and J' share one grid cell
//   road 3:  J ---- c         road id -1: never moved
TEST_F(NodeMovesTest, MovesEveryRoutablePointOfTheCellAndKeepsBoundMarks) {
    const Point junction{19.5000001, 50.0000001};
    const Point sameCell{19.5000009, 50.0000009, true};
    const Point target{19.5001, 50.0002};
    LineList network;
    Line& road1 = network.add(makeLine({junction, {19.6, 50.0}}, 1));
    Line& road2 = network.add(makeLine({{19.4, 50.0}, sameCell}, 2));
    Line& closed = network.add(makeLine({junction, {19.5, 49.9}}, -1));

    NodeMoveIndex index(network.lines);
    index.applyMove(Point{19.5000005, 50.0000005}, Point{target.x, target.y, true});

    EXPECT_TRUE(sameRecord(road1.points[0], Point{target.x, target.y, false}));
    EXPECT_TRUE(sameRecord(road2.points[1], Point{target.x, target.y, true}));
    EXPECT_TRUE(sameRecord(closed.points[0], junction));
    EXPECT_TRUE(sameRecord(road1.points[1], Point{19.6, 50.0}));
}

TEST_F(NodeMovesTest, ApplyMovesSkipsUnmovedCallsAndMovesWithinOneCell) {
    const Point node{19.5, 50.0};
    const Point neighbour{19.5001, 50.0};
    const Point away{19.4999, 50.0};
    const Point beyond{19.5002, 50.0};
    const Point nodeCell{19.5000003, 50.0000007};  // same cell as node
    struct Case {
        const char* name;
        bool moved;
        Point newPoint;
        Point newNeighbour;
        Point expectNode;
        Point expectNeighbour;
    };
    const Case cases[] = {
        {"not moved", false, away, beyond, node, neighbour},
        {"both moved", true, away, beyond, away, beyond},
        {"node within its own cell", true, nodeCell, beyond, node, beyond},
        // The node lands on the neighbour's old cell; the neighbour's move
        // then takes the node along.
        {"node onto the neighbour", true, neighbour, beyond, beyond, beyond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineList network;
        Line& line = network.add(makeLine({node, neighbour}, 5));
        NodeMoveIndex index(network.lines);
        index.applyMoves(c.moved, node, c.newPoint, neighbour, c.newNeighbour);
        EXPECT_TRUE(sameRecord(line.points[0], c.expectNode));
        EXPECT_TRUE(sameRecord(line.points[1], c.expectNeighbour));
    }
}

// ---- the index against the plain scan ------------------------------------

// A random small network on a few grid cells, so that many points share a
// cell (junctions) while their exact coordinates differ.
class RandomNetwork {
public:
    explicit RandomNetwork(uint32_t seed) : random(seed) {}

    Point anyPosition() {
        // Cells 0..5 in each direction; the fraction keeps clear of the cell
        // borders so that the cell is the one meant.
        const double cx = static_cast<double>(pick(0, 5)) + 0.1 + 0.8 * unit();
        const double cy = static_cast<double>(pick(0, 5)) + 0.1 + 0.8 * unit();
        return Point{(19500000.0 + cx) / 1e6, (50000000.0 + cy) / 1e6, pick(0, 3) == 0};
    }

    std::vector<Line> lines() {
        const int64_t roadIds[] = {-1, -2, 0, 1, 2, 3};
        std::vector<Line> built(static_cast<size_t>(pick(1, 8)));
        for (Line& line : built) {
            line.roadId = roadIds[pick(0, 5)];
            const int count = pick(1, 6);
            for (int i = 0; i < count; ++i) line.points.push_back(anyPosition());
        }
        return built;
    }

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
    double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(random); }

private:
    std::mt19937 random;
};

std::vector<Line*> pointersTo(std::vector<Line>& lines) {
    std::vector<Line*> pointers;
    for (Line& line : lines) pointers.push_back(&line);
    return pointers;
}

void expectSameNetwork(const std::vector<Line>& viaIndex, const std::vector<Line>& viaScan, const std::string& step) {
    for (size_t l = 0; l < viaScan.size(); ++l) {
        for (size_t p = 0; p < viaScan[l].points.size(); ++p) {
            ASSERT_TRUE(sameRecord(viaIndex[l].points[p], viaScan[l].points[p]))
                << step << ": line " << l << " point " << p;
        }
    }
}

TEST_F(NodeMovesTest, IndexGivesTheSamePointsAsAFullScan) {
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomNetwork make(seed);
        std::vector<Line> viaScan = make.lines();
        std::vector<Line> viaIndex = viaScan;
        const std::vector<Line*> scanLines = pointersTo(viaScan);
        NodeMoveIndex index(pointersTo(viaIndex));

        // Old positions come from the network as it stands, from earlier
        // targets (chained moves) or from anywhere; targets are often cells
        // that already hold points.
        std::vector<Point> earlierTargets;
        auto oldPosition = [&]() {
            const int from = make.pick(0, 2);
            if (from == 0 && !earlierTargets.empty()) {
                return earlierTargets[static_cast<size_t>(make.pick(0, static_cast<int>(earlierTargets.size()) - 1))];
            }
            if (from == 1) return make.anyPosition();
            const Line& line = viaScan[static_cast<size_t>(make.pick(0, static_cast<int>(viaScan.size()) - 1))];
            return line.points[static_cast<size_t>(make.pick(0, static_cast<int>(line.points.size()) - 1))];
        };
        auto newPosition = [&]() {
            Point p = make.pick(0, 1) == 0 ? oldPosition() : make.anyPosition();
            p.bound = make.pick(0, 1) == 0;
            earlierTargets.push_back(p);
            return p;
        };

        for (int step = 0; step < 40; ++step) {
            const std::string name = "step " + std::to_string(step);
            switch (make.pick(0, 2)) {
                case 0: {
                    const Point from = oldPosition();
                    const Point to = newPosition();
                    literalApplyMove(scanLines, from, to);
                    index.applyMove(from, to);
                    break;
                }
                case 1: {
                    const bool moved = make.pick(0, 3) != 0;
                    const Point oldPoint = oldPosition();
                    const Point newPoint = newPosition();
                    const Point oldNeighbour = make.pick(0, 2) == 0 ? newPoint : oldPosition();
                    const Point newNeighbour = newPosition();
                    literalApplyMoves(scanLines, moved, oldPoint, newPoint, oldNeighbour, newNeighbour);
                    index.applyMoves(moved, oldPoint, newPoint, oldNeighbour, newNeighbour);
                    break;
                }
                default: {
                    // A single point moved directly, as the joining within
                    // the tolerance does.
                    const size_t l = static_cast<size_t>(make.pick(0, static_cast<int>(viaScan.size()) - 1));
                    const int32_t p = make.pick(0, static_cast<int>(viaScan[l].points.size()) - 1);
                    const Point to = newPosition();
                    viaScan[l].points[static_cast<size_t>(p)].x = to.x;
                    viaScan[l].points[static_cast<size_t>(p)].y = to.y;
                    index.movePoint(viaIndex[l], p, to);
                    break;
                }
            }
            expectSameNetwork(viaIndex, viaScan, name);
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
