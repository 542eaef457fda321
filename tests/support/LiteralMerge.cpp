/*
 * Merges lines that meet end to end and carry equal attributes, repeating passes until a pass
 * joins nothing. mergeLines walks the list, and mergeLine picks one partner per line by box
 * overlap, a shared end, equal attributes, matching node and z-level at the joint, and the
 * smallest heading difference. join then concatenates points and definitions, and addRoadIdPair
 * records which road absorbed which. After each join the surviving line is tried again. When the
 * two node ids at a joint differ, both take a new id from LineMerge's shared counter and mapping.
 */
#include "support/LiteralMerge.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "core/Predicates.h"

namespace literal {

namespace {

// The move flag and positions reported by segmentAt are dropped, so any move it makes is not
// carried to other lines.
SegmentDef* segmentAt(Line& line, size_t index, bool noMove) {
    bool moved = false;
    Point a, b, c, d;
    return line.segmentAt(static_cast<int>(index), &moved, &a, &b, &c, &d, false, noMove);
}

// The sort is stable, so lines with equal minX keep their order, and lines with a NaN minX go
// after all the others.
void sortByMinX(std::vector<Line*>& list) {
    std::stable_sort(list.begin(), list.end(), [](const Line* a, const Line* b) {
        if (std::isnan(a->minX)) return false;
        if (std::isnan(b->minX)) return true;
        return a->minX < b->minX;
    });
}

// All eight vehicle flags and every listed attribute must match. oneway is not compared here and
// is checked only when scoring.
bool sameAttributes(const Line& l, const Line& k) {
    for (int i = 0; i < 8; ++i) {
        if (l.vehicle[i] != k.vehicle[i]) return false;
    }
    return l.type == k.type && l.label == k.label && l.label3 == k.label3 && l.country == k.country &&
           l.region == k.region && l.city == k.city && l.label2 == k.label2 && l.toll == k.toll &&
           l.speed == k.speed && l.roadClass == k.roadClass;
}

// Gives two definitions at one point a common node id. A negative id takes the other's. Two
// different ids both become a fresh id, and each old id maps to it in nodIdMapping. Example: 5 and
// 9 with nextNodeId 20 both become 20, with 5→20 and 9→20 recorded, and nextNodeId becomes 21.
void ruleU(SegmentDef& a, SegmentDef& b) {
    if (a.nodeId < 0) {
        if (b.nodeId >= 0) a.nodeId = b.nodeId;
    } else if (b.nodeId < 0) {
        b.nodeId = a.nodeId;
    } else if (a.nodeId != b.nodeId) {
        const int64_t n = LineMerge::nextNodeId;
        LineMerge::nextNodeId = n + 1;
        LineMerge::nodIdMapping[a.nodeId] = n;
        LineMerge::nodIdMapping[b.nodeId] = n;
        a.nodeId = n;
        b.nodeId = n;
    }
}

}  // namespace

void mergeLines(LineMerge& network, std::vector<Line*>& list, bool silent) {
    if (!silent) std::cout << "Merging lines" << std::endl;
    // A pass that joined nothing ends the loop. Otherwise the list is re-sorted, the flags are
    // cleared and another pass runs.
    for (;;) {
        network.mergedInPass = false;
        size_t k = 0;
        size_t i = 0;
        while (i < list.size()) {
            Line* line = list[i];
            // n is taken before merging because joins shrink the list. The progress figure is k
            // over this size.
            const size_t n = list.size();
            // A line with 60 or more definitions is never extended.
            if (!line->merged && line->segments.size() < 60) mergeLine(network, list, &list[i], silent);
            if (k == 0) {
                network.lastPercent = 0;
                std::cout << "\r0%";
            }
            const int p = static_cast<int>(static_cast<double>(k) / static_cast<double>(n) * 100.0);
            if (p != network.lastPercent) {
                std::cout << "\r" << p << "%";
                network.lastPercent = p;
            }
            ++k;
            // Joins erase other entries and can shift the current line, so the walk continues from
            // the line's own new position. Example: the line at 5 absorbs the one at 2, moves to
            // 4, and the walk goes on at 5.
            i = static_cast<size_t>(std::find(list.begin(), list.end(), line) - list.begin()) + 1;
        }
        if (!network.mergedInPass) break;
        if (&list == &network.lines) std::cout << "Sorting" << std::endl;
        sortByMinX(list);
        // The flags are cleared so that every line, survivors included, is tried again in the next
        // pass.
        for (Line* line : list) line->merged = false;
        std::cout << "Merging..." << std::endl;
    }
    std::cout << "\rNumber of elements after merge: " << list.size() << std::endl;
}

void mergeLine(LineMerge& network, std::vector<Line*>& list, Line** position, bool silent) {
    Line* l = *position;
    if (l->points.size() < 2) return;
    // In silent mode the line is not marked, so it stays available as a candidate for the other
    // lines in this pass.
    if (!silent) l->merged = true;

    // Candidates.
    std::vector<Line*> candidates;
    int nStart = 0;
    int nEnd = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        Line* k = list[i];
        // The list is sorted by minX, so once a line starts to the right of l's box, no later line
        // can overlap it.
        if (k->minX > l->maxX) break;
        if (k == l || k->merged) continue;
        if (!(k->minX <= l->maxX && k->maxX >= l->minX && k->minY <= l->maxY && k->maxY >= l->minY)) continue;
        // A pair is skipped when the joined line would have 60 or more definitions.
        if (l->segments.size() + k->segments.size() >= 60) continue;
        if (k->points.size() < 2) continue;
        // A line touching l at both ends is pushed twice and counts in both nStart and nEnd.
        const bool start = l->points.front().samePosition(k->points.back()) ||
                           l->points.front().samePosition(k->points.front());
        const bool end =
            l->points.back().samePosition(k->points.front()) || l->points.back().samePosition(k->points.back());
        const bool same = sameAttributes(*l, *k);
        if (start && same) {
            candidates.push_back(k);
            ++nStart;
        }
        if (end && same) {
            candidates.push_back(k);
            ++nEnd;
        }
    }

    // Joint test.
    if (!l->segments.empty()) {
        std::vector<Line*> kept;
        for (Line* k : candidates) {
            bool drop = false;
            if (!k->segments.empty()) {
                const size_t ll = l->points.size() - 1;
                const size_t kl = k->points.size() - 1;
                // These are the four end pairings: start-start, start-end, end-end and end-start.
                const size_t pairs[4][2] = {{0, 0}, {0, kl}, {ll, kl}, {ll, 0}};
                for (const auto& pair : pairs) {
                    if (!l->points[pair[0]].samePosition(k->points[pair[1]])) continue;
                    SegmentDef* dl = segmentAt(*l, pair[0], true);
                    SegmentDef* dk = segmentAt(*k, pair[1], true);
                    if (dl->zLevel != dk->zLevel || dl->nodeId != dk->nodeId) {
                        drop = true;
                        break;
                    }
                }
            }
            if (!drop) kept.push_back(k);
        }
        candidates = kept;
    }

    // Scoring and choice.
    int best = 99999;
    Line* chosen = nullptr;
    const std::vector<Point>& lp = l->points;
    const size_t n = lp.size();
    for (Line* k : candidates) {
        const size_t m = k->points.size();
        int score = 0;
        // An end-to-start joint keeps both directions and needs equal oneway values. With more
        // than one candidate at that end, the headings must also pass headingsWithin.
        if (lp[0].samePosition(k->points[m - 1])) {
            const std::vector<Point>& kp = k->points;
            if (k->oneway != l->oneway) continue;
            if (nStart > 1 && !headingsWithin(lp[0], lp[1], kp[m - 2], kp[m - 1])) continue;
            score = headingDifference(lp[0], lp[1], kp[m - 2], kp[m - 1]);
        } else if (lp[n - 1].samePosition(k->points[0])) {
            const std::vector<Point>& kp = k->points;
            if (k->oneway != l->oneway) continue;
            if (nEnd > 1 && !headingsWithin(kp[0], kp[1], lp[n - 2], lp[n - 1])) continue;
            score = headingDifference(kp[0], kp[1], lp[n - 2], lp[n - 1]);
        } else if (lp[0].samePosition(k->points[0])) {
            const std::vector<Point>& kp = k->points;
            if (l->oneway != 0 || k->oneway != 0) continue;
            if (nStart > 1 && !headingsWithin(lp[1], lp[0], kp[0], kp[1])) continue;
            score = headingDifference(lp[1], lp[0], kp[0], kp[1]);
            k->reverse();
        } else if (lp[n - 1].samePosition(k->points[m - 1])) {
            const std::vector<Point>& kp = k->points;
            if (l->oneway != 0 || k->oneway != 0) continue;
            if (nEnd > 1 && !headingsWithin(lp[n - 2], lp[n - 1], kp[m - 1], kp[m - 2])) continue;
            score = headingDifference(lp[n - 2], lp[n - 1], kp[m - 1], kp[m - 2]);
            k->reverse();
        } else {
            continue;
        }
        if (score < best) {
            best = score;
            chosen = k;
        }
    }
    if (!chosen) return;

    // Join and bookkeeping, then the same line again.
    if (!join(*l, *chosen)) return;
    // The road id of chosen is recorded before chosen is freed below.
    addRoadIdPair(network, chosen->roadId, l->roadId);
    if (l->segments.size() >= 60) {
        std::cout << "Too many segments: " << chosen->roadId << "," << l->roadId << std::endl;
    }
    list.erase(std::find(list.begin(), list.end(), chosen));
    delete chosen;
    network.mergedInPass = true;
    // Erasing can shift l, so its position is found again before l is retried against the
    // remaining lines.
    const auto at = std::find(list.begin(), list.end(), l);
    mergeLine(network, list, &*at, silent);
}

// Adds o to t. When t's start meets o's end, o's points go first and t's definitions shift.
// Otherwise t's end is assumed to meet o's start and o is appended. Any coincidence other than the
// joint refuses the join.
bool join(Line& t, Line& o) {
    if (t.points.empty() || o.points.empty()) return false;
    // Each line is given a definition at point 0 before the joint is handled, and d0 is the one at
    // t's start.
    if (t.segments.empty()) segmentAt(t, 0, true);
    SegmentDef* d0 = segmentAt(t, 0, false);
    if (o.segments.empty()) segmentAt(o, 0, true);

    const size_t n = t.points.size();
    const size_t m = o.points.size();
    if (t.points[0].samePosition(o.points[m - 1])) {
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = 0; j < m; ++j) {
                // Only the joint pair may coincide; any other shared point refuses the join.
                if (i == 0 && j == m - 1) continue;
                if (t.points[i].samePosition(o.points[j])) return false;
            }
        }
        // Definitions without a road id take their own line's, so after the join each one still
        // names its source road.
        for (SegmentDef& def : o.segments) {
            if (def.roadId < 0) def.roadId = o.roadId;
        }
        // A definition at o's last point lies on the joint. Its node id is unified with t's first
        // definition, and then it is dropped.
        if (static_cast<size_t>(o.segments.back().pointIndex) == m - 1) {
            SegmentDef* e = segmentAt(o, m - 1, false);
            ruleU(*e, *d0);
            o.segments.erase(o.segments.begin() + (e - &o.segments[0]));
        }
        for (SegmentDef& def : t.segments) {
            // Example: with o of 4 points, t's definition at 2 moves to 5, because t's point 0
            // becomes point 3.
            def.pointIndex += static_cast<int32_t>(m - 1);
            if (def.roadId < 0) def.roadId = t.roadId;
        }
        std::vector<SegmentDef> segments = o.segments;
        segments.insert(segments.end(), t.segments.begin(), t.segments.end());
        t.segments = segments;
        std::vector<Point> points = o.points;
        // t's first point is skipped because it is the joint, already present as o's last point.
        points.insert(points.end(), t.points.begin() + 1, t.points.end());
        t.points = points;
    } else {
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = 0; j < m; ++j) {
                if (i == n - 1 && j == 0) continue;
                if (t.points[i].samePosition(o.points[j])) return false;
            }
        }
        for (SegmentDef& def : t.segments) {
            if (def.roadId < 0) def.roadId = t.roadId;
        }
        // A definition at t's end lies on the joint. It is unified with o's first definition and
        // then dropped, so o's definition stands for the joint.
        if (static_cast<size_t>(t.segments.back().pointIndex) == n - 1) {
            SegmentDef* e = segmentAt(t, n - 1, false);
            SegmentDef* f = segmentAt(o, 0, false);
            ruleU(*e, *f);
            t.segments.erase(t.segments.begin() + (e - &t.segments[0]));
        }
        for (SegmentDef& def : o.segments) {
            // Example: with t of 5 points, o's definition at 0 moves to 4, the joint.
            def.pointIndex += static_cast<int32_t>(n - 1);
            if (def.roadId < 0) def.roadId = o.roadId;
            t.segments.push_back(def);
        }
        t.points.insert(t.points.end(), o.points.begin() + 1, o.points.end());
    }
    // The box is widened to cover both lines, and the lengths add because the joint adds none.
    t.minX = std::min(t.minX, o.minX);
    t.minY = std::min(t.minY, o.minY);
    t.maxX = std::max(t.maxX, o.maxX);
    t.maxY = std::max(t.maxY, o.maxY);
    t.length = t.length + o.length;
    return true;
}

// Pairs that pointed at absorbedId are redirected to survivingId so that chains resolve in one
// step, then the pair is added unless it is already present. Example: (3→7), then 7 absorbed by 9,
// gives (3→9) and (7→9). A negative absorbedId is ignored.
void addRoadIdPair(LineMerge& network, int64_t absorbedId, int64_t survivingId) {
    if (absorbedId < 0) return;
    bool exists = false;
    for (RoadIdPair& pair : network.roadIdMapping) {
        if (pair.newRoadId == absorbedId) pair.newRoadId = survivingId;
    }
    for (const RoadIdPair& pair : network.roadIdMapping) {
        if (pair.orgRoadId == absorbedId && pair.newRoadId == survivingId) exists = true;
    }
    if (!exists) network.roadIdMapping.push_back(RoadIdPair{absorbedId, survivingId});
}

}  // namespace literal
