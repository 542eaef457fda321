// Line merging of a network of about a million short lines, as the driver
// runs it: the list sorted by minX, then every pass until one merges nothing.

#include <benchmark/benchmark.h>

#include <memory>

#include "core/merge.h"
#include "support/GridNetwork.h"
#include "support/QuietConsole.h"
#include "support/StreetPieces.h"
#include "tests/support/Globals.h"

namespace {

constexpr int64_t networkLines = 1000000;

template <void (*addNetwork)(LineMerge&, int64_t, double, double)>
void mergeNetwork(benchmark::State& state) {
    size_t before = 0;
    size_t after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetAllGlobals();
        auto network = std::make_unique<LineMerge>();
        addNetwork(*network, networkLines, 10.0, 50.0);
        {
            bench::QuietConsole quiet;
            network->sortLinesByMinX();
        }
        before = network->lines.size();
        state.ResumeTiming();

        {
            bench::QuietConsole quiet;
            network->mergeLines(network->lines, false);
        }

        state.PauseTiming();
        after = network->lines.size();
        network.reset();
        state.ResumeTiming();
    }
    state.counters["lines"] = static_cast<double>(before);
    state.counters["merged_to"] = static_cast<double>(after);
}

// The shared street grid: every piece runs east or north.
BENCHMARK(mergeNetwork<bench::addGridNetwork>)->Name("MergeStreetGrid")->Unit(benchmark::kMillisecond)->Iterations(2);
// Pieces in both directions with routing nodes and same-named cross streets.
BENCHMARK(mergeNetwork<bench::addStreetPieces>)->Name("MergeStreetPieces")->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
