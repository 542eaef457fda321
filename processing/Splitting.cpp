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

// Cuts the piece (points 0..splitPoint of line.points) off line: it goes to
// the end of the list with the next sequence number and, for a routable
// line, a new road id. Returns the split point's routing node id.
int64_t cutPiece(LineMerge& net, Line& line, int splitPoint, SplitForm form, std::vector<SegmentDef>& aside) {
    // The cut copies every definition of the line and then drops those
    // beyond the split point; on a line with thousands of them that copy
    // would be most of the work. It is shown only the piece's own: the
    // definitions up to the first one beyond the split point.
    auto& defs = line.segments;
    const auto beyond = std::find_if(defs.begin(), defs.end(),
                                     [splitPoint](const SegmentDef& def) { return def.pointIndex > splitPoint; });
    aside.assign(defs.begin(), beyond);
    aside.swap(defs);
    Line* piece = new Line(line, splitPoint);
    aside.swap(defs);
    aside.clear();
    return addCutPiece(net, line, piece, splitPoint, form);
}

// The points of the line being split. While revisits are cut off they are
// held apart from the line, and the remainder is a suffix of them: a cut
// then copies the piece's points instead of shifting down every point of
// the remainder. The long-line cut and the end of the splitting put the
// remainder back into the line.
class RemainderPoints {
public:
    RemainderPoints(Line& line, std::vector<Point>& buffer) : line_(line), held_(buffer) {}
    ~RemainderPoints() { attach(); }
    RemainderPoints(const RemainderPoints&) = delete;
    RemainderPoints& operator=(const RemainderPoints&) = delete;

    // Leaves the piece's points 0..splitPoint in line.points, for the cut.
    void pieceIntoLine(int splitPoint) {
        if (!detached_) {
            held_.swap(line_.points);
            start_ = 0;
            detached_ = true;
        }
        const auto first = held_.begin() + static_cast<std::ptrdiff_t>(start_);
        line_.points.assign(first, first + splitPoint + 1);
    }

    // The remainder starts splitPoint points further on.
    void dropPiece(int splitPoint) {
        if (detached_) {
            start_ += static_cast<size_t>(splitPoint);
        } else {
            line_.points.erase(line_.points.begin(), line_.points.begin() + splitPoint);
        }
    }

    void attach() {
        if (!detached_) return;
        line_.points.assign(held_.begin() + static_cast<std::ptrdiff_t>(start_), held_.end());
        detached_ = false;
    }

private:
    Line& line_;
    std::vector<Point>& held_;
    size_t start_ = 0;
    bool detached_ = false;
};

// Every revisit of a line at once: for each point the next point at the
// same position. One sort per line replaces one per cut; the remainder
// after a cut is a suffix of the line, and its first revisit is the first
// point from the suffix's start on that has a next visit.
class RevisitIndex {
public:
    void build(const std::vector<Point>& points) {
        visits_.clear();
        visits_.reserve(points.size());
        for (size_t i = 0; i < points.size(); ++i) visits_.emplace_back(gridKey(points[i]), static_cast<int>(i));
        // Sorting by grid key, then by index, puts the visits of one
        // position next to each other in order.
        std::sort(visits_.begin(), visits_.end());
        nextVisit_.assign(points.size(), -1);
        for (size_t g = 0; g + 1 < visits_.size(); ++g) {
            if (visits_[g].first == visits_[g + 1].first) nextVisit_[visits_[g].second] = visits_[g + 1].second;
        }
        cursor_ = 0;
    }

    // The first pair i < j at one position with start <= i, smallest i and
    // then smallest j, counted from start. The starts asked for never go
    // down, so the walk over the points is done once in all.
    bool first(size_t start, int* i, int* j) {
        cursor_ = std::max(cursor_, start);
        while (cursor_ < nextVisit_.size() && nextVisit_[cursor_] < 0) ++cursor_;
        if (cursor_ == nextVisit_.size()) return false;
        *i = static_cast<int>(cursor_ - start);
        *j = static_cast<int>(static_cast<size_t>(nextVisit_[cursor_]) - start);
        return true;
    }

private:
    std::vector<std::pair<GridKey, int>> visits_;
    std::vector<int> nextVisit_;
    size_t cursor_ = 0;
};

// The routing stages add definitions one at a time, so a line's list may
// hold far more room than definitions when they are done; the splitting
// and every later stage add few. Each list and point list is cut down to
// what it holds; the room freed serves the allocations of later stages.
void releaseSpareCapacity(std::vector<Line*>& lines) {
    for (Line* line : lines) {
        if (line->segments.capacity() != line->segments.size()) line->segments.shrink_to_fit();
        if (line->points.capacity() != line->points.size()) line->points.shrink_to_fit();
    }
}

// Buffers of the stage, reused from line to line.
struct SplitBuffers {
    RevisitIndex revisits;
    std::vector<Point> heldPoints;
    std::vector<int32_t> keptIndexOf;
    std::vector<SegmentDef> asideDefinitions;
};

SplitBuffers& splitBuffers() {
    thread_local SplitBuffers buffers;
    return buffers;
}

bool hasRepeatedPoint(const std::vector<Point>& points) {
    for (size_t i = 1; i < points.size(); ++i) {
        if (points[i].samePosition(points[i - 1])) return true;
    }
    return false;
}

}  // namespace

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


int64_t addCutPiece(LineMerge& net, const Line& line, Line* piece, int splitPoint, SplitForm form) {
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
    return splitNodeId;
}

void keepRemainderDefinitions(Line& line, int splitPoint, int64_t splitNodeId, SplitForm form) {
    auto& defs = line.segments;
    defs.erase(std::remove_if(defs.begin(), defs.end(),
                              [splitPoint](const SegmentDef& def) { return def.pointIndex < splitPoint; }),
               defs.end());
    for (SegmentDef& def : defs) def.pointIndex -= splitPoint;

    connectRemainderStart(line, splitNodeId, form);
}

void collapseRepeatedPoints(Line& line) {
    std::vector<Point>& points = line.points;
    const int32_t n = static_cast<int32_t>(points.size());
    if (n < 2 || !hasRepeatedPoint(points)) return;

    // Compact the points in one pass; each input point remembers the kept
    // point it became (a dropped point: the kept one before it).
    std::vector<int32_t>& keptIndexOf = splitBuffers().keptIndexOf;
    keptIndexOf.assign(points.size(), 0);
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
    RevisitIndex& revisits = splitBuffers().revisits;
    revisits.build(points);
    return revisits.first(0, first, second);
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
    //
    // The remainder's box and length are needed only once the line is left:
    // nothing in the loop reads them. They are computed then, from the same
    // points as after the last cut, instead of after every cut. The
    // repeated points are collapsed once: a cut leaves a remainder that is
    // a suffix of a collapsed line, which has none.
    SplitBuffers& buffers = splitBuffers();
    RemainderPoints remainder(line, buffers.heldPoints);
    bool boxStale = false;
    bool collapsed = false;
    size_t cutOff = 0;  // points cut off since the collapse
    for (;;) {
        if (line.segments.size() > maxSegmentsPerLine) {
            remainder.attach();
            const int splitPoint = line.segments[longLineSplitPosition].pointIndex;
            // With one definition per point inside the line the 51st lies at
            // point 50 or later; anything else could not shorten the line.
            if (splitPoint <= 0 || splitPoint >= static_cast<int>(line.points.size())) break;
            const int64_t splitNodeId = cutPiece(*this, line, splitPoint, SplitForm::LongLine, buffers.asideDefinitions);
            remainder.dropPiece(splitPoint);
            keepRemainderDefinitions(line, splitPoint, splitNodeId, SplitForm::LongLine);
            boxStale = true;
            cutOff += static_cast<size_t>(splitPoint);
            continue;
        }

        if (!collapsed) {
            if (boxStale && hasRepeatedPoint(line.points)) {
                line.updateBoundsAndLength();
                boxStale = false;
            }
            collapseRepeatedPoints(line);
            buffers.revisits.build(line.points);
            collapsed = true;
            cutOff = 0;
        }

        int i = 0;
        int j = 0;
        if (!buffers.revisits.first(cutOff, &i, &j)) break;
        // No point equals the one before it now, so j >= i + 2 and the middle
        // lies strictly between the two visits.
        const int splitPoint = i + (j - i) / 2;
        remainder.pieceIntoLine(splitPoint);
        const int64_t splitNodeId = cutPiece(*this, line, splitPoint, SplitForm::Revisit, buffers.asideDefinitions);
        remainder.dropPiece(splitPoint);
        keepRemainderDefinitions(line, splitPoint, splitNodeId, SplitForm::Revisit);
        boxStale = true;
        cutOff += static_cast<size_t>(splitPoint);
    }
    remainder.attach();
    if (boxStale) line.updateBoundsAndLength();
}

void LineMerge::checkSelfIntersections(int operation) {
    releaseSpareCapacity(lines);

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

    // The buffers have grown to the longest line; the next run of the stage
    // is far off. The lists that the cuts grew keep no spare room either.
    splitBuffers() = SplitBuffers();
    lines.shrink_to_fit();
    roadIdMapping.shrink_to_fit();
}
