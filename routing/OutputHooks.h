#pragma once
// The file I/O under the shapelib writers of the ESRI output.
//
// Checked: shapelib buffers records and writes the headers and the .shx
// index only when a file is closed, and its close reports nothing. These
// hooks note every open, write, flush or close that fails, so that a full
// disk or an unwritable folder cannot pass unnoticed.
//
// Buffered: shapelib seeks before every record it writes (and a table steps
// back over its end-of-file mark each time), which on plain stdio costs
// several system calls per record. The hooks keep the bytes written since
// the last write-back in memory and write them back as one block once they
// reach a megabyte, when something is read or elsewhere is written, and at
// flush and close. On more than one CPU a large file's blocks are written
// back by a thread of its own while shapelib goes on; a read, a flush and
// the close wait for them, and a failed write back is noted by then.
//
// Safe: a file opened for writing is created afresh under a temporary name
// of the output folder (routing/OutputFolder.h), never through a link or
// into a file that is there; the problems name the output's own file.

#include <cstddef>
#include <string>

#include <shapefil.h>

// The hooks to create shapefiles and tables with (SHPCreateLL, DBFCreateLL).
SAHooks* checkedOutputHooks();

// Problems noticed so far, one text each ("cannot write NAME: reason", or a
// message of shapelib's own). An output looks at the ones noted while it was
// open and forgets them when it closes; the writers keep one output open at
// a time.
size_t outputProblemCount();
const std::string& outputProblem(size_t index);
void forgetOutputProblemsFrom(size_t index);
