#pragma once
// Moving a routing node together with every point that lies on it.
//
// When two routing nodes of a line lie too close, segmentAt reports an old
// and a new position for each; the routing stages then move every point at
// an old position, on every routable line (road id not -1), so that roads
// meeting at a junction stay joined. A scan of the whole network per move
// would make those stages quadratic, so the points are found through an
// index, built at the first move, so that a pass that moves nothing costs
// only the list of routable lines. Each move also marks the lines whose
// points it moved, for the node checks, which re-check only those.
//
// The index holds boxes, not points: each routable line is cut into runs of
// up to `runLength` consecutive points whose box spans at most `runSpan`
// degrees either way, and a static box index over the runs gives the runs
// that may hold a point of a grid cell; their points are then compared on
// the grid as they stand. A point that a move takes out of its run's box is
// listed apart under its new cell. The index so costs a few bytes per point
// where a table of every point would cost dozens, and a move costs the runs
// around its cell. The span keeps the runs of long roads with sparse points
// (a trunk road across the country, a road of three points) small, so that
// they do not stand in the way of every search.
//
// Precondition while an index is in use: no line of the list gains or loses
// points, no line is deleted, and every change of a point's x or y on an
// indexed line goes through applyMove or movePoint. Reordering the list is
// harmless (the index holds the lines themselves, not their slots).

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/Line.h"
#include "core/Point.h"
#include "routing/LineBoxIndex.h"

// A grid-key hash whose low bits mix every bit of both coordinates: hash
// tables take their bucket from the low bits, and points of real data lie
// on regular steps of the grid.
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
    ~NodeMoveIndex();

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

    // A point of an indexed line: the line's place among indexedLines() and
    // the point's index in it.
    struct PointRef {
        uint32_t line;
        int32_t pointIndex;
        bool operator<(const PointRef& o) const {
            return line < o.line || (line == o.line && pointIndex < o.pointIndex);
        }
        bool operator==(const PointRef& o) const { return line == o.line && pointIndex == o.pointIndex; }
    };

    // When set, every move also appends to `log` each point whose place it
    // changes, so that a caller holding facts about the points of lines
    // learns which facts are stale without looking at every mark.
    void logMovesInto(std::vector<PointRef>* log) { moveLog = log; }

    // Every indexed point that stands in `cell` now, each once, in line and
    // point order. The list is valid until the next call on the index.
    const std::vector<PointRef>& pointsAt(const GridKey& cell);

    // Consecutive points of a line indexed under one box, at most.
    static constexpr int32_t runLength = 32;
    // The widest and tallest box of one run, in degrees.
    static constexpr double runSpan = 0.01;

private:
    Point& pointOf(const PointRef& ref) const {
        return routableLines[ref.line]->points[static_cast<size_t>(ref.pointIndex)];
    }
    void buildOnce();
    // The run of the line that holds the point.
    uint32_t runOf(const PointRef& ref) const;
    // Fills `found` with every indexed point that stands in `cell` now,
    // each once, in line and point order.
    void pointsIn(const GridKey& cell);
    // Whether a future search of `cell` reaches the point through its run.
    bool runCovers(const PointRef& ref, const GridKey& cell) const;
    void listApart(const PointRef& ref, const GridKey& cell);

    std::vector<Line*> routableLines;
    std::vector<uint8_t> marks;
    bool built = false;
    // The first run of each routable line; the runs of line l are
    // firstRun[l] .. firstRun[l + 1] - 1, in the order of its points.
    std::vector<uint32_t> firstRun;
    std::vector<uint32_t> runStart;  // per run: the index of its first point
    std::vector<uint32_t> runLine;   // per run: its line
    std::vector<LineBox> runBoxes;   // per run: the box of its points as indexed
    std::unique_ptr<LineBoxIndex> runIndex;
    // Points that a move took out of their run's reach, by the cell they
    // were moved to. An entry stays after the point moves on; every use
    // compares the point's present cell.
    std::unordered_map<GridKey, std::vector<PointRef>, MixedGridKeyHash> apart;
    // Each line's place among the indexed lines, for movePoint; made at its
    // first use after the build.
    std::unordered_map<const Line*, uint32_t> placeOfLine;
    std::vector<PointRef>* moveLog = nullptr;
    std::vector<int32_t> runsFound;  // scratch
    std::vector<PointRef> found;     // scratch
};
