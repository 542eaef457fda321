// The join of two lines at a shared end: the survivor takes the other
// line's points and definitions, the joint keeps one routing node, and every
// definition remembers the road it came from.

#include <algorithm>

#include "core/Ids.h"
#include "core/merge.h"
#include "processing/MergeSteps.h"

namespace {

SegmentDef* definitionAt(Line& line, size_t pointIndex, bool noMove) {
    // The positions of a push-apart are not used here: the join never moves
    // a point, it only asks for the definition.
    bool moved = false;
    Point oldPoint, newPoint, oldNeighbour, newNeighbour;
    return line.segmentAt(static_cast<int>(pointIndex), &moved, &oldPoint, &newPoint, &oldNeighbour, &newNeighbour,
                          false, noMove);
}

// Definitions without a road of their own come from `line`.
void claimDefinitions(Line& line) {
    for (SegmentDef& def : line.segments) {
        if (def.roadId < 0) def.roadId = line.roadId;
    }
}

void shiftDefinitions(Line& line, int32_t offset) {
    for (SegmentDef& def : line.segments) def.pointIndex += offset;
}

void eraseDefinition(Line& line, const SegmentDef* def) {
    line.segments.erase(line.segments.begin() + (def - line.segments.data()));
}

// Joins `second` on to the end of `first`, in first's vectors: first's
// points, then second's from its second on (so the joint point is first's);
// first's definitions, then second's. The joint keeps second's definition,
// with the joint's node id. secondJoint is second's definition at point 0
// when the caller has it already.
void appendPart(Line& first, Line& second, SegmentDef* secondJoint) {
    const size_t firstLast = first.points.size() - 1;

    claimDefinitions(first);
    if (static_cast<size_t>(first.segments.back().pointIndex) == firstLast) {
        SegmentDef* firstJoint = definitionAt(first, firstLast, false);
        if (!secondJoint) secondJoint = definitionAt(second, 0, false);
        unifyJointNodes(*firstJoint, *secondJoint);
        eraseDefinition(first, firstJoint);
    }

    shiftDefinitions(second, static_cast<int32_t>(firstLast));
    claimDefinitions(second);
    first.segments.insert(first.segments.end(), std::make_move_iterator(second.segments.begin()),
                          std::make_move_iterator(second.segments.end()));
    first.points.insert(first.points.end(), second.points.begin() + 1, second.points.end());
}

}  // namespace

void unifyJointNodes(SegmentDef& first, SegmentDef& second) {
    if (first.nodeId < 0) {
        if (second.nodeId >= 0) first.nodeId = second.nodeId;
    } else if (second.nodeId < 0) {
        second.nodeId = first.nodeId;
    } else if (first.nodeId != second.nodeId) {
        const int64_t joined = takeId(LineMerge::nextNodeId, nodeIdCounterName);
        LineMerge::nodIdMapping[first.nodeId] = joined;
        LineMerge::nodIdMapping[second.nodeId] = joined;
        first.nodeId = joined;
        second.nodeId = joined;
    }
}

JoinPlan beginJoin(Line& survivor, Line& other) {
    JoinPlan plan;
    if (survivor.segments.empty()) definitionAt(survivor, 0, true);
    plan.survivorFirst = definitionAt(survivor, 0, false);
    if (other.segments.empty()) definitionAt(other, 0, true);

    // Which end joins: the caller has made sure that one of the two holds.
    plan.front = survivor.points.front().samePosition(other.points.back());
    plan.survivorJoint = plan.front ? 0 : survivor.points.size() - 1;
    plan.otherJoint = plan.front ? other.points.size() - 1 : 0;
    return plan;
}

bool sharesAnotherPoint(const Line& survivor, const Line& other, const JoinPlan& plan) {
    for (size_t i = 0; i < survivor.points.size(); ++i) {
        for (size_t j = 0; j < other.points.size(); ++j) {
            if (i == plan.survivorJoint && j == plan.otherJoint) continue;
            if (survivor.points[i].samePosition(other.points[j])) return true;
        }
    }
    return false;
}

void finishJoin(Line& survivor, Line& other, const JoinPlan& plan) {
    if (plan.front) {
        // other is the first part; the joined line ends up in the survivor.
        appendPart(other, survivor, plan.survivorFirst);
        survivor.points.swap(other.points);
        survivor.segments.swap(other.segments);
    } else {
        appendPart(survivor, other, nullptr);
    }

    // The box and the length of the two lines together, taken from both
    // instead of measured again point by point.
    survivor.minX = std::min(survivor.minX, other.minX);
    survivor.minY = std::min(survivor.minY, other.minY);
    survivor.maxX = std::max(survivor.maxX, other.maxX);
    survivor.maxY = std::max(survivor.maxY, other.maxY);
    survivor.length += other.length;
}

bool Line::join(Line& other) {
    // Nothing to join at an end a line does not have.
    if (points.empty() || other.points.empty()) return false;

    const JoinPlan plan = beginJoin(*this, other);
    // Lines that meet anywhere else as well would close a ring or cross
    // themselves; both stay as they are.
    if (sharesAnotherPoint(*this, other, plan)) return false;
    finishJoin(*this, other, plan);
    return true;
}
