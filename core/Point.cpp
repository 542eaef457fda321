/*
 * Prints a Point and defines the shared empty house-number record.
 */
#include "core/Point.h"

#include <ostream>

std::ostream& operator<<(std::ostream& out, const Point& p) {
    out << "(" << p.x << "," << p.y << ")";
    return out;
}

const HouseNumbers noHouseNumbers;
