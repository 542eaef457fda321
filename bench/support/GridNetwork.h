#pragma once
// A generated street grid for benchmarks: a square lattice of junctions
// about 100 m apart, with one short road (three points, the middle one
// slightly off the straight line) between every two neighbouring junctions.
// Every fourth street keeps one name, so long straight runs can merge, and
// the attribute mix is fixed by the index, so runs are repeatable.

#include <cmath>
#include <cstdint>
#include <string>

#include "core/merge.h"

namespace bench {

// Adds about `roads` lines to net.lines (the lattice side is rounded).
inline void addGridNetwork(LineMerge& net, int64_t roads, double originX = 10.0, double originY = 50.0) {
    const int64_t side = static_cast<int64_t>(std::sqrt(static_cast<double>(roads) / 2.0)) + 1;
    const double step = 0.001;  // about 70 m in x and 110 m in y at 50 N
    int64_t id = 1;
    auto addRoad = [&](double x0, double y0, double x1, double y1, int64_t street) {
        Line* line = new Line();
        const double mx = (x0 + x1) / 2 + ((id % 3) - 1) * 0.00002;
        const double my = (y0 + y1) / 2 + ((id % 5) - 2) * 0.00002;
        line->points = {Point(x0, y0), Point(mx, my), Point(x1, y1)};
        line->type = 1 + static_cast<int32_t>(street % 6);
        line->label = "Street " + std::to_string(street / 4);
        line->speed = 3;
        line->roadClass = 1;
        line->toll = 0;
        line->roadId = id;
        line->sequence = id - 1;
        line->updateBoundsAndLength();
        net.lines.push_back(line);
        ++id;
    };
    for (int64_t row = 0; row < side; ++row) {
        for (int64_t col = 0; col < side; ++col) {
            // Both ends of a road come from the lattice indexes, so the roads
            // at one junction share its coordinates to the last bit.
            const double x = originX + col * step;
            const double y = originY + row * step;
            const double nextX = originX + (col + 1) * step;
            const double nextY = originY + (row + 1) * step;
            if (col + 1 < side) addRoad(x, y, nextX, y, row);
            if (row + 1 < side) addRoad(x, y, x, nextY, side + col);
        }
    }
}

}  // namespace bench
