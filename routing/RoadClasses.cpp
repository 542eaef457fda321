// Road classes at routing nodes, the road-type statistic and the node
// weights that tell the writers which routing nodes are dummies.
//
// The class maps remember, per node, the highest class met there (top) and
// the last class below it (lower). A road that meets a node where both are
// set and differ from its own class takes top when its type is one of the
// two highest class rows of the configuration, and lower otherwise. The
// order of the lines and of their definitions therefore decides the result.

#include <cstdint>
#include <iostream>
#include <map>
#include <vector>

#include "config/Config.h"
#include "core/Parallel.h"
#include "core/merge.h"
#include "routing/OutputPercent.h"

namespace {

// The road-type statistic counts types 0 to 20; only 1 to 19 are printed.
constexpr int32_t countedTypes = 21;
constexpr int32_t firstPrintedType = 1;
constexpr int32_t lastPrintedType = 19;

// Weights of a bound or restriction node and of a road end; any other node
// weighs the number of definitions that carry it. A node of weight 1 or
// less is a dummy.
constexpr int32_t boundNodeWeight = 100;
constexpr int32_t roadEndWeight = 50;

// With KEEPROADCLASS only roads without a class of their own take part;
// otherwise only roads that have one.
bool takesPartInClassPropagation(const Line& line) {
    return ConfigReader::keepRoadClass ? line.roadClass < 0 : line.roadClass >= 0;
}

// Roads of the class-4 and class-3 types rise to the top class of a node;
// all others fall to the lower one. Types outside 0 to 24 are in no row.
bool risesToTopClass(const ConfigReader* config, int32_t type) {
    if (config == nullptr || type < 0 || type > 24) return false;
    return config->routingClassTypes[3][type] || config->routingClassTypes[2][type];
}

// Records class c at a node: a new top pushes the old one down to lower.
void recordClassAtNode(int32_t c, int32_t& top, int32_t& lower) {
    if (top == -1) {
        top = c;
    } else if (c < top) {
        lower = c;
    } else if (c > top) {
        lower = top;
        top = c;
    }
}

// One definition's say in the weight of its node: an assignment of the
// bound or road-end weight, or one more.
struct WeightStep {
    int64_t node;
    int32_t value;  // the weight assigned; oneMore for an increment
    static constexpr int32_t oneMore = -1;
};

// The steps of every definition with a node, in list order and in the
// order of each line's definitions: a bound node weighs 100, a road end 50,
// any other definition adds one.
std::vector<WeightStep> weightSteps(const std::vector<Line*>& lines) {
    std::vector<size_t> start(lines.size() + 1, 0);
    parallelFor(lines.size(), [&](size_t l) {
        size_t count = 0;
        for (const SegmentDef& def : lines[l]->segments) count += def.nodeId >= 0 ? 1 : 0;
        start[l + 1] = count;
    }, 4096);
    for (size_t l = 0; l < lines.size(); ++l) start[l + 1] += start[l];
    std::vector<WeightStep> steps(start.back());
    parallelFor(lines.size(), [&](size_t l) {
        const Line& line = *lines[l];
        const int32_t lastPoint = static_cast<int32_t>(line.points.size()) - 1;
        size_t next = start[l];
        for (const SegmentDef& def : line.segments) {
            if (def.nodeId < 0) continue;
            int32_t value = WeightStep::oneMore;
            if (def.bound != 0) {
                value = boundNodeWeight;
            } else if (def.pointIndex == 0 || def.pointIndex == lastPoint) {
                value = roadEndWeight;
            }
            steps[next++] = WeightStep{def.nodeId, value};
        }
    }, 4096);
    return steps;
}

// The node weights as the steps leave them when taken one after the other
// on the map: the steps are grouped by node, keeping their order, and each
// node's weight is the last assignment, or the weight it had, plus the
// increments after it.
void applyWeightSteps(std::vector<WeightStep> steps, std::map<int64_t, int32_t>& nodeWeight) {
    parallelStableSort(steps.begin(), steps.end(),
                       [](const WeightStep& a, const WeightStep& b) { return a.node < b.node; });
    for (size_t first = 0; first < steps.size();) {
        const int64_t node = steps[first].node;
        size_t end = first;
        int64_t assigned = -1;  // the last assigned weight, -1: none
        int64_t increments = 0;
        for (; end < steps.size() && steps[end].node == node; ++end) {
            if (steps[end].value == WeightStep::oneMore) {
                ++increments;
            } else {
                assigned = steps[end].value;
                increments = 0;
            }
        }
        // Ascending nodes: where the map held none before, each goes in at
        // its end without a search.
        int32_t& weight = nodeWeight.try_emplace(nodeWeight.end(), node, 0)->second;
        weight = static_cast<int32_t>((assigned >= 0 ? assigned : weight) + increments);
        first = end;
    }
}

}  // namespace

void LineMerge::propagateRoadClass(Line*& slot, bool recursing) {
    Line* line = slot;
    if (!takesPartInClassPropagation(*line)) return;

    for (SegmentDef& def : line->segments) {
        const int64_t node = def.nodeId;
        if (node < 0) continue;

        // References into the maps stay valid while other entries are added,
        // so the recursive call below updates these very entries.
        int32_t& top = topClassAtNode.try_emplace(node, -1).first->second;
        int32_t& lower = lowerClassAtNode.try_emplace(node, -1).first->second;

        // A road that disagrees with both classes already met here takes one
        // of them, and tells every other node of its own about the new class.
        const int32_t own = line->roadClass;
        if (top != -1 && lower != -1 && top != own && lower != own && !recursing) {
            line->roadClass = risesToTopClass(config, line->type) ? top : lower;
            propagateRoadClass(slot, true);
            ++classChanges;
        }

        recordClassAtNode(line->roadClass, top, lower);
    }
}

void LineMerge::propagateRoadClasses() {
    for (Line*& slot : lines) propagateRoadClass(slot, false);
}

void LineMerge::checkRoutingClasses() {
    // Type statistic and node weights.
    int64_t typeCount[countedTypes] = {};
    for (const Line* line : lines) {
        if (line->type >= 0 && line->type < countedTypes) ++typeCount[line->type];
    }
    applyWeightSteps(weightSteps(lines), nodeWeight);

    // Nodes of a turn restriction must survive as routing nodes.
    for (const Restriction& restriction : restrictions) {
        for (int64_t node : {restriction.nodeId1, restriction.nodeId2, restriction.nodeId3, restriction.nodeId4}) {
            if (node > 0) nodeWeight[node] = boundNodeWeight;
        }
    }

    const int64_t lineCount = static_cast<int64_t>(lines.size());
    for (int32_t type = firstPrintedType; type <= lastPrintedType; ++type) {
        if (typeCount[type] == 0) continue;
        std::cout << "Type " << type << ": " << typeCount[type] << " -> " << percentOf(typeCount[type], lineCount)
                  << std::endl;
    }

    // Class passes: repeat while a pass still changes classes and changes
    // fewer than the pass before, so that classes that flip back and forth
    // cannot keep the loop going. The first pass is measured against the
    // number of roads.
    const int total = static_cast<int>(lines.size());
    int64_t previousChanges = lineCount;
    for (;;) {
        classChanges = 0;
        for (int i = 0; i < total; ++i) {
            propagateRoadClass(lines[static_cast<size_t>(i)], false);
            showProgress(total, i);
        }
        if (classChanges <= 0 || classChanges >= previousChanges) break;
        std::cout << "Next pass..." << std::endl;
        previousChanges = classChanges;
    }
}
