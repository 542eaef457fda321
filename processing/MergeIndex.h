#pragma once
// The indexes of the merging sweep: lines by the grid cells of their end
// points, the points of the line being continued by grid cell, and the
// road-id pairs by new and by old id. Each answers a question that the
// literal merging answers by a walk over every line, point or pair, and
// gives the same answer.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Line.h"
#include "core/Point.h"
#include "core/merge.h"
#include "processing/MergeSteps.h"
#include "processing/MergeTables.h"

namespace merge_index {

constexpr uint32_t none = UINT32_MAX;

// A 64-bit finaliser that spreads every input bit over the whole result.
inline uint64_t mixBits(uint64_t h) {
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ULL;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBULL;
    return h ^ (h >> 31);
}

struct IdHash {
    size_t operator()(int64_t id) const {
        return static_cast<size_t>(mixBits(static_cast<uint64_t>(id) + 0x9E3779B97F4A7C15ULL));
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
// at the start of the pass: one open-addressing table of ends, filled to
// about half, in which an end sits at the first free slot from the one its
// key's top bits name. An end keeps the low half of its key beside its
// place, so that a lookup passes over most ends of other keys without
// touching their lines; ends of other keys that agree in the low half only
// bring lines that the contact and attribute tests then turn away.
class EndCellIndex {
public:
    void build(const LargeTable<EndKeys>& keys);

    // Calls visit(place) for every line with an end under key, and now and
    // then for another line; each line once for each of its ends listed.
    template <class Visit>
    void forEach(uint64_t key, Visit visit) const {
        if (slots_.empty()) return;
        const uint32_t tag = static_cast<uint32_t>(key);
        for (size_t at = home(key);; at = (at + 1) & mask_) {
            const Entry& entry = slots_[at];
            if (entry.place == none) return;
            if (entry.tag == tag) visit(entry.place);
        }
    }

    // Asks for the memory of a lookup of key that is to come.
    void prefetch(uint64_t key) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[home(key)]);
    }

private:
    struct Entry {
        uint32_t place = none;  // none: a free slot
        uint32_t tag = 0;
    };

    size_t home(uint64_t key) const { return static_cast<size_t>(key >> shift_); }
    void insert(uint64_t key, uint32_t place);

    unsigned shift_ = 63;
    size_t mask_ = 0;
    LargeTable<Entry> slots_;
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
    // Points by grid cell in one open-addressing table that keeps its size
    // from line to line; a cell whose count has gone back to 0 stays in it.
    class Counts {
    public:
        void clear();
        void add(const GridKey& key) { ++slotOf(key).count; }
        void remove(const GridKey& key) { --slotOf(key).count; }
        uint32_t count(const GridKey& key) const;
        void swap(Counts& other) noexcept;

    private:
        struct Slot {
            GridKey key;
            uint32_t count = 0;
            bool used = false;
        };
        size_t start(const GridKey& key) const;
        Slot& slotOf(const GridKey& key);  // added with a count of 0 when missing
        void grow();

        std::vector<Slot> slots_;
        std::vector<uint32_t> usedSlots_;  // what clear() has to undo
    };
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
    // Asks for the memory of an add() of this id that is to come.
    void prefetch(int64_t id) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[IdHash()(id) & (slots_.size() - 1)]);
    }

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
    LargeTable<Slot> slots_;
    size_t used_ = 0;
    LargeTable<uint32_t> nextSameNew_;
    LargeTable<uint32_t> nextSameOrg_;
};

}  // namespace merge_index
