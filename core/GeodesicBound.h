#pragma once
// Rules out pairs of points that cannot lie within a given distance of each
// other, without the geodesic call.
//
// For two points less than a degree apart on both axes and away from the
// poles, each iteration of geodesicInverse works with an arc sigma on the
// auxiliary sphere for a longitude difference at least as large as the
// given one (the correction has the sign of the difference), and returns
// b * A * (sigma - deltaSigma) with A >= 1 and, on an ellipsoid as flat as
// the Earth's (f below 0.01), deltaSigma below 0.2 % of sigma. That arc is
// at least (1 - f) * dLatitude and, as both reduced latitudes lie below the
// point's latitude + 1 degree, at least cos(latitude + 1 degree) *
// dLongitude. The bound takes 0.99 * b times the larger of the two, which
// stays below the returned distance with room to spare; only a bound above
// the distance rules a pair out. Points in one grid cell measure 0 whatever
// the bound says.

#include <algorithm>
#include <cmath>

#include "core/Datum.h"
#include "core/Point.h"

class GeodesicLowerBound {
public:
    // The datum's ellipsoid is taken as it is now.
    GeodesicLowerBound(const Datum& datum, double distanceMetres)
        : distance(distanceMetres),
          flatEnough(datum.f >= 0.0 && datum.f < 0.01),
          metresPerDegree(0.99 * datum.b * degreesToRadians),
          latitudeFactor(1.0 - datum.f) {}

    void setReference(const Point& point) {
        reference = point;
        usable = flatEnough && std::fabs(point.y) <= maxLatitude;
        cosLatitude = std::cos((std::fabs(point.y) + nearDegrees) * degreesToRadians);
    }

    // True only when geodesicInverse from the reference to `point` gives
    // more than the distance.
    bool ruledOut(const Point& point) const {
        if (!usable) return false;
        const double dx = std::fabs(point.x - reference.x);
        const double dy = std::fabs(point.y - reference.y);
        if (!(dx <= nearDegrees && dy <= nearDegrees)) return false;
        const double lowerBound = metresPerDegree * std::max(latitudeFactor * dy, cosLatitude * dx);
        if (!(lowerBound > distance)) return false;
        return !reference.samePosition(point);
    }

private:
    static constexpr double nearDegrees = 1.0;
    static constexpr double maxLatitude = 88.0;
    static constexpr double degreesToRadians = 3.141592653589793 / 180.0;

    const double distance;
    const bool flatEnough;
    const double metresPerDegree;
    const double latitudeFactor;
    Point reference;
    bool usable = false;
    double cosLatitude = 0.0;
};
