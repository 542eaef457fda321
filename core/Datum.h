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
    void geodesicInverse(Point p1, Point p2, double* distance, double* azimuth);
    // x and y of the point reached from start along azimuth after distance;
    // the destination's flag byte is left as it was.
    void geodesicDirect(Point start, double distance, double azimuth, Point* destination);

private:
    double geodesicInverseLoop();
    // Working values of the last computation (written by each call).
    double tanU1 = 0, tanU2 = 0, U1 = 0, U2 = 0, sinU1 = 0, cosU1 = 0, sinU2 = 0, cosU2 = 0;
    double L = 0, lambda = 0, sinLambda = 0, cosLambda = 0;
    double sinSqSigma = 0, sinSigma = 0, cosSigma = 0, tanSigma = 0, sigma = 0;
    double sinAlpha = 0, cosAlpha = 0, cosSqAlpha = 0, cos2SigmaM = 0;
    double uSq = 0, A = 0, B = 0, C = 0, deltaSigma = 0;
    double previousDistance = 0, currentDistance = 0;
    double alpha1 = 0, tanSigma1 = 0, sigma1 = 0, twoSigmaM = 0;
};

// The calling thread's own copy of `shared`. A datum keeps the working
// values of its last computation, so two threads must never compute on one
// object; each call of the inverse and direct problems writes every working
// value before it reads it, so a copy computes bit for bit what `shared`
// does. The copy takes shared's ellipsoid again whenever it differs.
Datum& threadCopyOf(const Datum& shared);
