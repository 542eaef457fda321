#include "core/CompactText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Texts that a std::string holds exactly, the embedded NUL included: the
// compact text must hold and compare them the same way.
const std::vector<std::string> sampleTexts = {
    "", "a", "Lindholm", std::string("ab\0cd", 5), std::string("\0", 1), std::string(100, 'x'),
    "Stra\xc3\x9f" "e",
};

TEST(CompactTextTest, HoldsAndComparesExactlyAsTheStdStringItWasGiven) {
    for (const std::string& text : sampleTexts) {
        SCOPED_TRACE(testing::PrintToString(text));
        const CompactText compact(text);
        EXPECT_EQ(compact.str(), text);
        EXPECT_EQ(compact.size(), text.size());
        EXPECT_EQ(compact.empty(), text.empty());
        EXPECT_EQ(std::string(compact.c_str()), std::string(text.c_str()));
        const std::string& viaConversion = compact;
        EXPECT_EQ(viaConversion, text);

        for (const std::string& other : sampleTexts) {
            SCOPED_TRACE("against " + testing::PrintToString(other));
            const CompactText compactOther(other);
            EXPECT_EQ(compact == compactOther, text == other);
            EXPECT_EQ(compact != compactOther, text != other);
            EXPECT_EQ(compact == other, text == other);
            EXPECT_EQ(other == compact, other == text);
            EXPECT_EQ(compact != other, text != other);
            EXPECT_EQ(other != compact, other != text);
            EXPECT_EQ(compact.compare(other), text.compare(other));
        }
    }
    // A NUL inside is part of the text: the texts differ from their prefix.
    EXPECT_NE(CompactText(std::string("ab\0cd", 5)), CompactText("ab"));
    EXPECT_EQ(CompactText("ab"), "ab");
    EXPECT_NE(CompactText("ab"), "abc");
}

TEST(CompactTextTest, EmptyTakesNoStorageAndReadsAsTheEmptyString) {
    EXPECT_EQ(sizeof(CompactText), sizeof(void*));
    const CompactText none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.size(), 0u);
    EXPECT_STREQ(none.c_str(), "");
    EXPECT_EQ(none, std::string());
    EXPECT_EQ(none, CompactText(""));

    // Assigning an empty text after a filled one empties it again.
    CompactText text("Harrisburg");
    text = std::string();
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text, none);
    text = "Paxton";
    text = "";
    EXPECT_TRUE(text.empty());
    text = "Paxton";
    text.clear();
    EXPECT_TRUE(text.empty());
}

TEST(CompactTextTest, CopiesAreIndependentAndMovesHandTheTextOver) {
    CompactText source("Lindholm");
    CompactText copy(source);
    CompactText assigned;
    assigned = source;
    source = "Other";
    EXPECT_EQ(copy, "Lindholm");
    EXPECT_EQ(assigned, "Lindholm");
    copy = "Changed";
    EXPECT_EQ(assigned, "Lindholm");
    EXPECT_EQ(source, "Other");

    // Copying an empty text over a filled one empties the target.
    CompactText empty;
    assigned = empty;
    EXPECT_TRUE(assigned.empty());

    CompactText moved(std::move(copy));
    EXPECT_EQ(moved, "Changed");
    EXPECT_TRUE(copy.empty());  // NOLINT: the moved-from state is defined here
    CompactText moveAssigned("Old");
    moveAssigned = std::move(moved);
    EXPECT_EQ(moveAssigned, "Changed");
    EXPECT_TRUE(moved.empty());  // NOLINT

    std::vector<CompactText> grown;
    for (const std::string& text : sampleTexts) grown.emplace_back(text);
    grown.reserve(grown.capacity() * 2);  // moves every element
    for (size_t k = 0; k < sampleTexts.size(); ++k) EXPECT_EQ(grown[k], sampleTexts[k]);
}

TEST(CompactTextTest, SelfAssignmentKeepsTheText) {
    for (const std::string& text : sampleTexts) {
        SCOPED_TRACE(testing::PrintToString(text));
        CompactText compact(text);
        CompactText& alias = compact;
        compact = alias;
        EXPECT_EQ(compact, text);
        compact = std::move(alias);
        EXPECT_EQ(compact, text);
        compact = alias.str();
        EXPECT_EQ(compact, text);
    }
}

TEST(CompactTextTest, WritesAndJoinsLikeAStdString) {
    const CompactText city(std::string("Ha\0rr", 5));
    std::ostringstream out;
    out << '[' << city << ']' << CompactText() << '.';
    EXPECT_EQ(out.str(), std::string("[Ha\0rr].", 8));
    EXPECT_EQ(city + "!", std::string("Ha\0rr!", 6));
    EXPECT_EQ("<" + CompactText("x") + std::string(">"), "<x>");
    EXPECT_EQ(std::string("<") + CompactText("x"), "<x");
    EXPECT_EQ(CompactText("x") + std::string(">"), "x>");
}

}  // namespace
