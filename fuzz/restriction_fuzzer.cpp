// The restriction-text reader on any text, carried by a road of a small
// network so that every item is also looked up and placed:
//
//        4            6
//        |            |
//   5 ---+--- 1 ----- 2 ----- 3       road 1 carries the text; roads 7 and
//        |                            8 have no points and one point.
//        9 (a loop back to its start)

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/merge.h"
#include "fuzz/FuzzSupport.h"

namespace {

void addRoad(LineMerge& network, int64_t roadId, std::vector<Point> points) {
    Line* line = new Line;
    line->points = std::move(points);
    line->roadId = roadId;
    line->updateBoundsAndLength();
    network.lines.push_back(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (fuzz::silenceConsole(), true);
    (void)quiet;
    fuzz::resetGlobals();

    const Point a(0.00, 0.0), b(0.01, 0.0), c(0.02, 0.0), d(-0.01, 0.0), e(-0.01, 0.01), f(0.01, 0.01),
        g(-0.01, -0.01);
    LineMerge network;
    addRoad(network, 1, {d, b});
    addRoad(network, 2, {b, c});
    addRoad(network, 3, {c, Point(0.03, 0.0)});
    addRoad(network, 4, {d, e});
    addRoad(network, 5, {Point(-0.02, 0.0), d});
    addRoad(network, 6, {b, f});
    addRoad(network, 7, {});
    addRoad(network, 8, {a});
    addRoad(network, 9, {d, g, Point(0.0, -0.01), d});
    network.lines.front()->restriction = std::string(reinterpret_cast<const char*>(data), size);

    network.importRestrictions();
    network.remapRestrictions();
    return 0;
}
