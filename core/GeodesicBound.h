#pragma once
// Rules out pairs of points that cannot lie within a given distance of each
// other, without the geodesic call.
//
// For two points less than a degree apart on both axes and away from the
// poles, each iteration of geodesicInverse works with an arc sigma on the
// auxiliary sphere between the reduced latitudes U1, U2, for a longitude
// difference lambda at least as large as the given one L (the correction
// has the sign of the difference), and returns b * A * (sigma - deltaSigma)
// with A >= 1 and, on an ellipsoid as flat as the Earth's (f below 0.01),
// deltaSigma below 0.2 % of sigma. On the sphere
//   sin^2(sigma / 2) = sin^2(dU / 2) + cos U1 cos U2 sin^2(lambda / 2),
// and for arcs below a degree 2 sin(x / 2) is x within 0.002 %; the reduced
// latitudes differ by at least (1 - f) * dLatitude, and both cosines are at
// least cos(latitude + 1 degree) of the reference point. So
//   sigma >= sqrt(((1 - f) * dLatitude)^2 + (cos(latitude + 1 degree) * dLongitude)^2)
// within those 0.002 %. The bound takes 0.99 * b times that root, which
// stays below the returned distance with room to spare; only a bound above
// the distance rules a pair out. Points in one grid cell measure 0 whatever
// the bound says.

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
    bool ruledOut(const Point& point) const { return ruledOut(point, distance); }

    // The same for another distance.
    bool ruledOut(const Point& point, double metres) const {
        if (!(lowerBound(point) > metres)) return false;
        return !reference.samePosition(point);
    }

private:
    // At most what geodesicInverse from the reference to `point` gives; 0
    // where the bound does not hold.
    double lowerBound(const Point& point) const {
        if (!usable) return 0.0;
        const double dx = std::fabs(point.x - reference.x);
        const double dy = std::fabs(point.y - reference.y);
        if (!(dx <= nearDegrees && dy <= nearDegrees)) return 0.0;
        const double along = latitudeFactor * dy;
        const double across = cosLatitude * dx;
        return metresPerDegree * std::sqrt(along * along + across * across);
    }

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
