#pragma once
// A map from routing node id to a 32-bit value for the per-node tables that
// are only looked up, never walked: the class maps of the road-class
// propagation. A std::map spends a tree node of 64 bytes on each of a few
// million nodes. Here the ids the network counts out itself (dense, from 1
// up) keep their value in a page of 1,024 consecutive ids, about 4 bytes
// each; any other id is an entry of key and value in a block that never
// moves, found through an open-addressing table of entry numbers. Pages are
// only opened below a limit that grows with the number of ids held, so that
// scattered ids cannot make the pages cost more than the entries would.
//
// As with a std::map, a reference to a value stays valid while other keys
// are added, until the map is cleared or assigned.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

class NodeValueMap {
public:
    // What try_emplace points at, named as in a std::map's entry.
    struct Value {
        int32_t second;
    };

    NodeValueMap() = default;
    NodeValueMap(std::initializer_list<std::pair<const int64_t, int32_t>> values) { *this = values; }
    NodeValueMap(const NodeValueMap& other) { copyFrom(other); }
    NodeValueMap(NodeValueMap&&) noexcept = default;
    NodeValueMap& operator=(const NodeValueMap& other) {
        if (this != &other) {
            clear();
            copyFrom(other);
        }
        return *this;
    }
    NodeValueMap& operator=(NodeValueMap&&) noexcept = default;
    NodeValueMap& operator=(std::initializer_list<std::pair<const int64_t, int32_t>> values) {
        clear();
        for (const auto& [key, value] : values) try_emplace(key, value);
        return *this;
    }

    // The value of key, added as value when missing; true when added.
    std::pair<Value*, bool> try_emplace(int64_t key, int32_t value) {
        if (Value* found = findValue(key)) return {found, false};
        Value* added = nullptr;
        if (Page* page = pageFor(key)) {
            const size_t slot = slotInPage(key);
            page->present[slot / 64] |= uint64_t{1} << (slot % 64);
            added = &page->values[slot];
            added->second = value;
        } else {
            added = &addEntry(key, value);
        }
        ++size_;
        return {added, true};
    }

    // The value of key, added as 0 when missing.
    int32_t& operator[](int64_t key) { return try_emplace(key, 0).first->second; }

    size_t count(int64_t key) const { return findValue(key) != nullptr ? 1 : 0; }
    const int32_t& at(int64_t key) const {
        const Value* found = findValue(key);
        if (found == nullptr) throw std::out_of_range("NodeValueMap::at");
        return found->second;
    }
    int32_t& at(int64_t key) { return const_cast<int32_t&>(static_cast<const NodeValueMap&>(*this).at(key)); }

    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    void clear() {
        pages_.clear();
        pages_.shrink_to_fit();
        blocks_.clear();
        blocks_.shrink_to_fit();
        table_.clear();
        table_.shrink_to_fit();
        entries_ = 0;
        size_ = 0;
    }

private:
    static constexpr size_t pageBits = 10;
    static constexpr size_t pageSize = size_t{1} << pageBits;
    struct Page {
        Value values[pageSize];
        uint64_t present[pageSize / 64] = {};
    };

    struct Entry {
        int64_t key;
        Value value;
    };
    static constexpr size_t blockBits = 12;
    static constexpr size_t blockSize = size_t{1} << blockBits;

    static size_t slotInPage(int64_t key) { return static_cast<size_t>(key) & (pageSize - 1); }

    // Pages may be opened for ids below this many pages: room for twice the
    // ids held, and a few pages to start with.
    size_t pageLimit() const { return 2 * (size_ >> pageBits) + 16; }

    Value* pagedValue(int64_t key) const {
        if (key < 0 || static_cast<uint64_t>(key) >> pageBits >= pages_.size()) return nullptr;
        Page* page = pages_[static_cast<size_t>(static_cast<uint64_t>(key) >> pageBits)].get();
        if (page == nullptr) return nullptr;
        const size_t slot = slotInPage(key);
        if ((page->present[slot / 64] >> (slot % 64) & 1) == 0) return nullptr;
        return &page->values[slot];
    }

    Value* findValue(int64_t key) const {
        if (Value* paged = pagedValue(key)) return paged;
        Entry* entry = findEntry(key);
        return entry != nullptr ? &entry->value : nullptr;
    }

    // The page that takes a new key, opened when needed; null when the key
    // lies beyond the limit (it then becomes an entry, and stays one).
    Page* pageFor(int64_t key) {
        if (key < 0) return nullptr;
        const uint64_t number = static_cast<uint64_t>(key) >> pageBits;
        if (number >= pageLimit()) return nullptr;
        if (number >= pages_.size()) pages_.resize(static_cast<size_t>(number) + 1);
        std::unique_ptr<Page>& page = pages_[static_cast<size_t>(number)];
        if (!page) page.reset(new Page());
        return page.get();
    }

    static uint64_t mixed(int64_t key) {
        uint64_t h = static_cast<uint64_t>(key) + 0x9E3779B97F4A7C15ULL;
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ULL;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBULL;
        return h ^ (h >> 31);
    }
    size_t slotOf(int64_t key) const { return static_cast<size_t>(mixed(key)) & (table_.size() - 1); }

    Entry& entry(size_t index) const { return blocks_[index >> blockBits][index & (blockSize - 1)]; }

    Entry* findEntry(int64_t key) const {
        if (table_.empty()) return nullptr;
        for (size_t at = slotOf(key);; at = (at + 1) & (table_.size() - 1)) {
            const uint32_t number = table_[at];
            if (number == 0) return nullptr;
            Entry& present = entry(number - 1);
            if (present.key == key) return &present;
        }
    }

    Value& addEntry(int64_t key, int32_t value) {
        if (entries_ >= UINT32_MAX - 1) throw std::length_error("NodeValueMap: too many nodes");
        if (2 * (entries_ + 1) > table_.size()) grow();
        if ((entries_ & (blockSize - 1)) == 0) blocks_.emplace_back(new Entry[blockSize]);
        Entry& added = entry(entries_);
        added = Entry{key, Value{value}};
        ++entries_;
        size_t at = slotOf(key);
        while (table_[at] != 0) at = (at + 1) & (table_.size() - 1);
        table_[at] = static_cast<uint32_t>(entries_);
        return added.value;
    }

    void grow() {
        std::vector<uint32_t> old;
        old.swap(table_);
        table_.assign(old.empty() ? 16 : 2 * old.size(), 0);
        for (const uint32_t number : old) {
            if (number == 0) continue;
            size_t at = slotOf(entry(number - 1).key);
            while (table_[at] != 0) at = (at + 1) & (table_.size() - 1);
            table_[at] = number;
        }
    }

    void copyFrom(const NodeValueMap& other) {
        for (size_t number = 0; number < other.pages_.size(); ++number) {
            const Page* page = other.pages_[number].get();
            if (page == nullptr) continue;
            for (size_t slot = 0; slot < pageSize; ++slot) {
                if ((page->present[slot / 64] >> (slot % 64) & 1) == 0) continue;
                try_emplace(static_cast<int64_t>((number << pageBits) + slot), page->values[slot].second);
            }
        }
        for (size_t i = 0; i < other.entries_; ++i) try_emplace(other.entry(i).key, other.entry(i).value.second);
    }

    std::vector<std::unique_ptr<Page>> pages_;  // by id / 1,024; null: not opened
    std::vector<std::unique_ptr<Entry[]>> blocks_;
    std::vector<uint32_t> table_;  // entry number + 1; 0 = free
    size_t entries_ = 0;
    size_t size_ = 0;  // ids in pages and entries
};
