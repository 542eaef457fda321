// Cost of node moves on a street grid: building the index (at a stage's
// first move), and one move of a shared junction (four roads meet at each).

#include <benchmark/benchmark.h>

#include "core/NodeMoves.h"
#include "core/merge.h"
#include "support/GridNetwork.h"

namespace {

void BM_BuildNodeMoveIndex(benchmark::State& state) {
    LineMerge net;
    bench::addGridNetwork(net, state.range(0));
    const Point nowhere{-170.0, -80.0};
    for (auto _ : state) {
        NodeMoveIndex index(net.lines);
        index.applyMove(nowhere, nowhere);
        benchmark::DoNotOptimize(index);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(net.lines.size()));
}
BENCHMARK(BM_BuildNodeMoveIndex)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Moves a junction half a metre east and back again, so the network stays
// the same from one iteration to the next.
void BM_MoveJunction(benchmark::State& state) {
    LineMerge net;
    bench::addGridNetwork(net, state.range(0));
    NodeMoveIndex index(net.lines);
    index.applyMove(Point{-170.0, -80.0}, Point{-170.0, -80.0});  // builds the index
    const Point junction = net.lines[net.lines.size() / 2]->points.front();
    const Point shifted{junction.x + 0.000007, junction.y};
    for (auto _ : state) {
        index.applyMove(junction, shifted);
        index.applyMove(shifted, junction);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_MoveJunction)->Arg(10000)->Arg(1000000);

}  // namespace
BENCHMARK_MAIN();
