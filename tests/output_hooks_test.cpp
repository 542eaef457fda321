// The file layer under the ESRI writers: bytes written the way shapelib
// writes them (appends, a seek back to rewrite the header, a read in
// between) reach the file exactly, whether the large blocks are written
// back at once or by a thread of their own, and a write that fails is noted
// once with the file's name.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Parallel.h"
#include "routing/OutputHooks.h"
#include "support/FileSizeLimit.h"
#include "support/ShapeFixture.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes through the hooks and keeps what the file must hold in `expected`.
class HookedFile {
public:
    HookedFile(const std::string& path) : hooks_(*checkedOutputHooks()), file_(hooks_.FOpen(path.c_str(), "wb+")) {}

    bool opened() const { return file_ != nullptr; }

    bool write(uint64_t offset, const std::string& bytes) {
        if (hooks_.FSeek(file_, offset, SEEK_SET) != 0) return false;
        if (expected.size() < offset + bytes.size()) expected.resize(offset + bytes.size(), '\0');
        expected.replace(offset, bytes.size(), bytes);
        std::string copy = bytes;
        return hooks_.FWrite(copy.data(), 1, copy.size(), file_) == copy.size();
    }

    std::string read(uint64_t offset, size_t size) {
        std::string bytes(size, '\0');
        hooks_.FSeek(file_, offset, SEEK_SET);
        bytes.resize(hooks_.FRead(bytes.data(), 1, size, file_));
        return bytes;
    }

    int close() { return hooks_.FClose(file_); }

    std::string expected;

private:
    SAHooks& hooks_;
    SAFile file_;
};

// Records of varying length, a few megabytes in all, each marked with its
// number so that a block written at the wrong offset shows.
std::string record(size_t number) {
    std::string text = "#" + std::to_string(number) + ":";
    text.append(37 + (number * 7919) % 900, static_cast<char>('a' + number % 26));
    return text;
}

class OutputHooksTest : public testing::TestWithParam<unsigned> {
protected:
    void SetUp() override { setWorkerCountForTests(GetParam()); }
    void TearDown() override { setWorkerCountForTests(0); }
};

TEST_P(OutputHooksTest, BytesReachTheFileAsWritten) {
    fixture::TempDir dir;
    const std::string path = dir.path("table.dbf");
    const size_t problems = outputProblemCount();
    HookedFile file(path);
    ASSERT_TRUE(file.opened());

    ASSERT_TRUE(file.write(0, std::string(32, 'H')));
    uint64_t end = 32;
    for (size_t number = 0; number < 7000; ++number) {
        // A table steps back over its end-of-file mark before each record.
        if (number > 0) --end;
        const std::string bytes = record(number) + "\x1a";
        ASSERT_TRUE(file.write(end, bytes));
        end += bytes.size();
        // A read in the middle sees everything written before it.
        if (number == 4000) {
            ASSERT_EQ(file.read(20, 40), file.expected.substr(20, 40));
        }
    }
    ASSERT_GT(end, uint64_t(3) << 20);
    // The header is written again at the end, over the first bytes.
    ASSERT_TRUE(file.write(0, std::string(32, 'h')));
    EXPECT_EQ(file.close(), 0);

    EXPECT_EQ(outputProblemCount(), problems);
    const std::string written = readAll(path);
    ASSERT_EQ(written.size(), file.expected.size());
    EXPECT_TRUE(written == file.expected);
}

TEST_P(OutputHooksTest, FullDiskIsNotedOnceWithTheFileName) {
    fixture::TempDir dir;
    const std::string path = dir.path("processed_segments.dbf");
    const size_t problems = outputProblemCount();
    HookedFile file(path);
    ASSERT_TRUE(file.opened());

    // Large enough for blocks that go to the write-behind thread; the disk
    // is full after the first of them. A write may fail at once or only be
    // told at the close.
    {
        const fixture::FileSizeLimit full(uint64_t(3) << 19);
        uint64_t end = 0;
        for (size_t number = 0; number < 6000; ++number) {
            const std::string bytes = record(number);
            if (!file.write(end, bytes)) break;
            end += bytes.size();
        }
        EXPECT_NE(file.close(), 0);
    }

    ASSERT_EQ(outputProblemCount(), problems + 1);
    EXPECT_EQ(outputProblem(problems), "cannot write " + path + ": File too large");
    forgetOutputProblemsFrom(problems);
}

INSTANTIATE_TEST_SUITE_P(Workers, OutputHooksTest, testing::Values(1u, 4u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             return std::to_string(info.param) + "_workers";
                         });

}  // namespace
