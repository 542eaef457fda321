#pragma once
// One merging pass over a list in minX order, with the candidates of a line
// taken from an index of line ends instead of a walk from the first line.
//
// Why the index finds every candidate of the walk: in a pass that is not
// silent, each line that the pass has reached either started a merge (and
// is flagged), was flagged already, holds 60 or more definitions (and fits
// with no other line) or has fewer than two points (and is no candidate);
// so every candidate lies after the line being continued, and the lookups
// take only later lines. In minX order the walk's stop at the first minX
// beyond the line's maxX passes over only lines that fail the box test
// anyway. And a candidate meets an end of the line, so it is one of the
// lines indexed under the keys of the line's two end points; its own ends
// keep their cells for the whole pass (a candidate is only ever turned
// round). Ends are keyed by grid cell and road signature together, so that
// a junction of many roads of different kinds costs each line only the
// roads of its own kind; matching attributes give matching signatures.
// A join leaves the line's minX as it was, because every candidate's minX
// is at least as large, so the list stays in minX order over the pass.
//
// Until its own turn a line keeps its ends and its box, so the lookup for
// its first join is made for every line at once before the sweep, on all
// cores; the sweep then tests and joins in list order exactly as before,
// and looks up afresh only after a join has given the line a new end.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/merge.h"
#include "processing/MergeIndex.h"

class MergeSweep {
public:
    MergeSweep(LineMerge& network, std::vector<Line*>& list);

    // Whether the list is in the order that makes the sweep give the same
    // merges as the walk.
    static bool canSweep(const std::vector<Line*>& list);

    // One pass; sets the network's mergedInPass when it merges.
    void runPass();

    // The road-id pairs were changed by someone else since the last pass.
    void forgetPairs() { pairsIndexed_ = false; }

private:
    // The lines that may meet a line at its ends at the start of the pass,
    // looked up for every line at once before the sweep; more than fit here
    // are looked up again when the line's turn comes.
    struct EarlyCandidates {
        static constexpr uint32_t tooMany = UINT32_MAX;
        uint32_t count = tooMany;
        uint32_t places[3] = {0, 0, 0};
    };

    void indexEnds();
    void findEarlyCandidates();
    void continueLine(size_t place);
    void laterPlaces(size_t place, uint64_t firstKey, uint64_t lastKey, std::vector<uint32_t>& places) const;
    void recordFrom(const Line& line, const uint32_t* places, size_t count, CandidateList& candidates);
    void absorb(Line& survivor, size_t otherPlace);

    LineMerge& network_;
    std::vector<Line*>& list_;  // absorbed lines leave a null until the pass ends
    size_t liveLines_ = 0;
    merge_index::LargeTable<merge_index::EndKeys> endKeys_;  // until the early lookups are made
    merge_index::EndCellIndex ends_;
    merge_index::LargeTable<EarlyCandidates> early_;
    merge_index::SurvivorPoints survivorPoints_;
    merge_index::RoadIdPairIndex pairs_;
    bool pairsIndexed_ = false;
    std::vector<uint32_t> places_;  // scratch for the lookups after a join
    CandidateList candidates_;      // scratch for continueLine
};
