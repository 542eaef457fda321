#include "routing/OutputHooks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/OutOfMemory.h"
#include "core/Parallel.h"
#include "routing/OutputFolder.h"

namespace {

std::vector<std::string>& problems() {
    static std::vector<std::string> noted;
    return noted;
}

void noteProblem(const char* verb, const std::string& name, int error) {
    const char* reason = error != 0 ? std::strerror(error) : "the operation failed";
    problems().push_back(std::string("cannot ") + verb + " " + name + ": " + reason);
}

// Bytes that are only ever overwritten or appended to: unlike a vector's,
// their growth does not clear what is copied over at once.
class Bytes {
public:
    Bytes() = default;
    Bytes(Bytes&& other) noexcept { *this = std::move(other); }
    Bytes& operator=(Bytes&& other) noexcept {
        bytes_ = std::move(other.bytes_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        return *this;
    }

    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    const char* data() const { return bytes_.get(); }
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

// Writes all of size bytes at offset; 0, or the error that stopped it.
int writeAt(int descriptor, const char* data, size_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(descriptor, data, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return written < 0 ? errno : ENOSPC;
        data += written;
        size -= static_cast<size_t>(written);
        offset += static_cast<uint64_t>(written);
    }
    return 0;
}

// The bytes of a file that have not reached it yet, written back on a
// thread of their own: copying a large table into the system's file cache
// takes as long as formatting it, so the writer goes on with the next
// records while earlier ones are copied. Blocks reach the file in the order
// they were handed over, each at its own offset, so the file is the same as
// if every block had been written at once. At most `depth` blocks wait at a
// time; their buffers are used again.
class WriteBehind {
public:
    // The spare list has room for every buffer there can be (the one being
    // filled, those waiting and the one being written), so that the thread
    // never allocates.
    explicit WriteBehind(int descriptor)
        : descriptor_(descriptor), spare_(reserved(depth + 2)), thread_([this] { run(); }) {}

    ~WriteBehind() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // An empty buffer to fill: one whose bytes are written already.
    Bytes buffer() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.empty()) return {};
        Bytes bytes = std::move(spare_.back());
        spare_.pop_back();
        bytes.clear();
        return bytes;
    }

    // Hands bytes over to be written at offset; waits while `depth` blocks
    // are waiting already.
    void write(uint64_t offset, Bytes bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return queue_.size() < depth; });
        queue_.push_back(Block{offset, std::move(bytes)});
        changed_.notify_all();
    }

    // Waits until every block handed over is written; the error of the
    // first write that failed (0 if none did). A failure is told once.
    int drain() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return queue_.empty() && !busy_; });
        const int error = error_;
        error_ = 0;
        return error;
    }

private:
    static constexpr size_t depth = 4;
    struct Block {
        uint64_t offset;
        Bytes bytes;
    };

    static std::vector<Bytes> reserved(size_t count) {
        std::vector<Bytes> list;
        list.reserve(count);
        return list;
    }

    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            Block block = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            const bool skip = failed_;  // after a failure the file is lost anyway
            lock.unlock();
            const int error = skip ? 0 : writeAt(descriptor_, block.bytes.data(), block.bytes.size(), block.offset);
            lock.lock();
            busy_ = false;
            if (error != 0 && !failed_) {
                failed_ = true;
                error_ = error;
            }
            spare_.push_back(std::move(block.bytes));
            changed_.notify_all();
        }
    }

    const int descriptor_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> queue_;
    std::vector<Bytes> spare_;
    bool busy_ = false;
    bool stopping_ = false;
    bool failed_ = false;
    int error_ = 0;
    std::thread thread_;  // last: it starts once the members above exist
};

// One open file. `position` is where shapelib reads or writes next; the
// bytes from `pendingStart` on that are in `pending` have not been handed
// to the file yet. The file is read and written with pread and pwrite at
// explicit offsets.
class CheckedFile {
public:
    CheckedFile(int descriptor, std::string name) : descriptor_(descriptor), name_(std::move(name)) {
        struct stat status;
        if (::fstat(descriptor_, &status) == 0 && status.st_size > 0)
            fileSize_ = static_cast<uint64_t>(status.st_size);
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
        if (!writeBack() || !settle()) return 0;
        size_t got = 0;
        char* data = static_cast<char*>(buffer);
        while (got < size * count) {
            const ssize_t n = ::pread(descriptor_, data + got, size * count - got, static_cast<off_t>(position_ + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        const size_t whole = size == 0 ? 0 : got / size;
        position_ += whole * size;
        return whole;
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

    int flush() { return writeBack() && settle() ? 0 : EOF; }

    int close() {
        const bool written = writeBack() && settle();
        behind_.reset();
        if (::close(descriptor_) != 0) {
            noteProblem("write", name_, errno);
            return EOF;
        }
        return written ? 0 : EOF;
    }

private:
    static constexpr size_t writeBackSize = size_t(1) << 20;

    uint64_t pendingEnd() const { return pendingStart_ + pending_.size(); }

    // Hands the pending bytes to the file. When the program runs on more
    // than one CPU, a file gets a write-behind thread with its first block
    // of a megabyte, and from then on every block goes through it, in
    // order. Small files, and every file on one CPU, are written at once.
    bool writeBack() {
        if (pending_.empty()) return true;
        if (failed_) {
            pending_.clear();
            return false;
        }
        fileSize_ = std::max(fileSize_, pendingEnd());
        if (!behind_ && !writesAtOnce_ && pending_.size() >= writeBackSize && workerCount() > 1) {
            // Without a thread to write on (no memory left for its stack),
            // the file is written at once.
            try {
                behind_ = std::make_unique<WriteBehind>(descriptor_);
            } catch (const std::system_error&) {
                writesAtOnce_ = true;
            }
        }
        if (behind_) {
            Bytes next = behind_->buffer();
            behind_->write(pendingStart_, std::move(pending_));
            pending_ = std::move(next);
            return true;
        }
        const int error = writeAt(descriptor_, pending_.data(), pending_.size(), pendingStart_);
        pending_.clear();
        if (error != 0) fail(error);
        return error == 0;
    }

    // Waits for the write-behind thread; notes the failure it met.
    bool settle() {
        if (behind_) {
            const int error = behind_->drain();
            if (error != 0) fail(error);
        }
        return !failed_;
    }

    void fail(int error) {
        if (failed_) return;
        failed_ = true;
        noteProblem("write", name_, error);
    }

    int descriptor_;
    std::string name_;  // the output's own name, for messages
    uint64_t position_ = 0;
    uint64_t fileSize_ = 0;
    uint64_t pendingStart_ = 0;
    Bytes pending_;
    bool failed_ = false;
    bool writesAtOnce_ = false;
    std::unique_ptr<WriteBehind> behind_;
};

CheckedFile* checked(SAFile file) { return reinterpret_cast<CheckedFile*>(file); }

// The hooks run inside shapelib, which no exception may pass through: one
// that runs out of memory notes it (core/OutOfMemory.h) and fails the step,
// and the writer throws again once shapelib has returned.
template <class Result, class Step>
Result guarded(Result failure, Step step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        noteMemoryRanOut();
        return failure;
    }
}

// Files are created under the temporary names of the output folder, afresh
// (routing/OutputFolder.h), and opened again without following a link.
SAFile openUnguarded(const char* name, const char* access) {
    errno = 0;
    const bool creating = std::strchr(access, 'w') != nullptr;
    const bool updating = std::strchr(access, '+') != nullptr;
    const int descriptor = creating ? createTemporaryOutput(name)
                                    : ::open(name, (updating ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        noteProblem("create", outputNameOf(name), errno);
        return nullptr;
    }
    return reinterpret_cast<SAFile>(new CheckedFile(descriptor, outputNameOf(name)));
}

SAFile openChecked(const char* name, const char* access) {
    return guarded(SAFile(nullptr), [&] { return openUnguarded(name, access); });
}

SAOffset readChecked(void* buffer, SAOffset size, SAOffset count, SAFile file) {
    return guarded(SAOffset(0), [&] { return checked(file)->read(buffer, size, count); });
}

SAOffset writeChecked(void* buffer, SAOffset size, SAOffset count, SAFile file) {
    return guarded(SAOffset(0), [&] { return checked(file)->write(buffer, size, count); });
}

SAOffset seekChecked(SAFile file, SAOffset offset, int whence) {
    return guarded(SAOffset(-1), [&] { return static_cast<SAOffset>(checked(file)->seek(offset, whence)); });
}

SAOffset tellChecked(SAFile file) { return checked(file)->tell(); }

int flushChecked(SAFile file) {
    return guarded(EOF, [&] { return checked(file)->flush(); });
}

int closeChecked(SAFile file) {
    CheckedFile* handle = checked(file);
    const int result = guarded(EOF, [&] { return handle->close(); });
    delete handle;
    return result;
}

// shapelib removes a stale code-page file when it creates a table; a file
// that is not there is no problem.
int removeQuietly(const char* name) { return std::remove(name); }

// shapelib's own messages name the failed step; they count as problems of
// the output being written, instead of going to the standard error stream.
void noteLibraryMessage(const char* message) {
    guarded(0, [&] {
        problems().push_back(message);
        return 0;
    });
}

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
