#pragma once
// Cells of the junction tolerance: a grid of longitude and latitude wide and
// tall enough that two points whose geodesic distance lies within the
// tolerance stand in the same cell or in neighbouring ones, so that the
// points a point may join are found among the nine cells around it.
//
// The sizes come from the lower bound of core/GeodesicBound.h: for points
// less than a degree apart, away from the poles, the distance is at least
// 0.99 b (1 - f) dLatitude and at least 0.99 b cos(latitude + 1 degree)
// dLongitude (b in metres per radian, the differences in radians), so a
// pair within the tolerance differs by at most the tolerance over those
// factors on each axis. The cosine is taken at the highest latitude of the
// network, with a degree to spare for points that node moves push. Two
// points on one cell of the 1e-6 degree grid measure 0 whatever their
// distance, so no cell is smaller than two grid steps. Longitudes are taken
// modulo 360 and the cells wrap around, as the geodesic distance does.
//
// A point with a coordinate that is not finite, far beyond the range of
// degrees or beyond the latitudes where the bound holds has no cell; the
// caller matches such points by their boxes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/Datum.h"
#include "core/Line.h"
#include "core/Point.h"

class ToleranceCells {
public:
    // For the routable lines (road id not -1) of the network as they stand.
    ToleranceCells(const std::vector<Line*>& lines, const Datum& datum, double tolerance) {
        if (!(datum.f >= 0.0 && datum.f < 0.01) || !(tolerance >= 0.0)) return;
        double highest = 0.0;
        for (const Line* line : lines) {
            if (line->roadId == -1) continue;
            for (const Point& p : line->points) {
                if (hasPlace(p, highestLatitude)) highest = std::max(highest, std::fabs(p.y));
            }
        }
        band = std::min(highest + 1.0, highestLatitude);
        const double metresPerDegree = 0.99 * datum.b * degreesToRadians;
        const double smallest = 2e-6;
        height = std::max(smallest, tolerance / (metresPerDegree * (1.0 - datum.f))) * (1.0 + 1e-9);
        const double narrowest =
            std::max(smallest, tolerance / (metresPerDegree * std::cos((band + 1.0) * degreesToRadians))) *
            (1.0 + 1e-9);
        // Beyond half a degree the bound no longer covers the neighbours.
        usable = narrowest <= 0.5 && height <= 0.5;
        if (!usable) return;
        // Whole columns round the globe, none narrower than needed, so that
        // the last one borders the first as any two others do.
        columns = static_cast<int64_t>(std::floor(360.0 / narrowest));
        width = 360.0 / static_cast<double>(columns);
    }

    // Whether points can be matched through the cells at all.
    bool usableCells() const { return usable; }

    // Whether the point stands in a cell.
    bool inCells(const Point& p) const { return hasPlace(p, band); }

    // The cell of a point that stands in one; every other point gets
    // `noCell`.
    uint64_t cellOf(const Point& p) const {
        if (!inCells(p)) return noCell;
        const double longitude = p.x - 360.0 * std::floor((p.x + 180.0) / 360.0);
        int64_t column = static_cast<int64_t>(std::floor((longitude + 180.0) / width));
        column = std::min(std::max(column, int64_t{0}), columns - 1);
        const int64_t row = static_cast<int64_t>(std::floor((p.y + 90.0) / height));
        return pack(column, row);
    }

    // The nine cells around a cell and the cell itself, each once.
    int around(uint64_t cell, uint64_t out[9]) const {
        const int64_t column = static_cast<int64_t>(cell >> 32);
        const int64_t row = static_cast<int64_t>(cell & 0xffffffffULL);
        int count = 0;
        for (int64_t dc = -1; dc <= 1; ++dc) {
            const int64_t c = ((column + dc) % columns + columns) % columns;
            for (int64_t dr = -1; dr <= 1; ++dr) {
                const uint64_t neighbour = pack(c, row + dr);
                bool seen = false;
                for (int k = 0; k < count; ++k) seen = seen || out[k] == neighbour;
                if (!seen) out[count++] = neighbour;
            }
        }
        return count;
    }

    static constexpr uint64_t noCell = ~uint64_t{0};

private:
    static constexpr double degreesToRadians = 3.141592653589793 / 180.0;
    // The bound holds up to 88 degrees of the reference point; a degree is
    // kept for pushes.
    static constexpr double highestLatitude = 87.0;

    static bool hasPlace(const Point& p, double latitudeBand) {
        return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= 1e6 && std::fabs(p.y) <= latitudeBand;
    }

    static uint64_t pack(int64_t column, int64_t row) {
        return static_cast<uint64_t>(static_cast<uint32_t>(column)) << 32 | static_cast<uint32_t>(row);
    }

    bool usable = false;
    double band = 0.0;
    double width = 1.0;
    double height = 1.0;
    int64_t columns = 1;
};
