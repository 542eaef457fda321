#pragma once
// The ESRI writers on all threads. A writer walks its items (lines, node
// positions, id pairs) in writing order; each item gives none, one or
// several records. Both passes take a block of items at a time:
//
//   measureInBlocks   the field widths, measured on all threads block by
//                     block and added up in item order;
//   writeInBlocks     the records of a block are counted and formatted (with
//                     their shapes) by one thread into a buffer of its own,
//                     while other threads format other blocks, and appended
//                     to the files in block order (routing/OrderedBlocks.h).
//
// The files therefore come out the same for any number of threads. Work on
// the items must not depend on their order: ids under ENUMERATE are asked
// for beforehand, in order (routing/Renumbering.h).

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/Parallel.h"
#include "core/Point.h"
#include "routing/OrderedBlocks.h"
#include "routing/OutputFiles.h"

// Items per block: many blocks per thread, so that the threads share the
// work evenly, and a block's records take a megabyte or two (a thread holds
// one block at a time).
constexpr size_t itemsPerBlock = 2048;

// A row that takes the values and keeps nothing: for the pass that asks for
// the ids in writing order.
struct IgnoredRow {
    void integer(int, int64_t) {}
    void text(int, const std::string&) {}
};

// The number of blocks of count items.
inline size_t blockCount(size_t count) { return (count + itemsPerBlock - 1) / itemsPerBlock; }

// body(block, begin, end) for every block of items [0, count), on all
// threads; each call may write only what belongs to its block.
template <class Body>
void forEachBlock(size_t count, Body body) {
    parallelFor(
        blockCount(count),
        [&](size_t block) { body(block, block * itemsPerBlock, std::min(count, (block + 1) * itemsPerBlock)); }, 1);
}

// measure(item, widths) for every item; the widths that fit them all.
template <class Measure>
FieldWidths measureInBlocks(const std::vector<OutputField>& fields, size_t count, Measure measure) {
    std::vector<FieldWidths> parts(blockCount(count), FieldWidths(fields));
    forEachBlock(count, [&](size_t block, size_t begin, size_t end) {
        for (size_t item = begin; item < end; ++item) measure(item, parts[block]);
    });
    FieldWidths widths(fields);
    for (const FieldWidths& part : parts) widths.take(part);
    return widths;
}

// The records of one block of items: table records, and the shape or point
// of each.
class RecordBlock {
public:
    explicit RecordBlock(OutputFile& file) : file_(file) {}

    // Counts and formats the records of items [begin, end); what the
    // previous block held is gone.
    template <class RecordsOf, class Fill>
    void format(size_t begin, size_t end, RecordsOf& recordsOf, Fill& fill) {
        begin_ = begin;
        firstSlot_.assign(end - begin + 1, 0);
        for (size_t i = 0; i < end - begin; ++i) firstSlot_[i + 1] = firstSlot_[i] + recordsOf(begin + i);
        const size_t count = firstSlot_.back();
        tuples_.resize(count * file_.layout().length);
        if (file_.shapeType() == SHPT_POINT) points_.resize(count);
        if (file_.shapeType() == SHPT_ARC) {
            arcs_.resize(count);
            x_.clear();
            y_.clear();
        }
        for (size_t i = 0; i < end - begin; ++i) {
            if (firstSlot_[i + 1] > firstSlot_[i]) fill(begin + i, *this, firstSlot_[i]);
        }
    }

    RecordText record(size_t slot) { return RecordText(file_.layout(), tuples_.data() + slot * file_.layout().length); }
    // The arc of a slot, through the points of a line.
    void setArc(size_t slot, const std::vector<Point>& points);
    void setPoint(size_t slot, const Point& point) { points_[slot] = point; }

    // Appends the records in item order, each shape freed as soon as it is
    // written; beforeAppend(item) comes just before the item's records.
    template <class BeforeAppend>
    void append(BeforeAppend& beforeAppend) {
        for (size_t i = 0; i + 1 < firstSlot_.size(); ++i) {
            beforeAppend(begin_ + i);
            for (size_t slot = firstSlot_[i]; slot < firstSlot_[i + 1]; ++slot) appendRecord(slot);
        }
    }

private:
    void appendRecord(size_t slot) {
        if (file_.shapeType() == SHPT_POINT) file_.appendPoint(points_[slot]);
        if (file_.shapeType() == SHPT_ARC) appendArc(arcs_[slot]);
        file_.appendRecord(tuples_.data() + slot * file_.layout().length);
    }

    // Where an arc's vertices lie in x_ and y_, and its extent.
    struct Arc {
        size_t firstVertex = 0;
        int vertices = 0;
        double xMin = 0.0, yMin = 0.0, xMax = 0.0, yMax = 0.0;
    };
    void appendArc(const Arc& arc);

    OutputFile& file_;
    size_t begin_ = 0;
    std::vector<size_t> firstSlot_;  // per item of the block, and the end
    std::vector<char> tuples_;
    std::vector<Point> points_;
    // The vertices of all arcs of the block one after another, and zeros
    // for the heights and measures that a two-dimensional arc has as well.
    std::vector<Arc> arcs_;
    std::vector<double> x_, y_, zeros_;
};

// Writes the records of items [0, count) to file:
//   recordsOf(item)              how many records the item gives;
//   fill(item, block, slot)      formats them into block slots slot, slot+1, ...;
//   beforeAppend(item)           runs in item order, just before the item's
//                                records are appended.
// recordsOf and fill run on any thread, and so may beforeAppend, but only
// ever one at a time. A failed file takes no records.
template <class RecordsOf, class Fill, class BeforeAppend>
void writeInBlocks(OutputFile& file, size_t count, RecordsOf recordsOf, Fill fill, BeforeAppend beforeAppend) {
    forEachOrderedBlock(
        count, itemsPerBlock, [&] { return std::make_unique<RecordBlock>(file); },
        [&](RecordBlock& block, size_t begin, size_t end) { block.format(begin, end, recordsOf, fill); },
        [&](RecordBlock& block) { block.append(beforeAppend); });
}

// The same without anything to do between the items.
template <class RecordsOf, class Fill>
void writeInBlocks(OutputFile& file, size_t count, RecordsOf recordsOf, Fill fill) {
    writeInBlocks(file, count, recordsOf, fill, [](size_t) {});
}
