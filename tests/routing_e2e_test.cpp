// The routing graph of whole real road sets, run through the wayforge
// executable and read back from its ESRI output.
//
// Each set runs twice: with the default operation 7, and with 39 (the same
// stages without the generalisation). The generalisation snaps every point
// to a 1e-5 degree grid, so points of two roads that were different points
// (on the 1e-6 grid that decides which points are the same) can come out at
// one written position without a common node: the TIGER edges of Floyd give
// many, where two edges meet at a point whose coordinates are stored with
// different last bits on either side of a 1e-6 line. Where two roads share
// a point is therefore checked on the run without the generalisation, and
// the two runs are compared to show that the generalisation keeps every
// definition and every node: roads that shared a point before it share one
// node after it.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/E2eRun.h"
#include "support/Globals.h"
#include "support/ShapeFixture.h"

namespace {

const std::string dataDir = WAYFORGE_TEST_DATA_DIR;
const std::string configDir = std::string(WAYFORGE_SOURCE_DIR) + "/tests/fixtures/data/";

constexpr int defaultOperation = 7;
constexpr int withoutGeneralisation = 7 + 32;

struct RoadSet {
    const char* name;
    const char* configuration;  // in tests/fixtures/data, names relative to the data folder
    const char* tolerance;      // TOLERANCE in metres; empty: points join only when they are the same point
};

std::ostream& operator<<(std::ostream& out, const RoadSet& set) { return out << set.name; }

// The Floyd edges once more with a tolerance, which joins the points that
// the grid keeps apart there, and moves every point of a junction to the
// midpoint of the pair that matched.
// clang-format off
const RoadSet roadSets[] = {
    {"Faroe",          "faroe-roads.ini",          ""},
    {"Bayreuth",       "bayreuth-roads.ini",       ""},
    {"Harrisburg",     "harrisburg-roads.ini",     ""},
    {"Floyd",          "floyd-edges.ini",          ""},
    {"Wageningen",     "wageningen-wegvakken.ini", ""},
    {"Tempe",          "tempe-streets.ini",        ""},
    {"FloydTolerance", "floyd-edges.ini",          "2"},
};
// clang-format on

struct RunOutput {
    fixture::TempDir dir;
    e2e::RunResult run;
    e2e::WrittenNetwork network;
};

// Prints the first few violations and their number.
void expectNone(const std::vector<std::string>& violations, const char* what) {
    std::string shown;
    for (size_t i = 0; i < violations.size() && i < 10; ++i) shown += "\n  " + violations[i];
    EXPECT_TRUE(violations.empty()) << violations.size() << " " << what << ":" << shown;
}

bool routable(const e2e::WrittenRoad& road) { return road.roadId != -1; }

std::string vertexText(const e2e::WrittenRoad& road, size_t vertex) {
    return "road " + std::to_string(road.roadId) + " vertex " + std::to_string(vertex) + " " +
           e2e::describe(road.points[vertex]);
}

class RoutingEndToEnd : public testing::TestWithParam<RoadSet> {
protected:
    static void TearDownTestSuite() { outputs.clear(); }

    void SetUp() override { resetAllGlobals(); }

    // The network written by one run of the set; each run happens once and
    // serves every check.
    const e2e::WrittenNetwork& written(int operation) {
        const RoadSet& set = GetParam();
        std::unique_ptr<RunOutput>& output = outputs[std::string(set.name) + "/" + std::to_string(operation)];
        if (!output) {
            output = std::make_unique<RunOutput>();
            std::string config = e2e::configurationFile(configDir + set.configuration, dataDir);
            if (*set.tolerance != '\0')
                config = "[PARAMETERS]\nTOLERANCE=" + std::string(set.tolerance) + "\n[END-PARAMETERS]\n" + config;
            output->run = e2e::runWayforge(WAYFORGE_EXECUTABLE, output->dir.dir(), config, operation);
            if (output->run.exitStatus == 0) output->network = e2e::readEsriOutput(output->dir.dir());
        }
        EXPECT_EQ(output->run.exitStatus, 0) << output->run.console;
        expectNone(output->network.problems, "problems reading the output back");
        EXPECT_FALSE(output->network.roads.empty());
        return output->network;
    }

    static std::map<std::string, std::unique_ptr<RunOutput>> outputs;
};

std::map<std::string, std::unique_ptr<RunOutput>> RoutingEndToEnd::outputs;

// A routable road has a routing node at both ends. An end node is never a
// dummy (its weight is at least 50), so its id is written.
TEST_P(RoutingEndToEnd, EveryRoutableRoadEndsInARoutingNode) {
    const e2e::WrittenNetwork& network = written(defaultOperation);
    std::vector<std::string> violations;
    for (const e2e::WrittenRoad& road : network.roads) {
        if (!routable(road)) continue;
        const int32_t last = static_cast<int32_t>(road.points.size()) - 1;
        for (int32_t end : {0, last}) {
            bool hasNode = false;
            for (const e2e::WrittenDef& def : road.defs)
                hasNode = hasNode || (def.pointIndex == end && def.nodeId != -1);
            if (!hasNode) violations.push_back(vertexText(road, static_cast<size_t>(end)) + " has no routing node");
        }
    }
    expectNone(violations, "road ends without a routing node");
}

// Every definition that names a node stands in that node's grid cell, and
// nod_points holds it there. A nod_points record that no definition names
// is a dummy node: one definition inside one road, written without its id,
// at the same place.
TEST_P(RoutingEndToEnd, NoNodeIdStandsAtTwoPositions) {
    const e2e::WrittenNetwork& network = written(defaultOperation);
    std::map<int64_t, e2e::Position> named;
    std::set<GridKey> withoutNode;
    std::vector<std::string> violations;
    for (const e2e::WrittenRoad& road : network.roads) {
        for (const e2e::WrittenDef& def : road.defs) {
            const e2e::Position& at = road.points[static_cast<size_t>(def.pointIndex)];
            if (def.nodeId == -1) {
                withoutNode.insert(at.cell());
                continue;
            }
            const auto known = named.emplace(def.nodeId, at).first;
            if (known->second.cell() != at.cell())
                violations.push_back("node " + std::to_string(def.nodeId) + " at " + e2e::describe(known->second) +
                                     " and on " + vertexText(road, static_cast<size_t>(def.pointIndex)));
        }
    }
    for (const auto& [id, at] : named) {
        const auto node = network.nodes.find(id);
        if (node == network.nodes.end())
            violations.push_back("node " + std::to_string(id) + " has no nod_points record");
        else if (node->second.at.cell() != at.cell())
            violations.push_back("node " + std::to_string(id) + " in nod_points at " + e2e::describe(node->second.at) +
                                 ", on its roads at " + e2e::describe(at));
    }
    for (const auto& [id, node] : network.nodes) {
        if (named.count(id) == 0 && withoutNode.count(node.at.cell()) == 0)
            violations.push_back("nod_points node " + std::to_string(id) + " at " + e2e::describe(node.at) +
                                 " stands at no definition");
    }
    expectNone(violations, "node ids at more than one position");
}

// Wherever routable roads with different road ids share a point, each of
// them carries a routing node at one of its vertices there, and it is the
// same node on all of them. A road may pass one point twice in a row; the
// routing then gives only the first of the two vertices the node.
TEST_P(RoutingEndToEnd, RoadsThatShareAPointShareOneNodeThere) {
    const e2e::WrittenNetwork& network = written(withoutGeneralisation);
    // Per grid cell: the routable roads with a vertex there, and the nodes
    // each of them carries in the cell.
    std::map<GridKey, std::map<size_t, std::set<int64_t>>> cells;
    for (size_t r = 0; r < network.roads.size(); ++r) {
        const e2e::WrittenRoad& road = network.roads[r];
        if (!routable(road)) continue;
        for (const e2e::Position& point : road.points) cells[point.cell()][r];
        for (const e2e::WrittenDef& def : road.defs) {
            if (def.nodeId != -1) cells[road.points[static_cast<size_t>(def.pointIndex)].cell()][r].insert(def.nodeId);
        }
    }

    // Roads with one road id never connect, so each id must name one road.
    std::vector<std::string> violations;
    std::set<int64_t> seenIds;
    for (const e2e::WrittenRoad& road : network.roads) {
        if (routable(road) && !seenIds.insert(road.roadId).second)
            violations.push_back("road id " + std::to_string(road.roadId) + " names two roads");
    }

    for (const auto& [cell, roads] : cells) {
        std::set<int64_t> roadIds;
        for (const auto& entry : roads) roadIds.insert(network.roads[entry.first].roadId);
        if (roadIds.size() < 2) continue;

        std::set<int64_t> nodes;
        bool everyRoadHasOne = true;
        std::string text;
        for (const auto& [r, carried] : roads) {
            everyRoadHasOne = everyRoadHasOne && !carried.empty();
            nodes.insert(carried.begin(), carried.end());
            text += " [road " + std::to_string(network.roads[r].roadId) + " nodes";
            for (int64_t node : carried) text += " " + std::to_string(node);
            text += "]";
        }
        if (!everyRoadHasOne || nodes.size() != 1)
            violations.push_back("cell (" + std::to_string(cell.x) + "," + std::to_string(cell.y) + "):" + text);
    }
    expectNone(violations, "shared points without one common node");
}

// The generalisation moves and drops vertices only: both runs write the same
// roads in the same order, each with the same definitions, nodes and bound
// flags. So the nodes found shared above are shared in the default run too.
TEST_P(RoutingEndToEnd, GeneralisationKeepsEveryDefinitionAndNode) {
    const e2e::WrittenNetwork& generalised = written(defaultOperation);
    const e2e::WrittenNetwork& raw = written(withoutGeneralisation);
    ASSERT_EQ(generalised.roads.size(), raw.roads.size());
    std::vector<std::string> violations;
    for (size_t r = 0; r < raw.roads.size(); ++r) {
        const e2e::WrittenRoad& before = raw.roads[r];
        const e2e::WrittenRoad& after = generalised.roads[r];
        const std::string road = "road record " + std::to_string(r) + " (" + std::to_string(before.roadId) + ")";
        if (after.roadId != before.roadId || after.defs.size() != before.defs.size()) {
            violations.push_back(road + ": road " + std::to_string(after.roadId) + " with " +
                                 std::to_string(after.defs.size()) + " definitions instead of " +
                                 std::to_string(before.defs.size()));
            continue;
        }
        if (after.points.size() > before.points.size())
            violations.push_back(road + ": more vertices after the generalisation");
        for (size_t d = 0; d < before.defs.size(); ++d) {
            if (after.defs[d].nodeId != before.defs[d].nodeId || after.defs[d].bound != before.defs[d].bound)
                violations.push_back(road + " definition " + std::to_string(d) + ": node " +
                                     std::to_string(after.defs[d].nodeId) + " instead of " +
                                     std::to_string(before.defs[d].nodeId));
        }
    }
    expectNone(violations, "roads whose definitions the generalisation changed");
}

INSTANTIATE_TEST_SUITE_P(RoadSets, RoutingEndToEnd, testing::ValuesIn(roadSets),
                         [](const testing::TestParamInfo<RoadSet>& info) { return std::string(info.param.name); });

}  // namespace
