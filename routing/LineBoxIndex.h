#pragma once
// A static index over the bounding boxes of lines: which boxes overlap a
// given box. Built once for a stage whose boxes do not change, it replaces
// the scan of every line against every other.
//
// Boxes are closed: two boxes that only touch overlap. The test on each
// indexed box is exactly
//   box.maxX >= query.minX && query.maxX >= box.minX &&
//   box.maxY >= query.minY && query.maxY >= box.minY
// so a caller gets the same set as that plain comparison over all boxes.

#include <cstddef>
#include <cstdint>
#include <vector>

struct LineBox {
    double minX = 0.0;
    double maxX = 0.0;
    double minY = 0.0;
    double maxY = 0.0;
};

class LineBoxIndex {
public:
    struct Entry {
        LineBox box;
        int32_t id = 0;  // the caller's number for the box, e.g. its list position
    };

    // Boxes with a NaN side can overlap nothing and are left out.
    explicit LineBoxIndex(std::vector<Entry> entries);

    // Replaces `ids` by the ids of every indexed box that overlaps `query`,
    // ascending.
    void query(const LineBox& query, std::vector<int32_t>& ids) const;

    // Appends the ids of every indexed box that overlaps `query` to `ids`,
    // in no particular order.
    void appendOverlapping(const LineBox& query, std::vector<int32_t>& ids) const;

private:
    // Children per node. Small enough that a node's boxes share a cache
    // line or two, large enough to keep the tree shallow.
    static constexpr size_t fanout = 16;

    // levels[0] holds one box per group of `fanout` entries, levels[k] one
    // per group of `fanout` boxes of levels[k - 1]; the last level has a
    // single box, the root.
    std::vector<Entry> leaves;
    std::vector<std::vector<LineBox>> levels;

    void collect(size_t level, size_t node, const LineBox& query, std::vector<int32_t>& ids) const;
};
