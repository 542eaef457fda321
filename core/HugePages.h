#pragma once
// Large pages for the heap, and a heap that keeps the memory it takes.
//
// A country-sized run holds a gigabyte and more of small allocations (the
// lines, their points and definitions) and walks them in list order, which
// is not their order in memory. With 4 kB pages nearly every step of such a
// walk misses the TLB, and every fresh page is one more page fault; with
// 2 MB pages both drop to a fraction. glibc's allocator asks the kernel for
// large pages when its tunable glibc.malloc.hugetlb=1 is set, but tunables
// are read only when a process starts. So the program starts itself once
// more, with the tunable added to its environment, where that pays:
//   - the kernel gives large pages only on request ("madvise" mode; with
//     "always" every heap already gets them, with "never" none does);
//   - GLIBC_TUNABLES does not set glibc.malloc.hugetlb already, so a value
//     the user chose (glibc.malloc.hugetlb=0 among them) stands;
//   - the allocator is glibc's own: not under a sanitizer or valgrind,
//     which bring their own.
// Nothing the program reads or writes depends on the page size.

#include <string>

// The GLIBC_TUNABLES value that adds glibc.malloc.hugetlb=1 to `current`
// (null: the variable is not set), or an empty string when `current`
// already sets glibc.malloc.hugetlb.
std::string tunablesWithHugePages(const char* current);

// Whether the text of /sys/kernel/mm/transparent_hugepage/enabled selects
// the "madvise" mode, e.g. "always [madvise] never".
bool largePagesOnRequestOnly(const std::string& enabledModes);

// Starts the program again from the top with the tunable set, when the
// conditions above hold; returns only when it does not (or when the new
// start fails, with the environment as it was). Call it first in main,
// before anything is printed or read.
void restartWithLargeHeapPages(char** argv);

// Keeps the memory the heap has taken for the rest of the run: large blocks
// come from the heap instead of a mapping of their own, and free memory at
// the top of the heap is not handed back. A country-sized run frees and
// takes again blocks of tens and hundreds of megabytes from stage to stage;
// memory handed back to the system costs a fresh page fault for every page
// when it is taken again, and on a virtual machine that gives freed pages
// back to its host that costs up to twenty times more than reusing them.
// The run's peak stays about that of its largest stage. Does nothing under
// an allocator other than glibc's. Call it first in main.
void keepHeapMemoryForTheRun();
