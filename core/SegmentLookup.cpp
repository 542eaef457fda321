#include <algorithm>
#include <cstddef>
#include <iostream>

#include "config/Config.h"
#include "core/GeodesicBound.h"
#include "core/Line.h"
#include "core/NodeSpacing.h"

namespace {

// The caller's records for the positions of a push-apart.
struct NodeMove {
    bool* moved;
    Point* oldPoint;
    Point* newPoint;
    Point* oldNeighbour;
    Point* newNeighbour;
};

bool isRoutingNode(const SegmentDef& def) { return def.nodeId >= 0; }

bool hasPoint(const Line& line, const SegmentDef& def) {
    return def.pointIndex >= 0 && static_cast<size_t>(def.pointIndex) < line.points.size();
}

void printBoundPairTooClose(int64_t roadId) {
    std::cout << "Critical error - road has 2 bound points which are too close to each other -\n"
              << "Bound points cannot be moved - so I am 'unbounding' one of the node\n"
              << "Fix these points manually and remember to change coordinates in the other map too\n"
              << "RgnId: " << roadId << "\n";
}

// Works out how `target` and its adjacent routing node `neighbour` move
// apart when they lie `distance` metres apart along `azimuth` (from the
// target to the neighbour). The neighbour goes on along the azimuth, the
// target back the other way. Computed positions receive only x and y, so the
// caller's records keep their flag bytes; copied line points come whole.
void pushApart(const Line& line, const SegmentDef& target, SegmentDef& neighbour, double distance,
               double azimuth, bool neighbourIsNext, bool doubleShift, const NodeMove& move) {
    const Point& targetPoint = line.points[static_cast<size_t>(target.pointIndex)];
    const Point& neighbourPoint = line.points[static_cast<size_t>(neighbour.pointIndex)];
    const double shortfall = ConfigReader::minNodeDistance - distance;
    *move.moved = true;

    // Against the next node the neighbour's share is half the shortfall,
    // against the previous node all of it; never less than the smallest
    // shift worth making.
    double neighbourShift = std::max(ConfigReader::minNodeShift, neighbourIsNext ? shortfall * 0.5 : shortfall);
    if (doubleShift) neighbourShift *= 2.0;
    ConfigReader::WGS84.geodesicDirect(neighbourPoint, neighbourShift, azimuth, move.newNeighbour);

    // With doubleShift the caller's own node is pinned (an edge node of the
    // data) and the neighbour alone makes up for it.
    if (doubleShift) {
        *move.newPoint = targetPoint;
    } else {
        double backDistance = 0.0;
        double backAzimuth = 0.0;
        ConfigReader::WGS84.geodesicInverse(neighbourPoint, targetPoint, &backDistance, &backAzimuth);
        const double targetShift = std::max(0.5, shortfall * 0.5);
        ConfigReader::WGS84.geodesicDirect(targetPoint, targetShift, backAzimuth, move.newPoint);
    }
    *move.oldPoint = targetPoint;
    *move.oldNeighbour = neighbourPoint;

    // Bound nodes sit on the edge of the data and must match the map next
    // door, so they stay. When both are bound one of them has to give way:
    // the neighbour loses its bound mark and moves.
    if (neighbour.bound != 0) {
        if (target.bound == 0) {
            *move.newNeighbour = neighbourPoint;
        } else {
            printBoundPairTooClose(line.roadId);
            neighbour.bound = 0;
            if (!neighbourIsNext) *move.moved = false;
        }
    }
    if (target.bound != 0) *move.newPoint = targetPoint;
}

// Distance and azimuth between the points of two definitions, when the pair
// is a candidate for pushing apart: both are routing nodes at real points of
// the line. Two nodes at one grid position are a shared junction, not a
// spacing fault; pushing them would send both the same way (azimuth 0) and
// drag the junction north on every pass, so they are left alone.
bool tooClose(const Line& line, const SegmentDef& target, const SegmentDef& neighbour, Datum& datum,
              double* distance, double* azimuth) {
    if (!isRoutingNode(neighbour) || !hasPoint(line, target) || !hasPoint(line, neighbour)) return false;
    const Point& targetPoint = line.points[static_cast<size_t>(target.pointIndex)];
    const Point& neighbourPoint = line.points[static_cast<size_t>(neighbour.pointIndex)];
    if (targetPoint.samePosition(neighbourPoint)) return false;
    // Most adjacent nodes lie far apart: a bound settles them without the
    // inverse, whose distance and azimuth are only needed for a push.
    GeodesicLowerBound bound(datum, ConfigReader::minNodeDistance);
    bound.setReference(targetPoint);
    if (bound.ruledOut(neighbourPoint)) return false;
    datum.geodesicInverse(targetPoint, neighbourPoint, distance, azimuth);
    return *distance < ConfigReader::minNodeDistance;
}

}  // namespace

size_t firstLookupThatMayPush(const Line& line, Datum& datum) {
    const std::vector<SegmentDef>& definitions = line.segments;
    // Only when the definitions ascend strictly does the lookup at each
    // definition's point index return that definition and insert nothing.
    for (size_t k = 1; k < definitions.size(); ++k) {
        if (definitions[k - 1].pointIndex >= definitions[k].pointIndex) return 0;
    }
    // The tests of segmentAt at each definition, in its order: the next
    // neighbour, then the previous one.
    double distance = 0.0;
    double azimuth = 0.0;
    for (size_t k = 0; k < definitions.size(); ++k) {
        if (!isRoutingNode(definitions[k])) continue;
        if (k + 1 < definitions.size() && tooClose(line, definitions[k], definitions[k + 1], datum, &distance, &azimuth))
            return k;
        if (k > 0 && tooClose(line, definitions[k], definitions[k - 1], datum, &distance, &azimuth)) return k;
    }
    return definitions.size();
}

SegmentDef* Line::segmentAt(int pointIndex, bool* moved, Point* oldPoint, Point* newPoint, Point* oldNeighbour,
                            Point* newNeighbour, bool doubleShift, bool noMove) {
    *moved = false;

    // The definitions ascend by point index: the first one not below the
    // wanted index is either the one asked for or the place to insert it.
    auto found = std::find_if(segments.begin(), segments.end(),
                              [pointIndex](const SegmentDef& def) { return def.pointIndex >= pointIndex; });
    if (found == segments.end() || found->pointIndex != pointIndex) {
        found = segments.insert(found, SegmentDef(pointIndex));
    }
    const size_t position = static_cast<size_t>(found - segments.begin());
    SegmentDef& target = segments[position];

    // Only a routing node has a spacing to keep; a definition just created
    // carries none.
    if (noMove || !isRoutingNode(target)) return &target;

    // Only the adjacent definitions count, the next one first; at most one
    // pair is pushed apart per call.
    const NodeMove move{moved, oldPoint, newPoint, oldNeighbour, newNeighbour};
    double distance = 0.0;
    double azimuth = 0.0;
    Datum& datum = ConfigReader::WGS84;
    if (position + 1 < segments.size() && tooClose(*this, target, segments[position + 1], datum, &distance, &azimuth)) {
        pushApart(*this, target, segments[position + 1], distance, azimuth, true, doubleShift, move);
    } else if (position > 0 && tooClose(*this, target, segments[position - 1], datum, &distance, &azimuth)) {
        pushApart(*this, target, segments[position - 1], distance, azimuth, false, doubleShift, move);
    }
    return &target;
}
