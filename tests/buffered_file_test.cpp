// The buffered file functions that the import gives shapelib must read,
// seek and tell exactly as the C library's do on a file opened to be read:
// the same bytes, counts and positions for every call, also around the
// buffer's edges, past the end of the file and for reads larger than the
// buffer.

#include <gtest/gtest.h>
#include <shapefil.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "processing/BufferedFile.h"
#include "support/RandomDraws.h"
#include "support/ShapeFixture.h"

namespace {

// Shapelib's default hooks with the buffered functions put in by useBufferedReading. libraryHooks
// below leaves out only that call, so the two sets differ in nothing else.
SAHooks bufferedHooks() {
    SAHooks hooks;
    SASetupDefaultHooks(&hooks);
    useBufferedReading(hooks);
    return hooks;
}

SAHooks libraryHooks() {
    SAHooks hooks;
    SASetupDefaultHooks(&hooks);
    return hooks;
}

// Fills data.bin in dir with size pseudo-random bytes, any value from 0 to 255 including NUL, so a
// comparison cannot pass on zeros alone. The same seed gives the same bytes, and each call
// overwrites the file of the call before.
std::string writeFileOfSize(const fixture::TempDir& dir, size_t size, uint32_t seed) {
    RandomDraws draw(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(draw.below(256));
    return fixture::writeTextFile(dir.path("data.bin"), bytes);
}

// One call and what it gave, for both sets of functions alike.
struct Step {
    // offset is used only by the seeks, and size and count only by reads. A step written as
    // {Step::SeekSet, 108} keeps size 1 and count 0.
    enum Kind { Read, SeekSet, SeekCur, SeekEnd, Tell } kind;
    long offset = 0;
    SAOffset size = 1;
    SAOffset count = 0;
};

std::string describe(const Step& step) {
    // Indexed by kind, so the names must stay in the order of the enum.
    const char* names[] = {"read", "seek set", "seek cur", "seek end", "tell"};
    return std::string(names[step.kind]) + " offset " + std::to_string(step.offset) + " size " +
           std::to_string(step.size) + " count " + std::to_string(step.count);
}

// Runs the steps with both sets of functions and compares every result.
void expectSameAsLibrary(const std::string& path, const std::vector<Step>& steps) {
    const SAHooks buffered = bufferedHooks();
    const SAHooks library = libraryHooks();
    // Two separate opens of the same file, so each set keeps its own position and the steps run in
    // lockstep on both.
    SAFile ours = buffered.FOpen(path.c_str(), "rb");
    SAFile theirs = library.FOpen(path.c_str(), "rb");
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(theirs, nullptr);
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + ": " + describe(step));
        switch (step.kind) {
            case Step::Read: {
                // Both buffers get one spare byte and the same filler, so a zero-byte read still
                // has a buffer. With size 4 and count 5, each buffer holds 21 bytes.
                const size_t bytes = static_cast<size_t>(step.size * step.count);
                std::vector<char> a(bytes + 1, 'x');
                std::vector<char> b(bytes + 1, 'x');
                const SAOffset readA = buffered.FRead(a.data(), step.size, step.count, ours);
                const SAOffset readB = library.FRead(b.data(), step.size, step.count, theirs);
                // FRead counts whole items: with 10 bytes left and items of 4 it gives 2, and only
                // those 8 bytes are compared below.
                ASSERT_EQ(readA, readB);
                // The whole items read must agree; a partial last item is
                // the C library's own affair.
                ASSERT_EQ(std::string(a.data(), readA * step.size), std::string(b.data(), readB * step.size));
                break;
            }
            case Step::SeekSet:
            case Step::SeekCur:
            case Step::SeekEnd: {
                const int whence = step.kind == Step::SeekSet ? SEEK_SET : step.kind == Step::SeekCur ? SEEK_CUR : SEEK_END;
                const SAOffset a = buffered.FSeek(ours, static_cast<SAOffset>(step.offset), whence);
                const SAOffset b = library.FSeek(theirs, static_cast<SAOffset>(step.offset), whence);
                // Only success or failure of a seek is compared here; where it lands is checked by
                // the FTell after the switch.
                ASSERT_EQ(a == 0, b == 0);
                break;
            }
            case Step::Tell:
                ASSERT_EQ(buffered.FTell(ours), library.FTell(theirs));
                break;
        }
        // After a failed partial read the C library's position is its own
        // affair too; compare it after every whole step otherwise.
        ASSERT_EQ(buffered.FTell(ours), library.FTell(theirs));
    }
    buffered.FClose(ours);
    library.FClose(theirs);
}

struct FileCase {
    const char* name;
    size_t fileSize;
    std::vector<Step> steps;
};

// The buffer-edge cases are set against these 262144 bytes: ReadAcrossTheBufferEdge reads 30 bytes
// from 10 before the edge, and ReadLargerThanTheBuffer reads 2 * window + 3 bytes in one call.
const size_t window = 256 * 1024;

// In SeekPastTheEnd a seek to 5000 in a 1000-byte file must succeed, tell 5000 and read nothing,
// then SeekCur -4500 lands at 500. In SeekBeforeTheStartFails, SeekCur -11 from 10 and SeekEnd
// -1001 both aim before byte 0, fail and leave the position at 10, while SeekEnd -1000 reaches 0.
const FileCase fileCases[] = {
    {"RecordsInOrder", 5000, {{Step::Read, 0, 100, 1}, {Step::Read, 0, 1, 8}, {Step::SeekSet, 108}, {Step::Read, 0, 44, 1}}},
    {"SeekBackInsideTheBuffer", 5000, {{Step::SeekSet, 4000}, {Step::Read, 0, 1, 200}, {Step::SeekSet, 100}, {Step::Read, 0, 1, 50}}},
    {"ReadAcrossTheBufferEdge", 3 * window, {{Step::SeekSet, long(window) - 10}, {Step::Read, 0, 1, 30}, {Step::Read, 0, 4, 5}}},
    {"ReadLargerThanTheBuffer", 3 * window, {{Step::SeekSet, 7}, {Step::Read, 0, 1, 2 * window + 3}, {Step::Read, 0, 1, 10}}},
    {"WholeItemsUpToTheEnd", 1000, {{Step::SeekSet, 990}, {Step::Read, 0, 4, 5}, {Step::Tell}, {Step::Read, 0, 1, 5}}},
    {"ReadAtTheEndGivesNothing", 1000, {{Step::SeekEnd, 0}, {Step::Read, 0, 1, 10}, {Step::Tell}}},
    {"SeekPastTheEnd", 1000, {{Step::SeekSet, 5000}, {Step::Tell}, {Step::Read, 0, 1, 10}, {Step::SeekCur, -4500}, {Step::Read, 0, 1, 10}}},
    {"SeekBeforeTheStartFails", 1000, {{Step::SeekSet, 10}, {Step::SeekCur, -11}, {Step::Tell}, {Step::SeekEnd, -1001}, {Step::SeekEnd, -1000}, {Step::Tell}}},
    {"EmptyFile", 0, {{Step::Read, 0, 1, 1}, {Step::SeekEnd, 0}, {Step::Tell}, {Step::Read, 0, 8, 1}}},
    {"ZeroSizedReads", 100, {{Step::Read, 0, 0, 5}, {Step::Read, 0, 5, 0}, {Step::Tell}}},
};

class BufferedFileCase : public testing::TestWithParam<FileCase> {};

TEST_P(BufferedFileCase, ReadsSeeksAndTellsAsTheLibraryDoes) {
    fixture::TempDir dir;
    // Every case reads the same seed-7 bytes for its size.
    const std::string path = writeFileOfSize(dir, GetParam().fileSize, 7);
    expectSameAsLibrary(path, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(Cases, BufferedFileCase, testing::ValuesIn(fileCases),
                         [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// Random walks of seeks and reads over files a little smaller and larger
// than the buffer.
TEST(BufferedFile, RandomCallsAgreeWithTheLibrary) {
    fixture::TempDir dir;
    for (uint32_t seed = 0; seed < 40; ++seed) {
        SCOPED_TRACE(seed);
        RandomDraws draw(seed);
        // Sizes run from 0 up to two and a half windows less one byte, with half a window added
        // unless chance(0.2) draws true, so both tiny files and files spanning several windows
        // occur.
        const size_t size = static_cast<size_t>(draw.below(int(2 * window)) + (draw.chance(0.2) ? 0 : window / 2));
        const std::string path = writeFileOfSize(dir, size, seed);
        std::vector<Step> steps;
        for (int i = 0; i < 300; ++i) {
            Step step{Step::Read};
            switch (draw.below(6)) {
                case 0:
                    // May land up to 99 bytes past the end.
                    step = {Step::SeekSet, long(draw.below(int(size) + 100))};
                    break;
                case 1:
                    step = {Step::SeekCur, long(draw.below(4001)) - 2000};
                    break;
                case 2:
                    // Up to size + 9 bytes back from the end, so some seeks aim before byte 0 and
                    // must fail in both sets.
                    step = {Step::SeekEnd, -long(draw.below(int(size) + 10))};
                    break;
                case 3:
                    step = {Step::Tell};
                    break;
                default:
                    // Two draws of six are reads, with items of 1 to 8 bytes. A rare count of a
                    // whole window makes a single read of up to eight windows.
                    step = {Step::Read, 0, SAOffset(1 + draw.below(8)), SAOffset(draw.chance(0.02) ? window : draw.below(600))};
                    break;
            }
            steps.push_back(step);
        }
        expectSameAsLibrary(path, steps);
    }
}

TEST(BufferedFile, OpensForReadingOnly) {
    fixture::TempDir dir;
    const std::string path = writeFileOfSize(dir, 10, 1);
    const SAHooks hooks = bufferedHooks();
    // Every mode that writes, appends or updates must be refused with a null file, as must a
    // missing file. Plain "r" without b is accepted.
    for (const char* access : {"r+b", "rb+", "wb", "ab"}) {
        SCOPED_TRACE(access);
        EXPECT_EQ(hooks.FOpen(path.c_str(), access), nullptr);
    }
    EXPECT_EQ(hooks.FOpen(dir.path("missing.bin").c_str(), "rb"), nullptr);
    SAFile file = hooks.FOpen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(hooks.FClose(file), 0);
}

}  // namespace
