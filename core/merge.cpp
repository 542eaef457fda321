// Placeholder until this stage is built.
#include "core/merge.h"

LineMerge::LineMerge() {}
LineMerge::~LineMerge() {
    for (Line* l : lines) delete l;
}
int64_t LineMerge::nextNodeId = 1;
void LineMerge::resetStatics() { nodIdMapping.clear(); nextNodeId = 1; }
int64_t LineMerge::resolveNodeId(int64_t id) { return id; }
void LineMerge::showProgress(int, int) {}
