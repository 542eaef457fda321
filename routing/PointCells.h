#pragma once
// The points of the routable lines by the cell they stand in: for each cell,
// the points there, as a list position and a point index. The routing
// stages find the lines that meet through it, so their cost follows the
// points and the places lines share, whatever the extent of the lines: a
// trunk road across the country meets only the roads near its points, not
// every road its box overlaps.
//
// A cell is a 64-bit number that the caller computes from a point: the grid
// key of the point, packed (gridCell), or a cell of the junction tolerance.
// Points move in the routing (node moves), so the index is a snapshot with
// notes added: a caller that moves points notes where they went. A listed
// point may have moved on since; users compare its cell as it stands.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Line.h"
#include "core/Parallel.h"
#include "core/Point.h"

class PointCells {
public:
    // A point of a line of the list.
    struct Holder {
        uint32_t line;  // list position
        int32_t point;  // index in the line's points
        bool operator<(const Holder& o) const { return line < o.line || (line == o.line && point < o.point); }
        bool operator==(const Holder& o) const { return line == o.line && point == o.point; }
    };

    // The grid key of a point in one word. Two keys that pack alike only
    // share a cell; users compare the full key.
    static uint64_t gridCell(const GridKey& key) {
        return static_cast<uint64_t>(static_cast<uint32_t>(key.x)) << 32 | static_cast<uint32_t>(key.y);
    }
    static uint64_t gridCell(const Point& point) { return gridCell(gridKey(point)); }

    // The points of the routable lines (road id not -1) as they stand, each
    // in cellOf(point). With `sharedOnly`, only the cells that points of two
    // lines or more stand in are kept.
    template <typename CellOf>
    PointCells(const std::vector<Line*>& lines, CellOf cellOf, bool sharedOnly);

    // Calls visit(holder) for every point listed in `cell`: the snapshot's,
    // then those noted since. A point may no longer stand there, and one
    // may come more than once.
    template <typename Visit>
    void forEachListed(uint64_t cell, Visit&& visit) const {
        const uint64_t hash = hashOf(cell);
        const size_t slot = static_cast<size_t>(hash >> slotShift);
        for (size_t at = slotStart[slot]; at != slotStart[slot + 1]; ++at) {
            if (cells[at] == cell) visit(holders[at]);
        }
        if (!notedInSlot[slot]) return;
        const auto found = noted.find(cell);
        if (found == noted.end()) return;
        for (const Holder& holder : found->second) visit(holder);
    }

    // A point that stands in `cell` now. A point noted there before is not
    // listed again.
    void note(uint64_t cell, const Holder& holder) {
        if (!notedOnce.insert(NotedPoint{cell, holder}).second) return;
        noted[cell].push_back(holder);
        notedInSlot[static_cast<size_t>(hashOf(cell) >> slotShift)] = 1;
    }

    // Every point of the snapshot, grouped by cell.
    const std::vector<Holder>& listedPoints() const { return holders; }

private:
    // Cells are ordered by a hash that is a one-to-one map of the cell, so
    // the points of one cell lie together, and the top bits of the hash
    // find them: first one of the buckets that the points are spread over
    // while the index is built, then one of the slots of the directory.
    static uint64_t hashOf(uint64_t cell) { return cell * 0x9E3779B97F4A7C15ULL; }
    static constexpr size_t bucketBits = 8;
    static constexpr size_t bucketCount = size_t{1} << bucketBits;
    static size_t bucketOf(uint64_t cell) { return static_cast<size_t>(hashOf(cell) >> (64 - bucketBits)); }
    struct CellHash {
        size_t operator()(uint64_t cell) const {
            const uint64_t h = (cell ^ (cell >> 31)) * 0xBF58476D1CE4E5B9ULL;
            return static_cast<size_t>(h ^ (h >> 29));
        }
    };

    // The snapshot, ordered by hash: the points of the cells of slot s lie
    // at cells[slotStart[s] .. slotStart[s+1]), each with its holder beside
    // it in `holders`. About eight points share a slot.
    unsigned slotShift = 64 - bucketBits;
    std::vector<size_t> slotStart;
    std::vector<uint64_t> cells;
    std::vector<Holder> holders;
    std::vector<uint8_t> notedInSlot;  // whether a point was noted in a cell of the slot
    std::unordered_map<uint64_t, std::vector<Holder>, CellHash> noted;
    struct NotedPoint {
        uint64_t cell;
        Holder holder;
        bool operator==(const NotedPoint& o) const { return cell == o.cell && holder == o.holder; }
    };
    struct NotedPointHash {
        size_t operator()(const NotedPoint& p) const {
            return CellHash()(p.cell ^ (static_cast<uint64_t>(p.holder.line) << 32 | static_cast<uint32_t>(p.holder.point)) *
                                           0x9E3779B97F4A7C15ULL);
        }
    };
    std::unordered_set<NotedPoint, NotedPointHash> notedOnce;
};

template <typename CellOf>
PointCells::PointCells(const std::vector<Line*>& lines, CellOf cellOf, bool sharedOnly) {
    // Every point of a routable line, spread over the buckets by its cell:
    // blocks of lines on all cores, each block's points of a bucket at a
    // place of their own, buckets one after the other and within a bucket
    // the blocks in list order.
    struct Visit {
        uint64_t cell;
        Holder holder;
        bool operator<(const Visit& o) const {
            const uint64_t hash = hashOf(cell);
            const uint64_t otherHash = hashOf(o.cell);
            return hash < otherHash || (hash == otherHash && holder < o.holder);
        }
    };
    constexpr size_t blockCount = 64;
    auto blockLines = [&](size_t block) {
        return std::make_pair(block * lines.size() / blockCount, (block + 1) * lines.size() / blockCount);
    };
    std::vector<size_t> place(blockCount * bucketCount, 0);
    parallelFor(
        blockCount,
        [&](size_t block) {
            const auto [first, last] = blockLines(block);
            for (size_t l = first; l < last; ++l) {
                if (lines[l]->roadId == -1) continue;
                for (const Point& point : lines[l]->points) ++place[block * bucketCount + bucketOf(cellOf(point))];
            }
        },
        1);
    std::vector<size_t> visitStart(bucketCount + 1, 0);
    size_t total = 0;
    for (size_t b = 0; b < bucketCount; ++b) {
        visitStart[b] = total;
        for (size_t block = 0; block < blockCount; ++block) {
            const size_t count = place[block * bucketCount + b];
            place[block * bucketCount + b] = total;
            total += count;
        }
    }
    visitStart[bucketCount] = total;

    std::vector<Visit> visits(total);
    parallelFor(
        blockCount,
        [&](size_t block) {
            const auto [first, last] = blockLines(block);
            size_t* next = &place[block * bucketCount];
            for (size_t l = first; l < last; ++l) {
                if (lines[l]->roadId == -1) continue;
                const std::vector<Point>& points = lines[l]->points;
                for (size_t i = 0; i < points.size(); ++i) {
                    const uint64_t cell = cellOf(points[i]);
                    visits[next[bucketOf(cell)]++] =
                        Visit{cell, Holder{static_cast<uint32_t>(l), static_cast<int32_t>(i)}};
                }
            }
        },
        1);
    std::vector<size_t>().swap(place);

    // Each bucket sorted by cell, line and point; with sharedOnly only the
    // cells that two lines or more hold stay, at the front of the bucket.
    std::vector<size_t> kept(bucketCount, 0);
    parallelFor(
        bucketCount,
        [&](size_t b) {
            const auto first = visits.begin() + static_cast<std::ptrdiff_t>(visitStart[b]);
            const auto last = visits.begin() + static_cast<std::ptrdiff_t>(visitStart[b + 1]);
            std::sort(first, last);
            if (!sharedOnly) {
                kept[b] = static_cast<size_t>(last - first);
                return;
            }
            auto out = first;
            for (auto run = first; run != last;) {
                auto end = run + 1;
                while (end != last && end->cell == run->cell) ++end;
                // Sorted by line within the cell: another line is there when
                // the first and the last differ.
                if ((end - 1)->holder.line != run->holder.line) out = std::move(run, end, out);
                run = end;
            }
            kept[b] = static_cast<size_t>(out - first);
        },
        1);

    std::vector<size_t> bucketStart(bucketCount + 1, 0);
    for (size_t b = 0; b < bucketCount; ++b) bucketStart[b + 1] = bucketStart[b] + kept[b];
    const size_t listed = bucketStart[bucketCount];
    cells.resize(listed);
    holders.resize(listed);
    unsigned slotBits = bucketBits;
    while (slotBits < 40 && (size_t{1} << (slotBits + 3)) < listed) ++slotBits;
    slotShift = 64 - slotBits;
    const size_t slotsPerBucket = size_t{1} << (slotBits - bucketBits);
    slotStart.assign((size_t{1} << slotBits) + 1, listed);
    notedInSlot.assign(size_t{1} << slotBits, 0);
    parallelFor(
        bucketCount,
        [&](size_t b) {
            size_t slot = b * slotsPerBucket;
            for (size_t k = 0; k < kept[b]; ++k) {
                const Visit& visit = visits[visitStart[b] + k];
                const size_t at = bucketStart[b] + k;
                cells[at] = visit.cell;
                holders[at] = visit.holder;
                const size_t visitSlot = static_cast<size_t>(hashOf(visit.cell) >> slotShift);
                while (slot <= visitSlot) slotStart[slot++] = at;
            }
            for (; slot < (b + 1) * slotsPerBucket; ++slot) slotStart[slot] = bucketStart[b + 1];
        },
        1);
}
