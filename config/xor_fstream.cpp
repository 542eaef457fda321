#include "config/xor_fstream.h"

#include <filesystem>
#include <limits>
#include <system_error>
#include <sys/types.h>

namespace {

// The largest piece of a line that one read takes: the buffer less the
// terminator, and one character less still, as the line reader always did.
constexpr int pieceReadSize = 63999;
constexpr int lineReserve = 10000;

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

bool isReadMode(const char* mode) { return mode[0] == 'r'; }

bool startsWithByteOrderMark(const unsigned char* head, size_t length) {
    return length >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
}

int32_t clampToInt32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < 0) return 0;
    return static_cast<int32_t>(value);
}

}  // namespace

xor_fstream::xor_fstream(const char* name, const char* mode) : fileName(name ? name : "") {
    start = 0;
    if (name && mode) file = std::fopen(name, mode);

    // A UTF-8 byte-order mark, as Windows editors write one, would otherwise
    // become part of the first line and hide a section header there. The
    // probe also catches names that open but cannot be read (a directory).
    bool usable = file != nullptr;
    if (usable && isReadMode(mode)) {
        unsigned char head[3];
        const size_t got = std::fread(head, 1, sizeof head, file);
        usable = !std::ferror(file);
        if (startsWithByteOrderMark(head, got)) start = 3;
    }

    // The size is measured once; readLine stops when the read position
    // reaches it.
    int64_t end = -1;
    if (usable && fseeko(file, 0, SEEK_END) == 0) end = ftello(file);
    usable = usable && end >= start && fseeko(file, start, SEEK_SET) == 0;

    if (!usable) {
        if (file) std::fclose(file);
        file = nullptr;
        failed = true;
        size = 0;
        start = 0;
        return;
    }
    size = clampToInt32(end - start);
}

xor_fstream::~xor_fstream() {
    if (file) std::fclose(file);
}

int xor_fstream::read(char* target, int count) {
    if (!file || !target || count <= 0) return 0;
    const int got = static_cast<int>(std::fread(target, 1, static_cast<size_t>(count), file));
    if (key != 0) {
        for (int i = 0; i < got; ++i) target[i] = static_cast<char>(target[i] ^ key);
    }
    return got;
}

int xor_fstream::write(const char* source, int count) {
    if (count <= 0) return count;
    if (!file || !source) return 0;
    // A byte that cannot be written ends the write; the result says how far
    // it came, so a failure is never reported as a full write.
    for (int i = 0; i < count; ++i) {
        if (std::fputc(static_cast<unsigned char>(source[i] ^ key), file) == EOF) return i;
    }
    return count;
}

int xor_fstream::readPiece(int count) {
    int length = 0;
    while (length < count - 1) {
        const int c = std::getc(file);
        if (c == EOF) break;
        buffer[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buffer[length] = '\0';
    return length;
}

int64_t xor_fstream::readPosition() const { return static_cast<int64_t>(ftello(file)) - start; }

std::string xor_fstream::getline() {
    std::string line;
    line.reserve(lineReserve);
    ++lineCount;
    lastLineUnreadable = false;

    int length = file ? readPiece(pieceReadSize) : 0;
    if (length == 0) {
        lastLineUnreadable = true;
        return line;
    }

    // A line longer than one piece is joined piece by piece; a piece that
    // ends in a line feed or a carriage return is the last of its line.
    while (!isLineEnd(buffer[length - 1])) {
        line.append(buffer, static_cast<size_t>(length));
        length = readPiece(pieceReadSize);
        if (length == 0) return line;
    }

    // At most two line-end characters go, so CR LF goes entirely and a
    // CR CR LF keeps one carriage return as text.
    for (int removed = 0; removed < 2 && length > 0 && isLineEnd(buffer[length - 1]); ++removed) --length;
    line.append(buffer, static_cast<size_t>(length));
    return line;
}

LineKind xor_fstream::readLine(std::string& lineKey, std::string& value) {
    if (!file || readPosition() >= size) {
        lineKey.clear();
        return EndOfFile;
    }
    lineKey = getline();
    // A read error before the measured end must still end the reading,
    // instead of giving empty lines for ever.
    if (lastLineUnreadable) {
        lineKey.clear();
        return EndOfFile;
    }

    if (!lineKey.empty() && lineKey[0] == '[') {
        const size_t close = lineKey.find(']');
        lineKey = close == std::string::npos ? std::string() : toUpperCase(lineKey.substr(0, close + 1));
        return Section;
    }
    if (!lineKey.empty() && lineKey[0] == ';') return Comment;

    const size_t equals = lineKey.find('=');
    if (equals == std::string::npos) return Other;
    value = lineKey.substr(equals + 1);
    lineKey = toUpperCase(lineKey.substr(0, equals));
    return value.empty() ? EmptyValue : KeyValue;
}

std::string toUpperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string relativeNameNote(const std::string& name) {
    if (!name.empty() && name[0] == '/') return std::string();
    std::error_code unknown;
    const std::filesystem::path folder = std::filesystem::current_path(unknown);
    return "Relative names are read from the current folder: " + visibleText(unknown ? "?" : folder.string()) +
           "\n";
}

std::string visibleText(const std::string& text) {
    static const char hexDigits[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == '\r') {
            shown += "\\r";
        } else if (byte == '\n') {
            shown += "\\n";
        } else if (byte == '\t') {
            shown += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown += hexDigits[byte >> 4];
            shown += hexDigits[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string formatDouble(std::string format, double value) {
    // Almost every text fits the local buffer; a longer one is formatted
    // again into a string of the size the first call reported.
    char local[120];
    const int needed = std::snprintf(local, sizeof local, format.c_str(), value);
    if (needed < 0) return std::string();
    if (needed < static_cast<int>(sizeof local)) return std::string(local, static_cast<size_t>(needed));

    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::snprintf(&text[0], text.size(), format.c_str(), value);
    text.resize(static_cast<size_t>(needed));
    return text;
}
