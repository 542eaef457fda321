#include "core/Predicates.h"

#include <cstdint>
#include <cstdlib>

#include "config/Config.h"
#include "core/Numbers.h"

namespace {

constexpr double gridAnchor = 10.0;
constexpr double gridSpacing = 0.00001;

// Nearest grid index of one coordinate, halves rounded away from the anchor.
// Kept as a double so that the neighbour offsets cannot overflow an integer
// even for absurd input; every real index is far inside the exact range.
double nearestGridIndex(double value) {
    const double offset = value - gridAnchor;
    const double shifted = offset < 0 ? offset / gridSpacing - 0.5 : offset / gridSpacing + 0.5;
    return static_cast<double>(doubleToInt64Saturating(shifted));
}

double gridCoordinateAt(double index) { return gridAnchor + index * gridSpacing; }

// Whole degrees, truncated toward zero; NaN gives 0 instead of undefined
// behaviour.
int wholeDegrees(double degrees) { return saturateToInt32(doubleToInt64Saturating(degrees)); }

double headingOf(Point from, Point to) {
    double distance = 0;
    double azimuth = 0;
    ConfigReader::WGS84.geodesicInverse(from, to, &distance, &azimuth);
    return azimuth;
}

}  // namespace

void snapToGrid(Point* result, Point p) {
    *result = p;
    const double kx = nearestGridIndex(p.x);
    const double ky = nearestGridIndex(p.y);

    // The rounded index is not always the geodesically nearest grid point,
    // so measure the eight neighbours as well; of equal distances the first
    // in this order wins.
    double best = 999999999.0;
    int bestX = 0;
    int bestY = 0;
    for (int ox = -1; ox <= 1; ++ox) {
        for (int oy = -1; oy <= 1; ++oy) {
            const Point candidate(gridCoordinateAt(kx + ox), gridCoordinateAt(ky + oy));
            double distance = 0;
            double azimuth = 0;
            ConfigReader::WGS84.geodesicInverse(p, candidate, &distance, &azimuth);
            if (distance < best) {
                best = distance;
                bestX = ox;
                bestY = oy;
            }
        }
    }

    result->x = gridCoordinateAt(kx + bestX);
    result->y = gridCoordinateAt(ky + bestY);
}

int headingDifference(Point a1, Point a2, Point b1, Point b2) {
    const double alpha1 = headingOf(a1, a2);
    const double alpha2 = headingOf(b1, b2);
    const int h1 = wholeDegrees(alpha1);
    const int h2 = wholeDegrees(alpha2);

    const int direct = std::abs(h1 - h2);
    if (direct <= ConfigReader::angleTolerance) return direct;

    // Across north: the smaller heading counts one full turn more.
    const int acrossNorth =
        alpha2 > alpha1 ? std::abs(wholeDegrees(360 + alpha1) - h2) : std::abs(h1 - wholeDegrees(360 + alpha2));
    if (acrossNorth <= ConfigReader::angleTolerance) return acrossNorth;
    return 360;
}

bool headingsWithin(Point a1, Point a2, Point b1, Point b2) {
    return headingDifference(a1, a2, b1, b2) <= ConfigReader::angleTolerance;
}
