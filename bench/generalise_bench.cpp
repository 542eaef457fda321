// Generalisation of a large street grid: snapping (nine geodesic distances
// per point) and the Douglas-Peucker pass over every line.

#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>
#include <vector>

#include "core/merge.h"
#include "processing/Simplify.h"
#include "support/GridNetwork.h"

namespace {

void BM_GeneraliseGridNetwork(benchmark::State& state) {
    LineMerge net;
    bench::addGridNetwork(net, state.range(0));
    std::vector<std::vector<Point>> original;
    original.reserve(net.lines.size());
    size_t pointCount = 0;
    for (const Line* line : net.lines) {
        original.push_back(line->points);
        pointCount += line->points.size();
    }

    // The stage title is not what is measured.
    std::ostringstream sink;
    std::streambuf* console = std::cout.rdbuf(sink.rdbuf());
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < net.lines.size(); ++i) net.lines[i]->points = original[i];
        resetGridOrigin();
        sink.str("");
        state.ResumeTiming();

        net.generaliseLines();
        benchmark::ClobberMemory();
    }
    std::cout.rdbuf(console);

    state.counters["lines"] = static_cast<double>(net.lines.size());
    state.counters["points"] = static_cast<double>(pointCount);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(net.lines.size()));
}

}  // namespace

BENCHMARK(BM_GeneraliseGridNetwork)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
