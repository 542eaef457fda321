/*
 * Reads a table's rows on all threads in blocks of consecutive rows. Each worker takes a pooled
 * handle and reads its block with that block's journal active. The calling thread then walks the
 * blocks in row order, reading any block left unread with ownHandle and playing back the others.
 */
#include "processing/BlockReading.h"

#include <algorithm>

#include "core/Parallel.h"
#include "processing/ConsoleJournal.h"
#include "processing/Import.h"

namespace {

// Rows per block: enough that a block is worth a thread's turn.
constexpr int rowsPerBlock = 8192;

struct RowBlock {
    int first = 0;
    int end = 0;
    bool read = false;
    ConsoleJournal journal;
};

}  // namespace

// The throwaway journal swallows what opening and fitting print. A table that fitTableToFile
// refuses comes back as an empty handle.
DbfFile openQuietly(const std::string& path) {
    ConsoleJournal unused;
    const ConsoleJournal::Scope quiet(unused);
    SAHooks hooks = dbfReadingHooks();
    DbfFile table(DBFOpenLL(path.c_str(), "rb", &hooks));
    // The network's own handle of the file was fitted and reported already.
    bool refused = false;
    if (table) fitTableToFile(table.get(), path, path, &refused);
    return refused ? DbfFile() : std::move(table);
}

void readTableRows(const std::string& path, DBFHandle ownHandle, int rowCount,
                   const std::function<void(DBFHandle, int)>& readRow) {
    if (rowCount <= 0) return;
    // Ceiling division: 20000 rows give 19999/8192+1 = 3 blocks, the last one [16384, 20000).
    std::vector<RowBlock> blocks(static_cast<size_t>((rowCount - 1) / rowsPerBlock + 1));
    for (size_t i = 0; i < blocks.size(); ++i) {
        blocks[i].first = static_cast<int>(i) * rowsPerBlock;
        blocks[i].end = std::min(rowCount, blocks[i].first + rowsPerBlock);
    }

    HandlePool<DbfFile> pool([&] { return openQuietly(path); });
    parallelFor(
        blocks.size(),
        [&](size_t i) {
            DbfFile handle = pool.take();
            // This block keeps read false, so the loop below reads it on the calling thread.
            if (!handle) return;
            RowBlock& block = blocks[i];
            {
                const ConsoleJournal::Scope active(block.journal);
                for (int row = block.first; row < block.end; ++row) readRow(handle.get(), row);
            }
            block.read = true;
            pool.giveBack(std::move(handle));
        },
        1);

    // Blocks go strictly in row order, so direct reads and played-back journals interleave as a
    // one-by-one reading would. Marks are dropped by the empty callback.
    for (RowBlock& block : blocks) {
        if (!block.read) {
            for (int row = block.first; row < block.end; ++row) readRow(ownHandle, row);
            continue;
        }
        block.journal.playBack(0, block.journal.size(), [](const ConsoleJournal::Entry&) {});
    }
}
