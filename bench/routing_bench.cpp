// The routing stages on a generated street grid of about a million roads:
// road-end nodes, routing generation on the grid and with a 2 m junction
// tolerance, bound detection, and the driver's node-check loop on a grid
// where every tenth road has a node too close to its first junction, and on
// one where every tenth road starts with a run of nodes that takes one pass
// per node to spread out.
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
BENCHMARK(BM_DetectBounds)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeCheckLoop)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeCheckLoopWithNodeRuns)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
