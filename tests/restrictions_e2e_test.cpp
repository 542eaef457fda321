// The turn restrictions of a real network with dense restrictions, run
// through the wayforge executable: the links of central Moscow in NAVTEQ-style
// mode with their connection table and their restriction table, written as
// ESRI tables (operation 7) and as a Polish Format file (operation 15), each
// with and without renumbering of the ids.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/E2eRun.h"
#include "support/Globals.h"
#include "support/OutputReader.h"
#include "support/ShapeFixture.h"

namespace {

const std::string dataDir = WAYFORGE_TEST_DATA_DIR;
const std::string configuration = std::string(WAYFORGE_SOURCE_DIR) + "/tests/fixtures/e2e/moscow-restrictions.ini";
const std::string restrictionTable = dataDir + "/osm-moscow-restrictions/restrictions.dbf";

enum class Output { Esri, Polish };

struct OutputCase {
    const char* name;
    Output output;
    int operation;
    const char* enumerate;  // ENUMERATE: N keeps the input's node ids, some of them above 2^31
};

std::ostream& operator<<(std::ostream& out, const OutputCase& c) { return out << c.name; }

const OutputCase outputCases[] = {
    {"EsriInputIds", Output::Esri, 7, "N"},
    {"EsriNumbered", Output::Esri, 7, "Y"},
    {"PolishInputIds", Output::Polish, 15, "N"},
    {"PolishNumbered", Output::Polish, 15, "Y"},
};

struct RunOutput {
    fixture::TempDir dir;
    e2e::RunResult run;
    e2e::WrittenNetwork network;
};

std::string restrictionText(size_t index, const e2e::WrittenRestriction& r) {
    return "restriction " + std::to_string(index) + " (nodes " + std::to_string(r.nodeId[0]) + "," +
           std::to_string(r.nodeId[1]) + "," + std::to_string(r.nodeId[2]) + "," + std::to_string(r.nodeId[3]) +
           " roads " + std::to_string(r.roadId[0]) + "," + std::to_string(r.roadId[1]) + "," +
           std::to_string(r.roadId[2]) + ")";
}

class RestrictionsEndToEnd : public testing::TestWithParam<OutputCase> {
protected:
    static void TearDownTestSuite() { outputs.clear(); }

    // One run per case, shared by the checks.
    void SetUp() override {
        resetAllGlobals();
        const OutputCase& c = GetParam();
        std::unique_ptr<RunOutput>& output = outputs[c.name];
        if (!output) {
            output = std::make_unique<RunOutput>();
            const std::string config =
                e2e::withSetting(e2e::configurationFile(configuration, dataDir), "ENUMERATE", c.enumerate);
            output->run = e2e::runWayforge(WAYFORGE_EXECUTABLE, output->dir.dir(), config, c.operation);
            if (output->run.exitStatus == 0)
                output->network = c.output == Output::Esri ? e2e::readEsriOutput(output->dir.dir())
                                                           : e2e::readPolishOutput(output->dir.dir());
        }
        ASSERT_EQ(output->run.exitStatus, 0) << output->run.console;
        ASSERT_TRUE(output->network.problems.empty()) << output->network.problems.front();
        ASSERT_FALSE(output->network.roads.empty());
        network = &output->network;
    }

    static std::map<std::string, std::unique_ptr<RunOutput>> outputs;
    const e2e::WrittenNetwork* network = nullptr;
};

std::map<std::string, std::unique_ptr<RunOutput>> RestrictionsEndToEnd::outputs;

// No restriction is lost, and they keep the order of the table. Without
// renumbering the node ids come out as the table gives them: the links are
// merged, but no node of this network is replaced, and ids above 2^31 keep
// all their bits.
TEST_P(RestrictionsEndToEnd, EveryRestrictionOfTheTableIsWritten) {
    const fixture::TableContents input = fixture::readTable(restrictionTable);
    ASSERT_FALSE(input.rows.empty());
    ASSERT_EQ(network->restrictions.size(), input.rows.size());
    if (std::string(GetParam().enumerate) != "N") return;

    const char* nodeColumns[] = {"NODE1", "NODE2", "NODE3", "NODE4"};
    for (size_t r = 0; r < input.rows.size(); ++r) {
        SCOPED_TRACE(restrictionText(r, network->restrictions[r]));
        for (int n = 0; n < 4; ++n) {
            const std::string expected = input.rows[r][static_cast<size_t>(input.column(nodeColumns[n]))];
            EXPECT_EQ(std::to_string(network->restrictions[r].nodeId[n]), expected) << nodeColumns[n];
        }
    }
}

// The node where the turn is made is a routing node of the first road and
// of the second: a router can only apply the restriction at a node that both
// roads carry. Each road id names exactly one written road. A restriction
// node has weight 100, so it is never a dummy and its id is always written.
TEST_P(RestrictionsEndToEnd, ViaNodeIsARoutingNodeOfBothRoads) {
    std::map<int64_t, std::vector<const e2e::WrittenRoad*>> roadsById;
    for (const e2e::WrittenRoad& road : network->roads) roadsById[road.roadId].push_back(&road);

    for (size_t r = 0; r < network->restrictions.size(); ++r) {
        const e2e::WrittenRestriction& restriction = network->restrictions[r];
        SCOPED_TRACE(restrictionText(r, restriction));
        EXPECT_GE(restriction.nodeId[1], 0);
        for (int which = 0; which < 2; ++which) {
            const std::vector<const e2e::WrittenRoad*>& roads = roadsById[restriction.roadId[which]];
            ASSERT_EQ(roads.size(), 1u) << "road " << restriction.roadId[which];
            bool carriesVia = false;
            for (const e2e::WrittenDef& def : roads.front()->defs)
                carriesVia = carriesVia || def.nodeId == restriction.nodeId[1];
            EXPECT_TRUE(carriesVia) << "road " << restriction.roadId[which] << " does not carry the via node";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, RestrictionsEndToEnd, testing::ValuesIn(outputCases),
                         [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

}  // namespace
