#pragma once
// What the fuzz targets share: a quiet console, a private scratch folder,
// and files written from the fuzz input.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Sends std::cout to nowhere for the life of the process: the stages print
// a line per record, which would only slow the fuzzing down.
void silenceConsole();

// A folder of this process under the system temporary folder, made on the
// first call; the targets write their input files there.
const std::string& scratchDir();

// Writes size bytes to path, replacing the file.
void writeFile(const std::string& path, const uint8_t* data, size_t size);

// Puts the process-wide state of the network, the configuration and the
// import back to its start values.
void resetGlobals();

}  // namespace fuzz
