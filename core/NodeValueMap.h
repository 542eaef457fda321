#pragma once
// A map from routing node id to a 32-bit value for the per-node tables that
// are only looked up, never walked: the class maps of the road-class
// propagation. A std::map spends a tree node of 64 bytes on each of a few
// million nodes; here an entry is its key and value in a block that never
// moves, found through an open-addressing table of entry numbers.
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
    struct Entry {
        int64_t first;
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

    // The entry of key, added with value when missing; true when added.
    std::pair<Entry*, bool> try_emplace(int64_t key, int32_t value) {
        if (2 * (size_ + 1) > table_.size()) grow();
        for (size_t at = slotOf(key);; at = (at + 1) & (table_.size() - 1)) {
            const uint32_t number = table_[at];
            if (number == 0) {
                Entry& added = append(Entry{key, value});
                table_[at] = static_cast<uint32_t>(size_);
                return {&added, true};
            }
            Entry& present = entry(number - 1);
            if (present.first == key) return {&present, false};
        }
    }

    const Entry* find(int64_t key) const {
        if (table_.empty()) return nullptr;
        for (size_t at = slotOf(key);; at = (at + 1) & (table_.size() - 1)) {
            const uint32_t number = table_[at];
            if (number == 0) return nullptr;
            const Entry& present = entry(number - 1);
            if (present.first == key) return &present;
        }
    }

    // The value of key, added as 0 when missing.
    int32_t& operator[](int64_t key) { return try_emplace(key, 0).first->second; }

    size_t count(int64_t key) const { return find(key) != nullptr ? 1 : 0; }
    const int32_t& at(int64_t key) const {
        const Entry* found = find(key);
        if (found == nullptr) throw std::out_of_range("NodeValueMap::at");
        return found->second;
    }
    int32_t& at(int64_t key) { return const_cast<int32_t&>(static_cast<const NodeValueMap&>(*this).at(key)); }

    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    void clear() {
        blocks_.clear();
        blocks_.shrink_to_fit();
        table_.clear();
        table_.shrink_to_fit();
        size_ = 0;
    }

private:
    static constexpr size_t blockBits = 12;
    static constexpr size_t blockSize = size_t{1} << blockBits;

    static uint64_t mixed(int64_t key) {
        uint64_t h = static_cast<uint64_t>(key) + 0x9E3779B97F4A7C15ULL;
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ULL;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBULL;
        return h ^ (h >> 31);
    }
    size_t slotOf(int64_t key) const { return static_cast<size_t>(mixed(key)) & (table_.size() - 1); }

    Entry& entry(size_t index) const { return blocks_[index >> blockBits][index & (blockSize - 1)]; }

    Entry& append(const Entry& value) {
        if (size_ >= UINT32_MAX - 1) throw std::length_error("NodeValueMap: too many nodes");
        if ((size_ & (blockSize - 1)) == 0) blocks_.emplace_back(new Entry[blockSize]);
        Entry& added = entry(size_);
        added = value;
        ++size_;
        return added;
    }

    void grow() {
        std::vector<uint32_t> old;
        old.swap(table_);
        table_.assign(old.empty() ? 16 : 2 * old.size(), 0);
        for (const uint32_t number : old) {
            if (number == 0) continue;
            size_t at = slotOf(entry(number - 1).first);
            while (table_[at] != 0) at = (at + 1) & (table_.size() - 1);
            table_[at] = number;
        }
    }

    void copyFrom(const NodeValueMap& other) {
        for (size_t i = 0; i < other.size_; ++i) try_emplace(other.entry(i).first, other.entry(i).second);
    }

    std::vector<std::unique_ptr<Entry[]>> blocks_;
    std::vector<uint32_t> table_;  // entry number + 1; 0 = free
    size_t size_ = 0;
};
