#include "core/NodeMoves.h"

#include <stdexcept>

NodeMoveIndex::NodeMoveIndex(const std::vector<Line*>& lines) {
    // Lines that are not routable never take part in node moves.
    for (Line* line : lines) {
        if (line->roadId != -1) routableLines.push_back(line);
    }
    marks.assign(routableLines.size(), 0);
}

void NodeMoveIndex::buildOnce() {
    if (built) return;
    built = true;
    size_t pointCount = 0;
    for (const Line* line : routableLines) pointCount += line->points.size();
    if (pointCount >= endOfChain || routableLines.size() >= endOfChain) throw std::length_error("NodeMoveIndex: too many points to index");
    entries.reserve(pointCount);
    // Roads share their end points, so there are fewer cells than points;
    // the table grows when there are more.
    firstAtKey.reset(pointCount / 2);

    for (size_t l = 0; l < routableLines.size(); ++l) {
        const Line& line = *routableLines[l];
        for (size_t i = 0; i < line.points.size(); ++i) {
            const uint32_t entry = static_cast<uint32_t>(entries.size());
            entries.push_back(Entry{static_cast<uint32_t>(l), static_cast<int32_t>(i), endOfChain});
            pushFront(gridKey(line.points[i]), entry, entry);
        }
    }
}

// Puts the chain first..last in front of the chain of `key`.
void NodeMoveIndex::pushFront(const GridKey& key, uint32_t first, uint32_t last) {
    uint32_t& head = firstAtKey.head(key);
    entries[last].next = head;
    head = first;
}

void NodeMoveIndex::applyMove(const Point& oldPosition, const Point& newPosition) {
    buildOnce();
    const GridKey from = gridKey(oldPosition);
    const uint32_t first = firstAtKey.find(from);
    if (first == endOfChain) return;

    uint32_t last = first;
    for (uint32_t i = first; i != endOfChain; i = entries[i].next) {
        Point& point = pointOf(entries[i]);
        point.x = newPosition.x;
        point.y = newPosition.y;
        marks[entries[i].line] = 1;
        last = i;
    }

    // Every point of the cell now stands exactly at newPosition, so the
    // whole chain moves to that cell in one piece.
    const GridKey to = gridKey(newPosition);
    if (to == from) return;
    firstAtKey.head(from) = endOfChain;
    pushFront(to, first, last);
}

void NodeMoveIndex::applyMoves(bool moved, const Point& oldPoint, const Point& newPoint, const Point& oldNeighbour,
                               const Point& newNeighbour) {
    if (!moved) return;
    if (!oldPoint.samePosition(newPoint)) applyMove(oldPoint, newPoint);
    if (!oldNeighbour.samePosition(newNeighbour)) applyMove(oldNeighbour, newNeighbour);
}

void NodeMoveIndex::movePoint(Line& line, int32_t pointIndex, const Point& position) {
    Point& point = line.points[static_cast<size_t>(pointIndex)];
    const GridKey from = gridKey(point);
    const GridKey to = gridKey(position);
    point.x = position.x;
    point.y = position.y;
    // Before the first move there is no index yet; it will be built from
    // the points as they stand then.
    if (!built || to == from) return;

    // Find the point's entry in its old cell and unlink it.
    uint32_t previous = endOfChain;
    uint32_t i = firstAtKey.find(from);
    while (i != endOfChain && !(routableLines[entries[i].line] == &line && entries[i].pointIndex == pointIndex)) {
        previous = i;
        i = entries[i].next;
    }
    if (i == endOfChain) return;  // the line is not indexed
    if (previous == endOfChain) {
        firstAtKey.head(from) = entries[i].next;
    } else {
        entries[previous].next = entries[i].next;
    }
    pushFront(to, i, i);
}
