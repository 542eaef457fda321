#pragma once
// The routing nodes as the writers look them up, once per definition: the
// node ids in ascending order, a flat index from id to position in that
// order, and whether each node is a dummy (routing/NodeWeights.h). Lookups
// only read, so any number of threads may make them at once.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class Line;

class NodeTable {
public:
    // Position of an id that is not in the table.
    static constexpr int64_t absent = -1;

    // The nodes that have a weight.
    explicit NodeTable(const std::map<int64_t, int32_t>& nodeWeight);
    // The same, and every node id of a definition of lines besides: a node
    // without a weight is a dummy.
    NodeTable(const std::map<int64_t, int32_t>& nodeWeight, const std::vector<Line*>& lines);

    size_t size() const { return ids_.size(); }
    int64_t id(size_t position) const { return ids_[position]; }
    bool isDummy(size_t position) const { return dummy_[position] != 0; }

    // The position of id in ascending order, or absent.
    int64_t positionOf(int64_t id) const;

    // A node without a weight, or not in the table, is a dummy.
    bool isDummyNode(int64_t id) const {
        const int64_t position = positionOf(id);
        return position == absent || isDummy(static_cast<size_t>(position));
    }

private:
    void addMissingIds(const std::vector<Line*>& lines);
    void buildIndex();
    size_t slotOf(int64_t id) const;

    std::vector<int64_t> ids_;     // ascending
    std::vector<uint8_t> dummy_;   // per position: 1 for a dummy
    static constexpr uint32_t emptySlot = UINT32_MAX;
    // Ids that fill most of their range (as the routing stages number new
    // nodes) are looked up directly: the slot of id - ids_.front() holds its
    // position or emptySlot. Any other ids go through open addressing: each
    // slot holds a position or emptySlot, and the slot count is a power of
    // two at least twice the node count.
    bool direct_ = false;
    std::vector<uint32_t> slots_;
    int slotBits_ = 0;
};
