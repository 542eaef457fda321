// Generic routing generation: wherever two routable roads share a point, on
// the 1e-6 degree grid or, with a junction tolerance, within that many
// metres, both get a segment definition there carrying one routing node id.
//
// The scan pairs every line A, in list order, with every routable line B of
// another road id whose box overlaps A's, B in list order too, and matches
// every point of A against every point of B. On the grid a pair does
// nothing unless its lines share a key when the pair's turn comes, so the
// partners of A are found from the keys of its points
// (routing/SharedGridKeys.h), and with them the matching points of each
// pair; the pairs and the matches come in the order of the full scan, which
// the node ids depend on. Time and memory so follow the points and the
// places lines share, whatever the lengths of the lines. Within the
// junction tolerance the partners come from a static index of the boxes.
// Where many roads end at one point, their joins with each other are
// counted rather than made, and the point is settled at the end
// (routing/CrowdedJunctions.h).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <iterator>
#include <map>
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
#include "routing/SharedGridKeys.h"

namespace {

size_t scanBlockForTests = 0;  // 0: the default block

bool matchesByTolerance() { return ConfigReader::tolerance >= 0; }

// The partners of each line in the scan of the stage: the routable lines of
// another road id whose boxes overlap its box, in list order. The roads of a
// crowded junction are indexed apart, junction by junction, so that a road
// of one finds its partners without meeting the other roads there.
class JunctionCandidates {
public:
    JunctionCandidates(const std::vector<Line*>& networkLines, const CrowdedJunctions* crowdedJunctions)
        : lines(networkLines),
          crowded(crowdedJunctions),
          index(indexEntries(networkLines, crowdedJunctions)),
          junctionIndex(junctionEntries(crowdedJunctions)),
          // The scan for partners stops at the first one whose minX lies
          // beyond the line's maxX. On a sorted list every later entry lies
          // beyond as well and fails the box test anyway, so the stop
          // changes nothing. A NaN box overlaps nothing and never stops it.
          sortedByMinX(routableSortedByMinX(networkLines)) {
        const size_t junctions = crowded ? crowded->count() : 0;
        roadIndexes.reserve(junctions);
        for (size_t j = 0; j < junctions; ++j) roadIndexes.emplace_back(roadEntries(static_cast<int32_t>(j)));
    }

    // Whether the routable lines stand in ascending order of minX, so that a
    // line whose maxX lies before one line's minX is no partner of it or of
    // any line after it.
    bool sorted() const { return sortedByMinX; }

    // Reads only the boxes and the junctions, so lines may look up their
    // partners side by side.
    void of(size_t position, std::vector<int32_t>& partners) const {
        const Line& line = *lines[position];
        partners.clear();
        // A line without points has nothing to join.
        if (line.points.empty()) return;

        const LineBox box{line.minX, line.maxX, line.minY, line.maxY};
        index.appendOverlapping(box, partners);
        if (!roadIndexes.empty()) {
            // The roads of the line's own junctions are no partners, nor are
            // roads of other junctions that share one with it; a road of two
            // junctions nearby comes twice.
            std::vector<int32_t> nearJunctions;
            junctionIndex.query(box, nearJunctions);
            const auto own = crowded->junctionsOf(position);
            for (const int32_t junction : nearJunctions) {
                if (std::find(own.first, own.second, junction) != own.second) continue;
                roadIndexes[static_cast<size_t>(junction)].appendOverlapping(box, partners);
            }
            std::sort(partners.begin(), partners.end());
            partners.erase(std::unique(partners.begin(), partners.end()), partners.end());
            if (own.first != own.second) {
                partners.erase(std::remove_if(partners.begin(), partners.end(),
                                              [&](int32_t partner) {
                                                  return crowded->shareJunction(position,
                                                                                static_cast<size_t>(partner));
                                              }),
                               partners.end());
            }
        } else {
            std::sort(partners.begin(), partners.end());
        }
        const size_t end = sortedByMinX ? lines.size() : scanEnd(line);
        partners.erase(std::remove_if(partners.begin(), partners.end(),
                                      [&](int32_t partner) {
                                          return lines[static_cast<size_t>(partner)]->roadId == line.roadId ||
                                                 static_cast<size_t>(partner) >= end;
                                      }),
                       partners.end());
    }

private:
    static LineBoxIndex::Entry entryOf(const Line& line, size_t position) {
        return {LineBox{line.minX, line.maxX, line.minY, line.maxY}, static_cast<int32_t>(position)};
    }

    // Lines without points never match anything, as either side.
    static std::vector<LineBoxIndex::Entry> indexEntries(const std::vector<Line*>& lines,
                                                         const CrowdedJunctions* crowded) {
        std::vector<LineBoxIndex::Entry> entries;
        entries.reserve(lines.size());
        for (size_t position = 0; position < lines.size(); ++position) {
            const Line& line = *lines[position];
            if (line.roadId == -1 || line.points.empty()) continue;
            if (crowded && crowded->junctionsOf(position).first != crowded->junctionsOf(position).second) continue;
            entries.push_back(entryOf(line, position));
        }
        return entries;
    }

    static std::vector<LineBoxIndex::Entry> junctionEntries(const CrowdedJunctions* crowded) {
        std::vector<LineBoxIndex::Entry> entries;
        const size_t junctions = crowded ? crowded->count() : 0;
        for (size_t j = 0; j < junctions; ++j) {
            entries.push_back({crowded->boxOf(static_cast<int32_t>(j)), static_cast<int32_t>(j)});
        }
        return entries;
    }

    std::vector<LineBoxIndex::Entry> roadEntries(int32_t junction) const {
        std::vector<LineBoxIndex::Entry> entries;
        for (const int32_t road : crowded->roadsOf(junction)) {
            entries.push_back(entryOf(*lines[static_cast<size_t>(road)], static_cast<size_t>(road)));
        }
        return entries;
    }

    // Where the scan stops on a list that is not sorted: partners at or
    // after this position are never reached.
    size_t scanEnd(const Line& line) const {
        for (size_t position = 0; position < lines.size(); ++position) {
            const Line& other = *lines[position];
            if (other.roadId == -1 || other.roadId == line.roadId) continue;
            if (other.minX > line.maxX) return position;
        }
        return lines.size();
    }

    const std::vector<Line*>& lines;
    const CrowdedJunctions* crowded;
    LineBoxIndex index;  // every routable line outside the crowded junctions
    LineBoxIndex junctionIndex;
    std::vector<LineBoxIndex> roadIndexes;  // per crowded junction
    bool sortedByMinX;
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

// Joins the matching points of two lines into routing nodes, one match at a
// time and in the order of the full scan: i over the points of the first
// line, j over the points of the second.
class JunctionBuilder {
public:
    // With point keys (the scan of the stage on the grid), pairs are matched
    // through them, and every move is noted in the shared keys; without,
    // only single points are matched.
    JunctionBuilder(const std::vector<Line*>& lines, bool useZLevels, const CrowdedJunctions* crowded,
                    PointKeys* pointKeys = nullptr, SharedGridKeys* sharedKeys = nullptr)
        : lines(lines),
          useZLevels(useZLevels),
          crowded(crowded),
          moves(lines),
          bound(ConfigReader::WGS84, ConfigReader::tolerance),
          keys(pointKeys),
          shared(sharedKeys) {
        if (!keys) return;
        for (size_t position = 0; position < lines.size(); ++position) {
            if (lines[position]->roadId != -1) routablePositions.push_back(position);
        }
        moved.assign(lines.size(), 0);
        moves.logMovesInto(&moveLog);
    }

    // Enters the replacements of the joins so far into the mapping. Joins
    // that end in an exception need not: when a crowded junction moved, the
    // mapping is put back as it stood before the scan, and any other failure
    // ends the run.
    void finish() { replacements.enter(); }

    // Every point of the line at `position` against every point of the one
    // at `otherPosition`. `sharesAKey`: the keys of both lines are known to
    // share one as they stand.
    void connectLines(Line& line, size_t position, Line& other, size_t otherPosition, bool sharesAKey = false) {
        if (matchesByTolerance()) {
            for (int32_t i = 0; i < pointCount(line); ++i) connectPoint(line, other, i);
        } else {
            connectLinesOnGrid(line, position, other, otherPosition, sharesAKey);
        }
    }

    // Point i of `line` against every point of `other`.
    void connectPoint(Line& line, Line& other, int32_t i) {
        records = NodeMoveReport();
        for (int32_t j = 0; j < pointCount(other); ++j) {
            if (!pointsMatch(line.points[static_cast<size_t>(i)], other.points[static_cast<size_t>(j)])) continue;
            join(line, i, other, j);
        }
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
                absorbMoves();
                continueOnGrid(line, other, otherPosition, match->i, match->j);
                return;
            }
        }
    }

    // Whether a move touched a point of the line at `position` since the
    // last forgetMoves.
    bool movedSince(size_t position) const { return (moved[position] & movedMark) != 0; }
    // Whether a move touched a point of the line, or moved a point to a key
    // the line holds, since the last forgetMoves: only then can the line's
    // partners differ from those its keys had then.
    bool touchedSince(size_t position) const { return moved[position] != 0; }
    // How many joins have moved points so far.
    size_t moveCount() const { return joinsThatMoved; }

    void forgetMoves() {
        for (const size_t position : movedList) moved[position] = 0;
        movedList.clear();
    }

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

    // On the grid only points with equal keys match, and a pair without a
    // match has no effect at all. So a pair whose lines share no key is
    // passed over, and the matches of point i are found among `other`'s
    // points with i's key, j ascending. The keys of `other` are taken again
    // whenever a join has moved points, since later tests see the moved
    // positions.
    void connectLinesOnGrid(Line& line, size_t position, Line& other, size_t otherPosition, bool sharesAKey) {
        const PointKeys::Keys& otherKeys = keys->of(otherPosition);
        if (!sharesAKey && !shareAKey(keys->of(position), otherKeys)) return;
        records = NodeMoveReport();
        continueOnGrid(line, other, otherPosition, 0, -1);
    }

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
                    absorbMoves();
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

    // After the moves of a join: the lines whose points moved get their keys
    // again, and every point standing at a key a point was moved to is
    // noted in the shared keys, so that the lines meeting there find each
    // other; those lines are marked too.
    void absorbMoves() {
        ++joinsThatMoved;
        destinations.clear();
        for (const NodeMoveIndex::PointRef& ref : moveLog) {
            const size_t position = routablePositions[ref.line];
            keys->stale(position);
            mark(position, movedMark);
            destinations.push_back(gridKey(lines[position]->points[static_cast<size_t>(ref.pointIndex)]));
        }
        moveLog.clear();
        std::sort(destinations.begin(), destinations.end());
        destinations.erase(std::unique(destinations.begin(), destinations.end()), destinations.end());
        for (const GridKey& key : destinations) {
            for (const NodeMoveIndex::PointRef& ref : moves.pointsAt(key)) {
                const size_t position = routablePositions[ref.line];
                shared->note(key, SharedGridKeys::Holder{static_cast<uint32_t>(position), ref.pointIndex});
                mark(position, nearMark);
            }
        }
    }

    void mark(size_t position, uint8_t what) {
        if (!moved[position]) movedList.push_back(position);
        moved[position] |= what;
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

    const std::vector<Line*>& lines;
    const bool useZLevels;
    const CrowdedJunctions* crowded;  // null: no shortcut to guard
    LazyNodeMoveIndex moves;
    GeodesicLowerBound bound;
    Point boundReference{std::nan(""), std::nan("")};
    NodeMoveReport records;  // of the segmentAt calls of one point's matching
    bool pointsMoved = false;
    PointKeys* keys;
    SharedGridKeys* shared;
    std::vector<size_t> routablePositions;  // list position of each routable line, in list order
    std::vector<NodeMoveIndex::PointRef> moveLog;  // points moved since the last absorbMoves
    std::vector<GridKey> destinations;             // where they went
    static constexpr uint8_t movedMark = 1;        // a point of the line moved
    static constexpr uint8_t nearMark = 2;         // a point moved to a key of the line
    std::vector<uint8_t> moved;                    // by list position: marks since forgetMoves
    std::vector<size_t> movedList;
    size_t joinsThatMoved = 0;
    NodeIdReplacements replacements;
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

// The rules that make routable line B a partner of line A in the scan
// besides sharing a point: another road id, boxes that overlap, and B
// before the place where the scan for A stops. That place is the first
// routable line of another road id whose minX lies beyond A's maxX; on a
// list sorted by minX every later line lies beyond as well and fails the
// box test anyway, so only an unsorted list needs it. (A NaN box overlaps
// nothing and never stops the scan.) Roads of one crowded junction are no
// partners either: their joins there are counted.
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

    // Whether the line at `partner`, which shares a point with the line at
    // `position`, is its partner; `end` is scanEnd(position).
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

// The matches of the line at `position` with its partners, as the points
// stand: every point of the line, looked up among the shared keys, against
// every point of another line that stands at the same key. Reads only, so
// lines may be matched side by side. The cells of the line's own crowded
// junctions are left out: every road there is a road of that junction.
void findMatches(const std::vector<Line*>& lines, size_t position, const SharedGridKeys& shared,
                 const PartnerRules& rules, const CrowdedJunctions* crowded, std::vector<PointMatch>& out) {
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
        shared.forEachListed(key, [&](const SharedGridKeys::Holder& holder) {
            if (holder.line == position) return;
            const Line& other = *lines[holder.line];
            if (gridKey(other.points[static_cast<size_t>(holder.point)]) != key) return;
            if (!rules.admits(position, holder.line, end)) return;
            out.push_back(PointMatch{static_cast<int32_t>(holder.line), static_cast<int32_t>(i), holder.point});
        });
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// The scan on the grid: every routable line in list order against its
// partners in list order, the partners and their matches found from the
// shared keys. With crowded junctions, the joins among the roads of one are
// counted in their places.
void scanPairsOnGrid(LineMerge& network, bool useZLevels, CrowdedJunctions* crowded) {
    std::vector<Line*>& lines = network.lines;
    const PartnerRules rules(lines, crowded);
    SharedGridKeys shared(lines);
    PointKeys keys(lines);
    JunctionBuilder junctions(lines, useZLevels, crowded, &keys, &shared);
    const int total = static_cast<int>(lines.size());
    int seen = 0;
    std::unique_ptr<CountedJoins> counted;
    if (crowded) counted = std::make_unique<CountedJoins>(*crowded);

    // The matches of a block of lines are found side by side, as the points
    // stand when the block starts; then the block is joined in list order.
    // A move changes the points of a few lines: a pair of which a moved line
    // is part is matched again from its keys as they stand, and a line that
    // a move touched, or that holds a key a point was moved to, finds its
    // partners afresh, before its turn or after the pair that moved.
    const size_t blockSize = scanBlockForTests > 0 ? scanBlockForTests : 16384;
    std::vector<std::vector<PointMatch>> blockMatches(blockSize);
    std::vector<PointMatch> fresh;
    for (size_t start = 0; start < lines.size(); start += blockSize) {
        const size_t end = std::min(lines.size(), start + blockSize);
        parallelFor(end - start, [&](size_t k) {
            findMatches(lines, start + k, shared, rules, crowded, blockMatches[k]);
        }, 64);
        junctions.forgetMoves();

        for (size_t position = start; position < end; ++position) {
            Line& line = *lines[position];
            if (line.roadId == -1) continue;
            network.showProgress(total, seen);
            ++seen;

            const std::vector<PointMatch>* matches = &blockMatches[position - start];
            // Matches found now are good until the next move.
            size_t foundAt = 0;
            bool foundNow = junctions.touchedSince(position);
            if (foundNow) {
                findMatches(lines, position, shared, rules, crowded, fresh);
                matches = &fresh;
                foundAt = junctions.moveCount();
            }
            const bool inJunction =
                crowded && crowded->junctionsOf(position).first != crowded->junctionsOf(position).second;
            if (inJunction) counted->begin(position);
            size_t at = 0;
            while (at < matches->size()) {
                const size_t partner = static_cast<size_t>((*matches)[at].partner);
                size_t next = at;
                while (next < matches->size() && static_cast<size_t>((*matches)[next].partner) == partner) ++next;
                if (inJunction) counted->upTo(partner);

                const bool current = foundNow ? junctions.moveCount() == foundAt : !junctions.movedSince(partner);
                const size_t movesBefore = junctions.moveCount();
                if (current) {
                    junctions.joinMatches(line, *lines[partner], partner, matches->data() + at,
                                          matches->data() + next);
                } else {
                    junctions.connectLines(line, position, *lines[partner], partner);
                }
                at = next;

                // The pair moved points onto or off this line's keys: the
                // partners after this one are found again.
                if (junctions.moveCount() != movesBefore && junctions.touchedSince(position)) {
                    findMatches(lines, position, shared, rules, crowded, fresh);
                    fresh.erase(fresh.begin(),
                                std::upper_bound(fresh.begin(), fresh.end(),
                                                 PointMatch{static_cast<int32_t>(partner), INT32_MAX, INT32_MAX}));
                    matches = &fresh;
                    at = 0;
                    foundNow = true;
                    foundAt = junctions.moveCount();
                }
            }
            if (inJunction) counted->upTo(lines.size());
        }
    }
    junctions.finish();
}

// The scan within the junction tolerance: every routable line in list order
// against the routable lines of another road id whose boxes overlap its
// box, from a static box index (boxes do not change in the stage).
void scanPairsWithinTolerance(LineMerge& network, bool useZLevels) {
    std::vector<Line*>& lines = network.lines;
    const JunctionCandidates candidates(lines, nullptr);
    JunctionBuilder junctions(lines, useZLevels, nullptr);
    const int total = static_cast<int>(lines.size());
    int seen = 0;
    const size_t blockSize = scanBlockForTests > 0 ? scanBlockForTests : 16384;
    std::vector<std::vector<int32_t>> blockPartners(blockSize);
    for (size_t start = 0; start < lines.size(); start += blockSize) {
        const size_t end = std::min(lines.size(), start + blockSize);
        parallelFor(end - start, [&](size_t k) {
            blockPartners[k].clear();
            if (lines[start + k]->roadId != -1) candidates.of(start + k, blockPartners[k]);
        }, 256);
        for (size_t position = start; position < end; ++position) {
            Line& line = *lines[position];
            if (line.roadId == -1) continue;
            network.showProgress(total, seen);
            ++seen;
            for (const int32_t partner : blockPartners[position - start]) {
                junctions.connectLines(line, position, *lines[static_cast<size_t>(partner)],
                                       static_cast<size_t>(partner));
            }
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
    JunctionBuilder junctions(lines, useZLevels, nullptr);
    junctions.connectPoint(*line, *other, pointIndex);
    junctions.finish();
}
