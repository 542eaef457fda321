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
#include <map>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "config/Config.h"
#include "core/Ids.h"
#include "core/merge.h"
#include "routing/CrowdedJunctions.h"
#include "routing/LazyNodeMoveIndex.h"
#include "routing/LineBoxIndex.h"

namespace {


bool matchesByTolerance() { return ConfigReader::tolerance >= 0; }

// Rules out pairs of points that cannot lie within the junction tolerance,
// without the geodesic call.
//
// For two points less than a degree apart on both axes and away from the
// poles, each iteration of geodesicInverse works with an arc sigma on the
// auxiliary sphere for a longitude difference at least as large as the
// given one (the correction has the sign of the difference), and returns
// b * A * (sigma - deltaSigma) with A >= 1 and deltaSigma below 0.2 % of
// sigma. That arc is at least (1 - f) * dLatitude and, as both reduced
// latitudes lie below the point's latitude + 1 degree, at least
// cos(latitude + 1 degree) * dLongitude. The bound takes 0.99 * b times the
// larger of the two, which stays below the returned distance with room to
// spare; only a bound above the tolerance rules a pair out. Points in one
// grid cell measure 0 whatever the bound says.
class ToleranceBound {
public:
    explicit ToleranceBound(double toleranceMetres) : tolerance(toleranceMetres) {}

    void setReference(const Point& point) {
        reference = point;
        usable = std::fabs(point.y) <= maxLatitude;
        cosLatitude = std::cos((std::fabs(point.y) + nearDegrees) * degreesToRadians);
    }

    // True only when geodesicInverse from the reference to `point` gives
    // more than the tolerance.
    bool ruledOut(const Point& point) const {
        if (!usable) return false;
        const double dx = std::fabs(point.x - reference.x);
        const double dy = std::fabs(point.y - reference.y);
        if (!(dx <= nearDegrees && dy <= nearDegrees)) return false;
        const double lowerBound = metresPerDegree * std::max(latitudeFactor * dy, cosLatitude * dx);
        if (!(lowerBound > tolerance)) return false;
        return !reference.samePosition(point);
    }

private:
    static constexpr double nearDegrees = 1.0;
    static constexpr double maxLatitude = 88.0;
    static constexpr double degreesToRadians = 3.141592653589793 / 180.0;

    const double tolerance;
    const double metresPerDegree = 0.99 * ConfigReader::WGS84.b * degreesToRadians;
    const double latitudeFactor = 1.0 - ConfigReader::WGS84.f;
    Point reference;
    bool usable = false;
    double cosLatitude = 0.0;
};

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

    void of(size_t position, std::vector<int32_t>& partners) {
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
    std::vector<int32_t> nearJunctions;
};

// Thrown when a node move would touch a crowded junction: the stage then
// starts over and joins its roads pair by pair.
struct CrowdedJunctionMoved {};

// Joins the matching points of two lines into routing nodes, one match at a
// time and in the order of the full scan: i over the points of the first
// line, j over the points of the second.
class JunctionBuilder {
public:
    JunctionBuilder(const std::vector<Line*>& lines, bool useZLevels, const CrowdedJunctions* crowded)
        : useZLevels(useZLevels), crowded(crowded), moves(lines), bound(ConfigReader::tolerance) {}

    // Every point of `line` against every point of `other`.
    void connectLines(Line& line, Line& other) {
        if (matchesByTolerance()) {
            for (int32_t i = 0; i < pointCount(line); ++i) connectPoint(line, other, i);
        } else {
            connectLinesOnGrid(line, other);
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
    // match has no effect at all. So the matches of point i are found among
    // `other`'s points with i's key, j ascending. The keys are taken again
    // whenever a join has moved points, since later tests see the moved
    // positions.
    void connectLinesOnGrid(Line& line, Line& other) {
        keysOfOther(other);
        for (int32_t i = 0; i < pointCount(line); ++i) {
            records = NodeMoveReport();
            for (int32_t j = nextOnGrid(gridKey(line.points[static_cast<size_t>(i)]), -1); j >= 0;
                 j = nextOnGrid(gridKey(line.points[static_cast<size_t>(i)]), j)) {
                pointsMoved = false;
                join(line, i, other, j);
                if (pointsMoved) keysOfOther(other);
            }
        }
    }

    void keysOfOther(const Line& other) {
        otherKeys.clear();
        for (int32_t j = 0; j < pointCount(other); ++j) {
            otherKeys.emplace_back(gridKey(other.points[static_cast<size_t>(j)]), j);
        }
        std::sort(otherKeys.begin(), otherKeys.end());
    }

    // The first point after j of the other line with this key, or -1.
    int32_t nextOnGrid(const GridKey& key, int32_t j) const {
        const auto found = std::lower_bound(otherKeys.begin(), otherKeys.end(), std::make_pair(key, j + 1));
        return found != otherKeys.end() && found->first == key ? found->second : -1;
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
            LineMerge::nodIdMapping[id] = replacement;
            LineMerge::nodIdMapping[otherId] = replacement;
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
    ToleranceBound bound;
    Point boundReference{std::nan(""), std::nan("")};
    NodeMoveReport records;  // of the segmentAt calls of one point's matching
    bool pointsMoved = false;
    std::vector<std::pair<GridKey, int32_t>> otherKeys;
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
    JunctionCandidates candidates(lines, crowded);
    JunctionBuilder junctions(lines, useZLevels, crowded);
    const int total = static_cast<int>(lines.size());
    int seen = 0;
    std::vector<int32_t> partners;
    std::unique_ptr<CountedJoins> counted;
    if (crowded) counted = std::make_unique<CountedJoins>(*crowded);
    for (size_t position = 0; position < lines.size(); ++position) {
        Line& line = *lines[position];
        if (line.roadId == -1) continue;
        network.showProgress(total, seen);
        ++seen;

        candidates.of(position, partners);
        if (!crowded || crowded->junctionsOf(position).first == crowded->junctionsOf(position).second) {
            for (const int32_t partner : partners) junctions.connectLines(line, *lines[static_cast<size_t>(partner)]);
            continue;
        }
        counted->begin(position);
        for (const int32_t partner : partners) {
            counted->upTo(static_cast<size_t>(partner));
            junctions.connectLines(line, *lines[static_cast<size_t>(partner)]);
        }
        counted->upTo(lines.size());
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
// its chain.
void resolveReplacedNodeIds(const std::vector<Line*>& lines) {
    if (LineMerge::nodIdMapping.empty()) return;
    for (Line* line : lines) {
        if (line->roadId < 0) continue;
        for (SegmentDef& definition : line->segments) definition.nodeId = LineMerge::resolveNodeId(definition.nodeId);
    }
}

}  // namespace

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
    JunctionBuilder(lines, useZLevels, nullptr).connectPoint(*line, *other, pointIndex);
}
