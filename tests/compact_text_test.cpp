#include "core/CompactText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <thread>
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

int sign(int value) { return (value > 0) - (value < 0); }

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
            // Only the sign is defined: memcmp's magnitude varies with the
            // addresses of the texts.
            EXPECT_EQ(sign(compact.compare(other)), sign(text.compare(other)));
        }
    }
    // A NUL inside is part of the text: the texts differ from their prefix.
    EXPECT_NE(CompactText(std::string("ab\0cd", 5)), CompactText("ab"));
    EXPECT_EQ(CompactText("ab"), "ab");
    EXPECT_NE(CompactText("ab"), "abc");
}

TEST(CompactTextTest, EmptyTakesNoStorageAndReadsAsTheEmptyString) {
    EXPECT_EQ(sizeof(CompactText), sizeof(uint32_t));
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

// Texts are made, copied, changed and dropped on several threads at once
// (the import and the parallel stages do so); every text must keep exactly
// what it was given while places are handed out, freed and handed out
// again around it.
TEST(CompactTextTest, TextsOfManyThreadsAtOnceKeepTheirContents) {
    constexpr int threadCount = 8;
    constexpr int rounds = 2000;
    std::vector<std::vector<CompactText>> kept(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t, &kept] {
            std::vector<CompactText>& mine = kept[static_cast<size_t>(t)];
            for (int r = 0; r < rounds; ++r) {
                const std::string text = std::to_string(t) + ":" + std::to_string(r) + std::string(static_cast<size_t>(r % 40), 'z');
                CompactText made(text);
                CompactText copy(made);
                made = "changed";
                if (r % 3 == 0) copy.clear();  // frees a place for the others
                if (!copy.empty()) mine.push_back(std::move(copy));
                CompactText dropped(text + "-dropped");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < threadCount; ++t) {
        size_t k = 0;
        for (int r = 0; r < rounds; ++r) {
            if (r % 3 == 0) continue;
            ASSERT_LT(k, kept[static_cast<size_t>(t)].size());
            EXPECT_EQ(kept[static_cast<size_t>(t)][k].str(),
                      std::to_string(t) + ":" + std::to_string(r) + std::string(static_cast<size_t>(r % 40), 'z'));
            ++k;
        }
        EXPECT_EQ(k, kept[static_cast<size_t>(t)].size());
    }
}

}  // namespace
