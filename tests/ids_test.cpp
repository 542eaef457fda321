// The checked id counters: the one increment every counter goes through, at
// the edge of the writable range, and the stages that stop with it instead
// of overflowing.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/Ids.h"
#include "core/merge.h"
#include "support/Globals.h"
#include "support/LineBuilders.h"

namespace {

constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();

// The message of the overflow that body throws; empty when it throws none.
std::string overflowMessage(const std::function<void()>& body) {
    try {
        body();
    } catch (const IdCounterOverflow& overflow) {
        return overflow.what();
    }
    return "";
}

const std::string roadIdStop = "The road id counter would pass 999999999999999999 - no more ids can be given out.";
const std::string nodeIdStop =
    "The routing node id counter would pass 999999999999999999 - no more ids can be given out.";

TEST(TakeId, HandsOutEveryIdUpToTheLimitAndStopsAfterIt) {
    struct Case {
        int64_t counter;
        int64_t given;  // -1: refused
    } const cases[] = {
        {1, 1}, {maxWrittenId - 1, maxWrittenId - 1}, {maxWrittenId, maxWrittenId}, {maxWrittenId + 1, -1},
        {int64Max, -1}, {-1, -1}, {std::numeric_limits<int64_t>::min(), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        int64_t counter = c.counter;
        if (c.given < 0) {
            EXPECT_EQ(overflowMessage([&] { takeId(counter, roadIdCounterName); }), roadIdStop);
            EXPECT_EQ(counter, c.counter);  // a refused step leaves the counter as it was
        } else {
            EXPECT_EQ(takeId(counter, roadIdCounterName), c.given);
            EXPECT_EQ(counter, c.given + 1);
        }
    }
}

TEST(TakeIdAfter, GivesTheIdAboveTheLastOneWithoutOverflow) {
    struct Case {
        int64_t last;
        int64_t given;  // -1: refused
    } const cases[] = {
        {0, 1}, {1, 2}, {maxWrittenId - 1, maxWrittenId}, {maxWrittenId, -1}, {int64Max - 1, -1}, {int64Max, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        int64_t last = c.last;
        if (c.given < 0) {
            EXPECT_EQ(overflowMessage([&] { takeIdAfter(last, roadIdCounterName); }), roadIdStop);
            EXPECT_EQ(last, c.last);
        } else {
            EXPECT_EQ(takeIdAfter(last, roadIdCounterName), c.given);
            EXPECT_EQ(last, c.given);
        }
    }
}

TEST(TakeIds, TakesARunAsOneStepPerIdWould) {
    struct Case {
        int64_t counter;
        int64_t count;
        int64_t last;  // -1: refused
    } const cases[] = {
        {1, 1, 1}, {1, 64000, 64000}, {maxWrittenId - 9, 10, maxWrittenId}, {maxWrittenId - 9, 11, -1},
        {maxWrittenId + 1, 1, -1}, {-1, 3, -1}, {int64Max, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        int64_t counter = c.counter;
        if (c.last < 0) {
            EXPECT_EQ(overflowMessage([&] { takeIds(counter, c.count, nodeIdCounterName); }), nodeIdStop);
        } else {
            EXPECT_EQ(takeIds(counter, c.count, nodeIdCounterName), c.last);
            EXPECT_EQ(counter, c.last + 1);
        }
    }
}

TEST(RaiseIdCounterAbove, LeavesRoomForTheNextIdOrStopsTheNextTake) {
    struct Case {
        int64_t counter;
        int64_t inUse;
        int64_t raised;
    } const cases[] = {
        {1, 7, 8},
        {10, 7, 10},  // never lowered
        {1, maxWrittenId - 1, maxWrittenId},
        {1, maxWrittenId, maxWrittenId + 1},
        {1, int64Max, maxWrittenId + 1},
        {5, std::numeric_limits<int64_t>::min(), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inUse);
        int64_t counter = c.counter;
        raiseIdCounterAbove(counter, c.inUse);
        EXPECT_EQ(counter, c.raised);
    }
    int64_t counter = 1;
    raiseIdCounterAbove(counter, maxWrittenId);
    EXPECT_EQ(overflowMessage([&] { takeId(counter, nodeIdCounterName); }), nodeIdStop);
}

// The stages that draw ids stop with the message when the counter is at the
// limit, and give the last id when it is just below.
class CounterStageTest : public testing::Test {
protected:
    void SetUp() override { resetAllGlobals(); }

    Line& add(int64_t roadId, std::vector<Point> points, std::string restriction = "") {
        Line* line = new Line(makeLine(std::move(points), roadId));
        line->type = 3;
        line->restriction = std::move(restriction);
        network.lines.push_back(line);
        return *line;
    }

    std::string run(const std::function<void()>& stage) {
        testing::internal::CaptureStdout();
        const std::string message = overflowMessage(stage);
        testing::internal::GetCapturedStdout();
        return message;
    }

    LineMerge network;
};

TEST_F(CounterStageTest, EnumerationGivesTheLastIdThenStops) {
    network.roadIdCounter = maxWrittenId - 1;
    add(0, {Point(0.0, 0.0), Point(0.01, 0.0)});
    EXPECT_EQ(run([&] { network.assignRoadIds(); }), "");
    EXPECT_EQ(network.lines[0]->roadId, maxWrittenId);

    // A line that keeps its own id advances the counter all the same.
    add(5, {Point(0.02, 0.0), Point(0.03, 0.0)});
    network.lines[0]->roadId = 0;
    network.roadIdCounter = maxWrittenId - 1;
    EXPECT_EQ(run([&] { network.assignRoadIds(); }), roadIdStop);
}

TEST_F(CounterStageTest, RestrictionNodesStopAtTheLimit) {
    add(5, {Point(0.0, 0.0), Point(0.01, 0.0)}, "T12");
    add(12, {Point(0.01, 0.0), Point(0.02, 0.0)});
    LineMerge::nextNodeId = maxWrittenId;
    // The first new node takes the last id; the one after it has none left.
    EXPECT_EQ(run([&] { network.importRestrictions(); }), nodeIdStop);
    EXPECT_EQ(LineMerge::nextNodeId, maxWrittenId + 1);
}

}  // namespace
