// The node-check loop, which checks in a pass after the first only the lines
// that moves may have changed, against full passes over every line (the
// literal loop) on random networks built for long chains of moves: runs of
// routing nodes a fraction of the minimum node distance apart, junctions
// shared by several roads (a move on one road carries the junction into the
// range of another road's node, so a move in one pass causes one in the
// next), bound marks on both nodes of a pair, unroutable roads on the same
// points, nodes in one grid cell, and definition lists out of order. Both
// must leave the same points, definitions and node ids, print the same
// console text and need the same number of passes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/Config.h"
#include "core/Pelvane.h"
#include "core/merge.h"
#include "support/RandomDraws.h"
#include "support/Globals.h"
#include "support/LiteralRouting.h"

namespace {

// Everything a node check can change or read, as text.
std::string describe(const LineMerge& network) {
    std::ostringstream out;
    out << std::setprecision(17) << "next node " << LineMerge::nextNodeId << " mapped "
        << LineMerge::nodIdMapping.size() << "\n";
    for (size_t k = 0; k < network.lines.size(); ++k) {
        const Line& line = *network.lines[k];
        out << "line " << k << " road " << line.roadId << "\n";
        for (const Point& p : line.points) out << "  " << p.x << " " << p.y << " " << p.bound << "\n";
        for (const SegmentDef& d : line.segments) {
            out << "  def " << d.pointIndex << " node " << d.nodeId << " bound " << d.bound << " road " << d.roadId
                << "\n";
        }
    }
    return out.str();
}

std::unique_ptr<LineMerge> cloneLines(const LineMerge& network) {
    auto copy = std::make_unique<LineMerge>();
    for (const Line* line : network.lines) copy->lines.push_back(new Line(*line));
    return copy;
}

template <class Stage>
std::string consoleOf(Stage stage) {
    testing::internal::CaptureStdout();
    stage();
    return testing::internal::GetCapturedStdout();
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Random networks in a few dozen metres around (19.5, 50.0).
class CrowdedNodes : public RandomDraws {
public:
    explicit CrowdedNodes(uint32_t seed) : RandomDraws(seed) {}

    Point atMetres(double east, double north) const { return Point(19.5 + east / 71700.0, 50.0 + north / 111200.0); }

    std::unique_ptr<LineMerge> network(int lineCount, double span) {
        auto net = std::make_unique<LineMerge>();
        for (int k = 0; k < lineCount; ++k) net->lines.push_back(line(lineCount, span));
        return net;
    }

    // A stage between two loops: moves points, adds and drops nodes, changes
    // bound marks and road ids, reorders the list. The same changes, drawn
    // once, are made on both networks.
    void changeBetweenLoops(LineMerge& first, LineMerge& second, double span) {
        const int changes = 1 + below(6);
        for (int c = 0; c < changes; ++c) {
            if (first.lines.empty()) return;
            const size_t l = static_cast<size_t>(below(static_cast<int>(first.lines.size())));
            const int kind = below(5);
            const int pointCount = static_cast<int>(first.lines[l]->points.size());
            const Point target = used.empty() || chance(0.5)
                                     ? atMetres(between(0, span), between(0, span))
                                     : used[static_cast<size_t>(below(static_cast<int>(used.size())))];
            const int pick = pointCount > 0 ? below(pointCount) : 0;
            const int64_t node = 1 + below(40);
            const bool toggle = chance(0.5);
            for (LineMerge* net : {&first, &second}) {
                Line& line = *net->lines[l];
                switch (kind) {
                    case 0:
                        if (pointCount > 0) line.points[static_cast<size_t>(pick)] = target;
                        break;
                    case 1:
                        if (pointCount > 0) addNode(line, pick, node);
                        break;
                    case 2:
                        for (SegmentDef& d : line.segments) d.bound = toggle ? 1 - d.bound : d.bound;
                        if (!toggle && !line.segments.empty()) line.segments.front().nodeId = -1;
                        break;
                    case 3:
                        line.roadId = line.roadId == -1 ? 1 + node : (toggle ? -1 : -2);
                        break;
                    default:
                        std::rotate(net->lines.begin(), net->lines.begin() + static_cast<std::ptrdiff_t>(l),
                                    net->lines.end());
                        break;
                }
            }
        }
    }

private:
    static void addNode(Line& line, int pointIndex, int64_t nodeId) {
        auto at = std::find_if(line.segments.begin(), line.segments.end(),
                               [&](const SegmentDef& d) { return d.pointIndex >= pointIndex; });
        if (at == line.segments.end() || at->pointIndex != pointIndex) at = line.segments.insert(at, SegmentDef(pointIndex));
        at->nodeId = nodeId;
    }

    Line* line(int lineCount, double span) {
        Line* line = new Line();
        line->roadId = chance(0.08) ? -1 : chance(0.04) ? -2 : 1 + below(lineCount);
        const int pointCount = chance(0.02) ? 0 : 2 + below(9);
        Point p = !used.empty() && chance(0.5) ? used[static_cast<size_t>(below(static_cast<int>(used.size())))]
                                               : atMetres(between(0, span), between(0, span));
        double heading = between(0, 2 * M_PI);
        for (int i = 0; i < pointCount; ++i) {
            if (i > 0) {
                if (!used.empty() && chance(0.12)) {
                    // Through a point of another road: a junction.
                    p = used[static_cast<size_t>(below(static_cast<int>(used.size())))];
                } else if (chance(0.04)) {
                    // The same position once more, or the same grid cell.
                    if (chance(0.5)) p.x += 0.0000004;
                } else {
                    // Mostly steps below the minimum node distance, so that
                    // runs of nodes need several passes to spread out.
                    const double step = chance(0.6) ? between(0.1, 3.2) : between(3.0, 12.0);
                    heading += between(-0.6, 0.6);
                    p = Point(p.x + step * std::sin(heading) / 71700.0, p.y + step * std::cos(heading) / 111200.0);
                }
            }
            p.bound = chance(0.05);
            used.push_back(p);
            line->points.push_back(p);
            const bool end = i == 0 || i + 1 == pointCount;
            if (chance(end ? 0.9 : 0.6)) {
                SegmentDef d(i);
                d.nodeId = chance(0.8) ? 1 + below(40) : -1;
                d.bound = chance(0.1) ? 1 : 0;
                d.roadId = chance(0.1) ? 7 : -1;
                line->segments.push_back(d);
            }
        }
        // Now and then a definition list that does not ascend: two swapped,
        // one point index twice, or an index past the points.
        if (line->segments.size() > 1 && chance(0.03)) std::swap(line->segments[0], line->segments[1]);
        if (!line->segments.empty() && chance(0.02)) line->segments.push_back(line->segments.back());
        if (chance(0.02)) {
            SegmentDef d(pointCount + 2);
            d.nodeId = 1 + below(40);
            line->segments.push_back(d);
        }
        line->updateBoundsAndLength();
        return line;
    }

    std::vector<Point> used;
};

class NodeCheckLoopTest : public testing::Test {
protected:
    void SetUp() override { resetAllGlobals(); }
};

// Pass by pass inside one loop: every pass leaves the same network, prints
// the same text and gives the same result as a full pass; then the driver's
// loop as a whole, twice, with another stage changing the lines in between
// (each loop starts from what the lines are then).
void compareLoopsOn(CrowdedNodes& random, int lineCount, double span, int* passesOfFirstLoop) {
    std::unique_ptr<LineMerge> fast = random.network(lineCount, span);
    std::unique_ptr<LineMerge> literal = cloneLines(*fast);

    int passes = 0;
    fast->beginNodeCheckLoop();
    for (bool changed = true; changed && passes < maxNodeCheckPasses;) {
        ++passes;
        SCOPED_TRACE(testing::Message() << "pass " << passes);
        bool fastChanged = false;
        const std::string fastConsole = consoleOf([&] { fastChanged = fast->checkNodes(); });
        const std::string literalConsole = consoleOf([&] { changed = literalCheckNodes(*literal); });
        ASSERT_EQ(fastChanged, changed);
        ASSERT_EQ(fastConsole, literalConsole);
        ASSERT_EQ(describe(*fast), describe(*literal));
    }
    fast->endNodeCheckLoop();
    *passesOfFirstLoop = passes;

    for (int loop = 0; loop < 2; ++loop) {
        SCOPED_TRACE(testing::Message() << "driver loop " << loop);
        random.changeBetweenLoops(*fast, *literal, span);
        int literalPasses = 0;
        const std::string fastConsole = consoleOf([&] { checkNodesUntilStable(*fast); });
        const std::string literalConsole =
            consoleOf([&] { literalPasses = literalCheckNodesUntilStable(*literal); });
        ASSERT_EQ(fastConsole, literalConsole);
        ASSERT_EQ(occurrences(fastConsole, "Checking nodes...\n"), static_cast<size_t>(literalPasses));
        ASSERT_EQ(describe(*fast), describe(*literal));
    }
}

TEST_F(NodeCheckLoopTest, PassesOverTheChangedLinesMatchFullPasses) {
    int longChains = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        resetAllGlobals();
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        CrowdedNodes random(seed);
        int passes = 0;
        compareLoopsOn(random, 2 + random.below(30), random.between(4.0, 40.0), &passes);
        if (HasFatalFailure()) return;
        if (passes >= 4) ++longChains;
    }
    // The networks are meant to need several passes; a generator that no
    // longer makes chains would leave the worklist untested.
    EXPECT_GE(longChains, 40);
}

// Enough lines for the parallel screen of a pass to run in several blocks.
TEST_F(NodeCheckLoopTest, LargerNetworksMatchFullPasses) {
    for (uint32_t seed = 2001; seed <= 2006; ++seed) {
        resetAllGlobals();
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        CrowdedNodes random(seed);
        int passes = 0;
        compareLoopsOn(random, 1200 + random.below(600), 300.0, &passes);
        if (HasFatalFailure()) return;
        EXPECT_GE(passes, 3);
    }
}

}  // namespace
