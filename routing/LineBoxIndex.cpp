#include "routing/LineBoxIndex.h"

#include <algorithm>
#include <cmath>

#include "core/Parallel.h"

namespace {

bool overlaps(const LineBox& box, const LineBox& query) {
    return box.maxX >= query.minX && query.maxX >= box.minX && box.maxY >= query.minY && query.maxY >= box.minY;
}

bool hasNaN(const LineBox& box) {
    return std::isnan(box.minX) || std::isnan(box.maxX) || std::isnan(box.minY) || std::isnan(box.maxY);
}

// The smallest box holding both. A node's box holds every box below it, so
// whenever an entry overlaps the query, every node above it does too.
void include(LineBox& into, const LineBox& box) {
    into.minX = std::min(into.minX, box.minX);
    into.maxX = std::max(into.maxX, box.maxX);
    into.minY = std::min(into.minY, box.minY);
    into.maxY = std::max(into.maxY, box.maxY);
}

double centreX(const LineBoxIndex::Entry& entry) { return (entry.box.minX + entry.box.maxX) * 0.5; }
double centreY(const LineBoxIndex::Entry& entry) { return (entry.box.minY + entry.box.maxY) * 0.5; }

}  // namespace

LineBoxIndex::LineBoxIndex(std::vector<Entry> entries) : leaves(std::move(entries)) {
    leaves.erase(std::remove_if(leaves.begin(), leaves.end(), [](const Entry& e) { return hasNaN(e.box); }),
                 leaves.end());
    if (leaves.empty()) return;

    // Sort-tile-recursive packing: vertical slices by centre x, each slice
    // ordered by centre y, then runs of `fanout` entries form the leaves.
    // Neighbouring boxes so share nodes and a query visits few of them.
    const size_t leafCount = (leaves.size() + fanout - 1) / fanout;
    const size_t sliceCount = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(leafCount))));
    const size_t sliceSize = sliceCount * fanout;
    auto byX = [](const Entry& a, const Entry& b) { return centreX(a) < centreX(b); };
    auto byY = [](const Entry& a, const Entry& b) { return centreY(a) < centreY(b); };
    std::sort(leaves.begin(), leaves.end(), byX);
    // The slices are sorted each on its own, so side by side.
    const size_t slices = (leaves.size() + sliceSize - 1) / sliceSize;
    parallelFor(slices, [&](size_t slice) {
        const size_t start = slice * sliceSize;
        const size_t end = std::min(start + sliceSize, leaves.size());
        std::sort(leaves.begin() + static_cast<std::ptrdiff_t>(start), leaves.begin() + static_cast<std::ptrdiff_t>(end),
                  byY);
    }, 1);

    // Each level boxes runs of `fanout` items of the level below, up to a
    // single root.
    std::vector<LineBox> level;
    for (size_t start = 0; start < leaves.size(); start += fanout) {
        LineBox box = leaves[start].box;
        for (size_t i = start + 1; i < std::min(start + fanout, leaves.size()); ++i) include(box, leaves[i].box);
        level.push_back(box);
    }
    levels.push_back(std::move(level));
    while (levels.back().size() > 1) {
        const std::vector<LineBox>& below = levels.back();
        std::vector<LineBox> above;
        for (size_t start = 0; start < below.size(); start += fanout) {
            LineBox box = below[start];
            for (size_t i = start + 1; i < std::min(start + fanout, below.size()); ++i) include(box, below[i]);
            above.push_back(box);
        }
        levels.push_back(std::move(above));
    }
}

void LineBoxIndex::query(const LineBox& queryBox, std::vector<int32_t>& ids) const {
    ids.clear();
    appendOverlapping(queryBox, ids);
    std::sort(ids.begin(), ids.end());
}

void LineBoxIndex::appendOverlapping(const LineBox& queryBox, std::vector<int32_t>& ids) const {
    if (levels.empty()) return;
    collect(levels.size() - 1, 0, queryBox, ids);
}

void LineBoxIndex::collect(size_t level, size_t node, const LineBox& queryBox, std::vector<int32_t>& ids) const {
    if (!overlaps(levels[level][node], queryBox)) return;
    const size_t first = node * fanout;
    if (level == 0) {
        const size_t end = std::min(first + fanout, leaves.size());
        for (size_t i = first; i < end; ++i) {
            if (overlaps(leaves[i].box, queryBox)) ids.push_back(leaves[i].id);
        }
        return;
    }
    const size_t end = std::min(first + fanout, levels[level - 1].size());
    for (size_t child = first; child < end; ++child) collect(level - 1, child, queryBox, ids);
}
