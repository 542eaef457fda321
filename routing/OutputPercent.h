#pragma once
// The share printed by the road-type and routing-class statistics.

#include <cstdint>

// count / total * 100, for printing with the stream's default format. The
// counts stay integers up to here, so totals past 2^24 are exact; the
// quotient itself is taken in single precision, as the statistics always
// printed it. With a total of 0 there is no share: 0.
inline double percentOf(int64_t count, int64_t total) {
    if (total == 0) return 0.0;
    const float quotient = static_cast<float>(count) / static_cast<float>(total);
    return static_cast<double>(quotient) * 100.0;
}
