#pragma once
// Number conversions of the C library's documented behaviour (atoi, strtoll,
// atof), made safe: integers saturate at the limits of their type instead of
// overflowing, and nothing depends on the process locale.

#include <cstdint>
#include <string>

// atoi: leading white space, an optional sign, decimal digits; 0 when the
// text does not begin with a number. Saturates at INT32_MIN / INT32_MAX.
int32_t parseInt32(const char* text);
inline int32_t parseInt32(const std::string& text) { return parseInt32(text.c_str()); }

// strtoll: leading white space, an optional sign, then digits of base (2..36),
// or with base 0 the base from the prefix: "0x"/"0X" hexadecimal, another
// leading "0" octal, otherwise decimal. Saturates at INT64_MIN / INT64_MAX.
// *end (when given) points after the last character used, or at text when
// no digit was read.
int64_t parseInt64(const char* text, int base, const char** end = nullptr);

// Saturating conversion of a double to an integer type; NaN gives 0.
int32_t saturateToInt32(int64_t value);
int64_t doubleToInt64Saturating(double value);

// atof in the C locale: leading white space, the longest number prefix
// (decimal or hexadecimal, inf and nan included); 0.0 when there is none.
double parseDouble(const char* text);
inline double parseDouble(const std::string& text) { return parseDouble(text.c_str()); }
// The same, with *end set after the last character used (at text when no
// number was read).
double parseDouble(const char* text, const char** end);
