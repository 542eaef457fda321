#pragma once
// Whether the node spacing of segmentAt can do anything on a line, answered
// without changing the line, so that many lines can be asked at once.

class Datum;
class Line;

// False when a segmentAt call (doubleShift and noMove false) at the point
// index of each of the line's definitions, in order, would only return that
// definition: the definitions ascend strictly by point index and no two
// adjacent routing nodes lie closer than the minimum node distance, tested
// from either node exactly as segmentAt tests them. Such calls move nothing,
// print nothing and change nothing in the line. Computes on `datum`, which
// must be a copy of ConfigReader::WGS84 (the caller's own, so that threads
// do not share one).
bool mayPushNodesApart(const Line& line, Datum& datum);
