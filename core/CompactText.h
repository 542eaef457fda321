#pragma once
// A text member that is nearly always empty: four bytes wide (against the 32
// of a std::string), zero while empty. A non-empty text is a heap
// std::string held in a process-wide table of texts and known by its place
// there, so its contents, length and comparisons are exactly those of the
// std::string it was given, embedded NUL bytes included.
//
// Copying copies the text into a place of its own, moving hands the place
// over. Reading goes through str(), or through the conversion to
// const std::string&, so the text can be passed wherever a const
// std::string& is taken. Texts may be made, changed and dropped on several
// threads at once; one text is used by one thread at a time, as a
// std::string would be.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>

namespace compact_text_table {

// The table is a fixed directory of blocks of places; a block is allocated
// when its first place is handed out and never moves, so a text is read
// without a lock while other threads add texts.
constexpr uint32_t blockBits = 16;
constexpr uint32_t blockMask = (1u << blockBits) - 1;
extern std::string** blocks[size_t{1} << (32 - blockBits)];

// A new place holding text; never 0, the empty text.
uint32_t add(std::string&& text);
// Deletes the text at place and frees the place.
void remove(uint32_t place) noexcept;

inline std::string& at(uint32_t place) noexcept { return *blocks[place >> blockBits][place & blockMask]; }

}  // namespace compact_text_table

class CompactText {
public:
    CompactText() noexcept = default;
    CompactText(const std::string& text) { assign(text); }         // NOLINT: drop-in for std::string
    CompactText(std::string&& text) { assign(std::move(text)); }   // NOLINT
    CompactText(const char* text) { assign(std::string(text)); }  // NOLINT
    CompactText(const CompactText& other)
        : place_(other.place_ != 0 ? compact_text_table::add(std::string(other.str())) : 0) {}
    CompactText(CompactText&& other) noexcept : place_(std::exchange(other.place_, 0)) {}
    ~CompactText() { clear(); }

    CompactText& operator=(const CompactText& other) {
        if (this != &other) assign(other.str());
        return *this;
    }
    CompactText& operator=(CompactText&& other) noexcept {
        if (this != &other) {
            clear();
            place_ = std::exchange(other.place_, 0);
        }
        return *this;
    }
    CompactText& operator=(const std::string& text) {
        assign(text);
        return *this;
    }
    CompactText& operator=(std::string&& text) {
        assign(std::move(text));
        return *this;
    }
    CompactText& operator=(const char* text) {
        assign(std::string(text));
        return *this;
    }

    const std::string& str() const noexcept { return place_ != 0 ? compact_text_table::at(place_) : emptyText(); }
    operator const std::string&() const noexcept { return str(); }  // NOLINT: drop-in for std::string

    bool empty() const noexcept { return place_ == 0; }
    size_t size() const noexcept { return str().size(); }
    size_t length() const noexcept { return str().size(); }
    const char* c_str() const noexcept { return str().c_str(); }
    int compare(const std::string& other) const { return str().compare(other); }
    void clear() noexcept {
        if (place_ != 0) compact_text_table::remove(std::exchange(place_, 0));
    }
    void swap(CompactText& other) noexcept { std::swap(place_, other.place_); }

private:
    static const std::string& emptyText() noexcept;

    template <typename Text>
    void assign(Text&& text) {
        if (text.empty()) {
            clear();
        } else if (place_ != 0) {
            compact_text_table::at(place_) = std::forward<Text>(text);
        } else {
            place_ = compact_text_table::add(std::string(std::forward<Text>(text)));
        }
    }

    uint32_t place_ = 0;  // 0 while empty; never the place of an empty string
};

inline bool operator==(const CompactText& a, const CompactText& b) { return a.str() == b.str(); }
inline bool operator!=(const CompactText& a, const CompactText& b) { return !(a == b); }
inline bool operator==(const CompactText& a, const std::string& b) { return a.str() == b; }
inline bool operator!=(const CompactText& a, const std::string& b) { return !(a == b); }
inline bool operator==(const std::string& a, const CompactText& b) { return a == b.str(); }
inline bool operator!=(const std::string& a, const CompactText& b) { return !(a == b); }
inline bool operator==(const CompactText& a, const char* b) { return a.str() == b; }
inline bool operator!=(const CompactText& a, const char* b) { return !(a == b); }
inline bool operator==(const char* a, const CompactText& b) { return a == b.str(); }
inline bool operator!=(const char* a, const CompactText& b) { return !(a == b); }

inline std::string operator+(const CompactText& a, const std::string& b) { return a.str() + b; }
inline std::string operator+(const std::string& a, const CompactText& b) { return a + b.str(); }
inline std::string operator+(const CompactText& a, const char* b) { return a.str() + b; }
inline std::string operator+(const char* a, const CompactText& b) { return a + b.str(); }

std::ostream& operator<<(std::ostream& out, const CompactText& text);
