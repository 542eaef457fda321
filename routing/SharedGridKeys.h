#pragma once
// Where the routable lines meet on the grid: for every grid key that points
// of two routable lines or more hold, the points that stand there, as a list
// position and a point index.
//
// The lines are found by sorting every point by its key once, so the cost
// follows the points and the places they share, whatever the extent of the
// lines: a trunk road across the country meets only the roads it shares a
// point with, not every road its box overlaps.
//
// Points move in the generic routing (node moves), so the lists are a
// snapshot with notes added: a caller that moves points notes, for each key
// a point was moved to, every point standing there afterwards. A listed
// point may have moved on since; users compare its key as it stands.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/Line.h"
#include "core/Point.h"

class SharedGridKeys {
public:
    // A point of a line of the list.
    struct Holder {
        uint32_t line;  // list position
        int32_t point;  // index in the line's points
        bool operator<(const Holder& o) const { return line < o.line || (line == o.line && point < o.point); }
        bool operator==(const Holder& o) const { return line == o.line && point == o.point; }
    };

    // The points of the routable lines (road id not -1) as they stand.
    explicit SharedGridKeys(const std::vector<Line*>& lines);

    // Calls visit(holder) for every point listed at `key`: the snapshot's,
    // then those noted since. A point may no longer stand there, and one
    // may come more than once.
    template <typename Visit>
    void forEachListed(const GridKey& key, Visit&& visit) const {
        const uint64_t packed = pack(key);
        const size_t bucket = bucketOf(packed);
        const auto first = cells.begin() + static_cast<std::ptrdiff_t>(bucketStart[bucket]);
        const auto last = cells.begin() + static_cast<std::ptrdiff_t>(bucketStart[bucket + 1]);
        for (auto at = std::lower_bound(first, last, packed); at != last && *at == packed; ++at) {
            visit(holders[static_cast<size_t>(at - cells.begin())]);
        }
        if (noted.empty()) return;
        const auto found = noted.find(packed);
        if (found == noted.end()) return;
        for (const Holder& holder : found->second) visit(holder);
    }

    // A point that stands at `key` now.
    void note(const GridKey& key, const Holder& holder) { noted[pack(key)].push_back(holder); }

    // Every point of the snapshot, grouped by key.
    const std::vector<Holder>& sharedPoints() const { return holders; }

private:
    // Two keys that pack alike are only listed together; every use compares
    // the full key.
    static uint64_t pack(const GridKey& key) {
        return static_cast<uint64_t>(static_cast<uint32_t>(key.x)) << 32 | static_cast<uint32_t>(key.y);
    }
    static constexpr size_t bucketBits = 8;
    static size_t bucketOf(uint64_t packed) {
        return static_cast<size_t>((packed * 0x9E3779B97F4A7C15ULL) >> (64 - bucketBits));
    }
    struct PackedHash {
        size_t operator()(uint64_t packed) const {
            const uint64_t h = (packed ^ (packed >> 31)) * 0xBF58476D1CE4E5B9ULL;
            return static_cast<size_t>(h ^ (h >> 29));
        }
    };

    // The snapshot: bucket b holds cells[bucketStart[b] .. bucketStart[b+1]),
    // ascending, each with its holder beside it in `holders`.
    std::vector<size_t> bucketStart;
    std::vector<uint64_t> cells;
    std::vector<Holder> holders;
    std::unordered_map<uint64_t, std::vector<Holder>, PackedHash> noted;
};
