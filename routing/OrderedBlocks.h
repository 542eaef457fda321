#pragma once
// Work that is independent per item, whose results must reach a file in item
// order: the writers' records. The items are taken a block at a time by all
// threads of one parallel loop (core/Parallel.h); a thread formats its block
// into a buffer of its own, then waits for the block before it to be
// written, writes its own and takes the next block. So formatting goes on
// on the other threads while one writes, the file comes out the same for any
// number of threads, and at most one block per thread is held in memory.
//
//   forEachOrderedBlock(count, itemsPerBlock,
//       [&] { return std::make_unique<Buffer>(...); },                        // a new buffer
//       [&](Buffer& buffer, size_t begin, size_t end) { ...format items... },  // any thread
//       [&](Buffer& buffer) { ...write what was formatted... });              // in block order
//
// Buffers are made as needed and reused for later blocks.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Parallel.h"

template <class NewBuffer, class Format, class Write>
void forEachOrderedBlock(size_t count, size_t itemsPerBlock, NewBuffer newBuffer, Format format, Write write) {
    using BufferPointer = decltype(newBuffer());
    const size_t blocks = (count + itemsPerBlock - 1) / itemsPerBlock;
    std::mutex mutex;
    std::condition_variable turn;
    size_t nextToWrite = 0;
    bool broken = false;  // a block failed: nobody waits for it any more
    std::vector<BufferPointer> spare;

    auto breakOff = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        broken = true;
        turn.notify_all();
    };

    // The loop hands out the blocks one at a time in ascending order, so the
    // block a thread waits for has been taken by a thread that is not
    // waiting for a later one.
    parallelFor(
        blocks,
        [&](size_t block) {
            BufferPointer buffer;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!spare.empty()) {
                    buffer = std::move(spare.back());
                    spare.pop_back();
                }
            }
            try {
                if (!buffer) buffer = newBuffer();
                format(*buffer, block * itemsPerBlock, std::min(count, (block + 1) * itemsPerBlock));
            } catch (...) {
                breakOff();
                throw;
            }

            std::unique_lock<std::mutex> lock(mutex);
            turn.wait(lock, [&] { return nextToWrite == block || broken; });
            if (broken) return;
            try {
                write(*buffer);
            } catch (...) {
                broken = true;
                turn.notify_all();
                throw;
            }
            ++nextToWrite;
            spare.push_back(std::move(buffer));
            turn.notify_all();
        },
        1);
}
