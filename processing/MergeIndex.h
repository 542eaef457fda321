#pragma once
// The indexes of the merging sweep: lines by the grid cells of their end
// points, the points of the line being continued by grid cell, and the
// road-id pairs by new and by old id. Each answers a question that the
// literal merging answers by a walk over every line, point or pair, and
// gives the same answer.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/Line.h"
#include "core/Point.h"
#include "core/merge.h"
#include "processing/MergeSteps.h"

namespace merge_index {

constexpr uint32_t none = UINT32_MAX;

struct IdHash {
    size_t operator()(int64_t id) const {
        uint64_t h = static_cast<uint64_t>(id) + 0x9E3779B97F4A7C15ULL;
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ULL;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBULL;
        return static_cast<size_t>(h ^ (h >> 31));
    }
};

// An open-addressing map from a key to the head of a chain of entries kept
// by the caller; a key once added stays, its head may go back to none. One
// flat table instead of a node per key keeps a million keys cheap to build.
template <class Key, class Hash>
class ChainHeads {
public:
    void reset(size_t expectedKeys) {
        size_t capacity = 16;
        while (capacity < 2 * expectedKeys) capacity *= 2;
        slots_.assign(capacity, Slot{});
        used_ = 0;
    }

    uint32_t find(const Key& key) const {
        if (slots_.empty()) return none;
        for (size_t at = Hash()(key) & mask();; at = (at + 1) & mask()) {
            const Slot& slot = slots_[at];
            if (!slot.occupied) return none;
            if (slot.key == key) return slot.head;
        }
    }

    // The head of key, added as none when missing. The reference is valid
    // until the next call that adds a key.
    uint32_t& head(const Key& key) {
        if (2 * (used_ + 1) > slots_.size()) grow();
        for (size_t at = Hash()(key) & mask();; at = (at + 1) & mask()) {
            Slot& slot = slots_[at];
            if (!slot.occupied) {
                slot = Slot{key, none, true};
                ++used_;
                return slot.head;
            }
            if (slot.key == key) return slot.head;
        }
    }

private:
    struct Slot {
        Key key{};
        uint32_t head = none;
        bool occupied = false;
    };

    size_t mask() const { return slots_.size() - 1; }

    void grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        reset(old.size());
        for (const Slot& slot : old) {
            if (slot.occupied) head(slot.key) = slot.head;
        }
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// The two end keys of one line in a pass (see MergeSweep's endKey): a key
// mixes an end's grid cell with the line's road signature. A line that is
// not indexed takes no part; an end whose key equals the first is indexed
// once.
struct EndKeys {
    uint64_t first = 0;
    uint64_t last = 0;
    bool indexed = false;
};

// The line ends of one pass by key, each line known by its place in the list
// at the start of the pass. The keys fall into buckets by their top bits,
// about one end per bucket, and a bucket lists its ends in ascending place
// order with the low half of each key, so that a lookup reads two short
// runs of memory and most ends of other keys in the bucket are passed over
// without touching their lines. Ends whose keys differ in their top bits and
// agree in the low half share nothing; ends of different keys in one bucket
// that agree in the low half are listed together, which only brings lines
// that the contact and attribute tests then turn away.
class EndCellIndex {
public:
    void build(const std::vector<EndKeys>& keys);

    // Calls visit(place) for every line with an end under key, in ascending
    // place order.
    template <class Visit>
    void forEach(uint64_t key, Visit visit) const {
        if (bucketStart_.empty()) return;
        const size_t bucket = static_cast<size_t>(key >> shift_);
        const uint32_t tag = static_cast<uint32_t>(key);
        for (uint32_t at = bucketStart_[bucket]; at != bucketStart_[bucket + 1]; ++at) {
            if (entries_[at].tag == tag) visit(entries_[at].place);
        }
    }

private:
    struct Entry {
        uint32_t place;
        uint32_t tag;
    };

    unsigned shift_ = 63;
    std::vector<uint32_t> bucketStart_;  // buckets + 1 offsets into entries_
    std::vector<Entry> entries_;
};

// Where two lines are at most this many point pairs, the refusal test of the
// join compares them directly; beyond it, the survivor's points are counted
// by grid cell once and the shorter line is looked up in the longer.
constexpr size_t directRefusalPairs = 64;

// The grid cells of the points of the line being continued, kept up to date
// over its joins, so that the refusal test of each join costs the length of
// the shorter line instead of the product of both.
class SurvivorPoints {
public:
    // The answer of sharesAnotherPoint for the same plan.
    bool refuses(const Line& survivor, const Line& other, const JoinPlan& plan);
    // Takes in the points that the join will give the survivor; between a
    // refuses() that answered false and finishJoin.
    void recordJoin(const Line& survivor, const Line& other, const JoinPlan& plan);
    // The survivor takes no further join in this pass.
    void release();

private:
    using Counts = std::unordered_map<GridKey, uint32_t, GridKeyHash>;
    static void countPoints(const Line& line, Counts& counts);

    const Line* owner_ = nullptr;  // whose points counts_ holds
    Counts counts_;
    const Line* pendingOwner_ = nullptr;  // a longer other line counted by refuses()
    Counts pending_;
};

// The road-id pairs by new id and by old id, so that a merge re-points only
// the pairs of the absorbed road and finds a known pair without a walk over
// every pair. The list itself stays in the order and with the contents that
// LineMerge::addRoadIdPair gives it.
class RoadIdPairIndex {
public:
    void build(std::vector<RoadIdPair>& pairs);
    void add(int64_t absorbedId, int64_t survivingId);

private:
    // One road id with the heads of its two chains: the pairs whose new id
    // it is and the pairs whose old id it is. One open-addressing table for
    // both, filled to at most three quarters.
    struct Slot {
        int64_t id = 0;
        uint32_t newHead = vacant;  // vacant: the slot holds no id
        uint32_t orgHead = none;
    };
    static constexpr uint32_t vacant = none - 1;

    Slot& slotOf(int64_t id);           // added with two empty chains when missing
    const Slot* findSlot(int64_t id) const;
    void grow();
    void link(uint32_t entry);

    std::vector<RoadIdPair>* pairs_ = nullptr;
    std::vector<Slot> slots_;
    size_t used_ = 0;
    std::vector<uint32_t> nextSameNew_;
    std::vector<uint32_t> nextSameOrg_;
};

}  // namespace merge_index
