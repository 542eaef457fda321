#include "routing/CrowdedJunctions.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "config/Config.h"
#include "core/Ids.h"
#include "core/Parallel.h"

namespace {


// The definition at `pointIndex` as segmentAt finds it, or null.
SegmentDef* definitionAt(Line& line, int32_t pointIndex) {
    auto found = std::find_if(line.segments.begin(), line.segments.end(),
                              [pointIndex](const SegmentDef& def) { return def.pointIndex >= pointIndex; });
    return found != line.segments.end() && found->pointIndex == pointIndex ? &*found : nullptr;
}

bool routable(const Line& line) { return line.roadId != -1; }

bool hasNaN(const Line& line) {
    return std::isnan(line.minX) || std::isnan(line.maxX) || std::isnan(line.minY) || std::isnan(line.maxY);
}

size_t cellHash(const Point& point) { return GridKeyHash()(gridKey(point)); }

// Hashes of the cells where at least `minimum` routable lines end, ascending.
// Crowded points are the ends of many roads; a hash shared by chance only
// costs a closer look.
std::vector<size_t> crowdedEndCells(const std::vector<Line*>& lines, size_t minimum) {
    std::vector<size_t> ends;
    ends.reserve(lines.size() * 2);
    for (const Line* line : lines) {
        if (!routable(*line) || line->points.empty()) continue;
        const size_t first = cellHash(line->points.front());
        const size_t last = cellHash(line->points.back());
        ends.push_back(first);
        if (last != first) ends.push_back(last);
    }
    parallelStableSort(ends.begin(), ends.end());
    std::vector<size_t> crowded;
    for (size_t start = 0; start < ends.size();) {
        size_t end = start;
        while (end < ends.size() && ends[end] == ends[start]) ++end;
        if (end - start >= minimum) crowded.push_back(ends[start]);
        start = end;
    }
    return crowded;
}

// The node ids a restriction names that the stage may still hand out.
std::vector<int64_t> restrictionNodeIdsFrom(const std::vector<Restriction>& restrictions, int64_t first) {
    std::vector<int64_t> ids;
    for (const Restriction& r : restrictions) {
        for (const int64_t id : {r.nodeId1, r.nodeId2, r.nodeId3, r.nodeId4}) {
            if (id >= first) ids.push_back(id);
        }
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace

bool routableSortedByMinX(const std::vector<Line*>& lines) {
    bool seen = false;
    double last = 0.0;
    for (const Line* line : lines) {
        if (!routable(*line) || std::isnan(line->minX)) continue;
        if (seen && line->minX < last) return false;
        last = line->minX;
        seen = true;
    }
    return true;
}

CrowdedJunctions::CrowdedJunctions(const std::vector<Line*>& lines, bool useZLevels,
                                   const std::vector<Restriction>& restrictions) {
    // Within the tolerance every join moves points; only the grid is
    // settled. The scan stops at the first partner beyond a line's box; only
    // on a sorted list does it reach every overlapping line.
    if (ConfigReader::tolerance >= 0 || !routableSortedByMinX(lines)) return;
    const std::vector<size_t> crowded = crowdedEndCells(lines, minimumRoads);
    if (crowded.empty()) return;

    // Every point in those cells, on any routable line: a road passing
    // through joins there too.
    std::unordered_map<GridKey, Junction, GridKeyHash> byCell;
    for (size_t position = 0; position < lines.size(); ++position) {
        const Line& line = *lines[position];
        if (!routable(line)) continue;
        for (size_t i = 0; i < line.points.size(); ++i) {
            if (!std::binary_search(crowded.begin(), crowded.end(), cellHash(line.points[i]))) continue;
            const GridKey cell = gridKey(line.points[i]);
            Junction& junction = byCell[cell];
            junction.cell = cell;
            junction.roads.push_back(static_cast<int32_t>(position));
            junction.pointIndexes.push_back(static_cast<int32_t>(i));
        }
    }
    for (auto& entry : byCell) {
        Junction& junction = entry.second;
        if (settles(junction, lines, useZLevels, junction.sharedCells)) junctions.push_back(std::move(junction));
    }
    // A fixed order, whatever the hash table's.
    std::sort(junctions.begin(), junctions.end(),
              [](const Junction& a, const Junction& b) { return a.roads.front() < b.roads.front(); });

    // The ids of the cells must be carried nowhere else in the network.
    std::unordered_map<int64_t, int32_t> carriers;
    for (const Junction& junction : junctions) {
        for (const int64_t id : junction.current) {
            if (id >= 0) carriers[id] = 0;
        }
    }
    if (!carriers.empty()) {
        for (const Line* line : lines) {
            for (const SegmentDef& def : line->segments) {
                const auto found = carriers.find(def.nodeId);
                if (found != carriers.end()) ++found->second;
            }
        }
    }
    junctions.erase(std::remove_if(junctions.begin(), junctions.end(),
                                   [&](const Junction& junction) {
                                       std::unordered_map<int64_t, int32_t> here;
                                       for (const int64_t id : junction.current) {
                                           if (id >= 0) ++here[id];
                                       }
                                       for (const auto& id : here) {
                                           if (carriers[id.first] != id.second) return true;
                                       }
                                       return false;
                                   }),
                    junctions.end());
    // Two roads meeting in a cell that is not settled must be joined there
    // by the scan, so their pair must not be left out of it: such a cell
    // goes the full way too, and may take others with it. A road without a
    // definition in the cell gets it at the end; in the scan, its first join
    // would have made it, and the definition would have stood beside the
    // others that the scan looks up on that road. So such a road may have
    // all its points in settled cells only: it has no joins but these.
    for (bool removed = true; removed;) {
        std::unordered_set<GridKey, GridKeyHash> settled;
        for (const Junction& junction : junctions) settled.insert(junction.cell);
        const size_t before = junctions.size();
        junctions.erase(std::remove_if(junctions.begin(), junctions.end(),
                                       [&](const Junction& junction) {
                                           for (const GridKey& cell : junction.sharedCells) {
                                               if (settled.count(cell) == 0) return true;
                                           }
                                           for (size_t k = 0; k < junction.roads.size(); ++k) {
                                               if (!junction.missing[k]) continue;
                                               for (const Point& point : lines[static_cast<size_t>(junction.roads[k])]->points) {
                                                   if (settled.count(gridKey(point)) == 0) return true;
                                               }
                                           }
                                           return false;
                                       }),
                        junctions.end());
        removed = junctions.size() != before;
    }
    if (junctions.empty()) return;

    // Each line's junctions, in the order of its points there.
    struct Membership {
        int32_t position;
        int32_t pointIndex;
        int32_t junction;
    };
    std::vector<Membership> memberships;
    for (size_t j = 0; j < junctions.size(); ++j) {
        const Junction& junction = junctions[j];
        junctionCells.insert(junction.cell);
        for (size_t k = 0; k < junction.roads.size(); ++k) {
            memberships.push_back({junction.roads[k], junction.pointIndexes[k], static_cast<int32_t>(j)});
            for (const Point& point : lines[static_cast<size_t>(junction.roads[k])]->points) {
                roadCells.insert(gridKey(point));
            }
        }
    }
    std::sort(memberships.begin(), memberships.end(), [](const Membership& a, const Membership& b) {
        return a.position < b.position || (a.position == b.position && a.pointIndex < b.pointIndex);
    });
    junctionStart.assign(lines.size() + 1, 0);
    junctionList.reserve(memberships.size());
    for (const Membership& membership : memberships) {
        ++junctionStart[static_cast<size_t>(membership.position) + 1];
        junctionList.push_back(membership.junction);
    }
    for (size_t p = 0; p < lines.size(); ++p) junctionStart[p + 1] += junctionStart[p];
    namedIds = restrictionNodeIdsFrom(restrictions, LineMerge::nextNodeId);
}

// Checks the conditions of the header for one cell, its roads in list order.
bool CrowdedJunctions::settles(Junction& junction, const std::vector<Line*>& lines, bool useZLevels,
                               std::vector<GridKey>& sharedCells) const {
    const size_t count = junction.roads.size();
    if (count < minimumRoads) return false;
    // One point per road in the cell; the points come in list order.
    for (size_t k = 1; k < count; ++k) {
        if (junction.roads[k] == junction.roads[k - 1]) return false;
    }

    std::vector<int64_t> roadIds;
    std::vector<int64_t> nodeIds;
    roadIds.reserve(count);
    nodeIds.reserve(count);
    const Line& first = *lines[static_cast<size_t>(junction.roads.front())];
    double highestMinX = first.minX;
    double lowestMaxX = first.maxX;
    double highestMinY = first.minY;
    double lowestMaxY = first.maxY;
    int32_t zLevel = 0;
    std::unordered_map<GridKey, int32_t, GridKeyHash> otherCells;
    for (size_t k = 0; k < count; ++k) {
        Line& line = *lines[static_cast<size_t>(junction.roads[k])];
        const int32_t pointIndex = junction.pointIndexes[k];
        if (line.roadId < 0 || hasNaN(line)) return false;
        roadIds.push_back(line.roadId);

        // Boxes overlap pairwise exactly when they all share a point.
        highestMinX = std::max(highestMinX, line.minX);
        lowestMaxX = std::min(lowestMaxX, line.maxX);
        highestMinY = std::max(highestMinY, line.minY);
        lowestMaxY = std::min(lowestMaxY, line.maxY);

        // A definition that the first join would create has z-level 0 and
        // no node.
        const SegmentDef* def = definitionAt(line, pointIndex);
        junction.missing.push_back(def == nullptr ? 1 : 0);
        const int64_t nodeId = def == nullptr || def->nodeId < 0 ? -1 : def->nodeId;
        nodeIds.push_back(nodeId);
        const int32_t level = def == nullptr ? 0 : def->zLevel;
        if (k == 0) zLevel = level;
        if (useZLevels && level != zLevel) return false;

        for (size_t d = 1; d < line.segments.size(); ++d) {
            const int64_t id = line.segments[d].nodeId;
            if (id >= 0 && id == line.segments[d - 1].nodeId) return false;
        }

        const Point& point = line.points[static_cast<size_t>(pointIndex)];
        for (size_t i = 0; i < line.points.size(); ++i) {
            if (static_cast<int32_t>(i) == pointIndex) continue;
            const Point& other = line.points[i];
            // The spacing test of segmentAt, from the cell's point.
            double distance = 0.0;
            double azimuth = 0.0;
            ConfigReader::WGS84.geodesicInverse(point, other, &distance, &azimuth);
            if (distance < ConfigReader::minNodeDistance) return false;
            const auto claimed = otherCells.emplace(gridKey(other), junction.roads[k]);
            if (claimed.first->second != junction.roads[k]) sharedCells.push_back(claimed.first->first);
        }
    }
    if (highestMinX > lowestMaxX || highestMinY > lowestMaxY) return false;

    std::sort(roadIds.begin(), roadIds.end());
    if (std::adjacent_find(roadIds.begin(), roadIds.end()) != roadIds.end()) return false;
    junction.current = nodeIds;
    std::sort(nodeIds.begin(), nodeIds.end());
    junction.distinct = nodeIds.front() >= 0 && std::adjacent_find(nodeIds.begin(), nodeIds.end()) == nodeIds.end();
    return true;
}

std::pair<const int32_t*, const int32_t*> CrowdedJunctions::junctionsOf(size_t position) const {
    if (junctionStart.empty()) return {nullptr, nullptr};
    const int32_t* list = junctionList.data();
    return {list + junctionStart[position], list + junctionStart[position + 1]};
}

bool CrowdedJunctions::shareJunction(size_t position, size_t other) const {
    const auto mine = junctionsOf(position);
    const auto theirs = junctionsOf(other);
    for (const int32_t* j = mine.first; j != mine.second; ++j) {
        if (std::find(theirs.first, theirs.second, *j) != theirs.second) return true;
    }
    return false;
}

void CrowdedJunctions::join(int32_t junction, size_t count) {
    if (count == 0) return;
    Junction& settled = junctions[static_cast<size_t>(junction)];
    // One checked take of all the ids the joins would take one by one.
    const int64_t first = LineMerge::nextNodeId;
    settled.lastId = takeIds(LineMerge::nextNodeId, static_cast<int64_t>(count), nodeIdCounterName);
    noteNamedIds(settled, first);
}

void CrowdedJunctions::joinPair(int32_t junction, size_t lineSlot, size_t roadSlot) {
    Junction& settled = junctions[static_cast<size_t>(junction)];
    if (settled.distinct) {
        join(junction, 1);
        return;
    }
    // The join of the scan, on the ids alone: a road without node takes
    // the other's, nothing changes when both carry one id, else both get a
    // fresh id.
    int64_t& id = settled.current[lineSlot];
    int64_t& otherId = settled.current[roadSlot];
    if (id >= 0 && otherId < 0) {
        otherId = id;
        return;
    }
    if (id < 0 && otherId >= 0) {
        id = otherId;
        return;
    }
    if (id >= 0 && id == otherId) return;
    const int64_t first = LineMerge::nextNodeId;
    settled.lastId = id = otherId = takeId(LineMerge::nextNodeId, nodeIdCounterName);
    noteNamedIds(settled, first);
}

void CrowdedJunctions::noteNamedIds(Junction& junction, int64_t first) const {
    for (auto named = std::lower_bound(namedIds.begin(), namedIds.end(), first);
         named != namedIds.end() && *named <= junction.lastId; ++named) {
        junction.namedIds.push_back(*named);
    }
}

bool CrowdedJunctions::touches(const Point& from, const Point& to) const {
    // Points in one cell do not move.
    if (from.samePosition(to)) return false;
    return roadCells.count(gridKey(from)) != 0 || junctionCells.count(gridKey(to)) != 0;
}

bool CrowdedJunctions::touchedBy(const NodeMoveReport& report) const {
    if (junctions.empty() || !report.moved) return false;
    return touches(report.oldPoint, report.newPoint) || touches(report.oldNeighbour, report.newNeighbour);
}

void CrowdedJunctions::settle(const std::vector<Line*>& lines) const {
    for (const Junction& junction : junctions) {
        for (size_t k = 0; k < junction.roads.size(); ++k) {
            bool moved = false;
            Point unused;
            SegmentDef& def = *lines[static_cast<size_t>(junction.roads[k])]->segmentAt(
                junction.pointIndexes[k], &moved, &unused, &unused, &unused, &unused, false, true);
            // Without a fresh id the joins only handed ids on to roads
            // without node.
            if (junction.lastId < 0) {
                def.nodeId = junction.current[k];
                continue;
            }
            if (def.nodeId >= 0) LineMerge::nodIdMapping[def.nodeId] = junction.lastId;
            def.nodeId = junction.lastId;
        }
        for (const int64_t named : junction.namedIds) {
            if (named != junction.lastId) LineMerge::nodIdMapping[named] = junction.lastId;
        }
    }
}
