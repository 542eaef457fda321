// Which line continues a line: the candidates at its two ends, the test of
// the routing node and z-level at the joint, and the heading scores that
// pick the straightest continuation.

#include <algorithm>
#include <cstdint>
#include <string>

#include "config/Config.h"
#include "core/Predicates.h"
#include "processing/MergeSteps.h"

namespace {

// Every score is below this; the first candidate scored replaces it.
constexpr int noScoreYet = 99999;

bool boxesOverlap(const Line& a, const Line& b) {
    return b.minX <= a.maxX && b.maxX >= a.minX && b.minY <= a.maxY && b.maxY >= a.minY;
}

// The attributes that make two lines one road. Zip, levels and road ids do
// not take part; the one-way values are compared by the scoring.
bool sameRoad(const Line& a, const Line& b) {
    return std::equal(std::begin(a.vehicle), std::end(a.vehicle), std::begin(b.vehicle)) && a.type == b.type &&
           a.label == b.label && a.label3 == b.label3 && a.country == b.country && a.region == b.region &&
           a.city == b.city && a.label2 == b.label2 && a.toll == b.toll && a.speed == b.speed &&
           a.roadClass == b.roadClass;
}

// FNV-1a over bytes, then a final mix; deterministic across runs.
uint64_t mixBytes(uint64_t h, const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= 0x100000001B3ULL;
    }
    return h;
}

uint64_t mixText(uint64_t h, const std::string& text) {
    const uint64_t size = text.size();
    h = mixBytes(h, &size, sizeof size);
    return mixBytes(h, text.data(), text.size());
}

uint64_t mixNumber(uint64_t h, int32_t value) { return mixBytes(h, &value, sizeof value); }

SegmentDef* lookUpDefinition(Line& line, size_t pointIndex) {
    bool moved = false;
    Point oldPoint, newPoint, oldNeighbour, newNeighbour;
    return line.segmentAt(static_cast<int>(pointIndex), &moved, &oldPoint, &newPoint, &oldNeighbour, &newNeighbour,
                          false, true);
}

// The two lines may be joined only where their definitions agree on the
// routing node and the z-level, at every pair of ends that coincide. Missing
// definitions are created on the way, as the lookup does.
bool jointsAgree(Line& line, Line& other) {
    const size_t lineLast = line.points.size() - 1;
    const size_t otherLast = other.points.size() - 1;
    const size_t endPairs[4][2] = {{0, 0}, {0, otherLast}, {lineLast, otherLast}, {lineLast, 0}};
    for (const auto& ends : endPairs) {
        if (!line.points[ends[0]].samePosition(other.points[ends[1]])) continue;
        const SegmentDef* mine = lookUpDefinition(line, ends[0]);
        const SegmentDef* theirs = lookUpDefinition(other, ends[1]);
        if (mine->zLevel != theirs->zLevel || mine->nodeId != theirs->nodeId) return false;
    }
    return true;
}

// The heading difference through a joint as the score, or false where
// several candidates meet that end of the line and this one bends beyond the
// angle tolerance. The difference is 360 exactly when it is beyond it.
bool scoreThroughJoint(bool several, const Point& a1, const Point& a2, const Point& b1, const Point& b2,
                       int* score) {
    const int difference = headingDifference(a1, a2, b1, b2);
    if (several && difference > ConfigReader::angleTolerance) return false;
    *score = difference;
    return true;
}

// The score of one candidate, or false when it cannot continue the line.
// The first way of meeting that holds decides; each compares the headings in
// the direction of travel through the joint. Where more than one candidate
// meets an end, only those within the angle tolerance count; a lone one is
// scored at any angle (the difference is 360 beyond the tolerance).
bool scoreCandidate(const Line& line, Line& other, int nStart, int nEnd, int* score) {
    const std::vector<Point>& l = line.points;
    const size_t n = l.size();
    const Point& lineFirst = l.front();
    const Point& lineLast = l.back();
    const std::vector<Point>& k = other.points;
    const size_t m = k.size();

    // The other line comes in front, in its own direction.
    if (lineFirst.samePosition(k.back())) {
        if (other.oneway != line.oneway) return false;
        return scoreThroughJoint(nStart > 1, l[0], l[1], k[m - 2], k[m - 1], score);
    }
    // The other line follows, in its own direction.
    if (lineLast.samePosition(k.front())) {
        if (other.oneway != line.oneway) return false;
        return scoreThroughJoint(nEnd > 1, k[0], k[1], l[n - 2], l[n - 1], score);
    }
    // Head to head: the other line would come in front, turned round.
    if (lineFirst.samePosition(k.front())) {
        if (line.oneway != 0 || other.oneway != 0) return false;
        if (!scoreThroughJoint(nStart > 1, l[1], l[0], k[0], k[1], score)) return false;
        other.reverse();
        return true;
    }
    // Tail to tail: the other line would follow, turned round.
    if (lineLast.samePosition(k.back())) {
        if (line.oneway != 0 || other.oneway != 0) return false;
        if (!scoreThroughJoint(nEnd > 1, l[n - 2], l[n - 1], k[m - 1], k[m - 2], score)) return false;
        other.reverse();
        return true;
    }
    return false;
}

}  // namespace

uint64_t roadSignature(const Line& line) {
    // The same members as sameRoad, each with its length, so that equal
    // attributes always give equal signatures.
    uint64_t h = 0xCBF29CE484222325ULL;
    for (const int32_t flag : line.vehicle) h = mixNumber(h, flag);
    h = mixNumber(h, line.type);
    h = mixText(h, line.label);
    h = mixText(h, line.label3);
    h = mixText(h, line.country);
    h = mixText(h, line.region);
    h = mixText(h, line.city);
    h = mixText(h, line.label2);
    h = mixNumber(h, line.toll);
    h = mixNumber(h, line.speed);
    h = mixNumber(h, line.roadClass);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    return h;
}

bool mayContinue(const Line& line, const Line& other) {
    // A line of fewer than two points has no heading to score.
    return &other != &line && !other.merged && other.points.size() >= 2 && boxesOverlap(line, other) &&
           line.segments.size() + other.segments.size() < maxMergeSegments;
}

void recordContacts(const Line& line, Line& other, size_t tag, CandidateList& candidates) {
    const Point& lineFirst = line.points.front();
    const Point& lineLast = line.points.back();
    const bool startContact =
        lineFirst.samePosition(other.points.back()) || lineFirst.samePosition(other.points.front());
    const bool endContact = lineLast.samePosition(other.points.front()) || lineLast.samePosition(other.points.back());
    if (!startContact && !endContact) return;
    if (!sameRoad(line, other)) return;

    if (startContact) {
        candidates.records.push_back({&other, tag});
        ++candidates.nStart;
    }
    if (endContact) {
        candidates.records.push_back({&other, tag});
        ++candidates.nEnd;
    }
}

const MergeCandidate* chooseContinuation(Line& line, CandidateList& candidates) {
    // Drop the candidates whose joint disagrees. Only a line with
    // definitions has anything to disagree with, and a candidate without
    // any agrees with every joint.
    std::vector<MergeCandidate>& records = candidates.records;
    if (!line.segments.empty()) {
        size_t kept = 0;
        for (const MergeCandidate& candidate : records) {
            if (candidate.line->segments.empty() || jointsAgree(line, *candidate.line)) records[kept++] = candidate;
        }
        records.resize(kept);
    }

    // The smallest bend wins; of equal scores the first scored.
    const MergeCandidate* best = nullptr;
    int bestScore = noScoreYet;
    for (const MergeCandidate& candidate : records) {
        int score = 0;
        if (!scoreCandidate(line, *candidate.line, candidates.nStart, candidates.nEnd, &score)) continue;
        if (score < bestScore) {
            bestScore = score;
            best = &candidate;
        }
    }
    return best;
}
