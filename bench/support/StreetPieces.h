#pragma once
// A generated network for the merging benchmark: a square lattice of
// junctions about 100 m apart with one short line (three points, the middle
// one slightly off the straight line) between every two neighbouring
// junctions, as road data cuts streets into pieces. Unlike the plain street
// grid, the pieces of a two-way street are digitised in either direction, so
// that the merging turns half of them round and joins in front as often as
// at the end; every junction carries its routing node on each piece that
// ends there; and every eighth cross street has the name and type of the
// streets it crosses, so that three candidates meet one end and the heading
// decides. One street in five is one-way. The mix follows the index, so runs
// are repeatable.

#include <cmath>
#include <cstdint>
#include <string>

#include "core/merge.h"

namespace bench {

// Adds about `roads` lines to net.lines and the pair (id, id) of each to
// net.roadIdMapping, as the import leaves them.
inline void addStreetPieces(LineMerge& net, int64_t roads, double originX = 10.0, double originY = 50.0) {
    const int64_t side = static_cast<int64_t>(std::sqrt(static_cast<double>(roads) / 2.0)) + 1;
    const double step = 0.001;
    int64_t id = 1;
    const auto junctionNode = [side](int64_t row, int64_t col) { return row * side + col + 1; };
    auto addPiece = [&](int64_t r0, int64_t c0, int64_t r1, int64_t c1, int64_t street, bool crossNamed) {
        Line* line = new Line();
        const double x0 = originX + c0 * step, y0 = originY + r0 * step;
        const double x1 = originX + c1 * step, y1 = originY + r1 * step;
        const double mx = (x0 + x1) / 2 + ((id % 3) - 1) * 0.00002;
        const double my = (y0 + y1) / 2 + ((id % 5) - 2) * 0.00002;
        const bool oneway = street % 5 == 0;
        const bool against = !oneway && (id * 2654435761u) % 2 == 1;
        line->points = {Point(x0, y0), Point(mx, my), Point(x1, y1)};
        line->segments = {SegmentDef(0), SegmentDef(2)};
        line->segments[0].nodeId = junctionNode(r0, c0);
        line->segments[1].nodeId = junctionNode(r1, c1);
        if (against) line->reverse();
        line->type = crossNamed ? 1 : 1 + static_cast<int32_t>(street % 6);
        line->label = crossNamed ? "Ring" : "Street " + std::to_string(street);
        line->oneway = oneway ? 1 : 0;
        line->speed = 3;
        line->roadClass = 1;
        line->toll = 0;
        line->roadId = id;
        line->sequence = id - 1;
        line->updateBoundsAndLength();
        net.lines.push_back(line);
        net.roadIdMapping.push_back(RoadIdPair{id, id});
        ++id;
    };
    for (int64_t row = 0; row < side; ++row) {
        for (int64_t col = 0; col < side; ++col) {
            // Row streets 0, 8, 16, ... and column streets 0, 8, 16, ... are all "Ring".
            if (col + 1 < side) addPiece(row, col, row, col + 1, row, row % 8 == 0);
            if (row + 1 < side) addPiece(row, col, row + 1, col, side + col, col % 8 == 0);
        }
    }
}

}  // namespace bench
