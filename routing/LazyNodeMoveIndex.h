#pragma once
// Node moves as the routing stages apply them: the positions that one
// segmentAt call reports, and the node-move index of one stage run, taken
// up at the first move that has anything to do. A stage run that moves
// no node then never even lists the routable lines. (The node checks
// keep their own index over all the passes of their loop.)
//
// The same preconditions as NodeMoveIndex hold from the first move on: the
// lines keep their points, and every later change of an indexed point goes
// through this object.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Line.h"
#include "core/NodeMoves.h"

// What segmentAt reports when it pushes a routing node and its neighbour
// apart: the present and the new position of each.
struct NodeMoveReport {
    bool moved = false;
    Point oldPoint;
    Point newPoint;
    Point oldNeighbour;
    Point newNeighbour;
};

// segmentAt with the node spacing on, reporting into `report`.
inline SegmentDef* segmentWithSpacing(Line& line, int32_t pointIndex, NodeMoveReport& report, bool doubleShift) {
    return line.segmentAt(pointIndex, &report.moved, &report.oldPoint, &report.newPoint, &report.oldNeighbour,
                          &report.newNeighbour, doubleShift, false);
}

class LazyNodeMoveIndex {
public:
    explicit LazyNodeMoveIndex(const std::vector<Line*>& networkLines) : lines(networkLines) {}

    // Applies what one segmentAt call reported (see NodeMoveIndex::applyMoves).
    void apply(const NodeMoveReport& report) {
        if (!report.moved) return;
        if (report.oldPoint.samePosition(report.newPoint) && report.oldNeighbour.samePosition(report.newNeighbour))
            return;
        index().applyMoves(report.moved, report.oldPoint, report.newPoint, report.oldNeighbour, report.newNeighbour);
    }

    // Every indexed point equal on the grid to oldPosition takes the x and y
    // of newPosition, also when both lie in the same grid cell.
    void applyMove(const Point& oldPosition, const Point& newPosition) { index().applyMove(oldPosition, newPosition); }

    // See NodeMoveIndex::logMovesInto; the places are among the lines of
    // the list whose road id is not -1, in list order.
    void logMovesInto(std::vector<NodeMoveIndex::PointRef>* log) {
        moveLog = log;
        if (built) built->logMovesInto(log);
    }

    // See NodeMoveIndex::pointsAt.
    const std::vector<NodeMoveIndex::PointRef>& pointsAt(const GridKey& cell) { return index().pointsAt(cell); }

private:
    NodeMoveIndex& index() {
        if (!built) {
            built = std::make_unique<NodeMoveIndex>(lines);
            built->logMovesInto(moveLog);
        }
        return *built;
    }

    const std::vector<Line*>& lines;
    std::unique_ptr<NodeMoveIndex> built;
    std::vector<NodeMoveIndex::PointRef>* moveLog = nullptr;
};
