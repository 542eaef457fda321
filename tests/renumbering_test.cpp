// Output renumbering: compact numbers in the order of first request, road
// and node ids apart, "no id" and the option off passed through.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "config/Config.h"
#include "routing/Renumbering.h"
#include "support/Globals.h"

namespace {

enum class Kind { Road, Node };

struct Request {
    Kind kind;
    int64_t id;
    int64_t expected;
};

int64_t ask(const Request& r) { return r.kind == Kind::Road ? enumerateRoadId(r.id) : enumerateNodeId(r.id); }

class RenumberingTest : public ::testing::Test {
protected:
    void SetUp() override { resetAllGlobals(); }
    void TearDown() override { resetAllGlobals(); }
};

TEST_F(RenumberingTest, WithoutTheOptionEveryIdPassesAndNothingIsNumbered) {
    for (int64_t id : {int64_t(-7), int64_t(-1), int64_t(0), int64_t(42), int64_t(5000000000)}) {
        EXPECT_EQ(enumerateRoadId(id), id);
        EXPECT_EQ(enumerateNodeId(id), id);
    }
    // The requests above used up no number: the first request with the
    // option on still gets 1.
    ConfigReader::enumerate = true;
    EXPECT_EQ(enumerateRoadId(42), 1);
    EXPECT_EQ(enumerateNodeId(42), 1);
}

TEST_F(RenumberingTest, NumbersFollowTheOrderOfFirstRequest) {
    ConfigReader::enumerate = true;
    const std::vector<Request> requests{
        {Kind::Road, 5000000000, 1},  // a large id gets the next small number
        {Kind::Road, 7, 2},
        {Kind::Road, 5000000000, 1},  // asked again: the same number
        {Kind::Node, 7, 1},           // node ids are numbered on their own
        {Kind::Road, -1, -1},         // none stays none and uses no number
        {Kind::Node, -5, -5},
        {Kind::Road, 0, 3},           // 0 is an ordinary id
        {Kind::Node, 3, 2},
        {Kind::Node, 7, 1},
        {Kind::Road, 7, 2},
    };
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ask(requests[i]), requests[i].expected);
    }
}

// The look-up the formatting threads use reads what was asked and never
// numbers an id itself; an id nobody asked for is a fault of the writer.
TEST_F(RenumberingTest, LookUpGivesTheNumberAskedForAndNumbersNothing) {
    for (bool enumerate : {false, true}) {
        SCOPED_TRACE(enumerate ? "enumerated" : "plain");
        resetAllGlobals();
        ConfigReader::enumerate = enumerate;
        const int64_t road = enumerateRoadId(5000000000);
        const int64_t node = enumerateNodeId(12);
        EXPECT_EQ(numberedRoadId(5000000000), road);
        EXPECT_EQ(numberedNodeId(12), node);
        EXPECT_EQ(numberedRoadId(-1), -1);
        if (enumerate) {
            EXPECT_THROW(numberedRoadId(12), std::logic_error);
            EXPECT_THROW(numberedNodeId(5000000000), std::logic_error);
            EXPECT_EQ(enumerateRoadId(12), 2);  // the failed look-up took no number
        } else {
            EXPECT_EQ(numberedRoadId(12), 12);
        }
    }
}

TEST_F(RenumberingTest, ResetStartsBothNumberingsAfresh) {
    ConfigReader::enumerate = true;
    enumerateRoadId(10);
    enumerateRoadId(11);
    enumerateNodeId(12);
    resetRenumbering();
    EXPECT_EQ(enumerateRoadId(11), 1);
    EXPECT_EQ(enumerateNodeId(99), 1);
}

}  // namespace
