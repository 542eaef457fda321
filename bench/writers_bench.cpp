// The output writers on a generated street grid: the ESRI tables and
// shapefiles, and the Polish Format file, written into a scratch folder.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "config/Config.h"
#include "core/merge.h"
#include "routing/Renumbering.h"
#include "support/GridNetwork.h"

namespace {

// The grid with a routing node at both ends of every road, the nodes shared
// where roads meet, and every node weighed as a road end.
void addRoutedGrid(LineMerge& net, int64_t roads) {
    bench::addGridNetwork(net, roads);
    // Maps each grid point to its node id; emplace keeps the first id given to a point, so roads
    // meeting there share it, and new ids count up from 3000000000 by map size (3000000000,
    // 3000000001, ...).
    std::map<GridKey, int64_t> nodeAt;
    for (Line* line : net.lines) {
        // The first and last point of the line; a line with one point yields index 0 twice and so
        // two segment definitions on the same node.
        for (int32_t index : {0, static_cast<int32_t>(line->points.size()) - 1}) {
            const auto found = nodeAt.emplace(gridKey(line->points[static_cast<size_t>(index)]),
                                              static_cast<int64_t>(nodeAt.size()) + 3000000000);
            SegmentDef def(index);
            def.nodeId = found.first->second;
            line->segments.push_back(def);
            net.nodeWeight[def.nodeId] = 50;
        }
        // Each road id is mapped to itself.
        net.roadIdMapping.push_back({line->roadId, line->roadId});
    }
}

class ScratchFolder {
public:
    // The writers' outputs land in the current directory, so the process moves into a fresh
    // temporary folder; the destructor moves back before removing the folder and everything in it.
    ScratchFolder() : previous_(std::filesystem::current_path()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "wayforge-bench-XXXXXX").string();
        // mkdtemp fills in the X characters in place, hence the writable buffer.
        if (!mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
        std::filesystem::current_path(folder_);
    }
    ~ScratchFolder() {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path folder_;
};

// The writers' console lines would drown the benchmark's own.
class QuietConsole {
public:
    // sink_ is declared before previous_, so it is built before std::cout is pointed at it.
    QuietConsole() : previous_(std::cout.rdbuf(sink_.rdbuf())) {}
    ~QuietConsole() { std::cout.rdbuf(previous_); }

private:
    std::ostringstream sink_;
    std::streambuf* previous_;
};

template <class Write>
void runWriters(benchmark::State& state, bool enumerate, Write write) {
    // The network is built once, outside the timed loop; only the write is measured.
    LineMerge net;
    addRoutedGrid(net, state.range(0));
    ScratchFolder folder;
    for (auto _ : state) {
        // Each pass resets the renumbering and the enumerate switch so every write starts from the
        // same state.
        resetRenumbering();
        ConfigReader::enumerate = enumerate;
        QuietConsole quiet;
        write(net);
    }
    // Restores the static options so later benchmarks start from their defaults.
    ConfigReader::resetStatics();
    state.counters["roads"] = static_cast<double>(net.lines.size());
}

void BM_ProcessedLine(benchmark::State& state) {
    runWriters(state, false, [](LineMerge& net) { net.exportLines(); });
}

void BM_SegmentsAndNodes(benchmark::State& state) {
    runWriters(state, false, [](LineMerge& net) { net.exportSegments(); });
}

void BM_Mapping(benchmark::State& state) {
    runWriters(state, false, [](LineMerge& net) { net.exportMapping(); });
}

// The Polish Format writer runs with enumerate switched on.
void BM_PolishFormat(benchmark::State& state) {
    runWriters(state, true, [](LineMerge& net) { net.exportPolish(); });
}

// Each argument is the road count handed to the grid generator.
BENCHMARK(BM_ProcessedLine)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentsAndNodes)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mapping)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolishFormat)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
