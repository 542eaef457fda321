// Placeholder until this stage is built.
#include "core/Datum.h"

Datum::Datum(const char*) {}
void Datum::geodesicInverse(Point, Point, double*, double*) {}
void Datum::geodesicDirect(Point, double, double, Point*) {}
double Datum::geodesicInverseLoop() { return 0.0; }
