#include "processing/MergeIndex.h"

#include <algorithm>

namespace merge_index {

void EndCellIndex::build(const LargeTable<EndKeys>& keys) {
    size_t ends = 0;
    for (const EndKeys& line : keys) {
        if (line.indexed) ends += line.last == line.first ? 1 : 2;
    }
    unsigned bits = 4;
    while ((size_t{1} << bits) < ends + ends / 2) ++bits;
    shift_ = 64 - bits;
    mask_ = (size_t{1} << bits) - 1;
    slots_.assign(mask_ + 1, Entry{});

    // The slots are far apart in memory: the one of a line a little further
    // on is asked for while the ends of this one go in.
    constexpr size_t ahead = 8;
    for (size_t place = 0; place < keys.size(); ++place) {
        if (place + ahead < keys.size() && keys[place + ahead].indexed) {
            prefetch(keys[place + ahead].first);
            prefetch(keys[place + ahead].last);
        }
        const EndKeys& line = keys[place];
        if (!line.indexed) continue;
        insert(line.first, static_cast<uint32_t>(place));
        if (line.last != line.first) insert(line.last, static_cast<uint32_t>(place));
    }
}

void EndCellIndex::insert(uint64_t key, uint32_t place) {
    size_t at = home(key);
    while (slots_[at].place != none) at = (at + 1) & mask_;
    slots_[at] = Entry{place, static_cast<uint32_t>(key)};
}

void SurvivorPoints::Counts::clear() {
    for (const uint32_t at : usedSlots_) slots_[at] = Slot{};
    usedSlots_.clear();
}

size_t SurvivorPoints::Counts::start(const GridKey& key) const {
    return static_cast<size_t>(mixBits(GridKeyHash()(key))) & (slots_.size() - 1);
}

uint32_t SurvivorPoints::Counts::count(const GridKey& key) const {
    if (slots_.empty()) return 0;
    for (size_t at = start(key);; at = (at + 1) & (slots_.size() - 1)) {
        const Slot& slot = slots_[at];
        if (!slot.used) return 0;
        if (slot.key == key) return slot.count;
    }
}

SurvivorPoints::Counts::Slot& SurvivorPoints::Counts::slotOf(const GridKey& key) {
    if (2 * (usedSlots_.size() + 1) > slots_.size()) grow();
    for (size_t at = start(key);; at = (at + 1) & (slots_.size() - 1)) {
        Slot& slot = slots_[at];
        if (!slot.used) {
            slot = Slot{key, 0, true};
            usedSlots_.push_back(static_cast<uint32_t>(at));
            return slot;
        }
        if (slot.key == key) return slot;
    }
}

void SurvivorPoints::Counts::grow() {
    std::vector<Slot> old(std::max<size_t>(64, 2 * slots_.size()));
    old.swap(slots_);
    usedSlots_.clear();
    for (const Slot& slot : old) {
        if (slot.used) slotOf(slot.key).count = slot.count;
    }
}

void SurvivorPoints::Counts::swap(Counts& other) noexcept {
    slots_.swap(other.slots_);
    usedSlots_.swap(other.usedSlots_);
}

void SurvivorPoints::countPoints(const Line& line, Counts& counts) {
    counts.clear();
    for (const Point& point : line.points) counts.add(gridKey(point));
}

bool SurvivorPoints::refuses(const Line& survivor, const Line& other, const JoinPlan& plan) {
    pendingOwner_ = nullptr;
    const size_t n = survivor.points.size();
    const size_t m = other.points.size();

    // Count one line and look the other up: the pairs of equal cells, less
    // the joint pair itself, are the points the two lines share elsewhere.
    // The survivor's counts carry over from its last join; otherwise the
    // longer line is counted, unless both are short enough to compare.
    const Counts* counted = &counts_;
    const Line* lookedUp = &other;
    if (owner_ != &survivor) {
        if (n * m <= directRefusalPairs) return sharesAnotherPoint(survivor, other, plan);
        if (n >= m) {
            countPoints(survivor, counts_);
            owner_ = &survivor;
        } else {
            countPoints(other, pending_);
            pendingOwner_ = &other;
            counted = &pending_;
            lookedUp = &survivor;
        }
    }
    const bool jointCounted =
        gridKey(survivor.points[plan.survivorJoint]) == gridKey(other.points[plan.otherJoint]);
    const size_t allowed = jointCounted ? 1 : 0;
    size_t equalPairs = 0;
    for (const Point& point : lookedUp->points) {
        equalPairs += counted->count(gridKey(point));
        if (equalPairs > allowed) return true;
    }
    return false;
}

void SurvivorPoints::recordJoin(const Line& survivor, const Line& other, const JoinPlan& plan) {
    // The joined line holds both lines' points but one of the two at the
    // joint: the survivor's first in front, other's first at the end.
    const Point& dropped = plan.front ? survivor.points.front() : other.points.front();
    if (owner_ == &survivor) {
        for (const Point& point : other.points) counts_.add(gridKey(point));
    } else if (pendingOwner_ == &other) {
        counts_.swap(pending_);
        for (const Point& point : survivor.points) counts_.add(gridKey(point));
        owner_ = &survivor;
    } else {
        return;  // compared directly; counted later if the line grows long
    }
    pendingOwner_ = nullptr;
    counts_.remove(gridKey(dropped));
}

void SurvivorPoints::release() {
    owner_ = nullptr;
    pendingOwner_ = nullptr;
    counts_.clear();
    pending_.clear();
}

void RoadIdPairIndex::build(std::vector<RoadIdPair>& pairs) {
    pairs_ = &pairs;
    size_t capacity = 16;
    while (3 * capacity < 4 * pairs.size()) capacity *= 2;
    slots_.assign(capacity, Slot{});
    used_ = 0;
    nextSameNew_.clear();
    nextSameOrg_.clear();
    nextSameNew_.reserve(pairs.size());
    nextSameOrg_.reserve(pairs.size());
    for (size_t entry = 0; entry < pairs.size(); ++entry) link(static_cast<uint32_t>(entry));
}

const RoadIdPairIndex::Slot* RoadIdPairIndex::findSlot(int64_t id) const {
    const size_t mask = slots_.size() - 1;
    for (size_t at = IdHash()(id) & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.newHead == vacant) return nullptr;
        if (slot.id == id) return &slot;
    }
}

RoadIdPairIndex::Slot& RoadIdPairIndex::slotOf(int64_t id) {
    if (4 * (used_ + 1) > 3 * slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t at = IdHash()(id) & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.newHead == vacant) {
            slot = Slot{id, none, none};
            ++used_;
            return slot;
        }
        if (slot.id == id) return slot;
    }
}

void RoadIdPairIndex::grow() {
    LargeTable<Slot> old(2 * slots_.size(), Slot{});
    old.swap(slots_);
    used_ = 0;
    for (const Slot& slot : old) {
        if (slot.newHead == vacant) continue;
        Slot& moved = slotOf(slot.id);
        moved.newHead = slot.newHead;
        moved.orgHead = slot.orgHead;
    }
}

void RoadIdPairIndex::link(uint32_t entry) {
    const RoadIdPair& pair = (*pairs_)[entry];
    Slot& byNew = slotOf(pair.newRoadId);
    nextSameNew_.push_back(byNew.newHead);
    byNew.newHead = entry;
    Slot& byOrg = slotOf(pair.orgRoadId);
    nextSameOrg_.push_back(byOrg.orgHead);
    byOrg.orgHead = entry;
}

void RoadIdPairIndex::add(int64_t absorbedId, int64_t survivingId) {
    // A negative id is no road: nothing to re-point or record.
    if (absorbedId < 0) return;
    std::vector<RoadIdPair>& pairs = *pairs_;

    // Every pair that led to the absorbed road now leads to the survivor:
    // the absorbed road's chain is re-pointed and spliced onto the
    // survivor's. A road absorbed by itself keeps its chain as it is.
    if (absorbedId != survivingId) {
        const Slot* absorbed = findSlot(absorbedId);
        const uint32_t first = absorbed ? absorbed->newHead : none;
        if (first != none) {
            uint32_t last = first;
            for (uint32_t entry = first; entry != none; entry = nextSameNew_[entry]) {
                pairs[entry].newRoadId = survivingId;
                last = entry;
            }
            slotOf(absorbedId).newHead = none;
            Slot& survivor = slotOf(survivingId);
            nextSameNew_[last] = survivor.newHead;
            survivor.newHead = first;
        }
    }

    const Slot* byOrg = findSlot(absorbedId);
    for (uint32_t entry = byOrg ? byOrg->orgHead : none; entry != none; entry = nextSameOrg_[entry]) {
        if (pairs[entry].newRoadId == survivingId) return;
    }
    pairs.push_back(RoadIdPair{absorbedId, survivingId});
    link(static_cast<uint32_t>(pairs.size() - 1));
}

}  // namespace merge_index
