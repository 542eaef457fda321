#pragma once
// The steps of the line merging that its two walks share. mergeLine walks
// the list from its first line, as it must where lines before the one being
// continued can still be candidates (the silent merging of the parts of one
// record); the sweep (processing/MergeSweep.h) finds the same candidates
// through an index of line ends. Both hand them to the same steps below, so
// that the choice, the join and their side effects are one piece of code.
//
// Where they live:
//   processing/Sorting.cpp       minXBefore, sortByMinX
//   processing/MergeChoice.cpp   mayContinue, recordContacts, roadSignature, chooseContinuation
//   processing/MergeJoin.cpp     beginJoin, sharesAnotherPoint, finishJoin, unifyJointNodes,
//                                Line::join

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Line.h"

// A line takes part in merging only while it holds fewer definitions than
// this; two lines are joined only when they hold fewer together.
constexpr size_t maxMergeSegments = 60;

// The order of the merging sweeps: ascending minX. A NaN minX sorts after
// every number, so that the order stays a strict weak order.
bool minXBefore(const Line* a, const Line* b);

// Stable sort by minXBefore, without a console line.
void sortByMinX(std::vector<Line*>& list);

// One recorded candidate: the line and the caller's tag for it (its place in
// the caller's list), so that the caller can remove the one that is joined.
struct MergeCandidate {
    Line* line = nullptr;
    size_t tag = 0;
};

// The candidates of one line in list order; a line that meets both ends is
// recorded twice. nStart and nEnd count the records of each end.
struct CandidateList {
    std::vector<MergeCandidate> records;
    int nStart = 0;
    int nEnd = 0;
};

// Whether `other` may continue `line` at all, before its ends and attributes
// are looked at: not the line itself, not flagged as merged, at least two
// points, boxes that overlap, and fewer than 60 definitions together.
bool mayContinue(const Line& line, const Line& other);

// Records `other` once for each end of `line` that it meets, when its
// attributes match.
void recordContacts(const Line& line, Line& other, size_t tag, CandidateList& candidates);

// A hash of the attributes that recordContacts compares: lines whose
// attributes match have the same signature (the converse need not hold), so
// an index may keep lines of different signatures apart.
uint64_t roadSignature(const Line& line);

// The joint test, the heading scores and the choice: the candidate to join,
// or null when none was scored. Scoring reverses two-way candidates that
// meet head to head or tail to tail, whether or not they are chosen.
const MergeCandidate* chooseContinuation(Line& line, CandidateList& candidates);

// A join split at its refusal test, so that the sweep can answer that test
// from its index of point positions while the steps before and after it stay
// those of Line::join.
struct JoinPlan {
    SegmentDef* survivorFirst = nullptr;  // the survivor's definition at point 0
    bool front = false;                   // other comes in front of the survivor
    size_t survivorJoint = 0;             // the joint's point index on the survivor
    size_t otherJoint = 0;                // and on the other line
};

// The steps before the refusal test: both lines get a definition at point 0.
JoinPlan beginJoin(Line& survivor, Line& other);

// The refusal test as written: whether any point of survivor is at the same
// position as any point of other, the joint pair of the plan apart.
bool sharesAnotherPoint(const Line& survivor, const Line& other, const JoinPlan& plan);

// The steps after the test: node ids at the joint, definitions, points, box
// and length. The caller deletes other afterwards.
void finishJoin(Line& survivor, Line& other, const JoinPlan& plan);

// The two definitions of one joint become one routing node: a missing node
// takes the other's; two different nodes become a new node from
// LineMerge::nextNodeId that both old ids map to in LineMerge::nodIdMapping.
// The join removes `first` (the part in front) afterwards.
void unifyJointNodes(SegmentDef& first, SegmentDef& second);

// After a join: the notice when the survivor now holds 60 or more
// definitions. The merge stands; the line just takes no further one.
void reportTooManySegments(const Line& absorbed, const Line& survivor);
