#pragma once
// The heap of a run: one that keeps the memory it takes.
//
// The program does not ask for large heap pages itself. glibc's allocator
// asks the kernel for them only when the tunable glibc.malloc.hugetlb is set
// in GLIBC_TUNABLES when the process starts; a user who wants them sets it
// (GLIBC_TUNABLES=glibc.malloc.hugetlb=1). The program never starts itself
// again to set it: under setuid or setgid glibc drops the tunable before
// main, so every new start would find it unset and start once more, and
// under the dynamic loader (ld-linux.so wayforge ...) /proc/self/exe is the
// loader, which would take the program's arguments for its own. Nothing the
// program reads or writes depends on the page size.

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
