// Generic routing generation: wherever two routable roads share a point, on
// the 1e-6 degree grid or, with a junction tolerance, within that many
// metres, both get a segment definition there carrying one routing node id.
//
// The scan pairs every line A, in list order, with every routable line B of
// another road id whose box overlaps A's, B in list order too, and matches
// every point of A against every point of B. Boxes do not change during the
// stage, so a static box index gives each A its partners directly, and on
// the grid the points of a pair are matched through their grid keys; both
// give the pairs and the matches in the order of the full scan, which the
// node ids depend on. Where many roads end at one point, their joins with
// each other are counted rather than made, and the point is settled at the
// end (routing/CrowdedJunctions.h).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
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
// key and point index, so that a pair of lines is matched through them.
// Lists are made for many lines at once on all cores, made again for a
// line after a move touched one of its points, and freed, a block of lines
// at a time, once the scan has passed every line that could still be a
// partner.
class PointKeys {
public:
    using Keys = std::vector<std::pair<GridKey, int32_t>>;

    explicit PointKeys(const std::vector<Line*>& networkLines)
        : lines(networkLines), keys(networkLines.size()), state(networkLines.size(), absent) {}

    // The list of the line at `position`, made now if it is not current.
    const Keys& of(size_t position) {
        if (state[position] != current) {
            make(*lines[position], keys[position]);
            take(position);
        }
        return keys[position];
    }

    // The list of a line made current by prepare; reads only, so lines may
    // be compared side by side.
    const Keys& prepared(size_t position) const { return keys[position]; }

    // Makes the lists of these positions that are not current, side by side.
    void prepare(const std::vector<size_t>& positions) {
        wanted.clear();
        for (const size_t position : positions) {
            if (state[position] == current || state[position] == queued) continue;
            state[position] = queued;
            wanted.push_back(position);
        }
        parallelFor(wanted.size(), [&](size_t k) { make(*lines[wanted[k]], keys[wanted[k]]); }, 64);
        for (const size_t position : wanted) take(position);
    }

    // A move changed a point of the line: its list is made again when used.
    void stale(size_t position) {
        if (state[position] == current) state[position] = absent;
    }

    // Frees the lists of lines whose maxX lies before `minX`: on a list
    // sorted by minX no line from there on meets them.
    void releaseBefore(double minX) {
        size_t kept = 0;
        for (const auto& entry : held) {
            if (entry.first < minX) {
                release(entry.second);
            } else {
                held[kept++] = entry;
            }
        }
        held.resize(kept);
    }

private:
    enum : uint8_t { absent, queued, current };

    void release(size_t position) {
        Keys().swap(keys[position]);
        state[position] = absent;
    }

    static void make(const Line& line, Keys& out) {
        out.clear();
        out.reserve(line.points.size());
        for (size_t j = 0; j < line.points.size(); ++j)
            out.emplace_back(gridKey(line.points[j]), static_cast<int32_t>(j));
        std::sort(out.begin(), out.end());
    }

    // A line made current for the first time joins the lines to free.
    // (A NaN box meets no line, so such a line never gets a list.)
    void take(size_t position) {
        state[position] = current;
        if (!listedOnce[position] && !std::isnan(lines[position]->maxX)) {
            held.emplace_back(lines[position]->maxX, position);
            listedOnce[position] = true;
        }
    }

    const std::vector<Line*>& lines;
    std::vector<Keys> keys;
    std::vector<uint8_t> state;
    std::vector<bool> listedOnce = std::vector<bool>(lines.size(), false);
    std::vector<std::pair<double, size_t>> held;  // maxX and position of each line listed
    std::vector<size_t> wanted;
};

// The matches of two lines through their sorted key lists: every pair (i, j)
// of a point i of the first and a point j of the second with equal keys, in
// the order the joins take them, i ascending and j ascending for each i.
// Runs of equal keys are paired by a merge of both lists or, when one is far
// longer, by looking the shorter one's keys up in it. False, with nothing
// appended, when there are more than `most`.
using PointMatches = std::vector<std::pair<int32_t, int32_t>>;

bool appendMatches(const PointKeys::Keys& a, const PointKeys::Keys& b, size_t most, PointMatches& out) {
    const size_t first = out.size();
    bool tooMany = false;
    using Run = std::pair<PointKeys::Keys::const_iterator, PointKeys::Keys::const_iterator>;
    auto runAt = [](const PointKeys::Keys& keys, PointKeys::Keys::const_iterator at) {
        auto end = at;
        while (end != keys.end() && end->first == at->first) ++end;
        return Run{at, end};
    };
    auto pairRuns = [&](const Run& ofA, const Run& ofB) {
        const size_t count = static_cast<size_t>(ofA.second - ofA.first) * static_cast<size_t>(ofB.second - ofB.first);
        if (tooMany || out.size() - first + count > most) {
            tooMany = true;
            return;
        }
        for (auto x = ofA.first; x != ofA.second; ++x)
            for (auto y = ofB.first; y != ofB.second; ++y) out.emplace_back(x->second, y->second);
    };
    // Each run of the shorter list looked up in the longer one.
    auto lookUpRuns = [&](const PointKeys::Keys& shorter, const PointKeys::Keys& longer, bool shorterIsA) {
        for (auto at = shorter.begin(); at != shorter.end() && !tooMany;) {
            const Run own = runAt(shorter, at);
            const auto found = std::lower_bound(longer.begin(), longer.end(), std::make_pair(at->first, int32_t{-1}));
            if (found != longer.end() && found->first == at->first) {
                const Run other = runAt(longer, found);
                if (shorterIsA) {
                    pairRuns(own, other);
                } else {
                    pairRuns(other, own);
                }
            }
            at = own.second;
        }
    };
    if (b.size() > 16 * a.size() + 16) {
        lookUpRuns(a, b, true);
    } else if (a.size() > 16 * b.size() + 16) {
        lookUpRuns(b, a, false);
    } else {
        auto i = a.begin();
        auto j = b.begin();
        while (i != a.end() && j != b.end() && !tooMany) {
            if (i->first < j->first) {
                ++i;
            } else if (j->first < i->first) {
                ++j;
            } else {
                const Run ofA = runAt(a, i);
                const Run ofB = runAt(b, j);
                pairRuns(ofA, ofB);
                i = ofA.second;
                j = ofB.second;
            }
        }
    }
    if (tooMany) {
        out.resize(first);
        return false;
    }
    if (out.size() - first > 1) std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
    return true;
}

// Whether two sorted key lists have a key in common: any match is more
// than none.
bool shareAKey(const PointKeys::Keys& a, const PointKeys::Keys& b) {
    PointMatches none;
    return !appendMatches(a, b, 0, none);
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

// Joins the matching points of two lines into routing nodes, one match at a
// time and in the order of the full scan: i over the points of the first
// line, j over the points of the second.
class JunctionBuilder {
public:
    // With point keys (the scan of the stage on the grid), pairs are matched
    // through them; without, only single points are matched.
    JunctionBuilder(const std::vector<Line*>& lines, bool useZLevels, const CrowdedJunctions* crowded,
                    PointKeys* pointKeys = nullptr)
        : useZLevels(useZLevels),
          crowded(crowded),
          moves(lines),
          bound(ConfigReader::WGS84, ConfigReader::tolerance),
          keys(pointKeys) {
        if (!keys) return;
        for (size_t position = 0; position < lines.size(); ++position) {
            if (lines[position]->roadId != -1) routablePositions.push_back(position);
        }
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
    void joinMatches(Line& line, Line& other, size_t otherPosition, const std::pair<int32_t, int32_t>* first,
                     const std::pair<int32_t, int32_t>* last) {
        for (const auto* match = first; match != last; ++match) {
            if (match == first || match->first != (match - 1)->first) records = NodeMoveReport();
            pointsMoved = false;
            join(line, match->first, other, match->second);
            if (pointsMoved) {
                markMovedLinesStale();
                continueOnGrid(line, other, otherPosition, match->first, match->second);
                return;
            }
        }
    }

    // Whether a move touched a point of the line at `position` since the
    // last forgetMoves.
    bool movedSince(size_t position) const { return !moved.empty() && moved[position] != 0; }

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
                    markMovedLinesStale();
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

    // The lines whose points the moves so far touched get their keys again.
    void markMovedLinesStale() {
        if (moved.empty()) moved.assign(routablePositions.empty() ? 0 : routablePositions.back() + 1, 0);
        for (const uint32_t routable : moveLog) {
            const size_t position = routablePositions[routable];
            keys->stale(position);
            if (!moved[position]) movedList.push_back(position);
            moved[position] = 1;
        }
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
    LazyNodeMoveIndex moves;
    GeodesicLowerBound bound;
    Point boundReference{std::nan(""), std::nan("")};
    NodeMoveReport records;  // of the segmentAt calls of one point's matching
    bool pointsMoved = false;
    PointKeys* keys;
    std::vector<size_t> routablePositions;  // list position of each routable line, in list order
    std::vector<uint32_t> moveLog;          // lines moved since the keys were last marked stale
    std::vector<uint8_t> moved;             // by list position: moved since forgetMoves
    std::vector<size_t> movedList;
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

// The scan: every routable line in list order against its partners in list
// order. With crowded junctions, the joins among the roads of one are
// counted in their places.
void scanPairs(LineMerge& network, bool useZLevels, CrowdedJunctions* crowded) {
    std::vector<Line*>& lines = network.lines;
    const JunctionCandidates candidates(lines, crowded);
    std::unique_ptr<PointKeys> keys;
    if (!matchesByTolerance()) keys = std::make_unique<PointKeys>(lines);
    JunctionBuilder junctions(lines, useZLevels, crowded, keys.get());
    const int total = static_cast<int>(lines.size());
    int seen = 0;
    std::unique_ptr<CountedJoins> counted;
    if (crowded) counted = std::make_unique<CountedJoins>(*crowded);

    // The partners of a block of lines are looked up side by side (boxes do
    // not change in the stage), the keys of the block's lines and of their
    // partners made, and the matching points of each pair found; then the
    // block is joined in list order. A pair whose lines no move has touched
    // since the start of the block is joined through those matches, and
    // passed over when it has none.
    const size_t blockSize = scanBlockForTests > 0 ? scanBlockForTests : 16384;
    std::vector<std::vector<int32_t>> blockPartners(blockSize);
    // Per line of the block: where the matches of each partner start in
    // `matches`, with one entry more for the end; a pair with very many
    // matches is marked apart and follows the keys as it goes.
    struct LineMatches {
        std::vector<size_t> start;
        std::vector<uint8_t> followKeys;
        PointMatches matches;
    };
    constexpr size_t mostMatchesKept = 4096;
    std::vector<LineMatches> blockMatches(blockSize);
    std::vector<size_t> keyed;
    for (size_t start = 0; start < lines.size(); start += blockSize) {
        const size_t end = std::min(lines.size(), start + blockSize);
        if (keys && candidates.sorted()) {
            for (size_t position = start; position < end; ++position) {
                if (lines[position]->roadId == -1) continue;
                keys->releaseBefore(lines[position]->minX);
                break;
            }
        }
        parallelFor(end - start, [&](size_t k) {
            blockPartners[k].clear();
            if (lines[start + k]->roadId != -1) candidates.of(start + k, blockPartners[k]);
        }, 256);
        if (keys) {
            keyed.clear();
            for (size_t k = 0; k < end - start; ++k) {
                if (blockPartners[k].empty()) continue;
                keyed.push_back(start + k);
                for (const int32_t partner : blockPartners[k]) keyed.push_back(static_cast<size_t>(partner));
            }
            keys->prepare(keyed);
            const PointKeys& prepared = *keys;
            parallelFor(end - start, [&](size_t k) {
                const std::vector<int32_t>& partners = blockPartners[k];
                LineMatches& found = blockMatches[k];
                found.start.clear();
                found.followKeys.assign(partners.size(), 0);
                found.matches.clear();
                if (partners.empty()) return;
                const PointKeys::Keys& own = prepared.prepared(start + k);
                for (size_t t = 0; t < partners.size(); ++t) {
                    found.start.push_back(found.matches.size());
                    if (!appendMatches(own, prepared.prepared(static_cast<size_t>(partners[t])), mostMatchesKept,
                                       found.matches))
                        found.followKeys[t] = 1;
                }
                found.start.push_back(found.matches.size());
            }, 64);
            junctions.forgetMoves();
        }

        for (size_t position = start; position < end; ++position) {
            Line& line = *lines[position];
            if (line.roadId == -1) continue;
            network.showProgress(total, seen);
            ++seen;

            const std::vector<int32_t>& partners = blockPartners[position - start];
            const LineMatches& found = blockMatches[position - start];
            if (!crowded || crowded->junctionsOf(position).first == crowded->junctionsOf(position).second) {
                for (size_t t = 0; t < partners.size(); ++t) {
                    const size_t partner = static_cast<size_t>(partners[t]);
                    const bool unmoved = keys && !junctions.movedSince(position) && !junctions.movedSince(partner);
                    if (unmoved && !found.followKeys[t]) {
                        const size_t first = found.start[t];
                        const size_t last = found.start[t + 1];
                        if (first == last) continue;
                        junctions.joinMatches(line, *lines[partner], partner, found.matches.data() + first,
                                              found.matches.data() + last);
                        continue;
                    }
                    junctions.connectLines(line, position, *lines[partner], partner, unmoved);
                }
                continue;
            }
            counted->begin(position);
            for (const int32_t partner : partners) {
                counted->upTo(static_cast<size_t>(partner));
                junctions.connectLines(line, position, *lines[static_cast<size_t>(partner)],
                                       static_cast<size_t>(partner));
            }
            counted->upTo(lines.size());
        }
    }
    junctions.finish();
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
