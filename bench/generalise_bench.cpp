// Generalisation and splitting at the sizes that used to hurt: a large
// street grid (nine geodesic distances per point, one Douglas-Peucker pass
// per line), one long winding road, and one road that passes the same three
// points again and again.

#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <vector>

#include "core/merge.h"
#include "processing/Simplify.h"
#include "support/GridNetwork.h"
#include "support/QuietConsole.h"

namespace {

// A winding road of n points one to three metres apart, repeatable.
std::vector<Point> windingRoad(int64_t n) {
    std::vector<Point> points;
    points.reserve(static_cast<size_t>(n));
    double x = 10.0, y = 50.0, heading = 0.0;
    uint32_t state = 12345;
    for (int64_t i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        heading += (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.6;
        x += 0.00002 * std::cos(heading);
        y += 0.00002 * std::sin(heading);
        points.emplace_back(x, y);
    }
    return points;
}

// The road that passes three points in turn, n points in all.
std::vector<Point> revisitingRoad(int64_t n) {
    const Point corners[] = {Point(10.0, 50.0), Point(10.001, 50.0), Point(10.0005, 50.001)};
    std::vector<Point> points;
    for (int64_t i = 0; i < n; ++i) points.push_back(corners[i % 3]);
    return points;
}

Line* routableLine(std::vector<Point> points) {
    Line* line = new Line();
    line->points = std::move(points);
    line->type = 1;
    line->roadId = 1;
    line->sequence = 0;
    line->segments.emplace_back(0);
    line->segments.emplace_back(static_cast<int32_t>(line->points.size()) - 1);
    line->updateBoundsAndLength();
    return line;
}

// Runs the generalisation on copies of the given lines' points.
void generaliseRepeatedly(benchmark::State& state, LineMerge& net) {
    std::vector<std::vector<Point>> original;
    std::vector<std::vector<SegmentDef>> definitions;
    size_t pointCount = 0;
    for (const Line* line : net.lines) {
        original.push_back(line->points);
        definitions.push_back(line->segments);
        pointCount += line->points.size();
    }
    bench::QuietConsole quiet;
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < net.lines.size(); ++i) {
            net.lines[i]->points = original[i];
            net.lines[i]->segments = definitions[i];
        }
        resetGridOrigin();
        state.ResumeTiming();

        net.generaliseLines();
        benchmark::ClobberMemory();
    }
    state.counters["lines"] = static_cast<double>(net.lines.size());
    state.counters["points"] = static_cast<double>(pointCount);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pointCount));
}

void BM_GeneraliseGridNetwork(benchmark::State& state) {
    LineMerge net;
    bench::addGridNetwork(net, state.range(0));
    generaliseRepeatedly(state, net);
}

void BM_GeneraliseOneLongRoad(benchmark::State& state) {
    LineMerge net;
    net.lines.push_back(routableLine(windingRoad(state.range(0))));
    generaliseRepeatedly(state, net);
}

// The same points as one long road, cut into roads of ten points.
void BM_GeneraliseLongRoadCutIntoTens(benchmark::State& state) {
    LineMerge net;
    const std::vector<Point> road = windingRoad(state.range(0));
    for (size_t i = 0; i + 10 <= road.size(); i += 10) {
        net.lines.push_back(routableLine(std::vector<Point>(road.begin() + i, road.begin() + i + 10)));
    }
    generaliseRepeatedly(state, net);
}

void BM_GeneraliseRevisitingRoad(benchmark::State& state) {
    LineMerge net;
    net.lines.push_back(routableLine(revisitingRoad(state.range(0))));
    generaliseRepeatedly(state, net);
}

// The splitting stage on one line made afresh for every iteration.
template <typename MakeLine>
void splitRepeatedly(benchmark::State& state, MakeLine makeLine) {
    bench::QuietConsole quiet;
    for (auto _ : state) {
        state.PauseTiming();
        LineMerge::resetStatics();
        LineMerge net;
        net.lines.push_back(makeLine());
        net.sequenceCounter = 1;
        net.roadIdCounter = 1;
        state.ResumeTiming();

        net.checkSelfIntersections(7);
        benchmark::DoNotOptimize(net.lines.size());

        state.PauseTiming();
        for (Line* line : net.lines) delete line;
        net.lines.clear();
        state.ResumeTiming();
    }
    state.counters["points"] = static_cast<double>(state.range(0));
}

// The road that passes three points again and again is cut into one piece
// per stretch.
void BM_SplitRevisitingRoad(benchmark::State& state) {
    splitRepeatedly(state, [&state] { return routableLine(revisitingRoad(state.range(0))); });
}

// A long road with a routing node every fourth point, as the second
// splitting stage sees long merged roads: cut into pieces of 51 definitions.
void BM_SplitLongRoadWithManyNodes(benchmark::State& state) {
    splitRepeatedly(state, [&state] {
        Line* line = routableLine(windingRoad(state.range(0)));
        line->segments.clear();
        for (int32_t i = 0; i < static_cast<int32_t>(line->points.size()); i += 4) {
            line->segments.emplace_back(i);
            line->segments.back().nodeId = LineMerge::nextNodeId++;
        }
        return line;
    });
}

}  // namespace

BENCHMARK(BM_GeneraliseGridNetwork)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GeneraliseOneLongRoad)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GeneraliseLongRoadCutIntoTens)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GeneraliseRevisitingRoad)->Arg(6000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SplitRevisitingRoad)->Arg(6000)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SplitLongRoadWithManyNodes)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
