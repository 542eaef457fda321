#include "processing/BufferedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Bytes read at once: some hundred records of a road table or shapefile.
constexpr size_t windowSize = 256 * 1024;

struct BufferedFile {
    int descriptor = -1;
    uint64_t size = 0;      // of the file when opened; it is only read
    uint64_t position = 0;  // where the next read starts; may lie past the end
    uint64_t windowStart = 0;
    size_t windowLength = 0;  // bytes of the window that hold file content
    std::vector<char> window;
};

BufferedFile* fileOf(SAFile file) { return reinterpret_cast<BufferedFile*>(file); }

// Reads up to count bytes at offset, as many as the file has there; the
// number read, or less when the system fails.
size_t readAt(int descriptor, uint64_t offset, char* target, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(descriptor, target + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

bool isReadOnlyAccess(const char* access) {
    return access && access[0] == 'r' && std::strchr(access, '+') == nullptr;
}

SAFile openFile(const char* filename, const char* access) {
    if (!isReadOnlyAccess(access)) return nullptr;
    const int descriptor = open(filename, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        close(descriptor);
        return nullptr;
    }
    BufferedFile* file = new (std::nothrow) BufferedFile();
    if (!file) {
        close(descriptor);
        return nullptr;
    }
    file->descriptor = descriptor;
    file->size = static_cast<uint64_t>(status.st_size);
    return reinterpret_cast<SAFile>(file);
}

// fread: as many whole items as the bytes from the position give; the bytes
// of a last partial item are copied too.
SAOffset readFile(void* target, SAOffset size, SAOffset count, SAFile handle) {
    BufferedFile& file = *fileOf(handle);
    if (size == 0 || count == 0) return 0;
    if (count > SIZE_MAX / size) return 0;
    const uint64_t available = file.position < file.size ? file.size - file.position : 0;
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(uint64_t(size) * count, available));
    char* out = static_cast<char*>(target);
    size_t done = 0;

    if (wanted > windowSize) {
        // A read larger than a window (a whole index) goes past the buffer.
        done = readAt(file.descriptor, file.position, out, wanted);
    } else if (wanted > 0) {
        const bool inWindow = file.position >= file.windowStart &&
                              file.position + wanted <= file.windowStart + file.windowLength;
        if (!inWindow) {
            if (file.window.empty()) file.window.resize(windowSize);
            file.windowStart = file.position;
            file.windowLength = readAt(file.descriptor, file.position, file.window.data(), windowSize);
        }
        const uint64_t skip = file.position - file.windowStart;
        const size_t inBuffer = skip < file.windowLength ? file.windowLength - static_cast<size_t>(skip) : 0;
        done = std::min(wanted, inBuffer);
        std::memcpy(out, file.window.data() + skip, done);
    }
    file.position += done;
    return done / size;
}

SAOffset writeFile(void*, SAOffset, SAOffset, SAFile) { return 0; }

// fseek: the offset is signed as fseek's long; a position before the start
// fails, one past the end is allowed.
SAOffset seekFile(SAFile handle, SAOffset offset, int whence) {
    BufferedFile& file = *fileOf(handle);
    const long signedOffset = static_cast<long>(offset);
    int64_t base = 0;
    switch (whence) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = static_cast<int64_t>(file.position);
            break;
        case SEEK_END:
            base = static_cast<int64_t>(file.size);
            break;
        default:
            errno = EINVAL;
            return static_cast<SAOffset>(-1);
    }
    // base + signedOffset, refused where it would lie before the start or
    // beyond what a file offset can hold.
    if (signedOffset < 0 ? uint64_t(-(signedOffset + 1)) >= uint64_t(base)
                         : uint64_t(signedOffset) > uint64_t(INT64_MAX - base)) {
        errno = signedOffset < 0 ? EINVAL : EOVERFLOW;
        return static_cast<SAOffset>(-1);
    }
    file.position = static_cast<uint64_t>(base + signedOffset);
    return 0;
}

SAOffset tellFile(SAFile handle) { return static_cast<SAOffset>(fileOf(handle)->position); }

int flushFile(SAFile) { return 0; }

int closeFile(SAFile handle) {
    BufferedFile* file = fileOf(handle);
    const int status = close(file->descriptor);
    delete file;
    return status == 0 ? 0 : EOF;
}

}  // namespace

void useBufferedReading(SAHooks& hooks) {
    hooks.FOpen = openFile;
    hooks.FRead = readFile;
    hooks.FWrite = writeFile;
    hooks.FSeek = seekFile;
    hooks.FTell = tellFile;
    hooks.FFlush = flushFile;
    hooks.FClose = closeFile;
}
