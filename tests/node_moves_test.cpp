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

// The shape of a random network: how many grid cells each way the points
// fall on, and how many points a line has at most. Few cells make many
// points share one (junctions); long lines span several of the index's
// runs, and many cells let moves take points far from their run. West and
// south of zero the grid truncates the other way, and points on the very
// borders of cells test where a cell's values end.
struct NetworkShape {
    const char* name;
    int cells;
    int maxPoints;
    double sign = 1.0;
    bool onBorders = false;
};

// A random small network, whose points share grid cells while their exact
// coordinates differ.
class RandomNetwork {
public:
    RandomNetwork(uint32_t seed, const NetworkShape& shape) : random(seed), shape(shape) {}

    Point anyPosition() {
        // Unless on the borders, the fraction keeps clear of them so that
        // the cell is the one meant.
        const double cx = static_cast<double>(pick(0, shape.cells - 1)) + fraction();
        const double cy = static_cast<double>(pick(0, shape.cells - 1)) + fraction();
        return Point{shape.sign * (19500000.0 + cx) / 1e6, shape.sign * (50000000.0 + cy) / 1e6, pick(0, 3) == 0};
    }

    double fraction() {
        if (shape.onBorders && pick(0, 1) == 0) return pick(0, 1) == 0 ? 0.0 : 0.9999999;
        return 0.1 + 0.8 * unit();
    }

    std::vector<Line> lines() {
        const int64_t roadIds[] = {-1, -2, 0, 1, 2, 3};
        std::vector<Line> built(static_cast<size_t>(pick(1, 8)));
        for (Line& line : built) {
            line.roadId = roadIds[pick(0, 5)];
            const int count = pick(1, shape.maxPoints);
            for (int i = 0; i < count; ++i) line.points.push_back(anyPosition());
        }
        return built;
    }

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
    double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(random); }

private:
    std::mt19937 random;
    NetworkShape shape;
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

// The marks of the index are those of the lines the scan moved a point of.
void expectSameMarks(NodeMoveIndex& index, const std::vector<Line*>& scanLines, const std::vector<bool>& moved,
                     const std::string& step) {
    std::vector<bool> expected;
    for (size_t l = 0; l < scanLines.size(); ++l) {
        if (scanLines[l]->roadId != -1) expected.push_back(moved[l]);
    }
    ASSERT_EQ(index.lineMarks().size(), expected.size()) << step;
    for (size_t l = 0; l < expected.size(); ++l) {
        ASSERT_EQ(index.lineMarks()[l] != 0, expected[l]) << step << ": mark of indexed line " << l;
    }
}

TEST_F(NodeMovesTest, IndexGivesTheSamePointsAsAFullScan) {
    const NetworkShape shapes[] = {
        {"junctions on 6 x 6 cells", 6, 6},
        {"long lines over several runs", 6, 3 * NodeMoveIndex::runLength + 5},
        {"moves far out of their runs", 400, 2 * NodeMoveIndex::runLength},
        {"west and south, on cell borders", 6, 2 * NodeMoveIndex::runLength, -1.0, true},
        {"east and north, on cell borders", 6, 2 * NodeMoveIndex::runLength, 1.0, true},
    };
    for (const NetworkShape& shape : shapes) {
        for (uint32_t seed = 1; seed <= 400; ++seed) {
            SCOPED_TRACE(std::string(shape.name) + ", seed " + std::to_string(seed));
            RandomNetwork make(seed, shape);
            std::vector<Line> viaScan = make.lines();
            std::vector<Line> viaIndex = viaScan;
            const std::vector<Line*> scanLines = pointersTo(viaScan);
            NodeMoveIndex index(pointersTo(viaIndex));
            std::vector<bool> moved(viaScan.size(), false);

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
                        literalApplyMove(scanLines, from, to, &moved);
                        index.applyMove(from, to);
                        break;
                    }
                    case 1: {
                        const bool moves = make.pick(0, 3) != 0;
                        const Point oldPoint = oldPosition();
                        const Point newPoint = newPosition();
                        const Point oldNeighbour = make.pick(0, 2) == 0 ? newPoint : oldPosition();
                        const Point newNeighbour = newPosition();
                        literalApplyMoves(scanLines, moves, oldPoint, newPoint, oldNeighbour, newNeighbour, &moved);
                        index.applyMoves(moves, oldPoint, newPoint, oldNeighbour, newNeighbour);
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
                expectSameMarks(index, scanLines, moved, name);
                if (HasFatalFailure()) return;
            }
        }
    }
}

}  // namespace
