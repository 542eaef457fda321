#include "config/TypeTranslation.h"

#include <algorithm>
#include <iostream>
#include <memory>

#include "config/ConfigLines.h"
#include "config/xor_fstream.h"
#include "core/Numbers.h"

namespace {

// A number of the table takes part with at most this many characters.
constexpr size_t numberTextLength = 7;

// Leading blanks and a sign allowed; the base follows the prefix ("0X" hex,
// another leading "0" octal); 0 when there is no digit. Seven characters
// cannot leave the 32-bit range.
int numberValue(const std::string& text) { return saturateToInt32(parseInt64(text.c_str(), 0)); }

bool isBlankOnly(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

void TypeTranslation::parseLine(std::string line, int* low, int* high, std::string* name) {
    line = toUpperCase(line);

    // First number: up to the first "-" or TAB; a blank does not end it.
    const size_t firstEnd = std::min(line.find_first_of("-\t"), line.size());
    size_t position = std::min(firstEnd, numberTextLength);
    *low = numberValue(line.substr(0, position));
    *high = *low;

    // Second number of a range: up to the next TAB or ",".
    if (position < line.size() && line[position] == '-') {
        ++position;
        const size_t secondEnd = std::min(line.find_first_of("\t,", position), line.size());
        *high = numberValue(line.substr(position, std::min(secondEnd - position, numberTextLength)));
        position = secondEnd;
    }

    // The name follows the first blank or TAB after the numbers. Blanks and
    // TABs around it would keep it from ever matching a road's type text.
    const size_t separator = line.find_first_of(" \t", position);
    std::string text = separator == std::string::npos ? std::string() : line.substr(separator + 1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    const size_t nameStart = text.find_first_not_of(" \t");
    *name = nameStart == std::string::npos ? std::string() : text.substr(nameStart);
}

void TypeTranslation::load(const char* path) {
    if (loaded) return;
    loaded = true;
    if (!path) return;
    std::unique_ptr<xor_fstream> file(new xor_fstream(path, "rb"));
    // Without the table every road type given as a name takes the default
    // type, so the run goes on but says why.
    if (file->failed) {
        std::cout << "TYPETRANSLATION=" << visibleText(path)
                  << ": the type-translation file cannot be opened - road types given as names take the default "
                     "type.\n"
                  << relativeNameNote(path);
        return;
    }

    // Body lines belong to the table whose header came last; a closer line
    // selects none, and lines outside every table are ignored.
    std::vector<TypeRange>* table = nullptr;
    std::string key;
    std::string value;
    LineKind kind = file->readLine(key, value);
    while (kind != EndOfFile && kind != EmptyValue) {
        if (key == "[RGN10/20 TYPES]") {
            table = &rgn10_20;
        } else if (key == "[RGN40 TYPES]") {
            table = &rgn40;
        } else if (key == "[RGN80 TYPES]") {
            table = &rgn80;
        } else if (key == "[END-RGN10/20 TYPES]" || key == "[END-RGN40 TYPES]" || key == "[END-RGN80 TYPES]") {
            table = nullptr;
        } else if (table && !key.empty() && key[0] != ';') {
            int lowNumber = 0;
            int highNumber = 0;
            std::string name;
            parseLine(key, &lowNumber, &highNumber, &name);
            // A nameless entry would match a road whose type text is empty.
            if (!name.empty()) {
                table->emplace_back(name, lowNumber, highNumber - lowNumber);
            } else if (!isBlankOnly(key)) {
                std::cout << lineReference(*file) << "\"" << key
                          << "\" has no type name after a TAB or blank; line ignored.\n";
            }
        }
        kind = file->readLine(key, value);
    }
    if (kind == EmptyValue) reportReadingStopped(*file, key);
}

int TypeTranslation::findType(const char* name) const {
    if (!name) return 0;
    // The table's names are upper case; so is the name looked up, so that
    // the letter case of the road table does not matter.
    const std::string wanted = toUpperCase(name);
    for (const TypeRange& entry : rgn40) {
        if (entry.name == wanted) return entry.low;
    }
    return 0;
}
