#include "processing/MergeSweep.h"

#include <algorithm>

#include "core/Parallel.h"
#include "processing/MergeSteps.h"

MergeSweep::MergeSweep(LineMerge& network, std::vector<Line*>& list) : network_(network), list_(list) {}

bool MergeSweep::canSweep(const std::vector<Line*>& list) {
    return std::is_sorted(list.begin(), list.end(), minXBefore);
}

namespace {

// The index key of a line end: its grid cell mixed with the line's road
// signature, so that the lines of one crowded junction fall under as many
// keys as they have kinds of road. Two ends of matching lines at one grid
// cell always share a key; a key shared by chance only brings lines that
// the contact and attribute tests then turn away.
uint64_t endKey(const GridKey& cell, uint64_t signature) {
    const uint64_t h = merge_index::mixBits(signature ^ (static_cast<uint64_t>(cell.x) * 0x9E3779B97F4A7C15ULL));
    return merge_index::mixBits(h ^ (static_cast<uint64_t>(cell.y) * 0xC2B2AE3D27D4EB4FULL));
}

// Lines are looked at in blocks of this many on each thread: the work per
// line is a few memory reads.
constexpr size_t linesPerBlock = 2048;

// How far ahead of its place the sweep asks for the memory of lines.
constexpr size_t linesAhead = 16;

// The parts of a line that the sweep looks at first: its definitions and
// its flag and box.
inline void prefetchLine(const Line* line) {
    if (!line) return;
    __builtin_prefetch(&line->segments);
    __builtin_prefetch(&line->merged);
}

}  // namespace

void MergeSweep::indexEnds() {
    // Only a line that can be a candidate at the start of the pass is
    // indexed: flags are only ever set and definitions only ever added
    // during a pass, so no other line becomes one. The attributes of a line
    // do not change during a pass (a join takes in only lines whose
    // attributes match, and turning a line round changes its one-way value
    // alone), so each line's signature holds for the whole pass.
    const size_t count = list_.size();
    endKeys_.assign(count, merge_index::EndKeys{});
    parallelFor(
        count,
        [this](size_t place) {
            const Line& line = *list_[place];
            if (line.merged || line.points.size() < 2 || line.segments.size() >= maxMergeSegments) return;
            const uint64_t signature = roadSignature(line);
            endKeys_[place] = merge_index::EndKeys{endKey(gridKey(line.points.front()), signature),
                                                   endKey(gridKey(line.points.back()), signature), true};
        },
        linesPerBlock);
    ends_.build(endKeys_);
}

void MergeSweep::laterPlaces(size_t place, uint64_t firstKey, uint64_t lastKey, std::vector<uint32_t>& places) const {
    // Every line before this one in the list has had its turn: it is
    // flagged, or absorbed, or holds too many definitions to take any more,
    // or has fewer than two points. None of them can continue this line, so
    // only the lines after it are candidates.
    places.clear();
    const auto note = [place, &places](uint32_t found) {
        if (found > place) places.push_back(found);
    };
    ends_.forEach(firstKey, note);
    if (lastKey != firstKey) ends_.forEach(lastKey, note);

    // In list order, each line once, as the walk meets them.
    if (places.size() < 2) return;
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
}

void MergeSweep::findEarlyCandidates() {
    // A line's ends and box stay as they are until its own turn (only the
    // line being continued grows), and a later line keeps the positions of
    // its ends (it may only be turned round), so the lookup for the first
    // join of every line can be made before the sweep, each line apart.
    const size_t count = list_.size();
    early_.assign(count, EarlyCandidates{});
    parallelFor(
        (count + linesPerBlock - 1) / linesPerBlock,
        [this, count](size_t block) {
            std::vector<uint32_t> found;
            const size_t end = std::min(count, (block + 1) * linesPerBlock);
            for (size_t place = block * linesPerBlock; place < end; ++place) {
                const merge_index::EndKeys& keys = endKeys_[place];
                if (!keys.indexed) continue;
                laterPlaces(place, keys.first, keys.last, found);
                EarlyCandidates& early = early_[place];
                if (found.size() > std::size(early.places)) continue;
                early.count = static_cast<uint32_t>(found.size());
                std::copy(found.begin(), found.end(), early.places);
            }
        },
        1);
    merge_index::LargeTable<merge_index::EndKeys>().swap(endKeys_);
}

void MergeSweep::runPass() {
    indexEnds();
    findEarlyCandidates();
    if (!pairsIndexed_) {
        pairs_.build(network_.roadIdMapping);
        pairsIndexed_ = true;
    }

    liveLines_ = list_.size();
    int treated = 0;
    for (size_t place = 0; place < list_.size(); ++place) {
        // Most lines take nothing but a look at their flag and at their
        // early candidates; asking for those lines a little ahead keeps the
        // sweep from waiting on memory at every line.
        if (place + linesAhead < list_.size()) prefetchLine(list_[place + linesAhead]);
        const size_t near = place + linesAhead / 2;
        if (near < list_.size() && early_[near].count != EarlyCandidates::tooMany) {
            const EarlyCandidates& early = early_[near];
            for (uint32_t i = 0; i < early.count; ++i) prefetchLine(list_[early.places[i]]);
        }

        Line* line = list_[place];
        if (!line) continue;  // absorbed earlier in this pass
        const size_t linesBefore = liveLines_;
        if (!line->merged && line->segments.size() < maxMergeSegments) continueLine(place);
        network_.showProgress(static_cast<int>(linesBefore), treated++);
    }
    list_.erase(std::remove(list_.begin(), list_.end(), nullptr), list_.end());
}

void MergeSweep::recordFrom(const Line& line, const uint32_t* places, size_t count, CandidateList& candidates) {
    for (size_t i = 0; i < count; ++i) {
        Line* other = list_[places[i]];
        if (!other || !mayContinue(line, *other)) continue;
        recordContacts(line, *other, places[i], candidates);
    }
}

void MergeSweep::continueLine(size_t place) {
    Line& line = *list_[place];
    if (line.points.size() < 2) return;
    line.merged = true;

    // The signature serves the lookups after a join; most lines take none.
    const EarlyCandidates& early = early_[place];
    bool joined = false;
    uint64_t signature = 0;
    bool signatureKnown = false;
    const auto keyOf = [&](const Point& end) {
        if (!signatureKnown) {
            signature = roadSignature(line);
            signatureKnown = true;
        }
        return endKey(gridKey(end), signature);
    };
    for (;;) {
        CandidateList& candidates = candidates_;
        candidates.records.clear();
        candidates.nStart = 0;
        candidates.nEnd = 0;
        if (!joined && early.count != EarlyCandidates::tooMany) {
            recordFrom(line, early.places, early.count, candidates);
        } else {
            // A join has given the line a new end and a wider box.
            laterPlaces(place, keyOf(line.points.front()), keyOf(line.points.back()), places_);
            recordFrom(line, places_.data(), places_.size(), candidates);
        }
        const MergeCandidate* chosen = chooseContinuation(line, candidates);
        if (!chosen) break;

        Line& other = *chosen->line;
        pairs_.prefetch(other.roadId);
        pairs_.prefetch(line.roadId);
        const JoinPlan plan = beginJoin(line, other);
        // The far end of other becomes an end of the line: its lookup comes
        // after the join.
        ends_.prefetch(keyOf(plan.front ? other.points.front() : other.points.back()));
        if (survivorPoints_.refuses(line, other, plan)) break;
        survivorPoints_.recordJoin(line, other, plan);
        finishJoin(line, other, plan);
        absorb(line, chosen->tag);
        joined = true;
    }
    survivorPoints_.release();
}

void MergeSweep::absorb(Line& survivor, size_t otherPlace) {
    Line* other = list_[otherPlace];
    pairs_.add(other->roadId, survivor.roadId);
    reportTooManySegments(*other, survivor);
    delete other;
    list_[otherPlace] = nullptr;
    --liveLines_;
    network_.mergedInPass = true;
}
