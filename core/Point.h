#pragma once
// Vertices, segment definitions and the one rule by which two positions are
// the same: both coordinates times 1,000,000, truncated toward zero, equal.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "core/CompactText.h"

// One cell of the 1e-6 degree grid. Every comparison of positions in the
// system goes through this key, so indexes keyed on it agree with
// Point::samePosition by construction.
struct GridKey {
    int64_t x = 0;
    int64_t y = 0;
    bool operator==(const GridKey& o) const { return x == o.x && y == o.y; }
    bool operator!=(const GridKey& o) const { return !(*this == o); }
    bool operator<(const GridKey& o) const { return x < o.x || (x == o.x && y < o.y); }
};

struct GridKeyHash {
    size_t operator()(const GridKey& k) const {
        uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ULL;
        h ^= static_cast<uint64_t>(k.y) + 0x7F4A7C15ULL + (h << 6) + (h >> 2);
        return static_cast<size_t>(h);
    }
};

// The grid coordinate of one degree value: value * 1e6 truncated toward zero.
// A value outside the range of int64 (or NaN) maps to INT64_MIN instead of
// invoking undefined behaviour; real coordinates never get there. Inline,
// as every comparison of positions in the inner loops comes here.
inline int64_t gridCoordinate(double value) {
    const double scaled = value * 1000000.0;
    // 9.2e18 is safely inside int64; beyond it (and for NaN) use one sentinel.
    if (!(std::fabs(scaled) < 9.2e18)) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(scaled);  // truncation toward zero
}

struct Point {
    double x = 0.0;     // longitude, decimal degrees
    double y = 0.0;     // latitude, decimal degrees
    bool bound = false; // the input marks this vertex as bound

    Point() = default;
    Point(double px, double py, bool pbound = false) : x(px), y(py), bound(pbound) {}

    // Same position on the 1e-6 degree grid; the bound flag takes no part.
    bool samePosition(const Point& other) const {
        return gridCoordinate(x) == gridCoordinate(other.x) && gridCoordinate(y) == gridCoordinate(other.y);
    }
};

inline GridKey gridKey(const Point& p) { return GridKey{gridCoordinate(p.x), gridCoordinate(p.y)}; }

// "(" x "," y ")" with the stream's current floating-point format.
std::ostream& operator<<(std::ostream& out, const Point& p);

// The house-number data of the stretch of road that starts at a vertex:
// numbers and numbering type on either side, and the places they lie in.
struct HouseNumbers {
    int32_t lstart = 0;
    int32_t ltype = 0;  // 0 none, 1 even, 2 odd, other both
    int32_t lend = 0;
    int32_t rstart = 0;
    int32_t rtype = 0;
    int32_t rend = 0;
    CompactText lcity;
    CompactText lregion;
    CompactText lcountry;
    CompactText rcity;
    CompactText rregion;
    CompactText rcountry;
    CompactText lzip;
    CompactText rzip;
};

// The house numbers of a definition that has none.
extern const HouseNumbers noHouseNumbers;

// What happens at one vertex of a line: routing node, bound flag, the road
// it came from, its z-level and the house-number data of the stretch that
// starts there.
struct SegmentDef {
    // The 64-bit members first and the narrow ones packed together behind
    // them, so that no padding sits between them.
    int64_t nodeId = -1;  // routing node id; negative = none
    int64_t roadId = -1;  // road the definition came from; -1 = the owner's
    int32_t pointIndex = 0;
    int32_t bound = 0;    // 1 = bound node
    int32_t zLevel = 0;
    bool hasZLevel = false;

    SegmentDef() = default;
    explicit SegmentDef(int32_t index) : pointIndex(index) {}
    SegmentDef(const SegmentDef& other)
        : nodeId(other.nodeId),
          roadId(other.roadId),
          pointIndex(other.pointIndex),
          bound(other.bound),
          zLevel(other.zLevel),
          hasZLevel(other.hasZLevel),
          houseNumbers(other.houseNumbers ? std::make_unique<HouseNumbers>(*other.houseNumbers) : nullptr) {}
    SegmentDef(SegmentDef&&) noexcept = default;
    SegmentDef& operator=(const SegmentDef& other) {
        if (this != &other) *this = SegmentDef(other);
        return *this;
    }
    SegmentDef& operator=(SegmentDef&&) noexcept = default;
    ~SegmentDef() = default;

    // The house numbers as they stand; all zero and empty on a definition
    // that never had any.
    const HouseNumbers& numbers() const { return houseNumbers ? *houseNumbers : noHouseNumbers; }
    // The house numbers to change, made (all zero and empty) when missing.
    HouseNumbers& editNumbers() {
        if (!houseNumbers) houseNumbers = std::make_unique<HouseNumbers>();
        return *houseNumbers;
    }
    // Sets one house-number field. A zero or an empty text is what a
    // definition without house numbers reads already, so only another value
    // makes it take them; on one that has them, it is stored like any other.
    template <typename Value, typename Given>
    void setHouseNumber(Value HouseNumbers::*field, Given&& value) {
        if (!houseNumbers && value == Value()) return;
        editNumbers().*field = std::forward<Given>(value);
    }
    // Whether the definition holds house-number data at all; one that does
    // not reads all zero and empty.
    bool holdsHouseNumbers() const { return houseNumbers != nullptr; }
    // Drops the house numbers: they read as all zero and empty again.
    void clearNumbers() { houseNumbers.reset(); }

private:
    // Most roads carry no house numbers, so a definition holds them apart
    // and only when it has some: one without them is 40 bytes, against 88
    // with the fields inline, and a country's worth of them stays that much
    // smaller in memory.
    std::unique_ptr<HouseNumbers> houseNumbers;
};
