// The progress of a stage reaches a terminal while the stage runs. On a
// terminal the standard output waits for a line end, and the percentages
// have none, so each must be flushed as it is written. The run happens on a
// pseudo-terminal in raw mode (the bytes arrive as written, line ends
// untouched); when the first percentage of the import arrives, the program
// is stopped, and what it wrote by then must not yet hold the end of the
// import. After it goes on, the whole console must be the same bytes as a
// run whose output goes to a pipe.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/E2eRun.h"
#include "support/ShapeFixture.h"

namespace {

using fixture::Cell;
using fixture::Row;
using fixture::Shape;

// Short roads far apart from each other, enough of them that their import
// takes a good part of a second: the stage whose progress is watched.
void writeManyRoads(const std::string& base, int count) {
    std::vector<Shape> shapes;
    std::vector<Row> rows;
    shapes.reserve(static_cast<size_t>(count));
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double x = 10.0 + (i % 250) * 0.004;
        const double y = 50.0 + (i / 250) * 0.004;
        shapes.push_back(fixture::road({{x, y}, {x + 0.001, y + 0.001}}));
        rows.push_back({Cell(int64_t(i + 1))});
    }
    fixture::writeArcs(base, shapes);
    fixture::writeTable(base, {{"ROADID", 'N', 10}}, rows);
}

struct TerminalRun {
    std::string beforeStop;  // what had arrived when the program was stopped
    std::string console;     // everything it wrote
    int status = -1;
    bool stopped = false;
};

// Appends what the terminal has to give within waitMs; false once the
// program has closed it.
bool readAvailable(int master, std::string& into, int waitMs) {
    struct pollfd ready = {master, POLLIN, 0};
    const int events = poll(&ready, 1, waitMs);
    if (events < 0) return errno == EINTR;
    if (events == 0) return true;
    char buffer[65536];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got < 0) return errno == EINTR;
    if (got == 0) return false;
    into.append(buffer, static_cast<size_t>(got));
    return true;
}

// Runs the program in dir on a pseudo-terminal and stops it for a moment
// when stopAt first arrives.
TerminalRun runOnTerminal(const std::string& dir, const std::vector<std::string>& arguments,
                          const std::string& stopAt) {
    TerminalRun run;
    struct termios raw;
    std::memset(&raw, 0, sizeof raw);
    cfmakeraw(&raw);
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return run;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        close(master);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        close(slave);
        if (chdir(dir.c_str()) != 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(slave);

    while (readAvailable(master, run.console, 1000)) {
        if (run.stopped || run.console.find(stopAt) == std::string::npos) continue;
        kill(child, SIGSTOP);
        run.stopped = true;
        // The program is held; what it wrote before the stop is taken in.
        size_t before = 0;
        do {
            before = run.console.size();
        } while (readAvailable(master, run.console, 200) && run.console.size() != before);
        run.beforeStop = run.console;
        kill(child, SIGCONT);
    }
    close(master);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(ConsoleProgress, PercentagesReachATerminalWhileTheStageRuns) {
    fixture::TempDir dir;
    writeManyRoads(dir.path("roads"), 60000);
    const std::string config = "[DATA]\nFILE=roads\nROADID=ROADID\n[END]\n";
    fixture::writeTextFile(dir.path("run.ini"), config);

    // Operation 16 runs the import and little else.
    const TerminalRun terminal = runOnTerminal(dir.dir(), {WAYFORGE_EXECUTABLE, "run.ini", "16"}, "\r0%");
    ASSERT_EQ(terminal.status, 0) << terminal.console;
    ASSERT_TRUE(terminal.stopped) << terminal.console;
    EXPECT_EQ(terminal.beforeStop.find("\r99%"), std::string::npos) << terminal.beforeStop;
    EXPECT_EQ(terminal.beforeStop.find("Segment sorting"), std::string::npos) << terminal.beforeStop;

    // The flushes change when the bytes are written, not which.
    const e2e::CommandResult piped = e2e::runCommand("cd " + e2e::quoted(dir.dir()) + " && " +
                                                     e2e::quoted(WAYFORGE_EXECUTABLE) + " run.ini 16");
    ASSERT_EQ(piped.status, 0) << piped.output;
    EXPECT_EQ(terminal.console, piped.output);
}

}  // namespace
