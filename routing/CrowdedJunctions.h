#pragma once
// Crowded junctions of the generic routing generation: grid cells where many
// routable roads meet, settled without joining every pair of them.
//
// The scan of the stage joins every two roads of a cell in both orders, so k
// roads there make k(k - 1) joins, each taking a fresh node id and mapping
// the two ids it replaces to it. A cell is settled here only when
//  - every road of the cell has exactly one point there, and no definition
//    outside the cell carries one of the node ids there; a road without a
//    definition there has all its points in such cells;
//  - the roads have different road ids, all 0 or more, boxes that overlap
//    each other, and the list is sorted by minX: every ordered pair of them
//    is visited;
//  - two of them share no other grid cell, unless that cell is settled as
//    well: each pair joins here once, and nowhere outside such cells;
//  - no other point of a road lies closer to its point in the cell than the
//    minimum node distance: the lookups in the cell never push nodes apart;
//  - no road has adjacent definitions with one node id: the clean-up after
//    a join finds nothing to remove;
//  - with z-levels, the definitions in the cell share one z-level.
// Then the ids made by the joins here are carried at this cell only, and
// only the ids decide what a join does: nothing when both roads carry one
// id, else a fresh id for both. When the ids in the cell all differ, every
// join takes a fresh id (the first join of a pass meets a road whose id only
// it, or it and the line, carry; every later one the id just made, which
// only the line and the previous road carry; needs three roads or more).
// Where two roads meet in two settled cells, their joins come in the order
// of the first road's points. And when any join took an id, every id but
// the last one made is replaced again by a newer one of the cell (the last
// pass meets every road, and an id that all roads share would need no join
// ever to have taken one), so that after the stage every definition of the
// cell, every old id of it and every id made on the way resolves to the id
// of the cell's last join.
//
// So the scan only follows the ids of these joins, or with ids that all
// differ just takes one id per join, where the join would take it; the cell
// is settled at the end: its definitions carry the last id and their old
// ids map to it. Of the ids in between, only those
// that a turn restriction names get an entry, since nothing else can look
// them up: no definition carries them.
//
// The conditions hold while no node move touches a point of these roads or
// moves a point into such a cell; `touchedBy` tells the stage to start over
// with the full scan when a move would.

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/merge.h"
#include "routing/LazyNodeMoveIndex.h"

// Whether the routable lines (road id not -1) with a box stand in the list
// in ascending order of minX, as the sort by position leaves them.
bool routableSortedByMinX(const std::vector<Line*>& lines);

class CrowdedJunctions {
public:
    // Fewer roads at a point are joined pair by pair: cheap enough, and no
    // need to prove anything about them.
    static constexpr size_t minimumRoads = 16;

    // Finds the cells to settle, for the stage as it starts, with nextNodeId
    // already past the skipped id.
    CrowdedJunctions(const std::vector<Line*>& lines, bool useZLevels, const std::vector<Restriction>& restrictions);

    size_t count() const { return junctions.size(); }
    // The junctions whose roads include the line at `position`, in the order
    // of its points there; empty for most lines.
    std::pair<const int32_t*, const int32_t*> junctionsOf(size_t position) const;
    // Whether the lines at two positions are roads of one junction.
    bool shareJunction(size_t position, size_t other) const;
    // The list positions of a junction's roads, ascending.
    const std::vector<int32_t>& roadsOf(int32_t junction) const { return junctions[static_cast<size_t>(junction)].roads; }
    // The grid cell where a junction's roads meet.
    const GridKey& cellOf(int32_t junction) const { return junctions[static_cast<size_t>(junction)].cell; }

    // Whether each join in the junction takes a fresh id.
    bool joinsAlwaysTakeIds(int32_t junction) const { return junctions[static_cast<size_t>(junction)].distinct; }
    // `count` joins in a junction where each takes a fresh id.
    void join(int32_t junction, size_t count);
    // The join of the roads in slots `lineSlot` and `roadSlot` of the
    // junction's roads.
    void joinPair(int32_t junction, size_t lineSlot, size_t roadSlot);

    // Whether the node moves of one segmentAt report would move a point of a
    // junction's roads or move points into a junction's cell.
    bool touchedBy(const NodeMoveReport& report) const;

    // After the scan: the definitions in each cell take the id of its last
    // join, and the ids they carried, and the named ids made on the way, map
    // to it.
    void settle(const std::vector<Line*>& lines) const;

private:
    struct Junction {
        GridKey cell;
        std::vector<int32_t> roads;         // list positions, ascending
        std::vector<int32_t> pointIndexes;  // each road's point in the cell
        int64_t lastId = -1;
        std::vector<int64_t> namedIds;  // ids made here that a restriction names
        std::vector<GridKey> sharedCells;  // other cells where two of the roads meet
        std::vector<int64_t> current;  // the node id of each road in the cell, as the joins leave it
        std::vector<char> missing;     // the road has no definition in the cell yet
        bool distinct = false;         // the ids differed when the stage started
    };

    void noteNamedIds(Junction& junction, int64_t first) const;

    bool settles(Junction& junction, const std::vector<Line*>& lines, bool useZLevels,
                 std::vector<GridKey>& sharedCells) const;
    bool touches(const Point& from, const Point& to) const;

    std::vector<Junction> junctions;
    // The junctions of the line at position p: junctionList[junctionStart[p]]
    // up to junctionList[junctionStart[p + 1]].
    std::vector<uint32_t> junctionStart;
    std::vector<int32_t> junctionList;
    std::vector<int64_t> namedIds;    // restriction node ids the stage may make, ascending
    std::unordered_set<GridKey, GridKeyHash> roadCells;  // every cell holding a point of a junction's road
    std::unordered_set<GridKey, GridKeyHash> junctionCells;
};
