// The configuration reader on any bytes: every line kind, every section and
// every key, through the file reader the program uses.

#include <cstddef>
#include <cstdint>

#include "config/Config.h"
#include "core/RunStopped.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (fuzz::silenceConsole(), true);
    (void)quiet;
    const std::string path = fuzz::scratchDir() + "/fuzz.ini";
    fuzz::writeFile(path, data, size);

    fuzz::resetGlobals();
    // A value that makes no sense (a TOLERANCE beyond the Earth) stops the
    // run; the program then ends with exit status 1.
    try {
        ConfigReader config(path.c_str());
        const FieldNames fields = config.getFieldNames();
        (void)fields;
    } catch (const RunStopped&) {
    }
    return 0;
}
