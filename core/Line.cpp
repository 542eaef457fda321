// Placeholder until this stage is built.
#include "core/Line.h"

Line::Line() {}
Line::Line(const Line& src, int) : Line() { (void)src; }
void Line::updateBoundsAndLength() {}
void Line::reverse() {}
