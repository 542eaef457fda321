#include "core/CompactText.h"

#include <mutex>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace compact_text_table {

std::string** blocks[size_t{1} << (32 - blockBits)] = {};

namespace {

// The places handed out so far and the freed ones, guarded by one lock:
// texts are rare, so making and dropping them is rare too. Built on first
// use and never destroyed, so that texts in static objects of any
// translation unit can be made and dropped before and after it.
struct Places {
    std::mutex lock;
    uint64_t next = 1;  // place 0 stands for the empty text
    std::vector<uint32_t> freed;
};

Places& places() {
    static Places* const table = new Places();
    return *table;
}

}  // namespace

uint32_t add(std::string&& text) {
    // The text is built outside the lock; only its place is taken inside.
    std::string* const held = new std::string(std::move(text));
    Places& table = places();
    uint32_t place = 0;
    try {
        const std::lock_guard<std::mutex> guard(table.lock);
        if (!table.freed.empty()) {
            place = table.freed.back();
            table.freed.pop_back();
        } else {
            if (table.next > UINT32_MAX) throw std::length_error("CompactText: too many texts");
            place = static_cast<uint32_t>(table.next);
            std::string**& block = blocks[place >> blockBits];
            if (block == nullptr) block = new std::string*[size_t{1} << blockBits]();
            ++table.next;
        }
        blocks[place >> blockBits][place & blockMask] = held;
    } catch (...) {
        delete held;
        throw;
    }
    return place;
}

void remove(uint32_t place) noexcept {
    std::string*& slot = blocks[place >> blockBits][place & blockMask];
    delete slot;
    slot = nullptr;
    Places& table = places();
    const std::lock_guard<std::mutex> guard(table.lock);
    try {
        table.freed.push_back(place);
    } catch (...) {
        // Without room to remember it the place stays unused; nothing is lost.
    }
}

}  // namespace compact_text_table

const std::string& CompactText::emptyText() noexcept {
    static const std::string empty;
    return empty;
}

std::ostream& operator<<(std::ostream& out, const CompactText& text) { return out << text.str(); }
