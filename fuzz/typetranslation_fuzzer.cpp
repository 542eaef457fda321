// The type-translation reader on any bytes, then name lookups against what
// it read.

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/TypeTranslation.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (fuzz::silenceConsole(), true);
    (void)quiet;
    fuzz::resetGlobals();
    const std::string path = fuzz::scratchDir() + "/types.txt";
    fuzz::writeFile(path, data, size);

    TypeTranslation table;
    table.load(path.c_str());
    for (const TypeRange& range : table.rgn40) (void)table.findType(range.name.c_str());
    (void)table.findType("");
    (void)table.findType("Residential Street");

    // The body-line cutter alone, on the whole input as one line.
    int low = 0, high = 0;
    std::string name;
    TypeTranslation::parseLine(std::string(reinterpret_cast<const char*>(data), size), &low, &high, &name);
    return 0;
}
