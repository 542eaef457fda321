// Output renumbering. The numberings live for the whole run, so that one id
// gets the same number in every file the writers produce.

#include "routing/Renumbering.h"

#include <map>
#include <stdexcept>
#include <string>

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

    int64_t numberGiven(int64_t id, const char* kind) const {
        const auto found = numbers_.find(id);
        if (found == numbers_.end())
            throw std::logic_error(std::string("the ") + kind + " id " + std::to_string(id) + " has no number yet");
        return found->second;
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

// The rule all functions share: without the option, and for "no id", the
// value goes out as it is.
bool isRenumbered(int64_t id) { return ConfigReader::enumerate && id >= 0; }

}  // namespace

int64_t enumerateRoadId(int64_t id) { return isRenumbered(id) ? outputNumbering().roads.numberOf(id) : id; }

int64_t enumerateNodeId(int64_t id) { return isRenumbered(id) ? outputNumbering().nodes.numberOf(id) : id; }

int64_t numberedRoadId(int64_t id) { return isRenumbered(id) ? outputNumbering().roads.numberGiven(id, "road") : id; }

int64_t numberedNodeId(int64_t id) { return isRenumbered(id) ? outputNumbering().nodes.numberGiven(id, "node") : id; }

bool idsAreRenumbered() { return ConfigReader::enumerate; }

void resetRenumbering() {
    outputNumbering().roads.reset();
    outputNumbering().nodes.reset();
}
