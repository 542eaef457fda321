/*
 * Maps routing node ids to their rank in ascending order and to a dummy flag. Each constructor
 * fills the parallel arrays ids_ and dummy_ in ascending id order and then calls buildIndex.
 * buildIndex picks a dense direct table or a linear-probing hash table. positionOf reads whichever
 * table was built. addMissingIds shifts positions, so it must rebuild the index afterwards.
 */
#include "routing/NodeTable.h"

#include <algorithm>
#include <stdexcept>

#include "core/Line.h"
#include "core/Parallel.h"
#include "routing/NodeWeights.h"

NodeTable::NodeTable(const std::map<int64_t, int32_t>& nodeWeight) {
    ids_.reserve(nodeWeight.size());
    dummy_.reserve(nodeWeight.size());
    // A std::map iterates by ascending key, so ids_ comes out ascending with no duplicates.
    for (const auto& [id, weight] : nodeWeight) {
        ids_.push_back(id);
        dummy_.push_back(isDummyWeight(weight) ? 1 : 0);
    }
    buildIndex();
}

NodeTable::NodeTable(const std::map<int64_t, int32_t>& nodeWeight, const std::vector<Line*>& lines)
    : NodeTable(nodeWeight) {
    addMissingIds(lines);
}

void NodeTable::addMissingIds(const std::vector<Line*>& lines) {
    // Nearly always every node has a weight: look first, collect only when
    // a line has an id the table lacks.
    std::vector<uint8_t> lacking(lines.size(), 0);
    // Each task writes only its own lacking[i], and positionOf only reads, so the tasks share no
    // written state.
    parallelFor(lines.size(), [&](size_t i) {
        for (const SegmentDef& def : lines[i]->segments) {
            if (def.nodeId >= 0 && positionOf(def.nodeId) == absent) lacking[i] = 1;
        }
    });
    std::vector<int64_t> missing;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lacking[i]) continue;
        for (const SegmentDef& def : lines[i]->segments) {
            if (def.nodeId >= 0 && positionOf(def.nodeId) == absent) missing.push_back(def.nodeId);
        }
    }
    if (missing.empty()) return;

    std::sort(missing.begin(), missing.end());
    // Sorting and removing duplicates collapses an id that several lines carry to one entry.
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    std::vector<int64_t> ids;
    std::vector<uint8_t> dummy;
    ids.reserve(ids_.size() + missing.size());
    dummy.reserve(ids.capacity());
    size_t known = 0;
    // Two-way merge of ascending, disjoint lists; no id in missing is in ids_. For example, ids_
    // {2,5,9} and missing {3,7} give {2,3,5,7,9}, and the new ids 3 and 7 are marked dummy.
    for (int64_t id : missing) {
        for (; known < ids_.size() && ids_[known] < id; ++known) {
            ids.push_back(ids_[known]);
            dummy.push_back(dummy_[known]);
        }
        ids.push_back(id);
        dummy.push_back(1);
    }
    ids.insert(ids.end(), ids_.begin() + static_cast<std::ptrdiff_t>(known), ids_.end());
    dummy.insert(dummy.end(), dummy_.begin() + static_cast<std::ptrdiff_t>(known), dummy_.end());
    ids_ = std::move(ids);
    dummy_ = std::move(dummy);
    buildIndex();
}

size_t NodeTable::slotOf(int64_t id) const {
    // Fibonacci hashing: the top bits of the product spread runs of
    // consecutive ids over the whole table.
    return static_cast<size_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> (64 - slotBits_));
}

void NodeTable::buildIndex() {
    // This limit keeps every position below emptySlot and the hash table at most half full. As a
    // result, a probe always reaches an empty slot.
    if (ids_.size() >= emptySlot / 2) throw std::length_error("too many routing nodes for the node table");
    // The span of the ids, in unsigned arithmetic: it cannot overflow.
    const uint64_t span = ids_.empty() ? 0 : static_cast<uint64_t>(ids_.back()) - static_cast<uint64_t>(ids_.front());
    // For example, 40 ids from 100 to 139 give span 39 < 160, so the table is direct with 40
    // slots. An empty table never takes this branch, so ids_.front() is not read.
    direct_ = !ids_.empty() && span < 4 * static_cast<uint64_t>(ids_.size());
    if (direct_) {
        slots_.assign(static_cast<size_t>(span) + 1, emptySlot);
        for (size_t position = 0; position < ids_.size(); ++position)
            slots_[static_cast<size_t>(static_cast<uint64_t>(ids_[position]) - static_cast<uint64_t>(ids_.front()))] =
                static_cast<uint32_t>(position);
        return;
    }
    slotBits_ = 1;
    while ((size_t(1) << slotBits_) < 2 * ids_.size()) ++slotBits_;
    slots_.assign(size_t(1) << slotBits_, emptySlot);
    const size_t mask = slots_.size() - 1;
    for (size_t position = 0; position < ids_.size(); ++position) {
        size_t slot = slotOf(ids_[position]);
        while (slots_[slot] != emptySlot) slot = (slot + 1) & mask;
        slots_[slot] = static_cast<uint32_t>(position);
    }
}

int64_t NodeTable::positionOf(int64_t id) const {
    if (direct_) {
        // The range is checked before the subtraction, so the slot index stays inside slots_.
        if (id < ids_.front() || id > ids_.back()) return absent;
        const uint32_t position =
            slots_[static_cast<size_t>(static_cast<uint64_t>(id) - static_cast<uint64_t>(ids_.front()))];
        return position == emptySlot ? absent : position;
    }
    const size_t mask = slots_.size() - 1;
    for (size_t slot = slotOf(id);; slot = (slot + 1) & mask) {
        const uint32_t position = slots_[slot];
        if (position == emptySlot) return absent;
        if (ids_[position] == id) return position;
    }
}
