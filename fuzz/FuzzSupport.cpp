/*
 * Helpers the fuzz targets share. Console output is swallowed, a per-process scratch folder is
 * made on first use and removed at exit, and raw bytes are written to files, aborting on any
 * failure. resetGlobals restores process-wide state before each run.
 */
#include "fuzz/FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <streambuf>

#include "config/Config.h"
#include "core/merge.h"
#include "processing/Import.h"
#include "processing/Simplify.h"
#include "routing/Renumbering.h"

namespace fuzz {

namespace {

class NullBuffer : public std::streambuf {
protected:
    // Returning c rather than EOF, and count from xsputn, reports success, so std::cout never sets
    // badbit while discarding everything.
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

void removeScratchDir() {
    std::error_code error;
    // The error_code overload keeps a failed removal at exit from throwing.
    std::filesystem::remove_all(scratchDir(), error);
}

}  // namespace

void silenceConsole() {
    static NullBuffer nowhere;
    std::cout.rdbuf(&nowhere);
}

const std::string& scratchDir() {
    // Kept to the very end of the process: the exit handler that removes the
    // folder runs after the static objects are gone.
    static const std::string* const dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp replaces the trailing six X characters in place, hence pattern.data().
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/wayforge-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        // Registered once, since the lambda runs only on the first call.
        std::atexit(removeScratchDir);
        return new std::string(pattern);
    }();
    return *dir;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    // The size check matters because fwrite of zero bytes returns 0, which would otherwise abort
    // on an empty input.
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

void resetGlobals() {
    LineMerge::resetStatics();
    ConfigReader::resetStatics();
    resetImportState();
    resetRenumbering();
    resetGridOrigin();
}

}  // namespace fuzz
