#pragma once
// Crowded junctions of the generic routing generation: grid cells where many
// routable roads meet, settled without joining every pair of them.
//
// The scan of the stage joins every two roads of a cell in both orders, so k
// roads there make k(k - 1) joins, each taking a fresh node id and mapping
// the two ids it replaces to it. A cell is settled here only when
//  - every road of the cell has exactly one point there, with a definition
//    carrying a routing node; the ids differ and no other definition of the
//    network carries one of them;
//  - the roads have different road ids, all 0 or more, boxes that overlap
//    each other, and the list is sorted by minX: every ordered pair of them
//    is visited;
//  - no two of them share another grid cell: each pair joins once, here;
//  - no other point of a road lies closer to its point in the cell than the
//    minimum node distance: the lookups in the cell never push nodes apart;
//  - no road has adjacent definitions with one node id: the clean-up after
//    a join finds nothing to remove;
//  - with z-levels, the definitions in the cell share one z-level.
// Then every join meets two different ids and takes one fresh id at its
// place in the scan. (The first join of a pass meets a road whose current id
// only that road and the line carry, or the road alone; every later join of
// the pass meets the id just made, which only the line and the previous road
// carry. Needs three roads or more.) The ids made here are carried at this
// cell only, and every one but the last is replaced again by a newer one of
// the cell, so that after the stage every definition of the cell, every old
// id of it and every id made on the way resolves to the id of the cell's
// last join.
//
// So the scan only takes one id for each of these joins, where the join
// would take it, and the cell is settled at the end: its definitions carry
// the last id and their old ids map to it. Of the ids in between, only those
// that a turn restriction names get an entry, since nothing else can look
// them up: no definition carries them.
//
// The conditions hold while no node move touches a point of these roads or
// moves a point into such a cell; `touchedBy` tells the stage to start over
// with the full scan when a move would.

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/merge.h"
#include "routing/LazyNodeMoveIndex.h"
#include "routing/LineBoxIndex.h"

class CrowdedJunctions {
public:
    // Fewer roads at a point are joined pair by pair: cheap enough, and no
    // need to prove anything about them.
    static constexpr size_t minimumRoads = 16;

    // Finds the cells to settle, for the stage as it starts, with nextNodeId
    // already past the skipped id.
    CrowdedJunctions(const std::vector<Line*>& lines, bool useZLevels, const std::vector<Restriction>& restrictions);

    size_t count() const { return junctions.size(); }
    // The junction whose roads include the line at `position`, or -1.
    int32_t junctionOf(size_t position) const;
    // The list positions of a junction's roads, ascending.
    const std::vector<int32_t>& roadsOf(int32_t junction) const { return junctions[static_cast<size_t>(junction)].roads; }
    // The smallest box holding the boxes of a junction's roads.
    const LineBox& boxOf(int32_t junction) const { return junctions[static_cast<size_t>(junction)].box; }

    // The joins of the line at `position` with `count` roads of its
    // junction, in scan order: one fresh id each.
    void join(int32_t junction, size_t count);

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
        LineBox box;
        int64_t lastId = -1;
        std::vector<int64_t> namedIds;  // ids made here that a restriction names
    };

    bool settles(Junction& junction, const std::vector<Line*>& lines, bool useZLevels) const;
    bool touches(const Point& from, const Point& to) const;

    std::vector<Junction> junctions;
    std::vector<int32_t> junctionAt;  // by list position, -1 for none
    std::vector<int64_t> namedIds;    // restriction node ids the stage may make, ascending
    std::unordered_set<GridKey, GridKeyHash> roadCells;  // every cell holding a point of a junction's road
    std::unordered_set<GridKey, GridKeyHash> junctionCells;
};
