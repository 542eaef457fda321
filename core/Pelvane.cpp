// Entry of the program: banner, usage, command line, then the stage
// sequence of core/Pelvane.h on the real network and configuration.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "config/Config.h"
#include "core/Heap.h"
#include "core/Ids.h"
#include "core/MessageBox.h"
#include "core/OutOfMemory.h"
#include "core/Pelvane.h"
#include "core/RunStopped.h"
#include "core/merge.h"
#include "routing/OutputFolder.h"

namespace {

// The run from the banner on; the exit status. A run that cannot go on
// leaves the folder without any output, so that nothing there passes for
// this run's (routing/OutputFolder.h).
int run(int argc, char** argv, std::unique_ptr<ConfigReader>& config, std::unique_ptr<LineMerge>& network) {
    holdMemoryReserve();

    // The banner comes first, whatever the arguments are.
    const std::string banner = bannerText();
    std::cout << banner << std::flush;

    // Without a configuration there is nothing to do but explain the call.
    if (argc < 2) {
        showInfoMessageBox("Tarnlight", banner + usageText());
        return 1;
    }

    const char* configFileName = argv[1];
    const int32_t operation = operationFromArguments(argc, argv);

    // The outputs go to the current folder: a folder that cannot take them,
    // or that another run is writing into, stops the run before any input
    // is read, not after the whole work.
    const std::string folderProblem = claimOutputFolder();
    if (!folderProblem.empty()) {
        std::cout << "Error: " << folderProblem << " - nothing is read or written." << std::endl;
        return 1;
    }

    try {
        // The network refers to the configuration, so it is built after it.
        config = std::make_unique<ConfigReader>(configFileName);
        network = std::make_unique<LineMerge>();
        return runStages(*network, *config, operation);
    } catch (const IdCounterOverflow& overflow) {
        std::cout << "Error: " << overflow.what() << std::endl;
    } catch (const RunStopped& stopped) {
        std::cout << stopped.what() << std::endl;
    }
    abandonOutputs();
    return 1;
}

// The end of a run that ran out of memory (core/OutOfMemory.h).
void endWithoutMemory(const ConfigReader* config, const LineMerge* network) {
    releaseMemoryReserve();
    uint64_t inputBytes = 0;
    try {
        if (config) inputBytes = roadInputBytes(config->dataFile);
    } catch (const std::bad_alloc&) {
        // Without the reserve the size is not known; the line says 0 MB.
    }
    reportOutOfMemory(std::cout, currentStage(), network ? network->lines.size() : 0, inputBytes);
    try {
        abandonOutputs();
    } catch (const std::bad_alloc&) {
        // Nothing is placed before the end of a run; the temporary files
        // go with the next run.
    }
}

}  // namespace

int main(int argc, char** argv) {
    configureHeapForTheRun();

    int exitStatus = 1;
    std::unique_ptr<ConfigReader> config;
    std::unique_ptr<LineMerge> network;
    try {
        exitStatus = run(argc, argv, config, network);
    } catch (const std::bad_alloc&) {
        endWithoutMemory(config.get(), network.get());
    }

    // Every output file is written and closed by now, and the network only
    // holds memory and read-only input handles. Freeing a country's network
    // line by line takes seconds; the system takes the memory and the
    // handles back at once when the process ends, so the run ends here,
    // with the console flushed, without running the destructors.
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(exitStatus);
}
