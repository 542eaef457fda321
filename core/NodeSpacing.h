#pragma once
// Where the node spacing of segmentAt can first do anything on a line,
// answered without changing the line, so that many lines can be asked at
// once.

#include <cstddef>

class Datum;
class Line;

// The first k for which a segmentAt call (doubleShift and noMove false) at
// the point index of definition k may push two routing nodes apart, when
// such calls are made for every definition in order; the number of
// definitions when none may. Every call before that one only returns its
// definition: it moves nothing, prints nothing and changes nothing in the
// line, so the calls after it see the line as it is now. That holds when the
// definitions ascend strictly by point index (otherwise the answer is 0) and
// the call tests the adjacent routing nodes exactly as segmentAt does.
// Computes on `datum`, ConfigReader::WGS84.
size_t firstLookupThatMayPush(const Line& line, Datum& datum);
