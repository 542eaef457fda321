// Entry of the program: banner, usage, command line, then the stage
// sequence of core/Pelvane.h on the real network and configuration.

#include <iostream>
#include <memory>
#include <string>

#include "config/Config.h"
#include "core/Ids.h"
#include "core/MessageBox.h"
#include "core/Pelvane.h"
#include "core/merge.h"
#include "routing/OutputFiles.h"

int main(int argc, char** argv) {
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

    // The outputs go to the current folder: a folder that cannot take them
    // stops the run before any input is read, not after the whole work.
    const std::string folderProblem = outputFolderProblem();
    if (!folderProblem.empty()) {
        std::cout << "Error: " << folderProblem << " - nothing is read or written." << std::endl;
        return 1;
    }

    // The network refers to the configuration, so it is built after it and
    // destroyed before it.
    auto config = std::make_unique<ConfigReader>(configFileName);
    auto network = std::make_unique<LineMerge>();

    int exitStatus = 1;
    try {
        exitStatus = runStages(*network, *config, operation);
    } catch (const IdCounterOverflow& overflow) {
        std::cout << "Error: " << overflow.what() << std::endl;
    }

    network.reset();
    config.reset();
    std::cout.flush();
    return exitStatus;
}
