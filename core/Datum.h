#pragma once
// The ellipsoid of one geodetic datum, looked up by code in the built-in
// tables, and Vincenty's inverse and direct geodesic problems on it.

#include <string>

#include "core/Point.h"

class Datum {
public:
    double invF = 0.0;
    double f = 0.0;
    double dF = 0.0;
    double a = 0.0;
    double b = 0.0;
    double dx = 0.0;
    double dy = 0.0;
    double dz = 0.0;
    double dA = 0.0;
    std::string code;
    std::string description;

    // An unknown code (compared exactly, letter case included) gives WGS 84
    // under the code "W84".
    explicit Datum(const char* datumCode);

    // Distance p1 -> p2 in metres and forward azimuth at p1 in degrees [0, 360).
    // A datum keeps no state of its computations: any number of threads may
    // compute on one object at once.
    void geodesicInverse(Point p1, Point p2, double* distance, double* azimuth) const;
    // x and y of the point reached from start along azimuth after distance;
    // the destination's flag byte is left as it was.
    void geodesicDirect(Point start, double distance, double azimuth, Point* destination) const;
};
