#pragma once
// File functions for shapelib's hooks that read through a buffer of their
// own. shapelib seeks before every record it reads, and the C library's
// fseek drops its buffer and asks the system each time, so reading a large
// file costs a seek and a read call per record; here a seek inside the
// buffered window costs nothing and a window is filled with one call.
//
// For files opened to be read only: an access mode that would write makes
// FOpen fail. Reading, seeking and telling behave as fread, fseek and ftell
// do on such a file.

#include <shapefil.h>

// Sets the file functions of hooks (FOpen, FRead, FWrite, FSeek, FTell,
// FFlush, FClose) to the buffered ones; the others stay as they are.
void useBufferedReading(SAHooks& hooks);
