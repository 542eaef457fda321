// Entry of the program: banner, usage, command line, then the stage
// sequence of core/Pelvane.h on the real network and configuration.

#include <iostream>
#include <memory>
#include <string>

#include "config/Config.h"
#include "core/MessageBox.h"
#include "core/Pelvane.h"
#include "core/merge.h"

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

    // The network refers to the configuration, so it is built after it and
    // destroyed before it.
    auto config = std::make_unique<ConfigReader>(configFileName);
    auto network = std::make_unique<LineMerge>();

    const int exitStatus = runStages(*network, *config, operation);

    network.reset();
    config.reset();
    std::cout.flush();
    return exitStatus;
}
