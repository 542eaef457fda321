// Placeholder until this stage is built.
#include "core/merge.h"

void LineMerge::mergeLines(std::vector<Line*>&, bool) {}
void LineMerge::mergeLine(std::vector<Line*>&, Line**, bool) {}
void LineMerge::addRoadIdPair(int64_t, int64_t) {}
bool Line::join(Line&) { return false; }
