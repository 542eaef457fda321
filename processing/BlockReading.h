#pragma once
// Reading the records of an input file on all threads. shapelib's handles
// are not shared between threads: each worker reads a block of consecutive
// records with handles of its own, opened on the same files, with a
// console journal active, and the main thread plays the journals back in
// record order.

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <shapefil.h>

#include "core/ShapeHandles.h"

// Handles that workers take for a block and give back, so that no more are
// open than threads run; they close when the pool goes. Handles that did
// not open are not given back, so that a later block tries again.
template <typename Handles>
class HandlePool {
public:
    explicit HandlePool(std::function<Handles()> open) : open_(std::move(open)) {}

    Handles take() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!idle_.empty()) {
                Handles handles = std::move(idle_.back());
                idle_.pop_back();
                return handles;
            }
        }
        return open_();
    }
    void giveBack(Handles handles) {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(std::move(handles));
    }

private:
    std::function<Handles()> open_;
    std::mutex mutex_;
    std::vector<Handles> idle_;
};

// A worker's handle of a table, opened with the import's hooks. What the
// library says while opening it it said when the network's own handle of
// the file was opened, so it is not said again. Null when it does not open.
DbfFile openQuietly(const std::string& path);

// Calls readRow(handle, row) for every row in [0, rowCount) of the table at
// path, in blocks on all threads, each block with a worker's handle of the
// file and a journal; then prints the journals in row order. readRow may
// only write what belongs to its row. A block whose handle does not open is
// read in its turn on the calling thread with ownHandle, the network's
// handle of the same table.
void readTableRows(const std::string& path, DBFHandle ownHandle, int rowCount,
                   const std::function<void(DBFHandle, int)>& readRow);
