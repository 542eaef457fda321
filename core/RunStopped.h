#pragma once
// The run cannot go on: an input that cannot be read as it stands, or a
// configuration value that makes no sense. The text says why and names the
// file, table or key; main prints it as it is, leaves the output folder
// without any output (abandonOutputs, routing/OutputFolder.h) and ends with
// exit status 1.

#include <stdexcept>

class RunStopped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
