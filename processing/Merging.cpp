// Line merging: passes over a list that join, end to end, the lines that
// continue each other as one road, until a pass merges nothing.
//
// A pass over the network's own list in minX order runs as a sweep over an
// index of line ends (processing/MergeSweep.h), which finds the same
// candidates as the walk from the first line in about L log L instead of L².
// The silent merging of the parts of one record, where lines before the one
// being continued are candidates too, and a list that is not in minX order
// take the walk itself.

#include <algorithm>
#include <iostream>

#include "core/Parallel.h"
#include "core/merge.h"
#include "processing/MergeSteps.h"
#include "processing/MergeSweep.h"

namespace {

// One pass as a walk over the list. A line that is continued stays in the
// list, but in silent mode lines in front of it may be absorbed, so that it
// moves forward; the walk goes on after wherever it stands now.
void walkList(LineMerge& network, std::vector<Line*>& list, bool silent) {
    int treated = 0;
    for (size_t place = 0; place < list.size();) {
        Line* line = list[place];
        const size_t linesBefore = list.size();
        if (!line->merged && line->segments.size() < maxMergeSegments) network.mergeLine(list, &list[place], silent);
        network.showProgress(static_cast<int>(linesBefore), treated++);

        place = std::min(place, list.size() - 1);
        while (list[place] != line) --place;
        ++place;
    }
}

}  // namespace

void reportTooManySegments(const Line& absorbed, const Line& survivor) {
    if (survivor.segments.size() >= maxMergeSegments) {
        std::cout << "Too many segments: " << absorbed.roadId << "," << survivor.roadId << std::endl;
    }
}

void LineMerge::mergeLines(std::vector<Line*>& list, bool silent) {
    if (!silent) std::cout << "Merging lines" << std::endl;

    MergeSweep sweep(*this, list);
    bool inOrder = !silent && MergeSweep::canSweep(list);
    for (;;) {
        mergedInPass = false;
        if (!silent && inOrder) {
            sweep.runPass();
        } else {
            walkList(*this, list, silent);
            sweep.forgetPairs();
        }
        if (!mergedInPass) break;

        // Joins have widened boxes: the next pass needs minX order again,
        // and every line takes part in it afresh.
        if (&list == &lines) {
            sortLinesByMinX();
        } else {
            sortByMinX(list);
        }
        inOrder = true;
        parallelFor(list.size(), [&list](size_t place) { list[place]->merged = false; }, 4096);
        std::cout << "Merging..." << std::endl;
    }
    std::cout << "\rNumber of elements after merge: " << list.size() << std::endl;
}

void LineMerge::mergeLine(std::vector<Line*>& list, Line** position, bool silent) {
    Line& line = **position;
    // A line of fewer than two points has no heading to score.
    if (line.points.size() < 2) return;

    // Joins repeat on the same line until it has no continuation left; the
    // line's place may change, the line does not.
    for (;;) {
        if (!silent) line.merged = true;

        // The walk from the first line ends at the first line beyond this
        // one's box in minX order.
        CandidateList candidates;
        for (size_t place = 0; place < list.size(); ++place) {
            Line* other = list[place];
            if (other->minX > line.maxX) break;
            if (!mayContinue(line, *other)) continue;
            recordContacts(line, *other, place, candidates);
        }
        const MergeCandidate* chosen = chooseContinuation(line, candidates);
        if (!chosen) return;

        Line* other = chosen->line;
        if (!line.join(*other)) return;
        addRoadIdPair(other->roadId, line.roadId);
        reportTooManySegments(*other, line);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(chosen->tag));
        delete other;
        mergedInPass = true;
    }
}

void LineMerge::addRoadIdPair(int64_t absorbedId, int64_t survivingId) {
    // A negative id is no road: nothing to re-point or record.
    if (absorbedId < 0) return;

    bool known = false;
    if (absorbedId == survivingId) {
        // A road absorbed by itself (two parts of one record) re-points
        // nothing; only whether the pair is known matters, and the import
        // records it just before it merges the parts, so look from the back.
        known = std::any_of(roadIdMapping.rbegin(), roadIdMapping.rend(), [absorbedId](const RoadIdPair& pair) {
            return pair.orgRoadId == absorbedId && pair.newRoadId == absorbedId;
        });
    } else {
        // Every pair that led to the absorbed road now leads to the survivor.
        for (RoadIdPair& pair : roadIdMapping) {
            if (pair.newRoadId == absorbedId) pair.newRoadId = survivingId;
            if (pair.orgRoadId == absorbedId && pair.newRoadId == survivingId) known = true;
        }
    }
    if (!known) roadIdMapping.push_back(RoadIdPair{absorbedId, survivingId});
}
