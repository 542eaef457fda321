// Placeholder until this stage is built.
#include "core/merge.h"
#include "processing/Simplify.h"

void LineMerge::generaliseLines() {}
void Line::generaliseLine() {}
void simplify(std::vector<Point>&, Line*, std::vector<int>*, float) {}
void douglasPeucker(const std::vector<Point>&, int, int, float, std::vector<int>*) {}
void resetGridOrigin() {}
