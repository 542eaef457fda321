// The restart with large heap pages of core/HugePages.h.

#include "core/HugePages.h"

#include <malloc.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

namespace {

constexpr const char* tunablesVariable = "GLIBC_TUNABLES";
constexpr const char* hugePagesTunable = "glibc.malloc.hugetlb";

// Whether the allocator in use is glibc's: a sanitizer or valgrind replaces
// it, and the tunable would change nothing.
bool glibcAllocatorInUse() {
#if !defined(__GLIBC__)
    return false;
#else
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return false;
#endif
#endif
#if defined(RUNNING_ON_VALGRIND)
    if (RUNNING_ON_VALGRIND) return false;
#endif
    return true;
#endif
}

std::string fileText(const char* path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string tunablesWithHugePages(const char* current) {
    const std::string setting = std::string(hugePagesTunable) + "=1";
    if (!current || !*current) return setting;
    // Tunables are name=value pairs separated by colons.
    const std::string tunables = current;
    const std::string name = std::string(hugePagesTunable) + "=";
    for (size_t start = 0; start <= tunables.size();) {
        size_t end = tunables.find(':', start);
        if (end == std::string::npos) end = tunables.size();
        if (tunables.compare(start, name.size(), name) == 0) return std::string();
        start = end + 1;
    }
    return tunables + ":" + setting;
}

bool largePagesOnRequestOnly(const std::string& enabledModes) {
    return enabledModes.find("[madvise]") != std::string::npos;
}

void restartWithLargeHeapPages(char** argv) {
    if (!argv || !argv[0] || !glibcAllocatorInUse()) return;
    if (!largePagesOnRequestOnly(fileText("/sys/kernel/mm/transparent_hugepage/enabled"))) return;

    const char* current = std::getenv(tunablesVariable);
    const std::string tunables = tunablesWithHugePages(current);
    if (tunables.empty()) return;

    const std::string previous = current ? current : "";
    const bool wasSet = current != nullptr;
    if (setenv(tunablesVariable, tunables.c_str(), 1) != 0) return;
    execv("/proc/self/exe", argv);

    // The new start failed (no /proc, say): the run goes on as it is.
    if (wasSet) {
        setenv(tunablesVariable, previous.c_str(), 1);
    } else {
        unsetenv(tunablesVariable);
    }
}

void keepHeapMemoryForTheRun() {
#if defined(__GLIBC__)
    if (!glibcAllocatorInUse()) return;
    // No block gets a mapping of its own: a freed mapping goes back to the
    // system at once. Should the heap not be able to grow, glibc still maps
    // memory as a fallback, so nothing fails that would have worked.
    mallopt(M_MMAP_MAX, 0);
    // The top of the heap is not trimmed when blocks there are freed.
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}
