#include "core/Point.h"

#include <cmath>
#include <limits>
#include <ostream>

int64_t gridCoordinate(double value) {
    const double scaled = value * 1000000.0;
    // 9.2e18 is safely inside int64; beyond it (and for NaN) use one sentinel.
    if (!(std::fabs(scaled) < 9.2e18)) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(scaled);  // truncation toward zero
}

GridKey gridKey(const Point& p) { return GridKey{gridCoordinate(p.x), gridCoordinate(p.y)}; }

bool Point::samePosition(const Point& other) const {
    return gridCoordinate(x) == gridCoordinate(other.x) && gridCoordinate(y) == gridCoordinate(other.y);
}

std::ostream& operator<<(std::ostream& out, const Point& p) {
    out << "(" << p.x << "," << p.y << ")";
    return out;
}
