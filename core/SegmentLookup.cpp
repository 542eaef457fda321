// Placeholder until this stage is built.
#include "core/Line.h"

SegmentDef* Line::segmentAt(int, bool*, Point*, Point*, Point*, Point*, bool, bool) { return nullptr; }
