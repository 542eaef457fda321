#include "routing/OutputFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <utility>

namespace {

// The start of the probe file's name; the process id and a number follow.
constexpr const char* probePrefix = ".wayforge-write-probe-";
// The start of every temporary output name; the process id, "-" and the
// output's own name follow. No output name holds a dot before its
// extension, so shapelib's base names keep theirs.
constexpr const char* temporaryPrefix = ".wayforge-tmp-";
// The lock file of the folder, held with flock by the run that writes there.
constexpr const char* lockFileName = ".wayforge.lock";

// Every file that a run of the tool can write: what a failed run removes,
// and what a complete run replaces.
const char* const outputNames[] = {
    "processed_line.shp",      "processed_line.shx",      "processed_line.dbf",     "processed_line.cpg",
    "processed_line.mp",       "processed_segments.shp",  "processed_segments.shx", "processed_segments.dbf",
    "processed_segments.cpg",  "nod_points.shp",          "nod_points.shx",         "nod_points.dbf",
    "nod_points.cpg",          "processed_mapping.dbf",   "processed_mapping.cpg",  "processed_restriction.dbf",
    "processed_restriction.cpg",
};

// A file that this run does not write, with the reason given for removing
// an earlier run's file of that name.
struct StaleOutput {
    std::string name;
    std::string why;
};

// The claim of the current folder by this run.
struct Claim {
    bool held = false;
    int lock = -1;
    std::string folder;                // for messages
    std::vector<std::string> placed;   // final names of complete outputs, in order
    std::vector<StaleOutput> stale;    // in order
};

Claim& claim() {
    static Claim state;
    return state;
}

std::string ownPrefix() { return temporaryPrefix + std::to_string(getpid()) + "-"; }

// A regular file or a link: what an earlier output can be. A folder of that
// name is left alone.
bool isFileOrLink(const std::string& name) {
    struct stat status {};
    if (lstat(name.c_str(), &status) != 0) return false;
    return S_ISREG(status.st_mode) || S_ISLNK(status.st_mode);
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Removes name when it is a file or a link (never what a link points to);
// false, with errno, when it is there and cannot be removed.
bool removeFileOrLink(const std::string& name) {
    if (!isFileOrLink(name)) return true;
    return unlink(name.c_str()) == 0 || errno == ENOENT;
}

void reportRemovalFailure(const std::string& name) {
    std::cout << "Error: cannot remove " << name << " of an earlier run: " << std::strerror(errno) << std::endl;
}

// The names in the folder that start with prefix.
std::vector<std::string> namesStartingWith(const std::string& prefix) {
    std::vector<std::string> names;
    DIR* folder = opendir(".");
    if (!folder) return names;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// Takes the folder's lock; -1 with the reason in problem when it cannot.
// The run that held the lock before removes the lock file as it ends, so
// the lock taken must be on the file that the name still stands for.
int takeLock(const std::string& where, std::string& problem) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = open(lockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
        if (fd < 0) {
            problem = "cannot create the lock file " + std::string(lockFileName) + " in " + where + ": " +
                      std::strerror(errno);
            return -1;
        }
        struct stat held {};
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            problem = std::string(lockFileName) + " in " + where + " is not a plain file";
            return -1;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            problem = error == EWOULDBLOCK ? "another wayforge run is writing into " + where + " (it holds " +
                                                 lockFileName + ")"
                                           : "cannot lock " + where + ": " + std::strerror(error);
            return -1;
        }
        struct stat named {};
        if (lstat(lockFileName, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) return fd;
        ::close(fd);
    }
    problem = "cannot lock " + where + ": its lock file keeps changing";
    return -1;
}

void releaseClaim() {
    Claim& state = claim();
    if (state.lock >= 0) {
        unlink(lockFileName);
        ::close(state.lock);
    }
    state = Claim();
}

// Removes every temporary file whose name starts with prefix; how many.
int removeTemporaryFiles(const std::string& prefix) {
    int removed = 0;
    for (const std::string& name : namesStartingWith(prefix)) {
        if (isFileOrLink(name) && unlink(name.c_str()) == 0) ++removed;
    }
    return removed;
}

// Renames the written files among names into place, each over the file of
// its name, and removes an earlier run's file of a name not written. The
// reason of the first failure, or empty.
std::string renameIntoPlace(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const std::string temporary = temporaryOutputName(name);
        if (!isFileOrLink(temporary)) {
            if (!removeFileOrLink(name)) return "cannot remove " + name + " of an earlier run: " + std::strerror(errno);
            continue;
        }
        // rename replaces a file or a link of that name, never what the link
        // points to; a folder of that name is not replaced.
        if (std::rename(temporary.c_str(), name.c_str()) != 0)
            return "cannot create " + name + ": " + std::strerror(errno);
    }
    return std::string();
}

}  // namespace

std::string outputFolderProblem() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    // A folder removed under the run has no path any more.
    if (error) return "cannot write to the current folder: " + error.message();
    const std::string where = "the output folder " + folder.string();

    // O_EXCL: a name already taken is tried again with the next number, so
    // no existing file is opened, let alone removed.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = probePrefix + std::to_string(getpid()) + "-" + std::to_string(attempt);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return "cannot write to " + where + ": " + std::strerror(errno);
        }
        const bool written = write(fd, "x", 1) == 1;
        const int writeErrno = errno;
        const bool closed = ::close(fd) == 0;
        const int closeErrno = errno;
        if (unlink(name.c_str()) != 0)
            return "cannot remove the probe file " + name + " from " + where + ": " + std::strerror(errno);
        if (!written) return "cannot write to " + where + ": " + std::strerror(writeErrno);
        if (!closed) return "cannot write to " + where + ": " + std::strerror(closeErrno);
        return "";
    }
    return "cannot write to " + where + ": every probe file name is taken";
}

std::string claimOutputFolder() {
    const std::string problem = outputFolderProblem();
    if (!problem.empty()) return problem;
    std::error_code error;
    const std::string where = "the output folder " + std::filesystem::current_path(error).string();

    std::string lockProblem;
    const int lock = takeLock(where, lockProblem);
    if (lock < 0) return lockProblem;
    Claim& state = claim();
    state.held = true;
    state.lock = lock;
    state.folder = where;

    // No other run writes here while the lock is held: every temporary file
    // is left over from a run that did not end.
    const int removed = removeTemporaryFiles(temporaryPrefix);
    if (removed > 0)
        std::cout << "Removed " << removed << " temporary files that an earlier run left in " << where
                  << " when it was stopped." << std::endl;
    return std::string();
}

std::string temporaryOutputName(const std::string& name) { return ownPrefix() + name; }

std::string outputNameOf(const std::string& name) {
    const std::string prefix = ownPrefix();
    return name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name;
}

int createTemporaryOutput(const std::string& temporaryName) {
    if (!removeFileOrLink(temporaryName)) return -1;
    return open(temporaryName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

std::string placeOutputFiles(const std::vector<std::string>& names) {
    Claim& state = claim();
    if (state.held) {
        for (const std::string& name : names) {
            if (!contains(state.placed, name)) state.placed.push_back(name);
        }
        return std::string();
    }
    const std::string problem = renameIntoPlace(names);
    if (!problem.empty()) discardOutputFiles(names);
    return problem;
}

void discardOutputFiles(const std::vector<std::string>& names) {
    const bool claimed = claim().held;
    for (const std::string& name : names) {
        removeFileOrLink(temporaryOutputName(name));
        if (!claimed) removeFileOrLink(name);
    }
}

bool removeStaleOutput(const std::string& fileName, const std::string& why) {
    Claim& state = claim();
    if (state.held) {
        state.stale.push_back(StaleOutput{fileName, why});
        return true;
    }
    if (!isFileOrLink(fileName)) return true;
    if (!removeFileOrLink(fileName)) {
        reportRemovalFailure(fileName);
        return false;
    }
    std::cout << why << ": " << fileName << " of an earlier run removed." << std::endl;
    return true;
}

bool removeStaleShapefile(const std::string& base, const std::string& why) {
    bool removed = true;
    // The .cpg goes too: it declares the encoding of the table beside it.
    for (const char* extension : {".shp", ".shx", ".dbf", ".cpg"}) {
        if (!removeStaleOutput(base + extension, why)) removed = false;
    }
    return removed;
}

bool completeOutputs() {
    Claim& state = claim();
    if (!state.held) return true;

    // First every earlier output goes, so that no file of it stays beside
    // a new one, whichever rename below fails; then the new files come.
    bool complete = true;
    for (const StaleOutput& stale : state.stale) {
        if (!isFileOrLink(stale.name)) continue;
        if (removeFileOrLink(stale.name)) {
            std::cout << stale.why << ": " << stale.name << " of an earlier run removed." << std::endl;
        } else {
            reportRemovalFailure(stale.name);
            complete = false;
        }
    }
    for (const char* name : outputNames) {
        if (!removeFileOrLink(name)) {
            reportRemovalFailure(name);
            complete = false;
        }
    }
    if (complete) {
        const std::string problem = renameIntoPlace(state.placed);
        if (!problem.empty()) {
            std::cout << "Error: " << problem << std::endl;
            complete = false;
        }
    }
    if (!complete) {
        abandonOutputs();
        return false;
    }
    releaseClaim();
    return true;
}

void abandonOutputs() {
    Claim& state = claim();
    if (!state.held) return;
    removeTemporaryFiles(ownPrefix());
    bool removed = true;
    for (const char* name : outputNames) {
        if (!removeFileOrLink(name)) {
            reportRemovalFailure(name);
            removed = false;
        }
    }
    if (removed)
        std::cout << "The run did not complete: no output of it, and none of an earlier run, is left in "
                  << state.folder << "." << std::endl;
    releaseClaim();
}
