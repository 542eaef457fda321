// Generic routing generation: wherever two routable roads share a point, on
// the 1e-6 degree grid or, with a junction tolerance, within that many
// metres, both get a segment definition there carrying one routing node id.
//
// The scan pairs every line A, in list order, with every routable line B of
// another road id whose box overlaps A's, B in list order too, and matches
// every point of A against every point of B. A pair does nothing unless its
// lines meet when the pair's turn comes: a point of A on the grid key of a
// point of B, or within the tolerance of it. So the partners of A are found
// from where its points stand (routing/PointCells.h): on the grid with the
// matching points of each pair, within the tolerance among the cells around
// each point (routing/ToleranceCells.h). The pairs and the joins come in the
// order of the full scan, which the node ids depend on, and time and memory
// follow the points and the places lines share, whatever the lengths of the
// lines. Where many roads end at one point, their joins with each other are
// counted rather than made, and the point is settled at the end
// (routing/CrowdedJunctions.h).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/Config.h"
#include "core/GeodesicBound.h"
#include "core/Ids.h"
#include "core/Parallel.h"
#include "core/merge.h"
#include "routing/CrowdedJunctions.h"
#include "routing/GenerateRouting.h"
#include "routing/LazyNodeMoveIndex.h"
#include "routing/LineBoxIndex.h"
#include "routing/PointCells.h"
#include "routing/ToleranceCells.h"

namespace {

size_t scanBlockForTests = 0;  // 0: the default block

bool matchesByTolerance() { return ConfigReader::tolerance >= 0; }

size_t scanBlock() { return scanBlockForTests > 0 ? scanBlockForTests : 16384; }

// The rules that make routable line B a partner of line A in the scan
// besides meeting it: another road id, boxes that overlap, and B before the
// place where the scan for A stops. That place is the first routable line
// of another road id whose minX lies beyond A's maxX; on a list sorted by
// minX every later line lies beyond as well and fails the box test anyway,
// so only an unsorted list needs it. (A NaN box overlaps nothing and never
// stops the scan.) Roads of one crowded junction are no partners either:
// their joins there are counted.
class PartnerRules {
public:
    PartnerRules(const std::vector<Line*>& networkLines, const CrowdedJunctions* crowdedJunctions)
        : lines(networkLines), crowded(crowdedJunctions), sortedByMinX(routableSortedByMinX(networkLines)) {
        if (sortedByMinX) return;
        double highest = -HUGE_VAL;
        for (size_t position = 0; position < lines.size(); ++position) {
            const Line& line = *lines[position];
            if (line.roadId == -1 || std::isnan(line.minX)) continue;
            highest = std::max(highest, line.minX);
            routablePositions.push_back(position);
            highestMinX.push_back(highest);
        }
    }

    // Where the scan for the line at `position` stops: partners lie before.
    size_t scanEnd(size_t position) const {
        if (sortedByMinX) return lines.size();
        const Line& line = *lines[position];
        // The first routable line with a minX beyond maxX, then the first of
        // those of another road id.
        size_t k = static_cast<size_t>(
            std::upper_bound(highestMinX.begin(), highestMinX.end(), line.maxX) - highestMinX.begin());
        for (; k < routablePositions.size(); ++k) {
            const Line& other = *lines[routablePositions[k]];
            if (other.roadId != line.roadId && other.minX > line.maxX) return routablePositions[k];
        }
        return lines.size();
    }

    // Whether the line at `partner`, which meets the line at `position`, is
    // its partner; `end` is scanEnd(position).
    bool admits(size_t position, size_t partner, size_t end) const {
        const Line& line = *lines[position];
        const Line& other = *lines[partner];
        if (other.roadId == -1 || other.roadId == line.roadId || partner >= end) return false;
        if (!(other.maxX >= line.minX && line.maxX >= other.minX && other.maxY >= line.minY &&
              line.maxY >= other.minY))
            return false;
        return !crowded || !crowded->shareJunction(position, partner);
    }

private:
    const std::vector<Line*>& lines;
    const CrowdedJunctions* crowded;
    const bool sortedByMinX;
    // Of an unsorted list: the routable lines with a minX, and the highest
    // minX up to each of them.
    std::vector<size_t> routablePositions;
    std::vector<double> highestMinX;
};

// The lines that moves have touched since the scan last forgot them: those
// with a point that moved, and those near where a point was moved to. Only
// for those can the partners and matches found before differ from what the
// points say now.
class TouchedLines {
public:
    explicit TouchedLines(size_t lineCount) : marks(lineCount, 0) {}

    void moved(size_t position) { mark(position, movedMark); }
    void near(size_t position) { mark(position, nearMark); }

    bool movedSince(size_t position) const { return (marks[position] & movedMark) != 0; }
    bool touchedSince(size_t position) const { return marks[position] != 0; }

    void forget() {
        for (const size_t position : listed) marks[position] = 0;
        listed.clear();
    }

private:
    static constexpr uint8_t movedMark = 1;
    static constexpr uint8_t nearMark = 2;

    void mark(size_t position, uint8_t what) {
        if (!marks[position]) listed.push_back(position);
        marks[position] |= what;
    }

    std::vector<uint8_t> marks;  // by list position
    std::vector<size_t> listed;
};

// The grid keys of the points of lines as they stand, each line's sorted by
// key and point index, so that a pair of lines is matched through them
// after a node move. A list is made when first asked for and made again
// after a move touched one of the line's points; only the lines that moves
// touch, and their partners, ever get one.
class PointKeys {
public:
    using Keys = std::vector<std::pair<GridKey, int32_t>>;

    explicit PointKeys(const std::vector<Line*>& networkLines) : lines(networkLines) {}

    // The list of the line at `position`, made now if it is not current.
    const Keys& of(size_t position) {
        Listed& listed = lists[position];
        if (!listed.current) {
            make(*lines[position], listed.keys);
            listed.current = true;
        }
        return listed.keys;
    }

    // A move changed a point of the line: its list is made again when used.
    void stale(size_t position) {
        const auto found = lists.find(position);
        if (found != lists.end()) found->second.current = false;
    }

private:
    struct Listed {
        Keys keys;
        bool current = false;
    };

    static void make(const Line& line, Keys& out) {
        out.clear();
        out.reserve(line.points.size());
        for (size_t j = 0; j < line.points.size(); ++j)
            out.emplace_back(gridKey(line.points[j]), static_cast<int32_t>(j));
        std::sort(out.begin(), out.end());
    }

    const std::vector<Line*>& lines;
    std::unordered_map<size_t, Listed> lists;
};

// Whether two sorted key lists have a key in common: the shorter list is
// looked up in the longer one when one is far longer, else both are merged.
bool shareAKey(const PointKeys::Keys& a, const PointKeys::Keys& b) {
    auto lookUp = [](const PointKeys::Keys& shorter, const PointKeys::Keys& longer) {
        for (const auto& entry : shorter) {
            const auto found = std::lower_bound(longer.begin(), longer.end(), std::make_pair(entry.first, int32_t{-1}));
            if (found != longer.end() && found->first == entry.first) return true;
        }
        return false;
    };
    if (b.size() > 16 * a.size() + 16) return lookUp(a, b);
    if (a.size() > 16 * b.size() + 16) return lookUp(b, a);
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (i->first < j->first) {
            ++i;
        } else if (j->first < i->first) {
            ++j;
        } else {
            return true;
        }
    }
    return false;
}

// The node ids replaced by joins, in the order the joins made them. They
// go into LineMerge::nodIdMapping when the joins are done: nothing reads the
// mapping in between, and entering them in ascending order of the old id
// takes one step each, where a join would search a tree of as many entries
// as the network has junctions. The last replacement of an id wins, as it
// would in the map.
class NodeIdReplacements {
public:
    void add(int64_t id, int64_t replacement) { pending.emplace_back(id, replacement); }

    void enter() {
        std::stable_sort(pending.begin(), pending.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::map<int64_t, int64_t>& mapping = LineMerge::nodIdMapping;
        auto hint = mapping.begin();
        for (size_t k = 0; k < pending.size(); ++k) {
            if (k + 1 < pending.size() && pending[k + 1].first == pending[k].first) continue;
            hint = std::next(mapping.insert_or_assign(hint, pending[k].first, pending[k].second));
        }
        pending.clear();
    }

private:
    std::vector<std::pair<int64_t, int64_t>> pending;
};

// Thrown when a node move would touch a crowded junction: the stage then
// starts over and joins its roads pair by pair.
struct CrowdedJunctionMoved {};

// A point i of a line at the same grid key as point j of its partner, the
// line at list position `partner`. A line's matches are ordered as the
// joins take them: partner by partner in list order, i ascending and j
// ascending for each i.
struct PointMatch {
    int32_t partner;
    int32_t i;
    int32_t j;
    bool operator<(const PointMatch& o) const {
        return partner < o.partner || (partner == o.partner && (i < o.i || (i == o.i && j < o.j)));
    }
    bool operator==(const PointMatch& o) const { return partner == o.partner && i == o.i && j == o.j; }
};

// The points of two lines that may meet within the tolerance, from where
// they stand: see ToleranceMeetings below.
class ToleranceMeetings;

// Joins the matching points of two lines into routing nodes, one match at a
// time and in the order of the full scan: i over the points of the first
// line, j over the points of the second.
class JunctionBuilder {
public:
    // Every move goes through `moves`; after each join that moved points,
    // `onMoves` learns which points moved. With point keys (the scan on the
    // grid), pairs are matched through them.
    using MoveHandler = std::function<void(const std::vector<NodeMoveIndex::PointRef>&)>;

    JunctionBuilder(bool useZLevels, const CrowdedJunctions* crowded, LazyNodeMoveIndex& moves,
                    PointKeys* pointKeys = nullptr, MoveHandler onMoves = MoveHandler())
        : useZLevels(useZLevels),
          crowded(crowded),
          moves(moves),
          bound(ConfigReader::WGS84, ConfigReader::tolerance),
          keys(pointKeys),
          movesMade(std::move(onMoves)) {
        if (movesMade) moves.logMovesInto(&moveLog);
    }

    // Enters the replacements of the joins so far into the mapping. Joins
    // that end in an exception need not: when a crowded junction moved, the
    // mapping is put back as it stood before the scan, and any other failure
    // ends the run.
    void finish() { replacements.enter(); }

    // How many joins have moved points so far.
    size_t moveCount() const { return joinsThatMoved; }

    // Point i of `line` against every point of `other`.
    void connectPoint(Line& line, Line& other, int32_t i) {
        records = NodeMoveReport();
        for (int32_t j = 0; j < pointCount(other); ++j) {
            if (!pointsMatch(line.points[static_cast<size_t>(i)], other.points[static_cast<size_t>(j)])) continue;
            pointsMoved = false;
            join(line, i, other, j);
            if (pointsMoved) movesDone();
        }
    }

    // Every point of `line` against every point of `other`.
    void connectEveryPoint(Line& line, Line& other) {
        for (int32_t i = 0; i < pointCount(line); ++i) connectPoint(line, other, i);
    }

    // On the grid only points with equal keys match, and a pair without a
    // match has no effect at all. So a pair whose lines share no key is
    // passed over, and the matches of point i are found among `other`'s
    // points with i's key, j ascending. The keys of `other` are taken again
    // whenever a join has moved points, since later tests see the moved
    // positions.
    void connectLinesOnGrid(Line& line, size_t position, Line& other, size_t otherPosition) {
        const PointKeys::Keys& otherKeys = keys->of(otherPosition);
        if (!shareAKey(keys->of(position), otherKeys)) return;
        records = NodeMoveReport();
        continueOnGrid(line, other, otherPosition, 0, -1);
    }

    // The joins of two lines on the grid through their matches found
    // beforehand, while no move touches a point; after a move the keys are
    // consulted again from the last join on, as connectLinesOnGrid does.
    void joinMatches(Line& line, Line& other, size_t otherPosition, const PointMatch* first,
                     const PointMatch* last) {
        for (const PointMatch* match = first; match != last; ++match) {
            if (match == first || match->i != (match - 1)->i) records = NodeMoveReport();
            pointsMoved = false;
            join(line, match->i, other, match->j);
            if (pointsMoved) {
                movesDone();
                continueOnGrid(line, other, otherPosition, match->i, match->j);
                return;
            }
        }
    }

    // Within the tolerance: the points of `line` that may meet `other`, in
    // ascending order, each against the points of `other` around it, j
    // ascending, as the full scan meets them. A join may move points, so
    // after one the points around are looked up again; the next point of
    // `line` comes from its meetings, which the moves keep current.
    void connectWithinTolerance(Line& line, size_t position, Line& other, size_t otherPosition,
                                const ToleranceMeetings& meetings);

private:
    static int32_t pointCount(const Line& line) { return static_cast<int32_t>(line.points.size()); }

    bool pointsMatch(const Point& point, const Point& other) {
        if (!matchesByTolerance()) return point.samePosition(other);
        // The reference follows the point as earlier joins move it.
        if (!samePlace(point, boundReference)) {
            bound.setReference(point);
            boundReference = point;
        }
        if (bound.ruledOut(other)) return false;
        double distance = 0.0;
        double azimuth = 0.0;
        ConfigReader::WGS84.geodesicInverse(point, other, &distance, &azimuth);
        return distance <= ConfigReader::tolerance;
    }

    static bool samePlace(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

    // The joins from point i0 of `line` on, after the point j0 of `other`
    // for i0 itself (-1: from its first point).
    void continueOnGrid(Line& line, Line& other, size_t otherPosition, int32_t i0, int32_t j0) {
        const PointKeys::Keys* otherKeys = &keys->of(otherPosition);
        for (int32_t i = i0; i < pointCount(line); ++i) {
            if (i != i0) records = NodeMoveReport();
            for (int32_t j = nextOnGrid(*otherKeys, gridKey(line.points[static_cast<size_t>(i)]), i == i0 ? j0 : -1);
                 j >= 0; j = nextOnGrid(*otherKeys, gridKey(line.points[static_cast<size_t>(i)]), j)) {
                pointsMoved = false;
                join(line, i, other, j);
                if (pointsMoved) {
                    movesDone();
                    otherKeys = &keys->of(otherPosition);
                }
            }
        }
    }

    // The first point after j of the other line with this key, or -1.
    static int32_t nextOnGrid(const PointKeys::Keys& otherKeys, const GridKey& key, int32_t j) {
        const auto found = std::lower_bound(otherKeys.begin(), otherKeys.end(), std::make_pair(key, j + 1));
        return found != otherKeys.end() && found->first == key ? found->second : -1;
    }

    // A join moved points: whoever holds facts about them learns which. A
    // join that left every point where it stood (within the tolerance,
    // points already on one place meet there) changes no facts.
    void movesDone() {
        if (movesMade && moveLog.empty()) return;
        ++joinsThatMoved;
        if (movesMade) movesMade(moveLog);
        moveLog.clear();
    }

    // Point i of `line` and point j of `other` match: one routing node.
    void join(Line& line, int32_t i, Line& other, int32_t j) {
        // Within the tolerance both points meet halfway. Every other point
        // on either old position comes along, so the remaining roads of the
        // junction keep standing on it.
        if (matchesByTolerance()) {
            const Point point = line.points[static_cast<size_t>(i)];
            const Point otherPoint = other.points[static_cast<size_t>(j)];
            const Point midpoint((point.x + otherPoint.x) * 0.5, (point.y + otherPoint.y) * 0.5);
            moves.applyMove(point, midpoint);
            moves.applyMove(otherPoint, midpoint);
            pointsMoved = true;
        }

        // Roads on different levels cross without meeting. The definitions
        // looked up here stay, without node.
        if (useZLevels) {
            const int32_t level = lookUp(line, i)->zLevel;
            const int32_t otherLevel = lookUp(other, j)->zLevel;
            if (level != otherLevel) return;
        }

        // The definitions of the node; each lookup may push the node and a
        // neighbouring node of that line apart, taking every point on them
        // along. The first pointer stays valid: the second lookup is on the
        // other line.
        SegmentDef* definition = lookUpAndApplyMoves(line, i);
        SegmentDef* otherDefinition = lookUpAndApplyMoves(other, j);
        shareNodeId(*definition, *otherDefinition);

        removeRepeatedNodes(line);
        removeRepeatedNodes(other);
    }

    SegmentDef* lookUp(Line& line, int32_t pointIndex) { return segmentWithSpacing(line, pointIndex, records, false); }

    SegmentDef* lookUpAndApplyMoves(Line& line, int32_t pointIndex) {
        SegmentDef* definition = lookUp(line, pointIndex);
        if (records.moved) {
            if (crowded && crowded->touchedBy(records)) throw CrowdedJunctionMoved();
            moves.apply(records);
            pointsMoved = true;
        }
        return definition;
    }

    // Both definitions end up with one node id: a fresh one when neither has
    // a node, the one present when only one has, and a fresh one that both
    // old ids are mapped to when they differ; the mapping is resolved at the
    // end of the stage.
    void shareNodeId(SegmentDef& definition, SegmentDef& otherDefinition) {
        const int64_t id = definition.nodeId;
        const int64_t otherId = otherDefinition.nodeId;
        if (id < 0 && otherId < 0) {
            definition.nodeId = otherDefinition.nodeId = takeId(LineMerge::nextNodeId, nodeIdCounterName);
        } else if (otherId < 0) {
            otherDefinition.nodeId = id;
        } else if (id < 0) {
            definition.nodeId = otherId;
        } else if (id != otherId) {
            const int64_t replacement = takeId(LineMerge::nextNodeId, nodeIdCounterName);
            replacements.add(id, replacement);
            replacements.add(otherId, replacement);
            definition.nodeId = otherDefinition.nodeId = replacement;
        }
    }

    // A node id repeated on consecutive definitions is one node: only the
    // first of the run stays. A definition without node breaks a run.
    static void removeRepeatedNodes(Line& line) {
        std::vector<SegmentDef>& definitions = line.segments;
        size_t kept = 0;
        for (size_t k = 0; k < definitions.size(); ++k) {
            const bool repeats =
                kept > 0 && definitions[k].nodeId >= 0 && definitions[k].nodeId == definitions[kept - 1].nodeId;
            if (repeats) continue;
            if (kept != k) definitions[kept] = std::move(definitions[k]);
            ++kept;
        }
        definitions.erase(definitions.begin() + static_cast<std::ptrdiff_t>(kept), definitions.end());
    }

    const bool useZLevels;
    const CrowdedJunctions* crowded;  // null: no shortcut to guard
    LazyNodeMoveIndex& moves;
    GeodesicLowerBound bound;
    Point boundReference{std::nan(""), std::nan("")};
    NodeMoveReport records;  // of the segmentAt calls of one point's matching
    bool pointsMoved = false;
    PointKeys* keys;
    MoveHandler movesMade;
    std::vector<NodeMoveIndex::PointRef> moveLog;  // points moved since the last join that moved
    size_t joinsThatMoved = 0;
    NodeIdReplacements replacements;
    std::vector<int32_t> around;  // scratch of connectWithinTolerance
};

// The joins of one line with the roads of its crowded junctions, followed in
// list order between its joins with other partners. A road met in two of
// them is joined in the order of the line's points.
class CountedJoins {
public:
    explicit CountedJoins(CrowdedJunctions& crowded) : crowded(crowded) {}

    // Starts the joins of the line at `position`.
    void begin(size_t position) {
        line = position;
        cursors.clear();
        const auto own = crowded.junctionsOf(position);
        for (const int32_t* j = own.first; j != own.second; ++j) {
            const std::vector<int32_t>& roads = crowded.roadsOf(*j);
            const size_t slot = static_cast<size_t>(
                std::lower_bound(roads.begin(), roads.end(), static_cast<int32_t>(position)) - roads.begin());
            cursors.push_back({*j, &roads, 0, slot});
        }
    }

    // The joins with the junctions' roads before list position `limit`.
    void upTo(size_t limit) {
        if (cursors.size() == 1 && crowded.joinsAlwaysTakeIds(cursors.front().junction)) {
            joinRunUpTo(cursors.front(), limit);
            return;
        }
        for (;;) {
            size_t next = limit;
            for (Cursor& cursor : cursors) {
                skipLine(cursor);
                if (cursor.next < cursor.roads->size()) next = std::min(next, roadAt(cursor));
            }
            if (next >= limit) return;
            for (Cursor& cursor : cursors) {
                if (cursor.next < cursor.roads->size() && roadAt(cursor) == next) {
                    crowded.joinPair(cursor.junction, cursor.lineSlot, cursor.next);
                    ++cursor.next;
                }
            }
        }
    }

private:
    struct Cursor {
        int32_t junction;
        const std::vector<int32_t>* roads;  // list positions, ascending
        size_t next;
        size_t lineSlot;  // the line's own place among the roads
    };

    size_t roadAt(const Cursor& cursor) const { return static_cast<size_t>((*cursor.roads)[cursor.next]); }

    // The line is one of the roads of each of its junctions.
    void skipLine(Cursor& cursor) const {
        if (cursor.next < cursor.roads->size() && roadAt(cursor) == line) ++cursor.next;
    }

    // One junction: the roads before `limit` all at once.
    void joinRunUpTo(Cursor& cursor, size_t limit) {
        const std::vector<int32_t>& roads = *cursor.roads;
        const size_t end = static_cast<size_t>(
            std::lower_bound(roads.begin() + static_cast<std::ptrdiff_t>(cursor.next), roads.end(), limit,
                             [](int32_t road, size_t value) { return static_cast<size_t>(road) < value; }) -
            roads.begin());
        size_t count = end - cursor.next;
        if (cursor.next < end && roadAt(cursor) <= line && line < limit) --count;
        crowded.join(cursor.junction, count);
        cursor.next = end;
    }

    CrowdedJunctions& crowded;
    size_t line = 0;
    std::vector<Cursor> cursors;
};

// The list positions of the routable lines, in list order: the places of
// the node-move index turned back into list positions.
std::vector<size_t> routablePositionsOf(const std::vector<Line*>& lines) {
    std::vector<size_t> positions;
    for (size_t position = 0; position < lines.size(); ++position) {
        if (lines[position]->roadId != -1) positions.push_back(position);
    }
    return positions;
}

// Where the lines meet on the grid: the points of every grid key that two
// lines or more hold, and, as moves come, every point at a key a point was
// moved to.
class GridMeetings {
public:
    GridMeetings(const std::vector<Line*>& networkLines, const PartnerRules& partnerRules,
                 const CrowdedJunctions* crowdedJunctions)
        : lines(networkLines),
          rules(partnerRules),
          crowded(crowdedJunctions),
          shared(networkLines, [](const Point& point) { return PointCells::gridCell(point); }, true) {}

    // The matches of the line at `position` with its partners, as the points
    // stand: every point of the line against every point of another line
    // at the same grid key. Reads only, so lines may be matched side by
    // side. The cells of the line's own crowded junctions are left out:
    // every road there is a road of that junction.
    void matchesOf(size_t position, std::vector<PointMatch>& out) const {
        out.clear();
        const Line& line = *lines[position];
        if (line.roadId == -1 || line.points.empty()) return;
        std::vector<GridKey> ownJunctionCells;
        if (crowded) {
            const auto own = crowded->junctionsOf(position);
            for (const int32_t* j = own.first; j != own.second; ++j) ownJunctionCells.push_back(crowded->cellOf(*j));
        }
        const size_t end = rules.scanEnd(position);
        for (size_t i = 0; i < line.points.size(); ++i) {
            const GridKey key = gridKey(line.points[i]);
            if (!ownJunctionCells.empty() &&
                std::find(ownJunctionCells.begin(), ownJunctionCells.end(), key) != ownJunctionCells.end())
                continue;
            shared.forEachListed(PointCells::gridCell(key), [&](const PointCells::Holder& holder) {
                if (holder.line == position) return;
                if (gridKey(lines[holder.line]->points[static_cast<size_t>(holder.point)]) != key) return;
                if (!rules.admits(position, holder.line, end)) return;
                out.push_back(PointMatch{static_cast<int32_t>(holder.line), static_cast<int32_t>(i), holder.point});
            });
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }

    // After the moves of a join: the lines whose points moved get their keys
    // again and are marked, and every point standing at a key a point was
    // moved to is noted, so that the lines meeting there find each other;
    // their lines are marked as near a move.
    void absorb(const std::vector<NodeMoveIndex::PointRef>& moved, const std::vector<size_t>& routable,
                LazyNodeMoveIndex& moves, PointKeys& keys, TouchedLines& touched) {
        destinations.clear();
        for (const NodeMoveIndex::PointRef& ref : moved) {
            const size_t position = routable[ref.line];
            keys.stale(position);
            touched.moved(position);
            destinations.push_back(gridKey(lines[position]->points[static_cast<size_t>(ref.pointIndex)]));
        }
        std::sort(destinations.begin(), destinations.end());
        destinations.erase(std::unique(destinations.begin(), destinations.end()), destinations.end());
        for (const GridKey& key : destinations) {
            for (const NodeMoveIndex::PointRef& ref : moves.pointsAt(key)) {
                const size_t position = routable[ref.line];
                shared.note(PointCells::gridCell(key), PointCells::Holder{static_cast<uint32_t>(position), ref.pointIndex});
                touched.near(position);
            }
        }
    }

private:
    const std::vector<Line*>& lines;
    const PartnerRules& rules;
    const CrowdedJunctions* crowded;
    PointCells shared;
    std::vector<GridKey> destinations;  // scratch of absorb
};

// The partners of each line in list order, and their matching points, as
// one block of lines after another finds them: side by side when the block
// starts, afresh for a line that a move has touched since. `next` gives the
// matches with one partner after another.
class PartnerWalk {
public:
    explicit PartnerWalk(const std::vector<PointMatch>& found) : matches(&found) {}

    bool done() const { return at >= matches->size(); }
    size_t partner() const { return static_cast<size_t>((*matches)[at].partner); }

    // The matches with the current partner; moves on to the next one.
    std::pair<const PointMatch*, const PointMatch*> next() {
        const size_t first = at;
        const size_t current = partner();
        while (at < matches->size() && static_cast<size_t>((*matches)[at].partner) == current) ++at;
        return {matches->data() + first, matches->data() + at};
    }

    // Goes on with matches found again, after the partners up to `passed`
    // (-1: none passed yet).
    void replaceAfter(int64_t passed, std::vector<PointMatch>& found) {
        found.erase(found.begin(), std::upper_bound(found.begin(), found.end(),
                                                    PointMatch{static_cast<int32_t>(passed), INT32_MAX, INT32_MAX}));
        matches = &found;
        at = 0;
    }

private:
    const std::vector<PointMatch>* matches;
    size_t at = 0;
};

// The scan on the grid: every routable line in list order against its
// partners in list order. With crowded junctions, the joins among the roads
// of one are counted in their places.
void scanPairsOnGrid(LineMerge& network, bool useZLevels, CrowdedJunctions* crowded) {
    std::vector<Line*>& lines = network.lines;
    const PartnerRules rules(lines, crowded);
    GridMeetings meetings(lines, rules, crowded);
    PointKeys keys(lines);
    TouchedLines touched(lines.size());
    const std::vector<size_t> routable = routablePositionsOf(lines);
    LazyNodeMoveIndex moves(lines);
    JunctionBuilder junctions(useZLevels, crowded, moves, &keys, [&](const std::vector<NodeMoveIndex::PointRef>& moved) {
        meetings.absorb(moved, routable, moves, keys, touched);
    });
    const int total = static_cast<int>(lines.size());
    int seen = 0;
    std::unique_ptr<CountedJoins> counted;
    if (crowded) counted = std::make_unique<CountedJoins>(*crowded);

    // The matches of a block of lines are found side by side, as the points
    // stand when the block starts; then the block is joined in list order.
    // After a move, a pair with a line whose points moved is matched from
    // its keys as they stand, and a line that a move touched, or that holds
    // a key a point was moved to, finds its partners afresh: before its turn,
    // or after the pair that moved.
    const size_t blockSize = scanBlock();
    std::vector<std::vector<PointMatch>> blockMatches(blockSize);
    std::vector<PointMatch> fresh;
    for (size_t start = 0; start < lines.size(); start += blockSize) {
        const size_t end = std::min(lines.size(), start + blockSize);
        parallelFor(end - start, [&](size_t k) { meetings.matchesOf(start + k, blockMatches[k]); }, 64);
        touched.forget();

        for (size_t position = start; position < end; ++position) {
            Line& line = *lines[position];
            if (line.roadId == -1) continue;
            network.showProgress(total, seen);
            ++seen;

            // Matches found now hold until the next move; those of the block
            // hold for a partner whose points did not move.
            PartnerWalk walk(blockMatches[position - start]);
            bool foundNow = false;
            size_t foundAt = 0;
            auto findAfresh = [&](int64_t passed) {
                meetings.matchesOf(position, fresh);
                walk.replaceAfter(passed, fresh);
                foundNow = true;
                foundAt = junctions.moveCount();
            };
            if (touched.touchedSince(position)) findAfresh(-1);

            const bool inJunction =
                crowded && crowded->junctionsOf(position).first != crowded->junctionsOf(position).second;
            if (inJunction) counted->begin(position);
            while (!walk.done()) {
                const size_t partner = walk.partner();
                const auto [first, last] = walk.next();
                if (inJunction) counted->upTo(partner);
                const bool current = foundNow ? junctions.moveCount() == foundAt : !touched.movedSince(partner);
                const size_t movesBefore = junctions.moveCount();
                if (current) {
                    junctions.joinMatches(line, *lines[partner], partner, first, last);
                } else {
                    junctions.connectLinesOnGrid(line, position, *lines[partner], partner);
                }
                // The pair moved points onto or off this line's keys.
                if (junctions.moveCount() != movesBefore && touched.touchedSince(position))
                    findAfresh(static_cast<int64_t>(partner));
            }
            if (inJunction) counted->upTo(lines.size());
        }
    }
    junctions.finish();
}

// The partners of every line by the boxes alone: the routable lines of
// another road id whose boxes overlap its box, from a static box index
// (boxes do not change in the stage). For points that stand in no cell of
// the tolerance, and for tolerances too large for the cells.
class BoxPartners {
public:
    BoxPartners(const std::vector<Line*>& networkLines, const PartnerRules& partnerRules)
        : lines(networkLines), rules(partnerRules), index(entries(networkLines)) {}

    void appendTo(size_t position, std::vector<int32_t>& partners) const {
        const Line& line = *lines[position];
        const size_t first = partners.size();
        index.appendOverlapping(LineBox{line.minX, line.maxX, line.minY, line.maxY}, partners);
        const size_t end = rules.scanEnd(position);
        partners.erase(std::remove_if(partners.begin() + static_cast<std::ptrdiff_t>(first), partners.end(),
                                      [&](int32_t partner) {
                                          return !rules.admits(position, static_cast<size_t>(partner), end);
                                      }),
                       partners.end());
    }

private:
    // Lines without points never match anything, as either side.
    static std::vector<LineBoxIndex::Entry> entries(const std::vector<Line*>& lines) {
        std::vector<LineBoxIndex::Entry> found;
        for (size_t position = 0; position < lines.size(); ++position) {
            const Line& line = *lines[position];
            if (line.roadId == -1 || line.points.empty()) continue;
            found.push_back({LineBox{line.minX, line.maxX, line.minY, line.maxY}, static_cast<int32_t>(position)});
        }
        return found;
    }

    const std::vector<Line*>& lines;
    const PartnerRules& rules;
    LineBoxIndex index;
};

// Where the lines may meet within the tolerance: every point of the
// routable lines by its cell of the tolerance, kept current as points move.
// A line with a point in no cell is matched by its box with every line, and
// every line with such a line.
//
// The line whose turn it is holds its meetings: each point with a point of
// a partner in a cell around it, as the points stood when they were looked
// up, and those that moves have brought since. A meeting that a move undid
// stays; the pair then looks in vain, as the full scan would.
class ToleranceMeetings {
public:
    // Point `point` of the line whose turn it is stands near a point of the
    // line at list position `partner`.
    struct Meeting {
        int32_t partner;
        int32_t point;
        bool operator<(const Meeting& o) const {
            return partner < o.partner || (partner == o.partner && point < o.point);
        }
        bool operator==(const Meeting& o) const { return partner == o.partner && point == o.point; }
    };

    ToleranceMeetings(const std::vector<Line*>& networkLines, const PartnerRules& partnerRules,
                      const ToleranceCells& toleranceCells)
        : lines(networkLines),
          rules(partnerRules),
          cells(toleranceCells),
          points(networkLines, [&toleranceCells](const Point& point) { return toleranceCells.cellOf(point); }, false),
          outside(networkLines.size(), 0) {
        for (size_t position = 0; position < lines.size(); ++position) {
            const Line& line = *lines[position];
            if (line.roadId == -1) continue;
            for (const Point& point : line.points) {
                if (!cells.inCells(point)) {
                    markOutside(position);
                    break;
                }
            }
        }
    }

    // The meetings of the line at `position` with its partners as the
    // points stand, ascending; none for a line matched by its box. Reads
    // only, so lines may look theirs up side by side.
    void meetingsOf(size_t position, std::vector<Meeting>& out) const {
        out.clear();
        const Line& line = *lines[position];
        if (line.roadId == -1 || outside[position]) return;
        const size_t end = rules.scanEnd(position);
        for (size_t i = 0; i < line.points.size(); ++i) {
            forEachAround(line.points[i], [&](const PointCells::Holder& holder) {
                if (holder.line != position && rules.admits(position, holder.line, end))
                    out.push_back(Meeting{static_cast<int32_t>(holder.line), static_cast<int32_t>(i)});
            });
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }

    // The line at `position` takes its turn with `found`, its meetings as
    // meetingsOf gave them with the points as they stand.
    void startTurn(size_t position, std::vector<Meeting>& found) {
        turn = position;
        turnEnd = rules.scanEnd(position);
        turnMeetings.swap(found);
        broughtByMoves.clear();
        boxPartners.clear();
        boxPartnersTaken = false;
        outsidePartnersAt = ~size_t{0};
    }

    void endTurn() { turn = noTurn; }

    // The first partner after `after` of the line whose turn it is, or -1.
    int32_t nextPartner(int32_t after) {
        if (lines[turn]->points.empty()) return -1;
        const Meeting past{after, std::numeric_limits<int32_t>::max()};
        if (outside[turn]) {
            if (!boxPartnersTaken) {
                boxes->appendTo(turn, boxPartners);
                std::sort(boxPartners.begin(), boxPartners.end());
                boxPartners.erase(std::unique(boxPartners.begin(), boxPartners.end()), boxPartners.end());
                boxPartnersTaken = true;
            }
            const auto found = std::upper_bound(boxPartners.begin(), boxPartners.end(), after);
            return found == boxPartners.end() ? -1 : *found;
        }
        int32_t next = std::numeric_limits<int32_t>::max();
        const auto met = std::upper_bound(turnMeetings.begin(), turnMeetings.end(), past);
        if (met != turnMeetings.end()) next = met->partner;
        const auto brought = broughtByMoves.upper_bound(past);
        if (brought != broughtByMoves.end()) next = std::min(next, brought->partner);
        // The lines matched by their boxes, as many as there are now.
        if (outsidePartnersAt != outsideLines.size()) {
            outsidePartners.clear();
            for (const size_t other : outsideLines) {
                if (other != turn && rules.admits(turn, other, turnEnd))
                    outsidePartners.push_back(static_cast<int32_t>(other));
            }
            outsidePartnersAt = outsideLines.size();
        }
        const auto boxed = std::upper_bound(outsidePartners.begin(), outsidePartners.end(), after);
        if (boxed != outsidePartners.end()) next = std::min(next, *boxed);
        return next == std::numeric_limits<int32_t>::max() ? -1 : next;
    }

    // The first point after `after` of the line whose turn it is that may
    // meet a point of the line at `partner`, or -1.
    int32_t nextPoint(int32_t partner, int32_t after) const {
        const Meeting past{partner, after};
        int32_t next = -1;
        const auto met = std::upper_bound(turnMeetings.begin(), turnMeetings.end(), past);
        if (met != turnMeetings.end() && met->partner == partner) next = met->point;
        const auto brought = broughtByMoves.upper_bound(past);
        if (brought != broughtByMoves.end() && brought->partner == partner && (next < 0 || brought->point < next))
            next = brought->point;
        return next;
    }

    // Whether the line has a point in no cell: it is matched point by point.
    bool outsideCells(size_t position) const { return outside[position] != 0; }

    // The points after `after` of the line at `otherPosition` in a cell
    // around `point`, ascending.
    void pointsAround(const Point& point, size_t otherPosition, int32_t after, std::vector<int32_t>& out) const {
        out.clear();
        forEachAround(point, [&](const PointCells::Holder& holder) {
            if (holder.line == otherPosition && holder.point > after) out.push_back(holder.point);
        });
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }

    // After the moves of a join: each moved point is listed in its cell now,
    // its line is marked, and the lines with a point around it are marked as
    // near a move. The line whose turn it is gains the meetings the moves
    // brought: of its moved points with every line around them, and of
    // every moved point with its points around it. A point moved out of
    // every cell makes its line one that is matched by its box.
    void absorb(const std::vector<NodeMoveIndex::PointRef>& moved, const std::vector<size_t>& routable,
                TouchedLines& touched) {
        arrivals.clear();
        for (const NodeMoveIndex::PointRef& ref : moved) {
            const size_t position = routable[ref.line];
            const Point& point = lines[position]->points[static_cast<size_t>(ref.pointIndex)];
            touched.moved(position);
            if (!cells.inCells(point)) {
                if (!outside[position]) markOutside(position);
                continue;
            }
            const uint64_t cell = cells.cellOf(point);
            const PointCells::Holder holder{static_cast<uint32_t>(position), ref.pointIndex};
            points.note(cell, holder);
            arrivals.push_back(Arrival{cell, holder});
        }
        std::sort(arrivals.begin(), arrivals.end());
        const bool turnGains = turn != noTurn && !outside[turn];
        for (size_t first = 0; first < arrivals.size();) {
            const uint64_t cell = arrivals[first].cell;
            size_t last = first;
            while (last < arrivals.size() && arrivals[last].cell == cell) ++last;
            nearby.clear();
            forEachAroundCell(cell, [&](const PointCells::Holder& holder) {
                touched.near(holder.line);
                if (turnGains) nearby.push_back(holder);
            });
            if (turnGains) gainMeetings(first, last);
            first = last;
        }
    }

private:
    static constexpr size_t noTurn = ~size_t{0};

    struct Arrival {
        uint64_t cell;
        PointCells::Holder holder;
        bool operator<(const Arrival& o) const { return cell < o.cell || (cell == o.cell && holder < o.holder); }
    };

    // The meetings of the line whose turn it is that the points
    // arrivals[first .. last), all in one cell, bring with `nearby`, the
    // points around that cell.
    void gainMeetings(size_t first, size_t last) {
        turnPoints.clear();
        for (const PointCells::Holder& holder : nearby) {
            if (holder.line == turn) turnPoints.push_back(holder.point);
        }
        for (size_t k = first; k < last; ++k) {
            const PointCells::Holder& arrived = arrivals[k].holder;
            if (arrived.line == turn) {
                for (const PointCells::Holder& holder : nearby) {
                    if (holder.line != turn && rules.admits(turn, holder.line, turnEnd))
                        broughtByMoves.insert(Meeting{static_cast<int32_t>(holder.line), arrived.point});
                }
            } else if (!turnPoints.empty() && rules.admits(turn, arrived.line, turnEnd)) {
                for (const int32_t point : turnPoints)
                    broughtByMoves.insert(Meeting{static_cast<int32_t>(arrived.line), point});
            }
        }
    }

    // Calls visit(holder) for every point of a line that stands in one of
    // the cells around `point` now; a point may come more than once.
    template <typename Visit>
    void forEachAround(const Point& point, Visit&& visit) const {
        const uint64_t cell = cells.cellOf(point);
        if (cell != ToleranceCells::noCell) forEachAroundCell(cell, visit);
    }

    template <typename Visit>
    void forEachAroundCell(uint64_t cell, Visit&& visit) const {
        uint64_t around[9];
        const int count = cells.around(cell, around);
        for (int k = 0; k < count; ++k) {
            points.forEachListed(around[k], [&](const PointCells::Holder& holder) {
                if (cells.cellOf(lines[holder.line]->points[static_cast<size_t>(holder.point)]) == around[k])
                    visit(holder);
            });
        }
    }

    void markOutside(size_t position) {
        outside[position] = 1;
        outsideLines.insert(std::upper_bound(outsideLines.begin(), outsideLines.end(), position), position);
        if (!boxes) boxes = std::make_unique<BoxPartners>(lines, rules);
    }

    const std::vector<Line*>& lines;
    const PartnerRules& rules;
    const ToleranceCells& cells;
    PointCells points;
    std::vector<uint8_t> outside;     // by list position: a point in no cell
    std::vector<size_t> outsideLines;  // those lines, ascending
    std::unique_ptr<BoxPartners> boxes;

    // The line whose turn it is, and what it may meet.
    size_t turn = noTurn;
    size_t turnEnd = 0;  // its scanEnd
    std::vector<Meeting> turnMeetings;
    std::set<Meeting> broughtByMoves;
    std::vector<int32_t> boxPartners;  // when it is matched by its box
    bool boxPartnersTaken = false;
    std::vector<int32_t> outsidePartners;  // the lines matched by their boxes that are its partners
    size_t outsidePartnersAt = 0;          // how many such lines there were then

    // Scratch of absorb.
    std::vector<Arrival> arrivals;
    std::vector<PointCells::Holder> nearby;
    std::vector<int32_t> turnPoints;
};

void JunctionBuilder::connectWithinTolerance(Line& line, size_t position, Line& other, size_t otherPosition,
                                             const ToleranceMeetings& meetings) {
    if (meetings.outsideCells(position) || meetings.outsideCells(otherPosition)) {
        connectEveryPoint(line, other);
        return;
    }
    for (int32_t i = meetings.nextPoint(static_cast<int32_t>(otherPosition), -1); i >= 0;
         i = meetings.nextPoint(static_cast<int32_t>(otherPosition), i)) {
        records = NodeMoveReport();
        int32_t last = -1;
        for (;;) {
            meetings.pointsAround(line.points[static_cast<size_t>(i)], otherPosition, last, around);
            int32_t joined = -1;
            for (const int32_t j : around) {
                if (!pointsMatch(line.points[static_cast<size_t>(i)], other.points[static_cast<size_t>(j)])) continue;
                pointsMoved = false;
                join(line, i, other, j);
                if (pointsMoved) movesDone();
                joined = j;
                break;
            }
            if (joined < 0) break;
            last = joined;
        }
    }
}

// The scan within the junction tolerance: every routable line in list order
// against the lines it may meet, in list order, found among the cells
// around its points; with cells too large to help, against every line whose
// box overlaps its box.
void scanPairsWithinTolerance(LineMerge& network, bool useZLevels) {
    std::vector<Line*>& lines = network.lines;
    const PartnerRules rules(lines, nullptr);
    const ToleranceCells cells(lines, ConfigReader::WGS84, ConfigReader::tolerance);
    const int total = static_cast<int>(lines.size());
    int seen = 0;
    const size_t blockSize = scanBlock();
    LazyNodeMoveIndex moves(lines);

    if (!cells.usableCells()) {
        std::vector<std::vector<int32_t>> blockPartners(blockSize);
        const BoxPartners boxes(lines, rules);
        JunctionBuilder junctions(useZLevels, nullptr, moves);
        for (size_t start = 0; start < lines.size(); start += blockSize) {
            const size_t end = std::min(lines.size(), start + blockSize);
            parallelFor(end - start, [&](size_t k) {
                blockPartners[k].clear();
                if (lines[start + k]->roadId != -1 && !lines[start + k]->points.empty())
                    boxes.appendTo(start + k, blockPartners[k]);
                std::sort(blockPartners[k].begin(), blockPartners[k].end());
            }, 256);
            for (size_t position = start; position < end; ++position) {
                Line& line = *lines[position];
                if (line.roadId == -1) continue;
                network.showProgress(total, seen);
                ++seen;
                for (const int32_t partner : blockPartners[position - start]) {
                    junctions.connectEveryPoint(line, *lines[static_cast<size_t>(partner)]);
                }
            }
        }
        junctions.finish();
        return;
    }

    ToleranceMeetings meetings(lines, rules, cells);
    TouchedLines touched(lines.size());
    const std::vector<size_t> routable = routablePositionsOf(lines);
    JunctionBuilder junctions(useZLevels, nullptr, moves, nullptr,
                              [&](const std::vector<NodeMoveIndex::PointRef>& moved) {
                                  meetings.absorb(moved, routable, touched);
                              });
    // The meetings of a block of lines are found side by side as the points
    // stand when the block starts; a line that a move has touched since, or
    // that stands near a point moved since, finds them afresh at its turn.
    std::vector<std::vector<ToleranceMeetings::Meeting>> blockMeetings(blockSize);
    for (size_t start = 0; start < lines.size(); start += blockSize) {
        const size_t end = std::min(lines.size(), start + blockSize);
        parallelFor(end - start, [&](size_t k) { meetings.meetingsOf(start + k, blockMeetings[k]); }, 64);
        touched.forget();

        for (size_t position = start; position < end; ++position) {
            Line& line = *lines[position];
            if (line.roadId == -1) continue;
            network.showProgress(total, seen);
            ++seen;

            std::vector<ToleranceMeetings::Meeting>& found = blockMeetings[position - start];
            if (touched.touchedSince(position)) meetings.meetingsOf(position, found);
            meetings.startTurn(position, found);
            for (int32_t partner = meetings.nextPartner(-1); partner >= 0; partner = meetings.nextPartner(partner)) {
                junctions.connectWithinTolerance(line, position, *lines[static_cast<size_t>(partner)],
                                                 static_cast<size_t>(partner), meetings);
            }
            meetings.endTurn();
        }
    }
    junctions.finish();
}

void scanPairs(LineMerge& network, bool useZLevels, CrowdedJunctions* crowded) {
    if (matchesByTolerance()) {
        scanPairsWithinTolerance(network, useZLevels);
    } else {
        scanPairsOnGrid(network, useZLevels, crowded);
    }
}

// What the stage changes, as it stood when it started: every routable
// line's points and definitions, the node-id counter and mapping, the
// progress value.
class StageStart {
public:
    explicit StageStart(const LineMerge& network)
        : nextNodeId(LineMerge::nextNodeId), mapping(LineMerge::nodIdMapping), lastPercent(network.lastPercent) {
        saved.reserve(network.lines.size());
        for (const Line* line : network.lines) {
            if (line->roadId == -1) continue;
            saved.push_back(Saved{line->points, line->segments});
        }
    }

    void restore(LineMerge& network) const {
        size_t k = 0;
        for (Line* line : network.lines) {
            if (line->roadId == -1) continue;
            line->points = saved[k].points;
            line->segments = saved[k].segments;
            ++k;
        }
        LineMerge::nextNodeId = nextNodeId;
        LineMerge::nodIdMapping = mapping;
        network.lastPercent = lastPercent;
    }

private:
    struct Saved {
        std::vector<Point> points;
        std::vector<SegmentDef> segments;
    };
    std::vector<Saved> saved;
    const int64_t nextNodeId;
    const std::map<int64_t, int64_t> mapping;
    const int32_t lastPercent;
};

// The scan with the crowded junctions settled at the end. The console text
// is held back until the scan is through: when a node move would touch a
// crowded junction, the network, the node ids and the console are put back
// as they were and the result is false.
bool scanSettlingCrowdedJunctions(LineMerge& network, bool useZLevels, CrowdedJunctions& crowded) {
    const StageStart start(network);
    std::ostringstream console;
    std::streambuf* const terminal = std::cout.rdbuf(console.rdbuf());
    try {
        scanPairs(network, useZLevels, &crowded);
        crowded.settle(network.lines);
    } catch (const CrowdedJunctionMoved&) {
        std::cout.rdbuf(terminal);
        start.restore(network);
        return false;
    } catch (...) {
        std::cout.rdbuf(terminal);
        std::cout << console.str();
        throw;
    }
    std::cout.rdbuf(terminal);
    std::cout << console.str();
    return true;
}

// Every node id replaced in this stage or earlier gives way to the end of
// its chain. The lines are resolved side by side; those with a looping
// chain, which is reported, again in list order.
void resolveReplacedNodeIds(const std::vector<Line*>& lines) {
    if (LineMerge::nodIdMapping.empty()) return;
    const std::vector<uint8_t> looping =
        LineMerge::markLoopingNodeChains(lines, [](const Line& line) { return line.roadId >= 0; }, true);
    for (size_t l = 0; l < lines.size(); ++l) {
        if (!looping[l]) continue;
        for (SegmentDef& definition : lines[l]->segments) {
            definition.nodeId = LineMerge::resolveNodeId(definition.nodeId);
        }
    }
}

}  // namespace

void setRoutingScanBlockForTests(size_t lines) { scanBlockForTests = lines; }

void LineMerge::generateRouting(bool useZLevels) {
    std::cout << "Generic routing generation" << std::endl;

    // The id the counter holds on entry is skipped.
    takeId(nextNodeId, nodeIdCounterName);

    CrowdedJunctions crowded(lines, useZLevels, restrictions);
    if (crowded.count() == 0 || !scanSettlingCrowdedJunctions(*this, useZLevels, crowded)) {
        scanPairs(*this, useZLevels, nullptr);
    }

    resolveReplacedNodeIds(lines);
}

void LineMerge::connectAtPoint(Line*& line, Line*& other, int32_t pointIndex, bool useZLevels) {
    LazyNodeMoveIndex moves(lines);
    JunctionBuilder junctions(useZLevels, nullptr, moves);
    junctions.connectPoint(*line, *other, pointIndex);
    junctions.finish();
}
