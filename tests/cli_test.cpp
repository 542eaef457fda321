// The real executable on its usage path.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/Globals.h"
#include "support/ShapeFixture.h"

namespace {

namespace fs = std::filesystem;

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAllGlobals();
        fs::create_directory(workDir());
    }

    std::string workDir() const { return scratch.path("cwd"); }
    std::string outPath() const { return scratch.path("out"); }
    std::string errPath() const { return scratch.path("err"); }

    // Runs wayforge without arguments in an empty working folder; returns
    // its exit status.
    int runWithoutArguments() const {
        const std::string command =
            "cd '" + workDir() + "' && '" WAYFORGE_EXECUTABLE "' >'" + outPath() + "' 2>'" + errPath() + "'";
        const int raw = std::system(command.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    fixture::TempDir scratch;
};

const std::string kStars(79, '*');
const std::string kBanner = kStars + "\n" + kStars + "\nTarnlight a Generic routing generator\n" + kStars +
                            "\nVersion 7.00\n" + kStars + "\n";
const std::string kUsage =
    "Parameters:\n"
    "   config_file_name \n"
    "   operation (coded) ( 7 will do all ):\n"
    "     1 - Merge and correct wrong elements\n"
    "     2 - Generate generic routing table\n"
    "     4 - Bounds detection\n"
    "     8 - Polish Format output (default is ESRI)\n"
    "     16 - Routing class check only\n"
    "     32 - No generalisation\n"
    "     64 - No routing check (use ONLY if routing is correct at input!)\n"
    "Example:\n"
    "Wayforge configuration.ini 3";

TEST_F(CliTest, NoArgumentShowsBannerThenUsageAndExitsWithOne) {
    EXPECT_EQ(runWithoutArguments(), 1);

    // Standard output carries only the banner; the box text goes to standard
    // error under its caption.
    EXPECT_EQ(readWholeFile(outPath()), kBanner);
    EXPECT_EQ(readWholeFile(errPath()), "Tarnlight\n" + kBanner + kUsage + "\n");

    // Nothing was read or written: no configuration, no network, no output.
    EXPECT_TRUE(fs::is_empty(workDir()));
}

}  // namespace
