#include "routing/OutputHooks.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

std::vector<std::string>& problems() {
    static std::vector<std::string> noted;
    return noted;
}

void noteProblem(const char* verb, const std::string& name, int error) {
    const char* reason = error != 0 ? std::strerror(error) : "the operation failed";
    problems().push_back(std::string("cannot ") + verb + " " + name + ": " + reason);
}

// One open file. `position` is where shapelib reads or writes next; the
// bytes from `pendingStart` on that are in `pending` have not reached the
// file yet.
class CheckedFile {
public:
    CheckedFile(FILE* stream, std::string name) : stream_(stream), name_(std::move(name)) {
        if (std::fseek(stream_, 0, SEEK_END) == 0) {
            const long size = std::ftell(stream_);
            if (size > 0) fileSize_ = static_cast<uint64_t>(size);
        }
    }

    size_t write(const void* buffer, size_t size, size_t count) {
        const size_t bytes = size * count;
        // Only a write that continues, or overwrites, the pending bytes joins
        // them.
        if (!pending_.empty() && (position_ < pendingStart_ || position_ > pendingEnd())) {
            if (!writeBack()) return 0;
        }
        if (pending_.empty()) pendingStart_ = position_;
        const size_t offset = static_cast<size_t>(position_ - pendingStart_);
        pending_.reserveFor(offset + bytes);
        std::memcpy(pending_.data() + offset, buffer, bytes);
        pending_.grow(offset + bytes);
        position_ += bytes;
        if (pending_.size() >= writeBackSize && !writeBack()) return 0;
        return count;
    }

    size_t read(void* buffer, size_t size, size_t count) {
        if (!writeBack() || std::fseek(stream_, static_cast<long>(position_), SEEK_SET) != 0) return 0;
        const size_t got = std::fread(buffer, size, count, stream_);
        position_ += got * size;
        return got;
    }

    int seek(uint64_t offset, int whence) {
        switch (whence) {
            case SEEK_SET: position_ = offset; break;
            case SEEK_CUR: position_ += offset; break;  // unsigned wrap-around steps back
            case SEEK_END: position_ = std::max(fileSize_, pendingEnd()) + offset; break;
            default: return -1;
        }
        return 0;
    }

    uint64_t tell() const { return position_; }

    int flush() {
        const bool written = writeBack();
        if (std::fflush(stream_) != 0) {
            noteProblem("write", name_, errno);
            return EOF;
        }
        return written ? 0 : EOF;
    }

    int close() {
        const bool written = writeBack();
        if (std::fclose(stream_) != 0) {
            noteProblem("write", name_, errno);
            return EOF;
        }
        return written ? 0 : EOF;
    }

private:
    static constexpr size_t writeBackSize = size_t(1) << 20;

    uint64_t pendingEnd() const { return pendingStart_ + pending_.size(); }

    bool writeBack() {
        if (pending_.empty()) return true;
        errno = 0;
        const bool written = std::fseek(stream_, static_cast<long>(pendingStart_), SEEK_SET) == 0 &&
                             std::fwrite(pending_.data(), 1, pending_.size(), stream_) == pending_.size();
        if (!written) noteProblem("write", name_, errno);
        fileSize_ = std::max(fileSize_, pendingEnd());
        pending_.clear();
        return written;
    }

    // Bytes that are only ever overwritten or appended to: unlike a
    // vector's, its growth does not clear what is copied over at once.
    class Bytes {
    public:
        bool empty() const { return size_ == 0; }
        size_t size() const { return size_; }
        char* data() { return bytes_.get(); }
        void clear() { size_ = 0; }
        // Room for at least size bytes, the first size() kept.
        void reserveFor(size_t size) {
            if (size <= capacity_) return;
            const size_t capacity = std::max(size, 2 * capacity_);
            std::unique_ptr<char[]> bytes(new char[capacity]);
            if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
            bytes_ = std::move(bytes);
            capacity_ = capacity;
        }
        // The first size bytes have been written.
        void grow(size_t size) { size_ = std::max(size_, size); }

    private:
        std::unique_ptr<char[]> bytes_;
        size_t size_ = 0;
        size_t capacity_ = 0;
    };

    FILE* stream_;
    std::string name_;
    uint64_t position_ = 0;
    uint64_t fileSize_ = 0;
    uint64_t pendingStart_ = 0;
    Bytes pending_;
};

CheckedFile* checked(SAFile file) { return reinterpret_cast<CheckedFile*>(file); }

SAFile openChecked(const char* name, const char* access) {
    errno = 0;
    FILE* stream = std::fopen(name, access);
    if (stream == nullptr) {
        noteProblem("create", name, errno);
        return nullptr;
    }
    return reinterpret_cast<SAFile>(new CheckedFile(stream, name));
}

SAOffset readChecked(void* buffer, SAOffset size, SAOffset count, SAFile file) {
    return checked(file)->read(buffer, size, count);
}

SAOffset writeChecked(void* buffer, SAOffset size, SAOffset count, SAFile file) {
    return checked(file)->write(buffer, size, count);
}

SAOffset seekChecked(SAFile file, SAOffset offset, int whence) {
    return static_cast<SAOffset>(checked(file)->seek(offset, whence));
}

SAOffset tellChecked(SAFile file) { return checked(file)->tell(); }

int flushChecked(SAFile file) { return checked(file)->flush(); }

int closeChecked(SAFile file) {
    CheckedFile* handle = checked(file);
    const int result = handle->close();
    delete handle;
    return result;
}

// shapelib removes a stale code-page file when it creates a table; a file
// that is not there is no problem.
int removeQuietly(const char* name) { return std::remove(name); }

// shapelib's own messages name the failed step; they count as problems of
// the output being written, instead of going to the standard error stream.
void noteLibraryMessage(const char* message) { problems().push_back(message); }

}  // namespace

SAHooks* checkedOutputHooks() {
    static SAHooks hooks = [] {
        SAHooks h;
        SASetupDefaultHooks(&h);
        h.FOpen = openChecked;
        h.FRead = readChecked;
        h.FWrite = writeChecked;
        h.FSeek = seekChecked;
        h.FTell = tellChecked;
        h.FFlush = flushChecked;
        h.FClose = closeChecked;
        h.Remove = removeQuietly;
        h.Error = noteLibraryMessage;
        return h;
    }();
    return &hooks;
}

size_t outputProblemCount() { return problems().size(); }

const std::string& outputProblem(size_t index) { return problems()[index]; }

void forgetOutputProblemsFrom(size_t index) {
    if (index < problems().size()) problems().resize(index);
}
