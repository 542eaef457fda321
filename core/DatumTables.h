#pragma once
// The built-in ellipsoid and datum tables that Datum looks codes up in.
// Both are constant aggregates of character arrays and numbers, so they are
// filled in at compile time and are complete before any static object of
// the program is constructed.

#include <cstdint>

struct Ellipsoid {
    char name[27];
    char code[3];
    double a;     // semi-major axis, metres
    double invF;  // inverse flattening 1/f
};

// A geodetic datum with its three-parameter shift to WGS 84 and the error
// estimates of the shift, all in metres.
struct DatumDefinition {
    char name[90];
    char region[90];
    char code[6];
    char ellipsoidCode[3];
    int32_t dx, dy, dz;
    int32_t ex, ey, ez;
};

// Number of real rows; each table ends with one more row, the terminator,
// whose name (and, for datums, code) is "END".
constexpr int ellipsoidRowCount = 28;
constexpr int datumRowCount = 223;

extern const Ellipsoid ellipsoidTable[ellipsoidRowCount + 1];
extern const DatumDefinition datumTable[datumRowCount + 1];
