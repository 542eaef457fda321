// The road network object: its empty state, the release of what it owns,
// the node-id chain lookup and the progress display.

#include <gtest/gtest.h>

#include <shapefil.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/Parallel.h"
#include "core/merge.h"
#include "support/Globals.h"
#include "support/ShapeFixture.h"

namespace {

namespace fs = std::filesystem;

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override { resetAllGlobals(); }
    void TearDown() override { LineMerge::resetStatics(); }

    static size_t openFileDescriptors() {
        size_t count = 0;
        for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) ++count;
        return count;
    }
};

TEST_F(NetworkTest, NewNetworkIsEmptyWithInvertedExtent) {
    const LineMerge network;
    EXPECT_EQ(network.config, nullptr);
    EXPECT_FALSE(network.typeTranslation.loaded);
    EXPECT_TRUE(network.typeTranslation.rgn40.empty());
    EXPECT_TRUE(network.lines.empty());
    EXPECT_TRUE(network.roadIdMapping.empty());
    EXPECT_TRUE(network.restrictions.empty());
    EXPECT_TRUE(network.topClassAtNode.empty());
    EXPECT_TRUE(network.lowerClassAtNode.empty());
    EXPECT_TRUE(network.nodeWeight.empty());
    EXPECT_FALSE(network.outputFailed);

    // The first corner the import reads replaces both sides of the extent.
    EXPECT_EQ(network.extentMin.x, 180.0);
    EXPECT_EQ(network.extentMin.y, 90.0);
    EXPECT_EQ(network.extentMax.x, -180.0);
    EXPECT_EQ(network.extentMax.y, -90.0);
    EXPECT_FALSE(network.extentMin.bound);
    EXPECT_FALSE(network.extentMax.bound);

    EXPECT_EQ(network.roadShp, nullptr);
    EXPECT_EQ(network.roadDbf, nullptr);
    EXPECT_EQ(network.routingDbf, nullptr);
    EXPECT_EQ(network.connectionDbf, nullptr);
    EXPECT_EQ(network.restrictionDbf, nullptr);
}

// Handles left null are skipped, every open one is closed once (a second
// close would be a double free under the sanitizers), and every line left
// in the list is deleted (a leak shows under the sanitizers).
TEST_F(NetworkTest, DestructorClosesOpenTablesAndDeletesLines) {
    fixture::TempDir dir;
    fixture::writeArcs(dir.path("roads"), {{{{{19.0, 50.0}, {19.1, 50.1}}}}});
    for (const char* table : {"roads", "routing", "connection", "restriction"})
        fixture::writeTable(dir.path(table), {{"ID", 'N', 10}}, {{fixture::Cell(1)}});

    for (bool optionalTablesOpen : {false, true}) {
        SCOPED_TRACE(optionalTablesOpen ? "all five tables" : "road tables only");
        const size_t before = openFileDescriptors();
        {
            LineMerge network;
            network.roadShp = SHPOpen(dir.path("roads").c_str(), "rb");
            network.roadDbf = DBFOpen(dir.path("roads.dbf").c_str(), "rb");
            ASSERT_NE(network.roadShp, nullptr);
            ASSERT_NE(network.roadDbf, nullptr);
            if (optionalTablesOpen) {
                network.routingDbf = DBFOpen(dir.path("routing.dbf").c_str(), "rb");
                network.connectionDbf = DBFOpen(dir.path("connection.dbf").c_str(), "rb");
                network.restrictionDbf = DBFOpen(dir.path("restriction.dbf").c_str(), "rb");
                ASSERT_NE(network.routingDbf, nullptr);
                ASSERT_NE(network.connectionDbf, nullptr);
                ASSERT_NE(network.restrictionDbf, nullptr);
            }
            EXPECT_GT(openFileDescriptors(), before);

            network.lines.push_back(new Line());
            network.lines.push_back(nullptr);  // a slot a stage emptied
            network.lines.push_back(new Line());
        }
        EXPECT_EQ(openFileDescriptors(), before);
    }
}

struct ChainCase {
    const char* name;
    std::map<int64_t, int64_t> mapping;
    int64_t id;
    int64_t resolved;
    bool loops;  // a corrupt mapping that comes back to an id already met
};

// The lookup follows the chain to its end. A mapping that leads back to an
// id already met must not hang the run: the lookup stops at the last id
// before the repeat and says so.
TEST_F(NetworkTest, ChainLookupFollowsMappingToItsEnd) {
    const ChainCase cases[] = {
        {"empty map", {}, 42, 42, false},
        {"not a key", {{3, 7}}, 5, 5, false},
        {"none stays none", {{3, 7}}, -1, -1, false},
        {"two links from the start", {{5, 9}, {9, 12}}, 5, 12, false},
        {"from the middle", {{5, 9}, {9, 12}}, 9, 12, false},
        {"the end stands for itself", {{5, 9}, {9, 12}}, 12, 12, false},
        {"three links", {{1, 4}, {4, 6}, {6, 8}, {2, 3}}, 1, 8, false},
        {"maps to itself", {{7, 7}}, 7, 7, true},
        {"two-node loop", {{1, 2}, {2, 1}}, 1, 2, true},
        {"loop after a lead-in", {{1, 2}, {2, 3}, {3, 2}, {8, 9}}, 1, 3, true},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        LineMerge::nodIdMapping = c.mapping;
        testing::internal::CaptureStdout();
        EXPECT_EQ(LineMerge::resolveNodeId(c.id), c.resolved);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.loops) {
            EXPECT_NE(out.find("Routing node id mapping loops back to node"), std::string::npos) << out;
            EXPECT_EQ(out.back(), '\n');
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

// The stages resolve the node ids of many lines side by side; a corrupt
// mapping must still be reported once per lookup and in list order, as a
// plain loop over the lines reports it.
TEST_F(NetworkTest, LoopingChainsAreReportedInListOrderWhenLinesAreResolvedSideBySide) {
    const std::map<int64_t, int64_t> mapping{{7, 8}, {8, 7}, {20, 21}, {21, 20}, {30, 31}, {3, 30}};
    auto makeNetwork = [](LineMerge& network) {
        for (int l = 0; l < 3000; ++l) {
            Line* line = new Line();
            // Far apart, so that the routing generation joins nothing.
            line->points = {Point(10.0 + 0.01 * l, 50.0), Point(10.0 + 0.01 * l + 0.001, 50.0)};
            line->roadId = l % 11 == 5 ? -1 : l;
            const int64_t ids[] = {7, 20, 3, 8, -1, 12};
            SegmentDef first(0);
            first.nodeId = l % 97 == 0 ? ids[(l / 97) % 6] : 100000 + l;
            SegmentDef second(1);
            second.nodeId = l % 101 == 0 ? ids[(l / 101) % 6] : 200000 + l;
            line->segments = {first, second};
            line->updateBoundsAndLength();
            network.lines.push_back(line);
        }
    };
    auto loopReports = [](const std::string& console) {
        std::vector<std::string> reports;
        size_t at = 0;
        while ((at = console.find("Routing node id mapping loops back", at)) != std::string::npos) {
            const size_t end = console.find('\n', at);
            reports.push_back(console.substr(at, end - at));
            at = end;
        }
        return reports;
    };
    // The plain loop: every definition of a line of the kind the stage
    // resolves, in list order.
    auto plainReports = [&](bool (*resolves)(const Line&)) {
        LineMerge network;
        makeNetwork(network);
        LineMerge::nodIdMapping = mapping;
        testing::internal::CaptureStdout();
        for (const Line* line : network.lines) {
            if (!resolves(*line)) continue;
            for (const SegmentDef& def : line->segments) {
                if (def.nodeId >= 0) LineMerge::resolveNodeId(def.nodeId);
            }
        }
        return loopReports(testing::internal::GetCapturedStdout());
    };

    setWorkerCountForTests(8);
    {
        SCOPED_TRACE("restriction remap without restrictions");
        const std::vector<std::string> expected = plainReports([](const Line& l) { return l.roadId != -1; });
        ASSERT_FALSE(expected.empty());
        LineMerge network;
        makeNetwork(network);
        LineMerge::nodIdMapping = mapping;
        testing::internal::CaptureStdout();
        network.remapRestrictions();
        EXPECT_EQ(loopReports(testing::internal::GetCapturedStdout()), expected);
    }
    {
        SCOPED_TRACE("routing generation");
        const std::vector<std::string> expected = plainReports([](const Line& l) { return l.roadId >= 0; });
        LineMerge network;
        makeNetwork(network);
        LineMerge::nodIdMapping = mapping;
        LineMerge::nextNodeId = 300000;
        testing::internal::CaptureStdout();
        network.generateRouting(false);
        EXPECT_EQ(loopReports(testing::internal::GetCapturedStdout()), expected);
        // Ids that do not loop are resolved to the end of their chain.
        EXPECT_EQ(network.lines[97 * 2]->segments[0].nodeId, 31);
    }
    setWorkerCountForTests(0);
}

struct ProgressCase {
    const char* name;
    int total;
    std::vector<int> currents;
    const char* printed;
};

TEST_F(NetworkTest, ProgressPrintsEachNewWholePercentage) {
    const ProgressCase cases[] = {
        {"never reaches 100", 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         "\r0%\r10%\r20%\r30%\r40%\r50%\r60%\r70%\r80%\r90%"},
        {"truncates", 3, {0, 1, 2}, "\r0%\r33%\r66%"},
        {"same percentage printed once", 200, {0, 1, 2, 3, 4}, "\r0%\r1%\r2%"},
        // 29 / 100 * 100.0 is just below 29 in double precision.
        {"divides before scaling", 100, {0, 29}, "\r0%\r28%"},
        {"zero restarts the display", 2, {0, 1, 0, 1}, "\r0%\r50%\r0%\r50%"},
        {"nothing to count", 0, {0, 1, 5}, ""},
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.name);
        LineMerge network;
        testing::internal::CaptureStdout();
        for (int current : c.currents) network.showProgress(c.total, current);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
}

}  // namespace
