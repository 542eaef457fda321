#pragma once
// Moving a routing node together with every point that lies on it.
//
// When two routing nodes of a line lie too close, segmentAt reports an old
// and a new position for each; the routing stages then move every point at
// an old position, on every routable line (road id not -1), so that roads
// meeting at a junction stay joined. A scan of the whole network per move
// would make those stages quadratic, so the points are kept in an index from
// grid key to the points in that cell, and a move touches only those. The
// index is built at the first move, so a pass that moves nothing costs only
// the list of routable lines. Each move also marks the lines whose points it
// moved, for the node checks, which re-check only those.
//
// Precondition while an index is in use: no line of the list gains or loses
// points, no line is deleted, and every change of a point's x or y on an
// indexed line goes through applyMove or movePoint. Reordering the list is
// harmless (the index holds the lines themselves, not their slots).

#include <cstdint>
#include <vector>

#include "core/Line.h"
#include "core/Point.h"
#include "processing/MergeIndex.h"

// A grid-key hash whose low bits mix every bit of both coordinates: the
// open-addressing table below takes its slot from the low bits, and points
// of real data lie on regular steps of the grid.
struct MixedGridKeyHash {
    size_t operator()(const GridKey& key) const {
        uint64_t h = static_cast<uint64_t>(key.x) * 0x9E3779B97F4A7C15ULL;
        h ^= static_cast<uint64_t>(key.y) + 0x632BE59BD9B4E019ULL + (h << 6) + (h >> 2);
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ULL;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBULL;
        return static_cast<size_t>(h ^ (h >> 31));
    }
};

class NodeMoveIndex {
public:
    // Takes in the lines whose road id is not -1; their points are indexed
    // when the first move comes.
    explicit NodeMoveIndex(const std::vector<Line*>& lines);

    // Every indexed point equal on the grid to oldPosition takes the x and y
    // of newPosition. Its bound mark is its own and stays.
    void applyMove(const Point& oldPosition, const Point& newPosition);

    // The moves that one segmentAt call reported: nothing unless moved; the
    // node's own move when oldPoint and newPoint differ on the grid, then the
    // neighbour's when oldNeighbour and newNeighbour differ. The second move
    // sees the points the first one placed.
    void applyMoves(bool moved, const Point& oldPoint, const Point& newPoint, const Point& oldNeighbour,
                    const Point& newNeighbour);

    // Sets the x and y of one point of a line (bound mark untouched) and
    // keeps the index current, for stages that move single points such as
    // the joining of points within the tolerance. A line that is not indexed
    // just gets its point set.
    void movePoint(Line& line, int32_t pointIndex, const Point& position);

    // The lines taken in, in list order.
    const std::vector<Line*>& indexedLines() const { return routableLines; }

    // One mark per line of indexedLines(): applyMove sets the mark of every
    // line whose point it moves. Only the caller clears marks, so they tell
    // which lines have moved since the caller last looked.
    std::vector<uint8_t>& lineMarks() { return marks; }

private:
    static constexpr uint32_t endOfChain = merge_index::none;

    // One indexed point; the points of one grid cell form a chain through
    // `next`, starting at the cell's entry in firstAtKey.
    struct Entry {
        uint32_t line;  // into routableLines
        int32_t pointIndex;
        uint32_t next;
    };

    Point& pointOf(const Entry& entry) const {
        return routableLines[entry.line]->points[static_cast<size_t>(entry.pointIndex)];
    }
    void buildOnce();
    void pushFront(const GridKey& key, uint32_t first, uint32_t last);

    std::vector<Line*> routableLines;
    std::vector<uint8_t> marks;
    bool built = false;
    std::vector<Entry> entries;
    // Cell -> first entry of its chain; a cell whose points all moved away
    // keeps its slot with the head endOfChain.
    merge_index::ChainHeads<GridKey, MixedGridKeyHash> firstAtKey;
};
