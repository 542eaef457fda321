#include "processing/MergeIndex.h"

namespace merge_index {

void EndpointIndex::reset(size_t expectedLines) {
    heads_.reset(expectedLines);
    place_.clear();
    next_.clear();
    place_.reserve(2 * expectedLines);
    next_.reserve(2 * expectedLines);
}

void EndpointIndex::add(const GridKey& key, uint32_t place) {
    uint32_t& head = heads_.head(key);
    place_.push_back(place);
    next_.push_back(head);
    head = static_cast<uint32_t>(place_.size() - 1);
}

void SurvivorPoints::countPoints(const Line& line, Counts& counts) {
    counts.clear();
    counts.reserve(line.points.size());
    for (const Point& point : line.points) ++counts[gridKey(point)];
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
        const auto found = counted->find(gridKey(point));
        if (found == counted->end()) continue;
        equalPairs += found->second;
        if (equalPairs > allowed) return true;
    }
    return false;
}

void SurvivorPoints::recordJoin(const Line& survivor, const Line& other, const JoinPlan& plan) {
    // The joined line holds both lines' points but one of the two at the
    // joint: the survivor's first in front, other's first at the end.
    const Point& dropped = plan.front ? survivor.points.front() : other.points.front();
    if (owner_ == &survivor) {
        for (const Point& point : other.points) ++counts_[gridKey(point)];
    } else if (pendingOwner_ == &other) {
        counts_.swap(pending_);
        for (const Point& point : survivor.points) ++counts_[gridKey(point)];
        owner_ = &survivor;
    } else {
        return;  // compared directly; counted later if the line grows long
    }
    pendingOwner_ = nullptr;
    const auto at = counts_.find(gridKey(dropped));
    if (--at->second == 0) counts_.erase(at);
}

void SurvivorPoints::release() {
    owner_ = nullptr;
    pendingOwner_ = nullptr;
    counts_.clear();
    pending_.clear();
}

void RoadIdPairIndex::build(std::vector<RoadIdPair>& pairs) {
    pairs_ = &pairs;
    byNew_.reset(pairs.size());
    byOrg_.reset(pairs.size());
    nextSameNew_.clear();
    nextSameOrg_.clear();
    nextSameNew_.reserve(pairs.size());
    nextSameOrg_.reserve(pairs.size());
    for (size_t entry = 0; entry < pairs.size(); ++entry) link(static_cast<uint32_t>(entry));
}

void RoadIdPairIndex::link(uint32_t entry) {
    const RoadIdPair& pair = (*pairs_)[entry];
    uint32_t& newHead = byNew_.head(pair.newRoadId);
    nextSameNew_.push_back(newHead);
    newHead = entry;
    uint32_t& orgHead = byOrg_.head(pair.orgRoadId);
    nextSameOrg_.push_back(orgHead);
    orgHead = entry;
}

void RoadIdPairIndex::add(int64_t absorbedId, int64_t survivingId) {
    // A negative id is no road: nothing to re-point or record.
    if (absorbedId < 0) return;
    std::vector<RoadIdPair>& pairs = *pairs_;

    // Every pair that led to the absorbed road now leads to the survivor:
    // the absorbed road's chain is re-pointed and spliced onto the
    // survivor's. A road absorbed by itself keeps its chain as it is.
    if (absorbedId != survivingId) {
        const uint32_t first = byNew_.find(absorbedId);
        if (first != none) {
            uint32_t last = first;
            for (uint32_t entry = first; entry != none; entry = nextSameNew_[entry]) {
                pairs[entry].newRoadId = survivingId;
                last = entry;
            }
            byNew_.head(absorbedId) = none;
            uint32_t& survivorHead = byNew_.head(survivingId);
            nextSameNew_[last] = survivorHead;
            survivorHead = first;
        }
    }

    for (uint32_t entry = byOrg_.find(absorbedId); entry != none; entry = nextSameOrg_[entry]) {
        if (pairs[entry].newRoadId == survivingId) return;
    }
    pairs.push_back(RoadIdPair{absorbedId, survivingId});
    link(static_cast<uint32_t>(pairs.size() - 1));
}

}  // namespace merge_index
