#pragma once
// Road-type names of the type-translation file, and the lookup of a name
// back to its type number.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TypeRange {
    std::string name;  // upper case, no leading blanks or TABs, no trailing blanks
    int32_t low = 0;
    int32_t span = 0;  // second number minus the first
    TypeRange() = default;
    TypeRange(std::string n, int32_t l, int32_t s) : name(std::move(n)), low(l), span(s) {}
};

class TypeTranslation {
public:
    bool loaded = false;
    std::vector<TypeRange> rgn10_20;
    std::vector<TypeRange> rgn40;
    std::vector<TypeRange> rgn80;

    // Reads the file once per object; later calls do nothing. A file that
    // cannot be opened leaves the tables empty and is reported.
    void load(const char* path);
    // The low number of the first [RGN40 TYPES] entry of that name, letter
    // case ignored (ASCII only), or 0.
    int findType(const char* name) const;
    // Cuts one body line: a number or "low-high", a TAB or blank, the name.
    // Numbers are decimal, "0x" hexadecimal or leading-zero octal.
    static void parseLine(std::string line, int* low, int* high, std::string* name);
};
