#pragma once
// The scan of the generic routing generation works through the list in
// blocks of lines: the partners and shared keys of a block are found side
// by side, then the block is joined in list order.

#include <cstddef>

// For tests only: makes the blocks `lines` long (0 goes back to the
// default), so that small networks also cross from block to block. Call it
// while no stage runs.
void setRoutingScanBlockForTests(size_t lines);
