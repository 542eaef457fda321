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
// cannot be written. A negative counter can only come from a fault and is
// refused the same way.
inline int64_t takeId(int64_t& counter, const char* counterName) {
    if (counter > maxWrittenId || counter < 0)
        throw IdCounterOverflow(std::string("The ") + counterName + " would pass " +
                                std::to_string(maxWrittenId) + " - no more ids can be given out.");
    return counter++;
}

// Takes count ids (count at least 1) at once and returns the last, as
// count calls of takeId would; refused as takeId refuses when the last of
// them would pass maxWrittenId.
inline int64_t takeIds(int64_t& counter, int64_t count, const char* counterName) {
    if (counter < 0 || counter > maxWrittenId || count - 1 > maxWrittenId - counter) {
        int64_t passed = maxWrittenId + 1;
        takeId(passed, counterName);  // throws
    }
    counter += count;
    return counter - 1;
}

// The id after `id`, held at maxWrittenId + 1 so that the step never
// overflows and the next takeId refuses it.
inline int64_t idAfter(int64_t id) { return id < maxWrittenId ? id + 1 : maxWrittenId + 1; }

// For a counter that holds the last id given rather than the next one (the
// road-id counter): takes the id after lastId through takeId and makes it
// the last one. lastId may be any value; the step never overflows.
inline int64_t takeIdAfter(int64_t& lastId, const char* counterName) {
    int64_t next = idAfter(lastId);
    lastId = takeId(next, counterName);
    return lastId;
}

// Raises a counter of next ids above an id already in use, so that takeId
// gives out only ids above it. An id at maxWrittenId or above leaves the
// counter past maxWrittenId: the next takeId then stops the run.
inline void raiseIdCounterAbove(int64_t& counter, int64_t idInUse) {
    const int64_t next = idAfter(idInUse);
    if (next > counter) counter = next;
}

// The names of the counters in the message.
constexpr const char* roadIdCounterName = "road id counter";
constexpr const char* nodeIdCounterName = "routing node id counter";
constexpr const char* sequenceCounterName = "sequence counter";
