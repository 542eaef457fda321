#include "core/CompactText.h"

#include <ostream>

const std::string& CompactText::emptyText() noexcept {
    static const std::string empty;
    return empty;
}

std::ostream& operator<<(std::ostream& out, const CompactText& text) { return out << text.str(); }
