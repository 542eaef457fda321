/*
 * Runs routing steps as scans over the whole network: connecting lines at shared points, marking
 * boundary ends, rechecking definitions until no point moves, and removing node ids whose points
 * disagree. Each segmentAt call can report moved points, and MoveRecords applies those moves to
 * every line's points at the old position. Node ids come from LineMerge's shared counter. Ids
 * replaced at a connection are recorded in nodIdMapping and resolved after the connection pass.
 */
#include "support/LiteralRouting.h"

#include <iomanip>
#include <iostream>
#include <vector>

#include "config/Config.h"
#include "core/merge.h"
#include "support/LiteralNodeMoves.h"

namespace {

// The moved flag and the four positions of the segmentAt calls, all zero to
// begin with.
struct MoveRecords {
    bool moved = false;
    Point oldPoint{0, 0, false};
    Point newPoint{0, 0, false};
    Point oldNeighbour{0, 0, false};
    Point newNeighbour{0, 0, false};

    // The last argument is always false here, so a lookup may move points and report it in the
    // fields above.
    SegmentDef* segmentAt(Line* line, int32_t index, bool doubleShift) {
        return line->segmentAt(index, &moved, &oldPoint, &newPoint, &oldNeighbour, &newNeighbour, doubleShift, false);
    }
    void applyIfMoved(const std::vector<Line*>& lines) {
        if (moved) literalApplyMoves(lines, moved, oldPoint, newPoint, oldNeighbour, newNeighbour);
    }
};

}  // namespace

void literalGenerateRouting(LineMerge& network, bool useZLevels) {
    std::cout << "Generic routing generation" << std::endl;
    // The counter is advanced once before the pass, so the first id handed out is one past its
    // value on entry.
    ++LineMerge::nextNodeId;

    const int total = static_cast<int>(network.lines.size());
    int seen = 0;
    // The inner loop's break relies on the lines being in ascending minX order. Lines with road id
    // -1 are skipped and not counted in the progress.
    for (Line*& a : network.lines) {
        if (a->roadId == -1) continue;
        network.showProgress(total, seen);
        ++seen;
        for (Line*& b : network.lines) {
            // Lines sharing a road id are never connected to each other.
            if (b->roadId == -1 || b->roadId == a->roadId) continue;
            if (b->minX > a->maxX) break;
            if (!(b->maxX >= a->minX && a->maxX >= b->minX && b->maxY >= a->minY && a->maxY >= b->minY)) continue;
            if (a->points.empty()) continue;
            // Every point of a, not just its ends, is tried against every point of b.
            for (int32_t i = 0; i < static_cast<int32_t>(a->points.size()); ++i) {
                literalConnectAtPoint(network, a, b, i, useZLevels);
            }
        }
    }

    // Each node id is followed through nodIdMapping to its last replacement. Example: 5→20 and
    // 20→31 turn 5 into 31.
    for (Line* line : network.lines) {
        if (line->roadId < 0) continue;
        for (SegmentDef& d : line->segments) {
            while (LineMerge::nodIdMapping.count(d.nodeId) != 0) d.nodeId = LineMerge::nodIdMapping[d.nodeId];
        }
    }
}

void literalConnectAtPoint(LineMerge& network, Line*& line, Line*& other, int32_t pointIndex, bool useZLevels) {
    Line* a = line;
    Line* b = other;
    const int32_t i = pointIndex;
    MoveRecords records;

    for (int32_t j = 0; j < static_cast<int32_t>(b->points.size()); ++j) {
        // A negative tolerance means only equal grid cells connect. Otherwise a pair within
        // tolerance is first moved to its midpoint on every line, which also skips a NaN distance.
        if (ConfigReader::tolerance < 0) {
            if (!a->points[i].samePosition(b->points[j])) continue;
        } else {
            double d = 0;
            double azimuth = 0;
            ConfigReader::WGS84.geodesicInverse(a->points[i], b->points[j], &d, &azimuth);
            if (!(d <= ConfigReader::tolerance)) continue;
            const Point oldA = a->points[i];
            const Point oldB = b->points[j];
            const Point mid((oldA.x + oldB.x) * 0.5, (oldA.y + oldB.y) * 0.5);
            for (Line* l : network.lines) {
                if (l->roadId == -1) continue;
                for (Point& p : l->points) {
                    if (p.samePosition(oldA) || p.samePosition(oldB)) {
                        p.x = mid.x;
                        p.y = mid.y;
                    }
                }
            }
        }

        // With z-levels on, points on different levels are not connected.
        if (useZLevels) {
            const int32_t zA = records.segmentAt(a, i, false)->zLevel;
            if (zA != records.segmentAt(b, j, false)->zLevel) continue;
        }

        // Each lookup's moves are applied before the next lookup overwrites the records.
        SegmentDef* dA = records.segmentAt(a, i, false);
        records.applyIfMoved(network.lines);
        SegmentDef* dB = records.segmentAt(b, j, false);
        records.applyIfMoved(network.lines);

        const int64_t idA = dA->nodeId;
        const int64_t idB = dB->nodeId;
        // If both ids are unset, both get a fresh id. If one is set, the other takes it. Two
        // different ids are both replaced by a fresh id n, and each old id maps to n.
        if (idA < 0 && idB < 0) {
            dA->nodeId = LineMerge::nextNodeId;
            dB->nodeId = LineMerge::nextNodeId;
            LineMerge::nextNodeId++;
        } else if (idA >= 0 && idB < 0) {
            dB->nodeId = idA;
        } else if (idA < 0 && idB >= 0) {
            dA->nodeId = idB;
        } else if (idA != idB) {
            const int64_t n = LineMerge::nextNodeId;
            LineMerge::nodIdMapping[idA] = n;
            LineMerge::nodIdMapping[idB] = n;
            dA->nodeId = n;
            dB->nodeId = n;
            LineMerge::nextNodeId = n + 1;
        }

        // Neighbouring definitions of a line that now share a node id are collapsed to the earlier
        // one.
        for (Line* l : {a, b}) {
            for (size_t k = 1; k < l->segments.size();) {
                if (l->segments[k].nodeId >= 0 && l->segments[k].nodeId == l->segments[k - 1].nodeId) {
                    l->segments.erase(l->segments.begin() + static_cast<std::ptrdiff_t>(k));
                } else {
                    ++k;
                }
            }
        }
    }
}

void literalDetectBounds(LineMerge& network) {
    std::cout << "Generic bounds detection" << std::endl;
    ++LineMerge::nextNodeId;
    MoveRecords records;

    for (Line* line : network.lines) {
        if (line->roadId < 0 || line->points.empty()) continue;
        // Only the two end points are checked, so a one-point line checks point 0 twice.
        for (int32_t index : {0, static_cast<int32_t>(line->points.size()) - 1}) {
            const Point& p = line->points[index];
            // An end counts as a boundary when it is flagged bound or lies on or beyond the
            // network extent on either axis.
            if (!(p.bound || p.x <= network.extentMin.x || p.y <= network.extentMin.y || p.x >= network.extentMax.x ||
                  p.y >= network.extentMax.y))
                continue;
            SegmentDef* d = records.segmentAt(line, index, true);
            d->bound = 1;
            // A boundary end keeps any node id it already has and gets a fresh id only when it has
            // none.
            if (d->nodeId < 0) d->nodeId = LineMerge::nextNodeId++;
            records.applyIfMoved(network.lines);
        }
    }
}

bool literalCheckNodes(LineMerge& network) {
    bool changed = false;
    MoveRecords records;
    for (Line* line : network.lines) {
        if (line->roadId < 0) continue;
        // Each definition is looked up again at its own point, and any move is applied across the
        // network. The pass returns true when any lookup reported a move.
        for (size_t k = 0; k < line->segments.size(); ++k) {
            records.segmentAt(line, line->segments[k].pointIndex, false);
            if (records.moved) changed = true;
            records.applyIfMoved(network.lines);
        }
    }
    return changed;
}

int literalCheckNodesUntilStable(LineMerge& network) {
    int passes = 0;
    // At most 50 passes run, and the count returned includes the final pass that found nothing
    // moved.
    while (passes < 50) {
        ++passes;
        std::cout << "Checking nodes..." << std::endl;
        if (!literalCheckNodes(network)) break;
    }
    return passes;
}

bool literalCheckConnections(LineMerge& network) {
    bool ok = true;
    for (Line* line : network.lines) {
        if (line->roadId < 0) continue;
        for (size_t k = 0; k < line->segments.size(); ++k) {
            const SegmentDef& d = line->segments[k];
            if (d.nodeId < 0) continue;
            if (!literalCheckIntersection(network, line->points[d.pointIndex], d.nodeId, line->roadId)) ok = false;
        }
    }
    return ok;
}

// Definitions of this node on other roads whose point lies in a different grid cell lose their
// node id, with a message. Lines of the same road id are not compared.
bool literalCheckIntersection(LineMerge& network, Point p, int64_t nodeId, int64_t roadId) {
    bool ok = true;
    for (Line* l : network.lines) {
        if (l->roadId == -1 || l->roadId == roadId) continue;
        for (SegmentDef& d : l->segments) {
            if (d.nodeId != nodeId) continue;
            if (l->points[d.pointIndex].samePosition(p)) continue;
            std::cout << "Error - intersection points have different coordinates" << std::endl;
            std::cout << "RoadID1=" << roadId << " RoadID2=" << l->roadId << " NodID=" << nodeId << std::endl;
            std::cout << std::fixed << std::setprecision(9) << p << "," << l->points[d.pointIndex]
                      << std::defaultfloat << std::setprecision(6) << std::endl;
            std::cout << "Removing intersection" << std::endl << std::endl;
            d.nodeId = -1;
            ok = false;
        }
    }
    return ok;
}
