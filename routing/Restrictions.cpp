// Turn restrictions: building them from the roads' restriction texts, and
// rewriting their road and node ids after merging and splitting.

#include <cstdint>
#include <iostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Ids.h"
#include "core/Numbers.h"
#include "core/merge.h"

namespace {

// The end point of a road; callers make sure the road has points.
const Point& endPoint(const Line& road, bool atStart) { return atStart ? road.points.front() : road.points.back(); }

int endIndex(const Line& road, bool atStart) { return atStart ? 0 : static_cast<int>(road.points.size()) - 1; }

// The definition at one end of a road, created when missing; never moves a
// node.
SegmentDef* definitionAtEnd(Line* road, bool atStart) {
    bool moved = false;
    Point oldPoint, newPoint, oldNeighbour, newNeighbour;
    return road->segmentAt(endIndex(*road, atStart), &moved, &oldPoint, &newPoint, &oldNeighbour, &newNeighbour,
                           false, true);
}

// Whether the end of `other` lies on the given point; a road without points
// meets nothing.
bool endMeets(const Line* other, bool atStart, const Point& point) {
    return other && !other->points.empty() && endPoint(*other, atStart).samePosition(point);
}

// One item of a restriction text: a direction character, the second road's
// id and optionally "," and the third road's id, then optionally ";".
struct RestrictionItem {
    bool leavesThroughFirstPoint = false;
    int64_t secondRoad = -1;
    bool hasThirdRoad = false;
    int64_t thirdRoad = -1;
    std::string text;  // the item as written, for messages
};

// Reads one number at text[pos] and moves pos past the characters used.
// Numbers are 64-bit like every road id; a prefix "0x" reads hexadecimal
// and a leading 0 octal. Without a digit the value is 0 and pos stays.
int64_t readNumber(const std::string& text, size_t& pos) {
    const char* start = text.c_str() + pos;
    const char* end = start;
    const int64_t value = parseInt64(start, 0, &end);
    pos += static_cast<size_t>(end - start);
    return value;
}

RestrictionItem readItem(const std::string& text, size_t& pos) {
    const size_t begin = pos;
    RestrictionItem item;
    item.leavesThroughFirstPoint = text[pos] == 'F' || text[pos] == 'f';
    ++pos;
    item.secondRoad = readNumber(text, pos);
    if (pos < text.size() && text[pos] == ',') {
        ++pos;
        item.hasThirdRoad = true;
        item.thirdRoad = readNumber(text, pos);
    }
    item.text = text.substr(begin, pos - begin);
    if (pos < text.size() && text[pos] == ';') ++pos;
    return item;
}

std::string droppedText(const RestrictionItem& item, int64_t roadId, const std::string& reason) {
    return "Restriction " + item.text + " of road " + std::to_string(roadId) + " dropped: " + reason;
}

void reportDropped(const RestrictionItem& item, int64_t roadId, const std::string& reason) {
    std::cout << droppedText(item, roadId, reason) << std::endl;
}

// Road id -> the line with that id; of lines sharing an id the last in list
// order. Negative ids name no road.
class RoadTable {
public:
    // Made at the first lookup: most networks carry no restriction at all.
    explicit RoadTable(const std::vector<Line*>& lines) : lines(lines) {}

    Line* find(int64_t roadId) {
        if (!made) {
            byId.reserve(lines.size());
            for (Line* line : lines) {
                if (line->roadId >= 0) byId[line->roadId] = line;
            }
            made = true;
        }
        const auto found = byId.find(roadId);
        return found == byId.end() ? nullptr : found->second;
    }

private:
    const std::vector<Line*>& lines;
    bool made = false;
    std::unordered_map<int64_t, Line*> byId;
};

}  // namespace

int64_t LineMerge::nodeAtRoadEnd(Line* road, bool atStart, Line* other, bool otherAtStart) {
    if (!road) return 0;
    // A road without points has no end to carry a node.
    if (road->points.empty()) return -1;

    // A lone end: keep its node or give it a new one.
    if (!other || other->points.empty()) {
        SegmentDef* own = definitionAtEnd(road, atStart);
        if (own->nodeId >= 0) return own->nodeId;
        own->nodeId = takeId(nextNodeId, nodeIdCounterName);
        return own->nodeId;
    }

    // Two ends that meet share one node. The first definition is looked up
    // again after the second: when both ends are on one line, creating the
    // second may move the line's definitions in memory.
    definitionAtEnd(road, atStart);
    SegmentDef* theirs = definitionAtEnd(other, otherAtStart);
    SegmentDef* own = definitionAtEnd(road, atStart);
    const int64_t ownId = own->nodeId;
    const int64_t theirId = theirs->nodeId;

    if (ownId < 0 && theirId < 0) {
        own->nodeId = takeId(nextNodeId, nodeIdCounterName);
        theirs->nodeId = own->nodeId;
        return own->nodeId;
    }
    if (ownId < 0) {
        own->nodeId = theirId;
        return theirId;
    }
    if (theirId < 0) {
        theirs->nodeId = ownId;
        return ownId;
    }
    if (ownId == theirId) return ownId;

    // Two different nodes become one new node; other definitions that carry
    // either old id are resolved later through the mapping.
    const int64_t joined = takeId(nextNodeId, nodeIdCounterName);
    nodIdMapping[ownId] = joined;
    nodIdMapping[theirId] = joined;
    own->nodeId = joined;
    theirs->nodeId = joined;
    return joined;
}

void LineMerge::importRestrictions() {
    RoadTable roads(lines);

    for (Line* first : lines) {
        const std::string text = first->restriction;
        size_t pos = 0;
        while (pos < text.size()) {
            const int64_t firstId = first->roadId;
            std::cout << "Restriction: " << text.substr(pos) << " ";
            const RestrictionItem item = readItem(text, pos);
            std::cout << "RoadID: " << firstId << "," << item.secondRoad << ","
                      << (item.hasThirdRoad ? item.thirdRoad : -1) << std::endl;
            const bool leavesAtStart = item.leavesThroughFirstPoint;

            Line* second = roads.find(item.secondRoad);
            if (!second) {
                reportDropped(item, firstId, "no road " + std::to_string(item.secondRoad));
                continue;
            }

            Restriction restriction;
            restriction.roadId1 = firstId;
            restriction.roadId2 = item.secondRoad;
            restriction.roadId3 = item.hasThirdRoad ? item.thirdRoad : -1;

            // The movement starts at the far end of the first road.
            restriction.nodeId1 = nodeAtRoadEnd(first, !leavesAtStart, nullptr, false);

            // The turn is made where the first road meets the second; of a
            // second road whose both ends lie there, the first point wins.
            if (first->points.empty()) {
                reportDropped(item, firstId, "road " + std::to_string(firstId) + " has no points");
                continue;
            }
            bool secondFarAtStart = false;
            const Point& joint = endPoint(*first, leavesAtStart);
            if (endMeets(second, true, joint)) {
                restriction.nodeId2 = nodeAtRoadEnd(first, leavesAtStart, second, true);
                secondFarAtStart = false;
            } else if (endMeets(second, false, joint)) {
                restriction.nodeId2 = nodeAtRoadEnd(first, leavesAtStart, second, false);
                secondFarAtStart = true;
            } else {
                reportDropped(item, firstId,
                              "roads " + std::to_string(firstId) + " and " + std::to_string(item.secondRoad) +
                                  " do not meet");
                continue;
            }

            if (!item.hasThirdRoad) {
                restriction.nodeId3 = nodeAtRoadEnd(second, secondFarAtStart, nullptr, false);
                restriction.nodeId4 = -1;
                restrictions.push_back(restriction);
                continue;
            }

            // Over a third road: it must continue from the second road's far
            // end, and the movement ends at the third road's other end.
            Line* third = roads.find(item.thirdRoad);
            if (!third) {
                reportDropped(item, firstId, "no road " + std::to_string(item.thirdRoad));
                continue;
            }
            const Point& farPoint = endPoint(*second, secondFarAtStart);
            if (endMeets(third, true, farPoint)) {
                restriction.nodeId3 = nodeAtRoadEnd(second, secondFarAtStart, third, true);
                restriction.nodeId4 = nodeAtRoadEnd(third, false, nullptr, false);
            } else if (endMeets(third, false, farPoint)) {
                restriction.nodeId3 = nodeAtRoadEnd(second, secondFarAtStart, third, false);
                restriction.nodeId4 = nodeAtRoadEnd(third, true, nullptr, false);
            } else {
                // The line keeps its first word, which users search for.
                std::cout << "Inconsistency: "
                          << droppedText(item, firstId,
                                         "the far end of road " + std::to_string(item.secondRoad) +
                                             " does not meet road " + std::to_string(item.thirdRoad))
                          << std::endl;
                continue;
            }
            restrictions.push_back(restriction);
        }
        first->restriction.clear();
    }
}

namespace {

// Which lines now stand for an old road id. A split leaves the old id on the
// remainder and records (old id, piece id) for each piece, a piece may be
// split again later, and a merge re-points the pairs to the surviving road.
// So the old road's stretch at a given routing node is on the old id itself
// or on an id reachable through the pairs; a restriction follows the one of
// them that carries its node there.
class RoadIdRemap {
public:
    RoadIdRemap(const std::vector<RoadIdPair>& pairs, const std::vector<Line*>& lines,
                const std::vector<Restriction>& restrictions) {
        // Only at() reads the pairs, and only for a restriction.
        if (!restrictions.empty()) {
            for (const RoadIdPair& pair : pairs) {
                lastPair[pair.orgRoadId] = pair.newRoadId;
                if (pair.newRoadId != pair.orgRoadId) successors[pair.orgRoadId].push_back(pair.newRoadId);
            }
        }
        collectCarriers(lines, restrictions);
    }

    // The id that now stands for roadId at the routing node `node`: of the
    // lines its own pairs name (the remainder, which kept roadId, included)
    // the last in pair order that carries the node. Only where none does are
    // the pieces of those pieces asked, a generation at a time: a merge
    // survivor's own pairs name its pieces from before the merge too, which
    // never were part of roadId, so a nearer carrier wins over them. The last
    // pair's id where no line carries the node; roadId itself when it has no
    // pair.
    int64_t at(int64_t roadId, int64_t node) const {
        const auto last = lastPair.find(roadId);
        if (last == lastPair.end()) return roadId;
        if (node < 0) return last->second;

        std::unordered_set<int64_t> visited{roadId};
        std::vector<int64_t> generation{roadId};
        appendSuccessors(roadId, visited, generation);
        while (!generation.empty()) {
            int64_t chosen = -1;
            bool found = false;
            for (int64_t candidate : generation) {
                if (carriers.count(RoadAtNode{candidate, node})) {
                    chosen = candidate;
                    found = true;
                }
            }
            if (found) return chosen;
            std::vector<int64_t> next;
            for (int64_t id : generation) appendSuccessors(id, visited, next);
            generation = std::move(next);
        }
        return last->second;
    }

private:
    struct RoadAtNode {
        int64_t roadId;
        int64_t nodeId;
        bool operator==(const RoadAtNode& o) const { return roadId == o.roadId && nodeId == o.nodeId; }
    };
    struct RoadAtNodeHash {
        size_t operator()(const RoadAtNode& k) const {
            return std::hash<int64_t>()(k.roadId) * 31 + std::hash<int64_t>()(k.nodeId);
        }
    };

    // Only the nodes a restriction is remapped at are of interest, so the
    // index stays small on a large network.
    void collectCarriers(const std::vector<Line*>& lines, const std::vector<Restriction>& restrictions) {
        std::unordered_set<int64_t> wanted;
        for (const Restriction& r : restrictions) {
            wanted.insert(LineMerge::resolveNodeId(r.nodeId2));
            wanted.insert(LineMerge::resolveNodeId(r.nodeId3));
        }
        // Without restrictions nothing is collected, and of the lookups
        // only the report of a looping chain is seen: the lines are looked
        // at side by side and only those with such a chain in list order.
        std::vector<uint8_t> looping;
        if (wanted.empty()) {
            looping =
                LineMerge::markLoopingNodeChains(lines, [](const Line& line) { return line.roadId != -1; }, false);
        }
        for (size_t l = 0; l < lines.size(); ++l) {
            if (!looping.empty() && !looping[l]) continue;
            const Line* line = lines[l];
            if (line->roadId == -1) continue;
            for (const SegmentDef& def : line->segments) {
                if (def.nodeId < 0) continue;
                const int64_t node = LineMerge::resolveNodeId(def.nodeId);
                if (wanted.count(node)) carriers.insert(RoadAtNode{line->roadId, node});
            }
        }
    }

    // The ids that roadId's pairs name, in pair order, each id once; a loop
    // of pairs ends at the first id met again.
    void appendSuccessors(int64_t roadId, std::unordered_set<int64_t>& visited, std::vector<int64_t>& out) const {
        const auto next = successors.find(roadId);
        if (next == successors.end()) return;
        for (int64_t id : next->second) {
            if (visited.insert(id).second) out.push_back(id);
        }
    }

    std::unordered_map<int64_t, int64_t> lastPair;
    std::unordered_map<int64_t, std::vector<int64_t>> successors;
    std::unordered_set<RoadAtNode, RoadAtNodeHash> carriers;
};

}  // namespace

void LineMerge::remapRestrictions() {
    const RoadIdRemap remap(roadIdMapping, lines, restrictions);

    for (Restriction& r : restrictions) {
        // Node ids first: the road ids are chosen by the node each road
        // carries, as it stands now. The first and the second road meet at
        // the via node; the third road continues the second at nodeId3.
        r.nodeId1 = resolveNodeId(r.nodeId1);
        r.nodeId2 = resolveNodeId(r.nodeId2);
        r.nodeId3 = resolveNodeId(r.nodeId3);
        r.nodeId4 = resolveNodeId(r.nodeId4);
        r.roadId1 = remap.at(r.roadId1, r.nodeId2);
        r.roadId2 = remap.at(r.roadId2, r.nodeId2);
        r.roadId3 = remap.at(r.roadId3, r.nodeId3);
    }
}

namespace {

// One id that a restriction names, as the report lists it.
struct NamedId {
    const char* kind;  // "road" or "node"
    int64_t id;
};

// The ids of r that are 0 or more (the negative ones stand for none).
std::vector<NamedId> namedIds(const Restriction& r) {
    std::vector<NamedId> ids;
    for (int64_t id : {r.nodeId1, r.nodeId2, r.nodeId3, r.nodeId4}) {
        if (id >= 0) ids.push_back({"node", id});
    }
    for (int64_t id : {r.roadId1, r.roadId2, r.roadId3}) {
        if (id >= 0) ids.push_back({"road", id});
    }
    return ids;
}

}  // namespace

void LineMerge::removeRestrictionsOutsideNetwork() {
    if (restrictions.empty()) return;

    // Whether the network has each id that a restriction names: a road id of
    // a line, a node id of a definition.
    std::unordered_map<int64_t, bool> nodeFound, roadFound;
    auto foundOf = [&](const NamedId& named) -> std::unordered_map<int64_t, bool>& {
        return named.kind[0] == 'n' ? nodeFound : roadFound;
    };
    for (const Restriction& r : restrictions) {
        for (const NamedId& named : namedIds(r)) foundOf(named).emplace(named.id, false);
    }
    for (const Line* line : lines) {
        const auto road = roadFound.find(line->roadId);
        if (road != roadFound.end()) road->second = true;
        for (const SegmentDef& def : line->segments) {
            const auto node = nodeFound.find(def.nodeId);
            if (node != nodeFound.end()) node->second = true;
        }
    }

    // A restriction over a road or node that is not there cannot be routed,
    // and readers of the outputs stop at it: it is left out of both.
    constexpr size_t idsShown = 5;
    std::vector<Restriction> kept;
    kept.reserve(restrictions.size());
    int64_t removed = 0;
    std::string shown;
    size_t shownCount = 0;
    for (const Restriction& r : restrictions) {
        bool complete = true;
        for (const NamedId& named : namedIds(r)) {
            if (foundOf(named).at(named.id)) continue;
            complete = false;
            if (shownCount < idsShown) {
                shown += (shownCount++ > 0 ? ", " : "") + std::string(named.kind) + " " + std::to_string(named.id);
            }
        }
        if (complete) {
            kept.push_back(r);
        } else {
            ++removed;
        }
    }
    if (removed == 0) return;
    restrictions.swap(kept);
    const bool one = removed == 1;
    std::cout << removed << (one ? " turn restriction names" : " turn restrictions name")
              << " a road or routing node that is not in the network and " << (one ? "is" : "are")
              << " not written (first: " << shown << ")." << std::endl;
}
