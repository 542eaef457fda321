#pragma once
// A text member that is nearly always empty: one pointer wide (8 bytes
// against the 32 of a std::string), null while empty. A non-empty text owns
// a heap std::string, so its contents, length and comparisons are exactly
// those of the std::string it was given, embedded NUL bytes included.
//
// Copying copies the text, moving hands the pointer over. Reading goes
// through str(), or through the conversion to const std::string&, so the
// text can be passed wherever a const std::string& is taken.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <utility>

class CompactText {
public:
    CompactText() noexcept = default;
    CompactText(const std::string& text) { assign(text); }         // NOLINT: drop-in for std::string
    CompactText(std::string&& text) { assign(std::move(text)); }   // NOLINT
    CompactText(const char* text) { assign(std::string(text)); }  // NOLINT
    CompactText(const CompactText& other) : text_(other.text_ ? new std::string(*other.text_) : nullptr) {}
    CompactText(CompactText&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    ~CompactText() { delete text_; }

    CompactText& operator=(const CompactText& other) {
        if (this != &other) assign(other.str());
        return *this;
    }
    CompactText& operator=(CompactText&& other) noexcept {
        if (this != &other) {
            delete text_;
            text_ = std::exchange(other.text_, nullptr);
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

    const std::string& str() const noexcept { return text_ ? *text_ : emptyText(); }
    operator const std::string&() const noexcept { return str(); }  // NOLINT: drop-in for std::string

    bool empty() const noexcept { return text_ == nullptr; }
    size_t size() const noexcept { return str().size(); }
    size_t length() const noexcept { return str().size(); }
    const char* c_str() const noexcept { return str().c_str(); }
    int compare(const std::string& other) const { return str().compare(other); }
    void clear() noexcept {
        delete text_;
        text_ = nullptr;
    }
    void swap(CompactText& other) noexcept { std::swap(text_, other.text_); }

private:
    static const std::string& emptyText() noexcept;

    template <typename Text>
    void assign(Text&& text) {
        if (text.empty()) {
            clear();
        } else if (text_) {
            *text_ = std::forward<Text>(text);
        } else {
            text_ = new std::string(std::forward<Text>(text));
        }
    }

    std::string* text_ = nullptr;  // null while empty; never points at an empty string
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
