#pragma once
// The heap of a run.
//
// The program allocates through mimalloc: a country-sized run holds
// millions of small blocks (lines, their points and definitions, tree
// nodes of the node maps), which mimalloc keeps in pages of blocks of one
// size, without a header per block, and hands back to the system once a
// stage has dropped them. The whole tiled roads (1.1 M lines) peak about a
// tenth lower than with glibc's allocator, and the threads allocate from
// heaps of their own without taking a lock.
//
// It also asks the kernel for large (2 MB) pages. A country-sized run walks
// its lines in an order that is not their order in memory; with 4 kB pages
// nearly every step of such a walk misses the TLB. Where the kernel gives
// large pages only on request ("madvise" mode) they come only when asked
// for. A user who wants small pages sets MIMALLOC_LARGE_OS_PAGES=0. Nothing
// the program reads or writes depends on the allocator or the page size.
//
// Builds under a sanitizer keep the sanitizer's allocator, and this does
// nothing there.

// Has the heap ask for large pages, unless the environment chose. Call it
// first in main: it also brings the program's operator new, which throws
// std::bad_alloc when memory runs out, where mimalloc's own would abort.
void configureHeapForTheRun();
