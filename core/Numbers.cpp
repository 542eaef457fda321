/*
 * Locale-independent number parsing with saturation at the type's limits. parseInt64 scans the
 * text itself and builds an unsigned magnitude capped at the signed limit. parseInt32 clamps that
 * result to 32 bits. Both parseDouble overloads pass the text to strtod_l with a single C locale
 * created on first use.
 */
#include "core/Numbers.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace {

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // 99 is at least any base up to 36, so every non-digit character ends the digit loop in
    // parseInt64.
    return 99;
}

locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

int32_t saturateToInt32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int64_t doubleToInt64Saturating(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    // -2^63 is INT64_MIN exactly, so a value equal to it already saturates correctly.
    if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

int64_t parseInt64(const char* text, int base, const char** end) {
    const char* p = text;
    if (end) *end = text;
    if (!p) return 0;
    while (isCSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    if (base == 0) {
        // The prefix counts only when a hex digit follows, so "0xg" reads as octal "0" with *end
        // after the '0'.
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
            base = 16;
            p += 2;
        } else if (p[0] == '0') {
            base = 8;
        } else {
            base = 10;
        }
    } else if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
        p += 2;
    }
    // A base outside 2..36 returns 0 and leaves *end at text.
    if (base < 2 || base > 36) return 0;
    // Accumulate the magnitude as unsigned, saturating at 2^63.
    const uint64_t limit = negative ? (uint64_t(1) << 63) : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t magnitude = 0;
    bool any = false;
    bool saturated = false;
    while (true) {
        const int d = digitValue(*p);
        if (d >= base) break;
        any = true;
        if (!saturated) {
            // This tests magnitude*base+d > limit without overflowing: in base 10, with
            // 922337203685477580 read so far, digit 8 saturates and digit 7 still gives INT64_MAX.
            if (magnitude > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
                magnitude = limit;
                saturated = true;
            } else {
                magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
            }
        }
        ++p;
    }
    // With no digit read, *end stays at text, even after skipped spaces or a sign.
    if (!any) return 0;
    if (end) *end = p;
    if (negative) {
        // Negating 2^63 as an int64_t would overflow, so INT64_MIN is returned directly.
        if (magnitude == (uint64_t(1) << 63)) return std::numeric_limits<int64_t>::min();
        return -static_cast<int64_t>(magnitude);
    }
    return static_cast<int64_t>(magnitude);
}

int32_t parseInt32(const char* text) { return saturateToInt32(parseInt64(text, 10)); }

double parseDouble(const char* text) {
    if (!text) return 0.0;
    return strtod_l(text, nullptr, cLocale());
}

// end is written on both paths without a check, so callers must pass a valid pointer.
double parseDouble(const char* text, const char** end) {
    if (!text) {
        *end = text;
        return 0.0;
    }
    char* stop = nullptr;
    const double value = strtod_l(text, &stop, cLocale());
    *end = stop;
    return value;
}
