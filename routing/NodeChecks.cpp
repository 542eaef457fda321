// Checks on the routing nodes: the spacing of the nodes of each line, and
// whether a node id read from the input stands at one position on every
// road that carries it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <vector>

#include "config/Config.h"
#include "core/Datum.h"
#include "core/NodeMoves.h"
#include "core/NodeSpacing.h"
#include "core/Parallel.h"
#include "core/merge.h"
#include "routing/LazyNodeMoveIndex.h"

namespace {

// The definitions that carry each routing node id, in list order (line by
// line, each line's definitions in order): the order in which a scan of the
// whole network meets them.
class NodeCarriers {
public:
    struct Carrier {
        int64_t nodeId;
        Line* line;
        size_t definition;
    };

    explicit NodeCarriers(const std::vector<Line*>& lines) {
        for (Line* line : lines) {
            if (line->roadId == -1) continue;
            for (size_t k = 0; k < line->segments.size(); ++k) {
                if (line->segments[k].nodeId >= 0) carriers.push_back({line->segments[k].nodeId, line, k});
            }
        }
        std::stable_sort(carriers.begin(), carriers.end(),
                         [](const Carrier& a, const Carrier& b) { return a.nodeId < b.nodeId; });
    }

    // The carriers of nodeId as they were when the index was built; the
    // caller checks the definition still carries it.
    std::pair<const Carrier*, const Carrier*> of(int64_t nodeId) const {
        const auto range = std::equal_range(
            carriers.begin(), carriers.end(), Carrier{nodeId, nullptr, 0},
            [](const Carrier& a, const Carrier& b) { return a.nodeId < b.nodeId; });
        return {carriers.data() + (range.first - carriers.begin()), carriers.data() + (range.second - carriers.begin())};
    }

private:
    std::vector<Carrier> carriers;
};

const Point* pointOf(const Line& line, const SegmentDef& definition) {
    if (definition.pointIndex < 0 || static_cast<size_t>(definition.pointIndex) >= line.points.size()) return nullptr;
    return &line.points[static_cast<size_t>(definition.pointIndex)];
}

// One definition of another road against the node at `position` on the road
// under test: when it carries the node elsewhere, says so and drops the node
// from it. False when it did.
bool keepsNodeInPlace(const Point& position, int64_t nodeId, int64_t roadId, const Line& other,
                      SegmentDef& definition) {
    if (other.roadId == -1 || other.roadId == roadId || definition.nodeId != nodeId) return true;
    const Point* otherPosition = pointOf(other, definition);
    if (otherPosition == nullptr || otherPosition->samePosition(position)) return true;

    // Nine decimals: the default six would print two positions that differ
    // on the 1e-6 grid as the same text.
    std::ostringstream positions;
    positions << std::fixed << std::setprecision(9) << position << "," << *otherPosition;
    std::cout << "Error - intersection points have different coordinates\n"
              << "RoadID1=" << roadId << " RoadID2=" << other.roadId << " NodID=" << nodeId << "\n"
              << positions.str() << "\n"
              << "Removing intersection\n"
              << "\n";
    definition.nodeId = -1;
    return false;
}

}  // namespace

// Passes of the node check, one after another on the same lines.
//
// The check of one line reads nothing but that line: its definitions (which
// are routing nodes, their order, point indexes and bound marks) and the
// points of its routing nodes. So when the check of a line has moved nothing,
// printed nothing and changed nothing in the line, a later check of the same
// line does the same, until something changes the line. Between passes only
// the node moves change points, and every move marks the lines whose points
// it moves (NodeMoveIndex::lineMarks); the check of a line changes only that
// line's own definitions. A line whose mark is clear is therefore one whose
// check would do nothing, and a pass checks only the marked lines, in list
// order: every move, every console line and the pass's result stay those of
// a pass over all lines. At the start of a pass the marked lines are also
// screened on all cores for the first lookup that may push a pair apart
// (firstLookupThatMayPush); a line that no move touches before its turn is
// checked from that lookup on, and not at all when there is none.
class NodeCheckLoop {
public:
    explicit NodeCheckLoop(const std::vector<Line*>& lines) : moves(lines) {
        // Nothing is known of any line yet.
        std::fill(moves.lineMarks().begin(), moves.lineMarks().end(), uint8_t{1});
    }

    // One pass; true when a segmentAt call of the pass set moved.
    bool pass() {
        // The four positions start at zero for every pass (only their x and y
        // are ever used, and every push-apart writes all four).
        report = NodeMoveReport{};
        screenMarkedLines();

        const std::vector<Line*>& lines = moves.indexedLines();
        std::vector<uint8_t>& marks = moves.lineMarks();
        bool changed = false;
        size_t listed = 0;
        for (size_t l = 0; l < lines.size(); ++l) {
            // A line marked now was moved in this pass before its turn: its
            // screen no longer holds, and its check starts at the beginning.
            const bool movedSinceScreen = marks[l] != 0;
            size_t firstLookup = 0;
            if (listed < toCheck.size() && toCheck[listed].line == l) {
                firstLookup = toCheck[listed].firstLookup;
                ++listed;
            } else if (!movedSinceScreen) {
                continue;
            }
            marks[l] = 0;
            if (lines[l]->roadId < 0) continue;  // moved along, never checked
            if (checkLine(l, movedSinceScreen ? 0 : firstLookup)) changed = true;
        }
        return changed;
    }

private:
    struct LineToCheck {
        size_t line;         // into moves.indexedLines()
        size_t firstLookup;  // the first definition whose lookup may push
    };

    // Lines per block of the parallel screen.
    static constexpr size_t screenBlock = 256;

    // The marked lines that are checked, screened on all cores for the first
    // lookup that may push a pair apart; the lines where one may are listed
    // in toCheck, and every mark is cleared, so that the moves of the pass
    // mark afresh whatever they change. The screen only reads the lines, so
    // the order of the threads does not matter.
    void screenMarkedLines() {
        const std::vector<Line*>& lines = moves.indexedLines();
        std::vector<uint8_t>& marks = moves.lineMarks();
        candidates.clear();
        for (size_t l = 0; l < lines.size(); ++l) {
            if (marks[l] == 0) continue;
            marks[l] = 0;
            if (lines[l]->roadId >= 0) candidates.push_back(l);
        }
        firstLookups.assign(candidates.size(), 0);
        const size_t blocks = (candidates.size() + screenBlock - 1) / screenBlock;
        parallelFor(
            blocks,
            [&](size_t block) {
                Datum& datum = ConfigReader::WGS84;
                const size_t end = std::min(candidates.size(), (block + 1) * screenBlock);
                for (size_t i = block * screenBlock; i < end; ++i) {
                    firstLookups[i] = firstLookupThatMayPush(*lines[candidates[i]], datum);
                }
            },
            1);
        toCheck.clear();
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (firstLookups[i] < lines[candidates[i]]->segments.size()) toCheck.push_back({candidates[i], firstLookups[i]});
        }
    }

    // The check of one line as a pass over all lines makes it: segmentAt at
    // every definition, the end of the list read again after every step;
    // the lookups before firstLookup are known to do nothing. True when a
    // call set moved. The line is marked for the next pass when its check
    // did anything: a push-apart (also one that left every point in its grid
    // cell), a cleared bound mark or an inserted definition.
    bool checkLine(size_t l, size_t firstLookup) {
        Line& line = *moves.indexedLines()[l];
        const size_t definitions = line.segments.size();
        const size_t bounds = boundCount(line);
        bool moved = false;
        for (size_t k = firstLookup; k < line.segments.size(); ++k) {
            segmentWithSpacing(line, line.segments[k].pointIndex, report, false);
            if (!report.moved) continue;
            moved = true;
            moves.applyMoves(report.moved, report.oldPoint, report.newPoint, report.oldNeighbour,
                             report.newNeighbour);
        }
        if (moved || line.segments.size() != definitions || boundCount(line) != bounds) moves.lineMarks()[l] = 1;
        return moved;
    }

    static size_t boundCount(const Line& line) {
        size_t count = 0;
        for (const SegmentDef& definition : line.segments) count += definition.bound != 0 ? 1 : 0;
        return count;
    }

    NodeMoveIndex moves;  // the points are indexed at the first move
    NodeMoveReport report;
    // Of the screen, reused from pass to pass.
    std::vector<size_t> candidates;
    std::vector<size_t> firstLookups;
    std::vector<LineToCheck> toCheck;
};

void NodeCheckLoopDeleter::operator()(NodeCheckLoop* loop) const { delete loop; }

// A node check builds its node-move index of every point at the first move.
bool LineMerge::checkNodes() {
    if (nodeCheckLoop) return nodeCheckLoop->pass();
    NodeCheckLoop single(lines);
    return single.pass();
}

void LineMerge::beginNodeCheckLoop() {
    nodeCheckLoop.reset(new NodeCheckLoop(lines));
}

void LineMerge::endNodeCheckLoop() { nodeCheckLoop.reset(); }

bool LineMerge::checkConnections() {
    // Definitions keep their places during the check; only node ids are
    // dropped, which each visit of a carrier sees.
    const NodeCarriers carriers(lines);
    bool ok = true;
    for (Line* line : lines) {
        if (line->roadId < 0) continue;
        for (const SegmentDef& definition : line->segments) {
            const Point* position = pointOf(*line, definition);
            if (definition.nodeId < 0 || position == nullptr) continue;

            const Point p = *position;
            const int64_t nodeId = definition.nodeId;
            const auto range = carriers.of(nodeId);
            for (auto carrier = range.first; carrier != range.second; ++carrier) {
                if (!keepsNodeInPlace(p, nodeId, line->roadId, *carrier->line,
                                      carrier->line->segments[carrier->definition]))
                    ok = false;
            }
        }
    }
    return ok;
}

bool LineMerge::checkIntersection(Point p, int64_t nodeId, int64_t roadId) {
    bool ok = true;
    for (Line* other : lines) {
        for (SegmentDef& definition : other->segments) {
            if (!keepsNodeInPlace(p, nodeId, roadId, *other, definition)) ok = false;
        }
    }
    return ok;
}
