// Output renumbering. The numberings live for the whole run, so that one id
// gets the same number in every file the writers produce.

#include "routing/Renumbering.h"

#include <map>

#include "config/Config.h"

namespace {

// One numbering: the first distinct id asked for becomes 1, the next 2, ...
class IdNumbering {
public:
    int64_t numberOf(int64_t id) {
        const auto [entry, isNew] = numbers_.try_emplace(id, next_);
        if (isNew) ++next_;
        return entry->second;
    }

    void reset() {
        numbers_.clear();
        next_ = 1;
    }

private:
    std::map<int64_t, int64_t> numbers_;
    // 64 bits wide, so the counter cannot overflow; the table would fill the
    // memory long before the numbers left the 32-bit range.
    int64_t next_ = 1;
};

// Both numberings of the run, built at the first request.
struct OutputNumbering {
    IdNumbering roads;
    IdNumbering nodes;
};

OutputNumbering& outputNumbering() {
    static OutputNumbering numbering;
    return numbering;
}

// The rule both functions share: without the option, and for "no id", the
// value goes out as it is.
int64_t renumbered(IdNumbering& numbering, int64_t id) {
    if (!ConfigReader::enumerate || id < 0) return id;
    return numbering.numberOf(id);
}

}  // namespace

int64_t enumerateRoadId(int64_t id) { return renumbered(outputNumbering().roads, id); }

int64_t enumerateNodeId(int64_t id) { return renumbered(outputNumbering().nodes, id); }

void resetRenumbering() {
    outputNumbering().roads.reset();
    outputNumbering().nodes.reset();
}
