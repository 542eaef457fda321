// The routing stages on a generated street grid of about a million roads:
// road-end nodes, routing generation on the grid and with a 2 m junction
// tolerance, bound detection, and the driver's node-check loop on a grid
// where every tenth road has a node too close to its first junction, and on
// one where every tenth road starts with a run of nodes that takes one pass
// per node to spread out. Beside the grid: 8,000 roads that all end at one
// point, against 8,000 roads that meet in pairs, for the cost of a crowded
// junction, and the pieces of one road that passes the same three points
// 2,000 times.
//
// Each run builds its network outside the timed region; the console output
// of the stages is discarded while they run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

#include "config/Config.h"
#include "core/Pelvane.h"
#include "core/merge.h"
#include "support/GridNetwork.h"
#include "support/QuietConsole.h"

namespace {

constexpr int64_t roadCount = 1000000;

using bench::QuietConsole;

// The grid as the driver hands it to the routing stages: sorted by minX,
// with the data extent inset as the import leaves it.
std::unique_ptr<LineMerge> gridNetwork() {
    LineMerge::resetStatics();
    ConfigReader::tolerance = -1.0;
    auto network = std::make_unique<LineMerge>();
    bench::addGridNetwork(*network, roadCount);
    network->extentMin = Point(180.0, 90.0);
    network->extentMax = Point(-180.0, -90.0);
    for (const Line* line : network->lines) {
        for (const Point& p : line->points) {
            network->extentMin = Point(std::fmin(network->extentMin.x, p.x), std::fmin(network->extentMin.y, p.y));
            network->extentMax = Point(std::fmax(network->extentMax.x, p.x), std::fmax(network->extentMax.y, p.y));
        }
    }
    network->extentMin = Point(network->extentMin.x + 0.00007, network->extentMin.y + 0.00007);
    network->extentMax = Point(network->extentMax.x - 0.00007, network->extentMax.y - 0.00007);
    QuietConsole quiet;
    network->sortLinesByMinX();
    return network;
}

std::unique_ptr<LineMerge> networkWithRoadEnds() {
    auto network = gridNetwork();
    QuietConsole quiet;
    network->checkRoadEnds();
    return network;
}

void report(benchmark::State& state, const LineMerge& network) {
    state.counters["lines"] = static_cast<double>(network.lines.size());
    state.counters["nextNodeId"] = static_cast<double>(LineMerge::nextNodeId);
    state.counters["mappedIds"] = static_cast<double>(LineMerge::nodIdMapping.size());
}

// Times `stage` on a network that `prepare` builds outside the timed region.
void timeStage(benchmark::State& state, const std::function<std::unique_ptr<LineMerge>()>& prepare,
               const std::function<void(LineMerge&)>& stage) {
    for (auto _ : state) {
        state.PauseTiming();
        auto network = prepare();
        state.ResumeTiming();
        {
            QuietConsole quiet;
            stage(*network);
        }
        state.PauseTiming();
        report(state, *network);
        network.reset();
        state.ResumeTiming();
    }
}

std::unique_ptr<LineMerge> networkWithRouting() {
    auto network = networkWithRoadEnds();
    QuietConsole quiet;
    network->generateRouting(false);
    return network;
}

// Every tenth road gets a node at its middle point, moved to about 1.5 % of
// the road from its first junction (1 to 1.7 m), so the first pass pushes
// a hundred thousand junctions, each shared by up to four roads.
std::unique_ptr<LineMerge> networkWithCloseNodes() {
    auto network = networkWithRouting();
    for (size_t k = 0; k < network->lines.size(); k += 10) {
        Line& line = *network->lines[k];
        const Point& first = line.points.front();
        const Point& last = line.points.back();
        line.points[1] = Point(first.x + (last.x - first.x) * 0.015, first.y + (last.y - first.y) * 0.015);
        bool moved = false;
        Point unused;
        line.segmentAt(1, &moved, &unused, &unused, &unused, &unused, false, true)->nodeId = LineMerge::nextNodeId++;
    }
    return network;
}

// `roads` straight roads of about 1.4 km, each with its own road id. With
// `crowded`, all start at one point and fan out; otherwise they meet in
// pairs, each pair at its own point on a row of junctions 200 m apart. The
// far ends meet nothing (on the fan about a metre apart). Road-end nodes are given, as the driver does
// before the routing generation.
std::unique_ptr<LineMerge> junctionNetwork(int64_t roads, bool crowded) {
    LineMerge::resetStatics();
    ConfigReader::tolerance = -1.0;
    auto network = std::make_unique<LineMerge>();
    const double pi = 3.141592653589793;
    for (int64_t k = 0; k < roads; ++k) {
        const double angle = 2.0 * pi * static_cast<double>(k) / static_cast<double>(roads);
        const double centreX = crowded ? 10.0 : 10.0 + static_cast<double>(k / 2) * 0.003;
        const double direction = crowded ? angle : (k % 2 == 0 ? 0.25 * pi : 1.25 * pi);
        Line* line = new Line();
        line->points = {Point(centreX, 50.0),
                        Point(centreX + 0.02 * std::cos(direction), 50.0 + 0.013 * std::sin(direction))};
        line->type = 1;
        line->roadClass = 1;
        line->roadId = k + 1;
        line->sequence = k;
        line->updateBoundsAndLength();
        network->lines.push_back(line);
    }
    network->extentMin = Point(9.0, 49.0);
    network->extentMax = Point(40.0, 51.0);
    QuietConsole quiet;
    network->sortLinesByMinX();
    network->checkRoadEnds();
    return network;
}

// Argument: 1 for all roads at one point, 0 for roads meeting in pairs.
void BM_GenerateRoutingJunctions(benchmark::State& state) {
    const bool crowded = state.range(0) == 1;
    timeStage(state, [&] { return junctionNetwork(8000, crowded); },
              [](LineMerge& network) { network.generateRouting(false); });
}

// One road round three points 70 m to 110 m apart, 2,000 times, as the
// splitting leaves it: 5,999 two-point pieces with their own road ids, the
// node at each cut shared by the pieces on either side.
std::unique_ptr<LineMerge> roundAndRoundNetwork() {
    LineMerge::resetStatics();
    ConfigReader::tolerance = -1.0;
    auto network = std::make_unique<LineMerge>();
    const Point corners[3] = {Point(10.0, 50.0), Point(10.001, 50.0), Point(10.0005, 50.001)};
    const int pieces = 5999;
    for (int t = 0; t < pieces; ++t) {
        Line* line = new Line();
        line->points = {corners[t % 3], corners[(t + 1) % 3]};
        line->type = 1;
        line->roadClass = 1;
        line->roadId = t + 2;
        line->sequence = t;
        SegmentDef start(0);
        start.nodeId = t + 1;
        SegmentDef end(1);
        end.nodeId = t + 2;
        line->segments = {start, end};
        line->updateBoundsAndLength();
        network->lines.push_back(line);
    }
    LineMerge::nextNodeId = pieces + 2;
    network->extentMin = Point(9.0, 49.0);
    network->extentMax = Point(40.0, 51.0);
    QuietConsole quiet;
    network->sortLinesByMinX();
    return network;
}

void BM_GenerateRoutingRoundAndRound(benchmark::State& state) {
    timeStage(state, roundAndRoundNetwork, [](LineMerge& network) { network.generateRouting(false); });
}


// Every tenth road gets a run of nodes after its first junction, 3.2 m apart
// with the last one only 1 m behind the one before. Each pass pushes the
// close pair apart and so pulls the node before it into the range of the
// one before that, which the next pass corrects: the run takes one pass per
// node to spread out, and the junction's move at the end reaches the other
// roads there.
constexpr int runNodes = 9;

std::unique_ptr<LineMerge> networkWithNodeRuns() {
    auto network = networkWithRouting();
    for (size_t k = 0; k < network->lines.size(); k += 10) {
        Line& line = *network->lines[k];
        const Point first = line.points.front();
        const Point last = line.points.back();
        double length = 0;
        double azimuth = 0;
        ConfigReader::WGS84.geodesicInverse(first, last, &length, &azimuth);
        std::vector<Point> points{first};
        for (int node = 1; node <= runNodes; ++node) {
            const double metres = 3.2 * std::min(node, runNodes - 1) + (node == runNodes ? 1.0 : 0.0);
            const double share = metres / length;
            points.emplace_back(first.x + (last.x - first.x) * share, first.y + (last.y - first.y) * share);
        }
        points.insert(points.end(), line.points.begin() + 1, line.points.end());
        for (SegmentDef& definition : line.segments) {
            if (definition.pointIndex > 0) definition.pointIndex += runNodes;
        }
        line.points = points;
        bool moved = false;
        Point unused;
        for (int32_t index = 1; index <= runNodes; ++index) {
            line.segmentAt(index, &moved, &unused, &unused, &unused, &unused, false, true)->nodeId =
                LineMerge::nextNodeId++;
        }
    }
    return network;
}

void BM_CheckRoadEnds(benchmark::State& state) {
    timeStage(state, gridNetwork, [](LineMerge& network) { network.checkRoadEnds(); });
}

// Argument: the junction tolerance in metres, 0 for the grid alone.
void BM_GenerateRouting(benchmark::State& state) {
    const double tolerance = state.range(0) > 0 ? static_cast<double>(state.range(0)) : -1.0;
    timeStage(state, networkWithRoadEnds, [&](LineMerge& network) {
        ConfigReader::tolerance = tolerance;
        network.generateRouting(false);
    });
}

void BM_DetectBounds(benchmark::State& state) {
    timeStage(state, networkWithRouting, [](LineMerge& network) { network.detectBounds(); });
}

// The driver's loop: passes until one moves nothing, at most 50.
void timeNodeCheckLoop(benchmark::State& state, const std::function<std::unique_ptr<LineMerge>()>& prepare) {
    timeStage(state, prepare, [&](LineMerge& network) {
        std::ostringstream console;
        std::streambuf* quiet = std::cout.rdbuf(console.rdbuf());
        checkNodesUntilStable(network);
        std::cout.rdbuf(quiet);
        size_t passes = 0;
        for (size_t at = console.str().find("Checking nodes..."); at != std::string::npos;
             at = console.str().find("Checking nodes...", at + 1))
            ++passes;
        state.counters["passes"] = static_cast<double>(passes);
    });
}

void BM_NodeCheckLoop(benchmark::State& state) { timeNodeCheckLoop(state, networkWithCloseNodes); }

void BM_NodeCheckLoopWithNodeRuns(benchmark::State& state) { timeNodeCheckLoop(state, networkWithNodeRuns); }

}  // namespace

BENCHMARK(BM_CheckRoadEnds)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateRouting)->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateRoutingJunctions)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateRoutingRoundAndRound)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectBounds)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeCheckLoop)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeCheckLoopWithNodeRuns)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
