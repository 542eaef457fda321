#pragma once
// One road of the network: its polyline, its segment definitions (ascending
// by point index, at most one per point) and the attributes the import read.
//
// Where the methods live:
//   core/Line.cpp              constructors, updateBoundsAndLength, reverse
//   core/SegmentLookup.cpp     segmentAt
//   processing/Merging.cpp     join
//   processing/Simplify.cpp    generaliseLine

#include <cstdint>
#include <string>
#include <vector>

#include "core/CompactText.h"
#include "core/Point.h"

class Line {
public:
    // The members are grouped by width so that no padding sits between
    // them: one Line is held per road.
    std::vector<Point> points;
    std::vector<SegmentDef> segments;
    int64_t roadId = -1;    // -1: not routable, or no id yet
    int64_t sequence = -1;  // order of creation
    int64_t nonRefNodeId = 0;
    int64_t refNodeId = 0;
    double minX = 0.0;  // box: smallest x less 0.0001
    double maxX = 0.0;  // largest x plus 0.0001
    double minY = 0.0;
    double maxY = 0.0;
    double length = 0.0;  // geodesic length, metres
    // The label is filled on most roads and stays a plain string; the other
    // texts are mostly empty and take four bytes each while they are.
    std::string label;
    int32_t level = -1;
    int32_t endLevel = -1;
    int32_t type = 0;
    int32_t oneway = 0;       // 1 along the points, 0 both ways, -1 against them
    int32_t toll = -1;
    int32_t speed = -1;
    int32_t roadClass = -1;
    int8_t vehicle[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // E, D, C, B, T, P, I, R; 1 = closed, else 0
    CompactText label3;
    CompactText label2;
    CompactText city;
    CompactText region;
    CompactText country;
    CompactText zip;
    CompactText restriction;  // restriction text, consumed by importRestrictions
    bool merged = false;  // takes no part in the next merging pass

    Line();
    // The cut copy: src's attributes, its points 0..lastPoint and the
    // definitions up to lastPoint; merged is set, road id and sequence -1.
    Line(const Line& src, int lastPoint);
    Line(const Line&) = default;
    Line& operator=(const Line&) = default;

    // Lines from this many points on have their stretches measured on all
    // threads by updateBoundsAndLength, unless it is called from the body
    // of a parallel loop (core/Parallel.h): loops over lines take such
    // lines afterwards, one by one.
    static constexpr size_t spreadMeasurePoints = 16384;
    bool measuredOnAllThreads() const { return points.size() >= spreadMeasurePoints; }

    // The box and the geodesic length of the points; the same to the last
    // bit however the stretches are shared among the threads.
    void updateBoundsAndLength();
    void reverse();

    // The definition at pointIndex, created in order when missing. Unless
    // noMove, reports in the four positions how this node and an adjacent
    // routing node closer than the minimum node distance must move apart.
    // The pointer is valid only until this line's definitions change.
    SegmentDef* segmentAt(int pointIndex, bool* moved, Point* oldPoint, Point* newPoint,
                          Point* oldNeighbour, Point* newNeighbour, bool doubleShift, bool noMove);

    // Joins other to this line at a shared end; false when refused.
    bool join(Line& other);

    // Snaps to the generalisation grid and simplifies, keeping node points.
    void generaliseLine();
};
