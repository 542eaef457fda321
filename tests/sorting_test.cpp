// Sorting by position and by order of creation, and the initial
// enumeration of routable lines.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/merge.h"
#include "processing/MergeSteps.h"
#include "support/Globals.h"

namespace {

// Fixture around one LineMerge. Each test builds its lines through add, so a line's sequence
// number records its place at creation, and order() reads that back after a sort.
class SortingTest : public testing::Test {
protected:
    // Resets shared state before each test, so that values left by another test cannot shift the
    // ids checked here.
    void SetUp() override { resetAllGlobals(); }

    // Appends a heap line of the given type and road id. Its sequence is the list size before the
    // push, so the first line gets 0, the second 1, and so on.
    Line& add(int32_t type, int64_t roadId) {
        Line* line = new Line();
        line->type = type;
        line->roadId = roadId;
        line->sequence = static_cast<int64_t>(network.lines.size());
        network.lines.push_back(line);
        return *line;
    }

    // The sequence numbers in list order: which line stands where.
    std::vector<int64_t> order() const {
        std::vector<int64_t> out;
        for (const Line* line : network.lines) out.push_back(line->sequence);
        return out;
    }

    std::vector<int64_t> roadIds() const {
        std::vector<int64_t> out;
        for (const Line* line : network.lines) out.push_back(line->roadId);
        return out;
    }

    // Runs one member stage of the network and returns what it printed to standard output, so that
    // tests can check the stage titles.
    std::string run(void (LineMerge::*stage)()) {
        testing::internal::CaptureStdout();
        (network.*stage)();
        return testing::internal::GetCapturedStdout();
    }

    LineMerge network;
};

TEST_F(SortingTest, EnumerationGivesIdsAboveTheCounterAndKeepsPositiveOnes) {
    network.roadIdCounter = 100;
    add(3, 5);
    add(3, -1);
    add(3, 7);
    add(3, 0);

    EXPECT_EQ(run(&LineMerge::assignRoadIds), "Initial enumeration\n");
    // From counter 100, the line with 5 takes 101 and keeps 5, the line with -1 gets 102, the line
    // with 7 takes 103 and keeps 7, and the line with 0 gets 104. Non-positive ids are replaced,
    // and the counter ends at 104.
    EXPECT_EQ(roadIds(), (std::vector<int64_t>{5, 102, 7, 104}));
    EXPECT_EQ(network.roadIdCounter, 104);
}

TEST_F(SortingTest, EnumerationTakesTheIdOfEveryLineThatIsNotRoutable) {
    struct TypeCase {
        int32_t type;
        int64_t inputId;
        int64_t enumerated;
    };
    // Counter 10: each routable line advances it, whether or not it keeps its id.
    const TypeCase cases[] = {
        {-3, -1, 11}, {0, -1, 12}, {16, 40, 40}, {17, 41, -1}, {20, 42, -1}, {21, -1, -1},
        {22, 43, 43}, {22, -1, 15}, {23, 44, -1}, {25, 45, -1}, {26, -1, 16}, {27, 0, 17}, {28, 46, -1},
    };
    // Traced: types -3 and 0 get 11 and 12, type 16 keeps 40 at 13, and the first type 22 keeps 43
    // at 14 while the second gets 15. Type 26 gets 16, and type 27 replaces its 0 with 17. Types
    // 17, 20, 21, 23, 25 and 28 end at -1 whatever they held, and they leave the counter alone.
    network.roadIdCounter = 10;
    for (const TypeCase& c : cases) add(c.type, c.inputId);
    run(&LineMerge::assignRoadIds);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("type " + std::to_string(cases[i].type));
        EXPECT_EQ(network.lines[i]->roadId, cases[i].enumerated);
    }
    EXPECT_EQ(network.roadIdCounter, 17);
}

TEST_F(SortingTest, SecondEnumerationNumbersOnlyLinesWithoutId) {
    network.roadIdCounter = 100;
    add(3, -1);
    add(3, -1);
    run(&LineMerge::assignRoadIds);
    add(3, -1);  // e.g. a piece without id
    run(&LineMerge::assignRoadIds);

    // The second run advances past the two kept ids before it gives one.
    EXPECT_EQ(roadIds(), (std::vector<int64_t>{101, 102, 105}));
    EXPECT_EQ(network.roadIdCounter, 105);
}

TEST_F(SortingTest, EnumerationOfAnEmptyListPrintsOnlyItsTitle) {
    network.roadIdCounter = 7;
    EXPECT_EQ(run(&LineMerge::assignRoadIds), "Initial enumeration\n");
    EXPECT_EQ(network.roadIdCounter, 7);
}

TEST_F(SortingTest, SortByMinXIsStableAndPutsNaNLast) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double minX[] = {3.0, nan, 1.0, 3.0, -2.0, nan, 1.0, 3.0};
    for (double x : minX) add(3, 1).minX = x;

    EXPECT_EQ(run(&LineMerge::sortLinesByMinX), "Sorting\n");
    // Sequence numbers 0 to 7 follow input order. The result lists -2 (4), the two 1s (2, 6), the
    // three 3s (0, 3, 7), then the two NaNs (1, 5), each tie kept in input order.
    EXPECT_EQ(order(), (std::vector<int64_t>{4, 2, 6, 0, 3, 7, 1, 5}));
}

// Against the plain stable sort with minXBefore, on lists full of ties:
// repeated values, both zeros, NaNs and infinities.
TEST_F(SortingTest, SortByMinXMatchesTheStableSortOfTheComparison) {
    // Each round draws 2 to 201 lines from these seven values. The fixed seed makes every run draw
    // the same lists, and ASSERT stops at the first round that differs.
    const double values[] = {0.0, -0.0, 1.5, -1.5, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        // Lines of the previous round are freed before the list is refilled.
        for (Line* line : network.lines) delete line;
        network.lines.clear();
        const size_t count = 2 + random() % 200;
        for (size_t k = 0; k < count; ++k) add(3, 1).minX = values[random() % 7];
        // The reference is the stable sort of the unsorted list, taken before the stage reorders
        // it.
        std::vector<Line*> expected = network.lines;
        std::stable_sort(expected.begin(), expected.end(), minXBefore);
        run(&LineMerge::sortLinesByMinX);
        ASSERT_EQ(network.lines, expected) << "round " << round;
    }
}

TEST_F(SortingTest, SortBySequenceIsStable) {
    const int64_t sequences[] = {5, -1, 2, 5, 0, 2};
    for (int64_t s : sequences) add(3, 1).sequence = s;
    // Tell equal sequence numbers apart by their place before the sort.
    for (size_t i = 0; i < network.lines.size(); ++i) network.lines[i]->roadId = static_cast<int64_t>(i);

    EXPECT_EQ(run(&LineMerge::sortLinesBySequence), "Sorting\n");
    // Equal sequences keep their earlier order: road ids 2 before 5 for sequence 2, and 0 before 3
    // for sequence 5.
    EXPECT_EQ(order(), (std::vector<int64_t>{-1, 0, 2, 2, 5, 5}));
    EXPECT_EQ(roadIds(), (std::vector<int64_t>{1, 4, 2, 5, 0, 3}));
}

}  // namespace
