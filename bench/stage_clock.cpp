// Runs a command and times the stages of a wayforge run from the console it
// prints: every stage title the tool already writes is stamped as it
// arrives, and the wall time between one title and the next is that stage's
// time. The tool is not changed and prints nothing extra.
//
// The command runs on a pseudo-terminal in raw mode, so that its standard
// output is line-buffered as on a console and a title is seen when it is
// written, not when a pipe buffer fills. The peak memory is the child's
// maximum resident set from wait4; the resident set is also sampled every
// 50 ms from /proc, so that each stage shows the most it held. The CPU time
// is the user and system time wait4 gives for the child and what it waited
// for: beside the wall time it tells work from waiting on the disk.
//
// Usage: stage_clock [-l CONSOLE_LOG] [-s SUMMARY] [-C DIR] -- COMMAND ARGS...
//   CONSOLE_LOG  receives the console bytes as the tool wrote them
//   SUMMARY      receives key=value lines: total_s, cpu_s, peak_kb, status
//   DIR          the working directory of the command
// The stage table goes to standard output.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A console title that opens a stage, and the name the stage is shown
// under. A title is the whole text of a line once any progress figures
// before it ("\r57%", "\r2513  ") are taken off; a title that ends in a
// blank or a colon is followed by figures and is matched at the start. A
// stage runs until the next title; work that prints no title of its own
// counts to the stage before it.
struct Title {
    const char* text;
    const char* stage;
    const char* until;  // titles up to the line starting so belong to the same stage
    bool repeats = false;  // a stage that runs in passes, each under the title
};

const Title titles[] = {
    {"** End **", "import (roads, routing, connection tables)", nullptr},
    {"Segment sorting", "segment sorting, restriction import", nullptr},
    {"Checking self-intersection", "self-intersection split", nullptr},
    {"Sorting", "sorting", nullptr},
    {"Initial enumeration", "enumeration", nullptr},
    {"Routing data has beein imported - now checking all the connection. This may take a while.",
     "connection check", nullptr},
    {"Merging lines", "merging", "Number of elements after merge"},
    {"Checking proper ending of roads", "road ends", nullptr},
    {"Generic routing generation", "generic routing", nullptr},
    {"Generic bounds detection", "bounds detection", nullptr},
    {"Generalising lines", "generalisation", nullptr},
    {"Checking nodes...", "node checks", nullptr, true},
    {"Type ", "routing classes", nullptr},
    {"Removing empty segment definitions", "remove empty definitions", nullptr},
    {"Removing 0-length lines", "remove 0-length lines, write lines", nullptr},
    {"Routing class stat:", "write segments", nullptr},
    {"Dummy routing nodes removed:", "write nodes and mapping", nullptr},
};

// The text of a console line once the progress figures are off: the part
// after the last carriage return, without a leading "57%" or "2513  ".
std::string lineText(const std::string& line) {
    const size_t cr = line.find_last_of('\r');
    std::string text = cr == std::string::npos ? line : line.substr(cr + 1);
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    if (digits > 0 && digits < text.size() && text[digits] == '%') return text.substr(digits + 1);
    if (digits > 0 && text.compare(digits, 2, "  ") == 0) return text.substr(digits + 2);
    return text;
}

bool startsWith(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

bool isTitle(const std::string& text, const char* title) {
    const size_t length = std::strlen(title);
    const char last = title[length - 1];
    if (last == ' ' || last == ':') return startsWith(text, title);
    return text == title;
}

struct Stage {
    std::string name;
    double seconds = 0.0;
    int runs = 0;  // how many times its title came in a row
    bool repeats = false;
    long residentKb = 0;  // the largest sample while it ran
};

class StageTimer {
public:
    explicit StageTimer(Clock::time_point start) : last_(start) { stages_.push_back({"start-up, configuration", 0.0, 1, false, 0}); }

    void line(const std::string& raw, Clock::time_point at) {
        const std::string text = lineText(raw);
        if (until_) {
            if (startsWith(text, until_)) until_ = nullptr;
            return;
        }
        for (const Title& title : titles) {
            if (!isTitle(text, title.text)) continue;
            close(at);
            if (stages_.back().name == title.stage) {
                ++stages_.back().runs;
            } else {
                stages_.push_back({title.stage, 0.0, 1, title.repeats, residentKb_});
            }
            until_ = title.until;
            return;
        }
    }

    void close(Clock::time_point at) {
        stages_.back().seconds += std::chrono::duration<double>(at - last_).count();
        last_ = at;
    }

    // A sample of the resident set counts to the stage that runs.
    void resident(long kb) {
        residentKb_ = kb;
        stages_.back().residentKb = std::max(stages_.back().residentKb, kb);
    }

    const std::vector<Stage>& stages() const { return stages_; }

private:
    long residentKb_ = 0;
    std::vector<Stage> stages_;
    Clock::time_point last_;
    const char* until_ = nullptr;
};

// The resident set of a process in kB, 0 once it is gone.
long residentKb(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long pages = 0, resident = 0;
    if (!(statm >> pages >> resident)) return 0;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int usage() {
    std::cerr << "Usage: stage_clock [-l CONSOLE_LOG] [-s SUMMARY] [-C DIR] -- COMMAND ARGS...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string logPath, summaryPath, workDir;
    int arg = 1;
    for (; arg < argc; ++arg) {
        const std::string option = argv[arg];
        if (option == "--") {
            ++arg;
            break;
        }
        if (arg + 1 >= argc) return usage();
        if (option == "-l") {
            logPath = argv[++arg];
        } else if (option == "-s") {
            summaryPath = argv[++arg];
        } else if (option == "-C") {
            workDir = argv[++arg];
        } else {
            return usage();
        }
    }
    if (arg >= argc) return usage();

    struct termios raw;
    std::memset(&raw, 0, sizeof raw);
    cfmakeraw(&raw);
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
        std::perror("stage_clock: openpty");
        return 1;
    }

    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("stage_clock: fork");
        return 1;
    }
    if (child == 0) {
        close(master);
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        close(slave);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
            std::perror("stage_clock: chdir");
            _exit(127);
        }
        execvp(argv[arg], argv + arg);
        std::perror("stage_clock: exec");
        _exit(127);
    }
    close(slave);

    std::ofstream log;
    if (!logPath.empty()) log.open(logPath, std::ios::binary);

    StageTimer timer(start);
    std::string pending;
    char buffer[65536];
    const Clock::duration samplePeriod = std::chrono::milliseconds(50);
    Clock::time_point nextSample = start;
    for (;;) {
        if (Clock::now() >= nextSample) {
            // The command may be a wrapper (taskset, timeout): the sample
            // takes the largest of the child and its own children.
            long kb = residentKb(child);
            std::ifstream children("/proc/" + std::to_string(child) + "/task/" + std::to_string(child) + "/children");
            for (pid_t grandchild; children >> grandchild;) kb = std::max(kb, residentKb(grandchild));
            timer.resident(kb);
            nextSample = Clock::now() + samplePeriod;
        }
        struct pollfd ready = {master, POLLIN, 0};
        const int events = poll(&ready, 1, 50);
        if (events < 0 && errno == EINTR) continue;
        if (events == 0) continue;
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // EIO once the child has closed the terminal
        const Clock::time_point at = Clock::now();
        if (log) log.write(buffer, got);
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == '\n') {
                timer.line(pending, at);
                pending.clear();
            } else {
                pending.push_back(buffer[i]);
            }
        }
    }
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const Clock::time_point end = Clock::now();
    if (!pending.empty()) timer.line(pending, end);
    timer.close(end);
    close(master);

    const double total = std::chrono::duration<double>(end - start).count();
    const long peakKb = usage.ru_maxrss;
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    const double cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    std::ostringstream table;
    table << std::fixed << "  " << std::left << std::setw(48) << "stage" << std::right << std::setw(11) << "wall"
          << std::setw(8) << "share" << std::setw(12) << "most RSS\n";
    for (const Stage& stage : timer.stages()) {
        std::string name = stage.name;
        if (stage.repeats) name += " (" + std::to_string(stage.runs) + (stage.runs == 1 ? " pass)" : " passes)");
        table << "  " << std::left << std::setw(48) << name << std::right << std::setw(9) << std::setprecision(2)
              << stage.seconds << " s " << std::setw(6) << std::setprecision(1)
              << (total > 0 ? 100.0 * stage.seconds / total : 0.0) << " %" << std::setw(9) << std::setprecision(0)
              << stage.residentKb / 1024.0 << " MB\n";
    }
    table << "  " << std::left << std::setw(48) << "total" << std::right << std::setw(9) << std::setprecision(2)
          << total << " s\n";
    table << "  " << std::left << std::setw(48) << "CPU time (user + system)" << std::right << std::setw(9)
          << std::setprecision(2) << cpu << " s\n";
    table << "  " << std::left << std::setw(48) << "peak memory" << std::right << std::setw(9)
          << std::setprecision(1) << peakKb / 1024.0 << " MB\n";
    if (exitStatus != 0) table << "  exit status " << exitStatus << "\n";
    std::cout << table.str() << std::flush;

    if (!summaryPath.empty()) {
        std::ofstream summary(summaryPath);
        summary << std::fixed << std::setprecision(3) << "total_s=" << total << "\ncpu_s=" << cpu << "\npeak_kb=" << peakKb
                << "\nstatus=" << exitStatus << "\n";
    }
    return exitStatus;
}
