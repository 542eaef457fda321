#include "routing/SharedGridKeys.h"

#include <utility>

#include "core/Parallel.h"

SharedGridKeys::SharedGridKeys(const std::vector<Line*>& lines) {
    // Every point of a routable line, spread over the buckets by its key:
    // blocks of lines on all cores, each block's points of a bucket at a
    // place of their own, buckets one after the other and within a bucket
    // the blocks in list order.
    struct Visit {
        uint64_t cell;
        Holder holder;
        bool operator<(const Visit& o) const { return cell < o.cell || (cell == o.cell && holder < o.holder); }
    };
    constexpr size_t bucketCount = size_t{1} << bucketBits;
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
                for (const Point& point : lines[l]->points) ++place[block * bucketCount + bucketOf(pack(gridKey(point)))];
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
                    const uint64_t cell = pack(gridKey(points[i]));
                    visits[next[bucketOf(cell)]++] =
                        Visit{cell, Holder{static_cast<uint32_t>(l), static_cast<int32_t>(i)}};
                }
            }
        },
        1);
    std::vector<size_t>().swap(place);

    // Each bucket sorted by key, line and point, and only the keys that two
    // lines or more hold kept, at the front of the bucket.
    std::vector<size_t> kept(bucketCount, 0);
    parallelFor(
        bucketCount,
        [&](size_t b) {
            const auto first = visits.begin() + static_cast<std::ptrdiff_t>(visitStart[b]);
            const auto last = visits.begin() + static_cast<std::ptrdiff_t>(visitStart[b + 1]);
            std::sort(first, last);
            auto out = first;
            for (auto run = first; run != last;) {
                auto end = run + 1;
                while (end != last && end->cell == run->cell) ++end;
                // Sorted by line within the key: another line is there when
                // the first and the last differ.
                if ((end - 1)->holder.line != run->holder.line) out = std::move(run, end, out);
                run = end;
            }
            kept[b] = static_cast<size_t>(out - first);
        },
        1);

    bucketStart.assign(bucketCount + 1, 0);
    for (size_t b = 0; b < bucketCount; ++b) bucketStart[b + 1] = bucketStart[b] + kept[b];
    cells.resize(bucketStart[bucketCount]);
    holders.resize(bucketStart[bucketCount]);
    parallelFor(
        bucketCount,
        [&](size_t b) {
            for (size_t k = 0; k < kept[b]; ++k) {
                const Visit& visit = visits[visitStart[b] + k];
                cells[bucketStart[b] + k] = visit.cell;
                holders[bucketStart[b] + k] = visit.holder;
            }
        },
        1);
}
