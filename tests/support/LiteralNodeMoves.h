#pragma once
// The node move as a plain scan of the whole network: the reference that
// NodeMoveIndex must agree with.

#include <vector>

#include "core/Line.h"
#include "core/Point.h"

// Every point equal on the grid to oldPosition, on every line whose road id
// is not -1, takes the x and y of newPosition. With `moved`, the lines of
// the points it moved get their flag set there (one per line of `lines`).
inline void literalApplyMove(const std::vector<Line*>& lines, const Point& oldPosition, const Point& newPosition,
                             std::vector<bool>* moved = nullptr) {
    for (size_t l = 0; l < lines.size(); ++l) {
        Line* line = lines[l];
        if (line->roadId == -1) continue;
        for (Point& point : line->points) {
            if (point.samePosition(oldPosition)) {
                point.x = newPosition.x;
                point.y = newPosition.y;
                if (moved) (*moved)[l] = true;
            }
        }
    }
}

// The moves one segmentAt call reported, the node's first, each only when
// its old and new positions differ on the grid.
inline void literalApplyMoves(const std::vector<Line*>& lines, bool moved, const Point& oldPoint,
                              const Point& newPoint, const Point& oldNeighbour, const Point& newNeighbour,
                              std::vector<bool>* movedLines = nullptr) {
    if (!moved) return;
    if (!oldPoint.samePosition(newPoint)) literalApplyMove(lines, oldPoint, newPoint, movedLines);
    if (!oldNeighbour.samePosition(newNeighbour)) literalApplyMove(lines, oldNeighbour, newNeighbour, movedLines);
}
