#pragma once
// Road and routing node ids. The widest integer field of the outputs has 18
// digits, so no id above maxWrittenId can be written: an input id above it
// counts as absent, and a counter that would pass it stops the run.

#include <cstdint>
#include <stdexcept>
#include <string>

constexpr int64_t maxWrittenId = 999999999999999999;

// Thrown by takeId when a counter would pass maxWrittenId; the driver prints
// the message and ends the run with exit status 1.
class IdCounterOverflow : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns the counter's value and advances it by one. Throws
// IdCounterOverflow, naming the counter, when the value is above
// maxWrittenId, so that no counter ever overflows or hands out an id that
// cannot be written.
inline int64_t takeId(int64_t& counter, const char* counterName) {
    if (counter > maxWrittenId || counter < 0)
        throw IdCounterOverflow(std::string("The ") + counterName + " would pass " +
                                std::to_string(maxWrittenId) + " - no more ids can be given out.");
    return counter++;
}
