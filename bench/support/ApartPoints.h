#pragma once
// The points of a generated road set that must share no position: each is
// kept more than 1e-6 degree from every other in at least one coordinate,
// so that no two of them are one position on the 1e-6 degree grid on which
// the tool compares points. A point is apart when no point taken before
// lies in its cell of that grid or in a neighbouring one.

#include <cmath>
#include <cstdint>
#include <unordered_set>

namespace bench {

class ApartPoints {
public:
    bool apart(double x, double y) const {
        const int64_t cx = cell(x), cy = cell(y);
        for (int64_t dx = -1; dx <= 1; ++dx) {
            for (int64_t dy = -1; dy <= 1; ++dy) {
                if (cells_.count(key(cx + dx, cy + dy)) != 0) return false;
            }
        }
        return true;
    }
    void take(double x, double y) { cells_.insert(key(cell(x), cell(y))); }

private:
    static int64_t cell(double value) { return static_cast<int64_t>(std::floor(value * 1e6)); }
    static uint64_t key(int64_t cx, int64_t cy) {
        return static_cast<uint64_t>(static_cast<uint32_t>(cx)) << 32 | static_cast<uint32_t>(cy);
    }
    std::unordered_set<uint64_t> cells_;
};

}  // namespace bench
