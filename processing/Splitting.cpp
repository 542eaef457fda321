// Splitting of self-intersecting and long lines. After this stage every line
// of the split types carries at most 60 segment definitions, no point repeats
// the one before it, and no line visits one grid position twice. A line that
// breaks a rule is cut; the piece before the cut becomes a new line at the
// end of the list and the remainder stays in its place.

#include "processing/Splitting.h"
#include "processing/MergeSteps.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <utility>

#include "core/Ids.h"
#include "core/merge.h"

namespace {

// A long line is cut at the point of its definition at this position, the
// 51st, so pieces of 51 definitions come off until at most 60 are left.
constexpr size_t maxSegmentsPerLine = 60;
constexpr size_t longLineSplitPosition = 50;

// Only these road types are split; every other type stays as it came.
bool isSplitType(int32_t type) { return type <= 12 || type == 22 || type == 26 || type == 27; }

enum class SplitForm {
    LongLine,  // the split point's definitions are looked up with segmentAt
    Revisit,   // they are found or created at the ends of the two parts
};

// Two definitions that came to stand on one point become the later one: its
// stretch data describes the stretch that now starts at the point, while the
// earlier one's stretch has shrunk to nothing. What the later one lacks (a
// z-level, a road id) it takes from the earlier one.
void absorbEarlierDefinition(SegmentDef& later, SegmentDef& earlier) {
    unifyJointNodes(earlier, later);
    later.bound |= earlier.bound;
    if (!later.hasZLevel && earlier.hasZLevel) {
        later.hasZLevel = true;
        later.zLevel = earlier.zLevel;
    }
    if (later.roadId < 0) later.roadId = earlier.roadId;
}

// One definition per point again, in one stable pass: runs of definitions at
// one index are folded from the front.
void mergeDefinitionsAtSamePoint(std::vector<SegmentDef>& defs) {
    size_t kept = 0;
    for (size_t i = 0; i < defs.size(); ++i) {
        if (kept > 0 && defs[kept - 1].pointIndex == defs[i].pointIndex) {
            absorbEarlierDefinition(defs[i], defs[kept - 1]);
            defs[kept - 1] = std::move(defs[i]);
            continue;
        }
        if (kept != i) defs[kept] = std::move(defs[i]);
        ++kept;
    }
    defs.resize(kept);
}

// The split point's routing node on the piece, which ends at splitPoint: an
// existing node is reused, otherwise the node gets the drawn id.
int64_t claimSplitNodeOnPiece(Line& piece, int splitPoint, int64_t drawnId, SplitForm form) {
    SegmentDef* def = nullptr;
    if (form == SplitForm::LongLine) {
        bool moved = false;
        Point oldPoint, newPoint, oldNeighbour, newNeighbour;
        def = piece.segmentAt(splitPoint, &moved, &oldPoint, &newPoint, &oldNeighbour, &newNeighbour, false, false);
    } else if (!piece.segments.empty() && piece.segments.back().pointIndex == splitPoint) {
        def = &piece.segments.back();
    } else {
        // Every other definition of the piece lies before the split point.
        piece.segments.emplace_back();
        def = &piece.segments.back();
        def->pointIndex = splitPoint;
    }
    if (def->nodeId < 0) def->nodeId = drawnId;
    return def->nodeId;
}

// The remainder starts at the split point, which must carry the same node.
void connectRemainderStart(Line& remainder, int64_t splitNodeId, SplitForm form) {
    SegmentDef* def = nullptr;
    if (form == SplitForm::LongLine) {
        bool moved = false;
        Point oldPoint, newPoint, oldNeighbour, newNeighbour;
        def = remainder.segmentAt(0, &moved, &oldPoint, &newPoint, &oldNeighbour, &newNeighbour, false, false);
    } else if (!remainder.segments.empty() && remainder.segments.front().pointIndex == 0) {
        def = &remainder.segments.front();
    } else {
        remainder.segments.insert(remainder.segments.begin(), SegmentDef());
        def = &remainder.segments.front();
    }
    if (def->nodeId < 0) def->nodeId = splitNodeId;
}

// Cuts line at splitPoint: the piece (points 0..splitPoint) goes to the end
// of the list with the next sequence number and, for a routable line, a new
// road id; the line itself keeps the points from splitPoint on.
void splitAt(LineMerge& net, Line& line, int splitPoint, SplitForm form) {
    Line* piece = new Line(line, splitPoint);
    piece->sequence = takeId(net.sequenceCounter, sequenceCounterName);

    // One id is drawn per split, used or not, so the ids that later stages
    // hand out do not depend on which split points already had a node.
    const int64_t drawnId = takeId(LineMerge::nextNodeId, nodeIdCounterName);
    const int64_t splitNodeId = claimSplitNodeOnPiece(*piece, splitPoint, drawnId, form);
    net.lines.push_back(piece);

    if (line.roadId >= 0) {
        piece->roadId = takeIdAfter(net.roadIdCounter, roadIdCounterName);
        net.roadIdMapping.push_back(RoadIdPair{line.roadId, piece->roadId});
    }

    line.points.erase(line.points.begin(), line.points.begin() + splitPoint);
    line.updateBoundsAndLength();

    auto& defs = line.segments;
    defs.erase(std::remove_if(defs.begin(), defs.end(),
                              [splitPoint](const SegmentDef& def) { return def.pointIndex < splitPoint; }),
               defs.end());
    for (SegmentDef& def : defs) def.pointIndex -= splitPoint;

    connectRemainderStart(line, splitNodeId, form);
}

}  // namespace

void collapseRepeatedPoints(Line& line) {
    std::vector<Point>& points = line.points;
    const int32_t n = static_cast<int32_t>(points.size());
    if (n < 2) return;

    // Compact the points in one pass; each input point remembers the kept
    // point it became (a dropped point: the kept one before it).
    std::vector<int32_t> keptIndexOf(points.size());
    int32_t last = 0;
    for (int32_t i = 1; i < n; ++i) {
        if (!points[i].samePosition(points[last])) {
            ++last;
            if (last != i) points[last] = points[i];
        }
        keptIndexOf[i] = last;
    }
    const int32_t removed = n - (last + 1);
    if (removed == 0) return;
    points.resize(static_cast<size_t>(last) + 1);

    // Each definition moves down by the number of points dropped at or below
    // its own; an index past the end moves down by all of them.
    for (SegmentDef& def : line.segments) {
        if (def.pointIndex < 0) continue;
        def.pointIndex = def.pointIndex < n ? keptIndexOf[def.pointIndex] : def.pointIndex - removed;
    }
    mergeDefinitionsAtSamePoint(line.segments);
}

bool findFirstRevisit(const std::vector<Point>& points, int* first, int* second) {
    // Sorting the points by grid key, then by index, puts the visits of one
    // position next to each other in order: the first two of a group are its
    // earliest pair. The wanted pair is the one whose first visit is
    // earliest, which is the pair the pairwise search meets first.
    std::vector<std::pair<GridKey, int>> visits;
    visits.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) visits.emplace_back(gridKey(points[i]), static_cast<int>(i));
    std::sort(visits.begin(), visits.end());

    bool found = false;
    for (size_t g = 0; g + 1 < visits.size(); ++g) {
        if (visits[g].first != visits[g + 1].first) continue;
        if (!found || visits[g].second < *first) {
            *first = visits[g].second;
            *second = visits[g + 1].second;
            found = true;
        }
        // Skip the rest of the group; only its first pair can be wanted.
        while (g + 1 < visits.size() && visits[g].first == visits[g + 1].first) ++g;
    }
    return found;
}

void LineMerge::splitLine(Line** slot, int operation) {
    (void)operation;  // no rule of this stage depends on it
    if (!slot || !*slot) return;

    // Pieces are appended to lines, which can move its storage; a place in
    // lines is therefore followed by its position, not by the pointer.
    const bool inList = !lines.empty() && std::greater_equal<Line**>()(slot, lines.data()) &&
                        std::less<Line**>()(slot, lines.data() + lines.size());
    Line& line = inList ? *lines[static_cast<size_t>(slot - lines.data())] : **slot;
    if (!isSplitType(line.type)) return;

    // Each cut shortens the line in this place, so the loop ends; pieces are
    // treated when the walk of checkSelfIntersections reaches them.
    for (;;) {
        if (line.segments.size() > maxSegmentsPerLine) {
            const int splitPoint = line.segments[longLineSplitPosition].pointIndex;
            // With one definition per point inside the line the 51st lies at
            // point 50 or later; anything else could not shorten the line.
            if (splitPoint <= 0 || splitPoint >= static_cast<int>(line.points.size())) return;
            splitAt(*this, line, splitPoint, SplitForm::LongLine);
            continue;
        }

        collapseRepeatedPoints(line);

        int i = 0;
        int j = 0;
        if (!findFirstRevisit(line.points, &i, &j)) return;
        // No point equals the one before it now, so j >= i + 2 and the middle
        // lies strictly between the two visits.
        splitAt(*this, line, i + (j - i) / 2, SplitForm::Revisit);
    }
}

void LineMerge::checkSelfIntersections(int operation) {
    // Pieces are appended while the list is walked; room for twice the lines
    // keeps the usual case free of reallocation.
    lines.reserve(lines.size() * 2);

    std::cout << "Initial number of lines: " << lines.size() << "\n";
    std::cout << "Checking self-intersection\n";

    // By position, so that the pieces appended at the end are walked too.
    for (size_t position = 0; position < lines.size(); ++position) {
        splitLine(&lines[position], operation);
        std::cout << "\r" << lines.size() << "  ";
    }
}
