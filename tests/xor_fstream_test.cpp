#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "config/xor_fstream.h"
#include "support/Globals.h"
#include "support/ShapeFixture.h"

namespace {

class LineReaderTest : public ::testing::Test {
protected:
    void SetUp() override { resetAllGlobals(); }

    std::unique_ptr<xor_fstream> openText(const std::string& content) {
        const std::string path = fixture::writeTextFile(dir.path("lines.txt"), content);
        return std::make_unique<xor_fstream>(path.c_str(), "rb");
    }

    fixture::TempDir dir;
};

struct LineCase {
    const char* line;
    LineKind kind;
    const char* key;
    const char* value;  // value after the call: kept from the last KeyValue / EmptyValue line
};

// Read in this order, so that each row also shows what value keeps.
const LineCase lineCases[] = {
    {"key=Value", KeyValue, "KEY", "Value"},
    {"x=y=z", KeyValue, "X", "y=z"},
    {"[data] main input", Section, "[DATA]", "y=z"},
    {"KEY=", EmptyValue, "KEY", ""},
    {"=v", KeyValue, "", "v"},
    {"[DATA", Section, "", "v"},
    {" [DATA]", Other, " [DATA]", "v"},
    {";FILE=x", Comment, ";FILE=x", "v"},
    {"", Other, "", "v"},
    {"plain text", Other, "plain text", "v"},
    {"KEY = v ", KeyValue, "KEY ", " v "},
    {"\tmixed Case=Mixed Case", KeyValue, "\tMIXED CASE", "Mixed Case"},
    {"gr\xC3\xB6\xC3\x9F" "e=1", KeyValue, "GR\xC3\xB6\xC3\x9F" "E", "1"},
    {"[end-Data] trailing text", Section, "[END-DATA]", "1"},
    {"A\rB=c", KeyValue, "A\rB", "c"},
};

// Every line kind reads the same from LF and CR LF files, whether or not
// the last line has a line end; right after the last line comes EndOfFile.
TEST_F(LineReaderTest, ClassifiesLinesAlikeForEveryLineEnd) {
    for (const char* lineEnd : {"\n", "\r\n"}) {
        for (bool lastLineTerminated : {true, false}) {
            SCOPED_TRACE(std::string(lineEnd[0] == '\r' ? "CR LF" : "LF") +
                         (lastLineTerminated ? ", last line ended" : ", last line open"));
            std::string content;
            for (const LineCase& c : lineCases) content += std::string(c.line) + lineEnd;
            if (!lastLineTerminated) content.resize(content.size() - std::string(lineEnd).size());

            auto file = openText(content);
            ASSERT_FALSE(file->failed);
            EXPECT_EQ(file->size, static_cast<int32_t>(content.size()));
            std::string key;
            std::string value = "before";
            int lineNumber = 0;
            for (const LineCase& c : lineCases) {
                SCOPED_TRACE(c.line);
                EXPECT_EQ(file->readLine(key, value), c.kind);
                EXPECT_EQ(key, c.key);
                EXPECT_EQ(value, c.value);
                EXPECT_EQ(file->lineCount, ++lineNumber);
            }
            key = "stale";
            EXPECT_EQ(file->readLine(key, value), EndOfFile);
            EXPECT_EQ(key, "");
            EXPECT_EQ(value, "c");
            EXPECT_EQ(file->readLine(key, value), EndOfFile);
        }
    }
}

// Only two line-end characters go: CR CR LF keeps one CR in the value.
TEST_F(LineReaderTest, RemovesAtMostTwoLineEndCharacters) {
    auto file = openText("KEY=v\r\r\nNEXT=w\n");
    std::string key, value;
    EXPECT_EQ(file->readLine(key, value), KeyValue);
    EXPECT_EQ(value, "v\r");
    EXPECT_EQ(file->readLine(key, value), KeyValue);
    EXPECT_EQ(value, "w");
}

TEST_F(LineReaderTest, JoinsLongLinesFromPieces) {
    const std::string longLine(100000, 'a');
    auto file = openText(longLine + "\nnext=1\n" + longLine);
    EXPECT_EQ(file->getline(), longLine);
    std::string key, value;
    EXPECT_EQ(file->readLine(key, value), KeyValue);
    EXPECT_EQ(key, "NEXT");
    EXPECT_EQ(file->readLine(key, value), Other);
    EXPECT_EQ(key, longLine);
    EXPECT_EQ(file->readLine(key, value), EndOfFile);
}

// A piece of 63998 characters that ends in CR ends its line there; the line
// feed after it is read as a line of its own.
TEST_F(LineReaderTest, PieceEndingInCarriageReturnEndsTheLine) {
    const std::string text(63997, 'b');
    auto file = openText(text + "\r\nlast=1\n");
    std::string key, value;
    EXPECT_EQ(file->readLine(key, value), Other);
    EXPECT_EQ(key, text);
    EXPECT_EQ(file->readLine(key, value), Other);
    EXPECT_EQ(key, "");
    EXPECT_EQ(file->readLine(key, value), KeyValue);
    EXPECT_EQ(file->readLine(key, value), EndOfFile);
}

// A byte-order mark at the start is no part of the text, so the first
// header is still a header; anywhere else it is ordinary text.
TEST_F(LineReaderTest, SkipsByteOrderMarkAtTheStartOnly) {
    const std::string mark = "\xEF\xBB\xBF";
    auto file = openText(mark + "[DATA]\n" + mark + "[DATA]\n");
    EXPECT_EQ(file->start, 3);
    EXPECT_EQ(file->size, 17);
    std::string key, value;
    EXPECT_EQ(file->readLine(key, value), Section);
    EXPECT_EQ(key, "[DATA]");
    EXPECT_EQ(file->readLine(key, value), Other);
    EXPECT_EQ(key, mark + "[DATA]");
    EXPECT_EQ(file->readLine(key, value), EndOfFile);
}

TEST_F(LineReaderTest, EmptyMissingAndUnreadableFiles) {
    std::string key = "k", value = "v";

    auto empty = openText("");
    EXPECT_FALSE(empty->failed);
    EXPECT_EQ(empty->size, 0);
    EXPECT_EQ(empty->readLine(key, value), EndOfFile);
    EXPECT_EQ(key, "");

    auto onlyMark = openText("\xEF\xBB\xBF");
    EXPECT_FALSE(onlyMark->failed);
    EXPECT_EQ(onlyMark->size, 0);

    xor_fstream missing(dir.path("missing.ini").c_str(), "rb");
    EXPECT_TRUE(missing.failed);
    EXPECT_EQ(missing.size, 0);
    EXPECT_EQ(missing.lineCount, 0);
    EXPECT_EQ(missing.fileName, dir.path("missing.ini"));
    EXPECT_EQ(missing.readLine(key, value), EndOfFile);

    // A folder opens on some systems but reads nothing.
    xor_fstream folder(dir.dir().c_str(), "rb");
    EXPECT_TRUE(folder.failed);
    EXPECT_EQ(folder.size, 0);
}

TEST_F(LineReaderTest, RawBytesRoundTrip) {
    const std::string path = dir.path("raw.bin");
    {
        xor_fstream out(path.c_str(), "wb");
        ASSERT_FALSE(out.failed);
        EXPECT_EQ(out.write("a\0b\n", 4), 4);
        EXPECT_EQ(out.write("x", 0), 0);
    }
    xor_fstream in(path.c_str(), "rb");
    char bytes[8] = {};
    EXPECT_EQ(in.read(bytes, 8), 4);
    EXPECT_EQ(std::string(bytes, 4), std::string("a\0b\n", 4));
    // The file is open for reading only: nothing is written, and the result
    // does not claim otherwise.
    EXPECT_EQ(in.write("abc", 3), 0);
}

TEST(TextHelpers, ToUpperCaseTouchesAsciiLettersOnly) {
    EXPECT_EQ(toUpperCase("abc-xyz_09"), "ABC-XYZ_09");
    EXPECT_EQ(toUpperCase("gr\xC3\xB6\xC3\x9F" "e"), "GR\xC3\xB6\xC3\x9F" "E");
    EXPECT_EQ(toUpperCase(std::string("a\0z`{@[", 7)), std::string("A\0Z`{@[", 7));
}

// The text of formatDouble is the whole printf text, also where it no longer
// fits the 120-character buffer of the common case.
TEST(TextHelpers, FormatDoubleNeverTruncates) {
    EXPECT_EQ(formatDouble("%.9f", 12.5), "12.500000000");
    EXPECT_EQ(formatDouble("%.9f", -179.123456789), "-179.123456789");
    for (int decimals : {116, 117, 118, 119, 300}) {
        SCOPED_TRACE(decimals);
        const std::string format = "%." + std::to_string(decimals) + "f";
        EXPECT_EQ(formatDouble(format, 1.0), "1." + std::string(static_cast<size_t>(decimals), '0'));
    }
    const std::string huge = formatDouble("%f", -1.7976931348623157e308);
    EXPECT_EQ(huge, std::to_string(-1.7976931348623157e308));
    EXPECT_EQ(huge.size(), 317u);
}

}  // namespace
