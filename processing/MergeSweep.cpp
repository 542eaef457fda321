#include "processing/MergeSweep.h"

#include <algorithm>

#include "processing/MergeSteps.h"

MergeSweep::MergeSweep(LineMerge& network, std::vector<Line*>& list) : network_(network), list_(list) {}

bool MergeSweep::canSweep(const std::vector<Line*>& list) {
    return std::is_sorted(list.begin(), list.end(), minXBefore);
}

namespace {

// The index cell of a line end: its grid cell mixed with the line's road
// signature, so that the lines of one crowded junction fall into as many
// cells as they have kinds of road. Two ends of matching lines at one grid
// cell always share an index cell; a cell shared by chance only brings
// lines that the contact and attribute tests then turn away.
GridKey endCell(const GridKey& cell, uint64_t signature) {
    return GridKey{cell.x ^ static_cast<int64_t>(signature), cell.y ^ static_cast<int64_t>(signature >> 17)};
}

}  // namespace

void MergeSweep::indexEnds() {
    // Only a line that can be a candidate at the start of the pass is
    // indexed: flags are only ever set and definitions only ever added
    // during a pass, so no other line becomes one. The attributes of a line
    // do not change during a pass (a join takes in only lines whose
    // attributes match, and turning a line round changes its one-way value
    // alone), so each line's signature holds for the whole pass.
    ends_.reset(list_.size());
    signatures_.resize(list_.size());
    for (size_t place = 0; place < list_.size(); ++place) {
        const Line& line = *list_[place];
        signatures_[place] = roadSignature(line);
        if (line.merged || line.points.size() < 2 || line.segments.size() >= maxMergeSegments) continue;
        const GridKey first = gridKey(line.points.front());
        const GridKey last = gridKey(line.points.back());
        ends_.add(endCell(first, signatures_[place]), static_cast<uint32_t>(place));
        if (last != first) ends_.add(endCell(last, signatures_[place]), static_cast<uint32_t>(place));
    }
}

void MergeSweep::runPass() {
    indexEnds();
    if (!pairsIndexed_) {
        pairs_.build(network_.roadIdMapping);
        pairsIndexed_ = true;
    }

    liveLines_ = list_.size();
    int treated = 0;
    for (size_t place = 0; place < list_.size(); ++place) {
        Line* line = list_[place];
        if (!line) continue;  // absorbed earlier in this pass
        const size_t linesBefore = liveLines_;
        if (!line->merged && line->segments.size() < maxMergeSegments) continueLine(place);
        network_.showProgress(static_cast<int>(linesBefore), treated++);
    }
    list_.erase(std::remove(list_.begin(), list_.end(), nullptr), list_.end());
}

void MergeSweep::collectCandidates(const Line& line, size_t place, CandidateList& candidates) {
    places_.clear();
    const auto note = [this](uint32_t found) { places_.push_back(found); };
    const uint64_t signature = signatures_[place];
    const GridKey first = endCell(gridKey(line.points.front()), signature);
    const GridKey last = endCell(gridKey(line.points.back()), signature);
    ends_.forEach(first, note);
    if (last != first) ends_.forEach(last, note);

    // In list order, each line once, as the walk meets them.
    std::sort(places_.begin(), places_.end());
    places_.erase(std::unique(places_.begin(), places_.end()), places_.end());
    for (const uint32_t found : places_) {
        Line* other = list_[found];
        if (!other || !mayContinue(line, *other)) continue;
        recordContacts(line, *other, found, candidates);
    }
}

void MergeSweep::continueLine(size_t place) {
    Line& line = *list_[place];
    if (line.points.size() < 2) return;
    line.merged = true;

    for (;;) {
        CandidateList& candidates = candidates_;
        candidates.records.clear();
        candidates.nStart = 0;
        candidates.nEnd = 0;
        collectCandidates(line, place, candidates);
        const MergeCandidate* chosen = chooseContinuation(line, candidates);
        if (!chosen) break;

        Line& other = *chosen->line;
        const JoinPlan plan = beginJoin(line, other);
        if (survivorPoints_.refuses(line, other, plan)) break;
        survivorPoints_.recordJoin(line, other, plan);
        finishJoin(line, other, plan);
        absorb(line, chosen->tag);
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
