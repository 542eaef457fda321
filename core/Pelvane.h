#pragma once
// The driver: banner, usage text, command line and the one place that knows
// the order of the processing stages. The sequence is a template over the
// network and the configuration so that the real run uses LineMerge and
// ConfigReader while a test can hand in a network that only records which
// stage was called, with which arguments, in which order.

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "core/Line.h"
#include "core/Numbers.h"
#include "core/OutOfMemory.h"
#include "routing/OutputFolder.h"

// The bits of the operation argument.
namespace OperationBit {
constexpr int32_t mergeAndCorrect = 1;
constexpr int32_t generateRouting = 2;
constexpr int32_t boundsDetection = 4;
constexpr int32_t polishOutput = 8;
constexpr int32_t routingClassCheckOnly = 16;
constexpr int32_t noGeneralisation = 32;
constexpr int32_t noRoutingCheck = 64;
}  // namespace OperationBit

// A node check that still moves nodes after this many passes is left as it is.
constexpr int maxNodeCheckPasses = 50;

inline std::string bannerText() {
    const std::string stars(79, '*');
    return stars + "\n" + stars + "\n" + "Tarnlight a Generic routing generator\n" + stars + "\n" +
           "Version 7.00\n" + stars + "\n";
}

// The last line has no line end.
inline std::string usageText() {
    return "Parameters:\n"
           "   config_file_name \n"
           "   operation (coded) ( 7 will do all ):\n"
           "     1 - Merge and correct wrong elements\n"
           "     2 - Generate generic routing table\n"
           "     4 - Bounds detection\n"
           "     8 - Polish Format output (default is ESRI)\n"
           "     16 - Routing class check only\n"
           "     32 - No generalisation\n"
           "     64 - No routing check (use ONLY if routing is correct at input!)\n"
           "Example:\n"
           "Wayforge configuration.ini 3";
}

// The operation is the second argument read as atoi reads it (saturating
// instead of overflowing), "7" when there is none. Further arguments are
// ignored.
inline int32_t operationFromArguments(int argc, const char* const* argv) {
    return parseInt32(argc > 2 ? argv[2] : "7");
}

// The road file names of the configuration's FILE value.
struct InputList {
    bool isList = false;             // the value holds a comma
    std::vector<std::string> names;  // in list order
};

// Without a comma the value is the one name, even when it is empty (the
// input opening then reports it). With a comma the pieces are taken in
// order up to the first empty one, so "a,,b" is only a, "a,b," is a and b,
// and ",a" is nothing at all. Pieces are not trimmed.
inline InputList splitInputList(const std::string& dataFile) {
    InputList list;
    size_t comma = dataFile.find(',');
    if (comma == std::string::npos) {
        list.names.push_back(dataFile);
        return list;
    }
    list.isList = true;
    size_t start = 0;
    while (comma != std::string::npos && comma > start) {
        list.names.push_back(dataFile.substr(start, comma - start));
        start = comma + 1;
        comma = dataFile.find(',', start);
    }
    // The last piece has no comma after it; it counts unless it is empty.
    if (comma == std::string::npos && start < dataFile.size()) list.names.push_back(dataFile.substr(start));
    return list;
}

// The size of the road files (.shp and .dbf) that the FILE value names, for
// a message about the run; a file that is not there counts as empty.
inline uint64_t roadInputBytes(const std::string& dataFile) {
    uint64_t total = 0;
    for (const std::string& name : splitInputList(dataFile).names) {
        for (const char* extension : {".shp", ".dbf"}) {
            std::error_code unknown;
            const uintmax_t size = std::filesystem::file_size(name + extension, unknown);
            if (!unknown) total += size;
        }
    }
    return total;
}

// Opens and imports every road file of the list. The routing, restriction
// and connection tables are the same for every file.
template <class Network, class Config>
void importInputs(Network& network, Config& config) {
    const InputList inputs = splitInputList(config.dataFile);
    if (inputs.isList) std::cout << "Multiply input file defined." << std::endl;
    enterStage("the import");
    for (const std::string& name : inputs.names) {
        network.openInput(name, config.routingFile, config.restrictionFile, config.connectionFile,
                          config.getFieldNames(), &config);
        network.importRoads(true, config.navteqInput, config.quenalInput);
    }
}

// Keeps the network's node-check loop open for as long as it lives.
template <class Network>
class NodeCheckLoopScope {
public:
    explicit NodeCheckLoopScope(Network& checked) : network(checked) { network.beginNodeCheckLoop(); }
    ~NodeCheckLoopScope() { network.endNodeCheckLoop(); }
    NodeCheckLoopScope(const NodeCheckLoopScope&) = delete;
    NodeCheckLoopScope& operator=(const NodeCheckLoopScope&) = delete;

private:
    Network& network;
};

// Repeats the node check while it still moves nodes, at most
// maxNodeCheckPasses times. Nothing else runs between the passes, so they
// share one node-move index, and a pass after the first checks only the
// lines the moves may have changed.
template <class Network>
void checkNodesUntilStable(Network& network) {
    enterStage("the node checks");
    const NodeCheckLoopScope<Network> loop(network);
    for (int pass = 0; pass < maxNodeCheckPasses; ++pass) {
        std::cout << "Checking nodes..." << std::endl;
        if (!network.checkNodes()) return;
    }
}

// Sorting, then either the first numbering of the roads (routing is to be
// generated from scratch) or the check of the routing read from the input,
// then merging.
template <class Network>
void runCorrectionBlock(Network& network, int32_t operation, bool generatesRouting) {
    enterStage("the sorting");
    network.sortLinesByMinX();
    if (generatesRouting) {
        network.assignRoadIds();
    } else if (!(operation & OperationBit::noRoutingCheck)) {
        enterStage("the routing check");
        std::cout << "Routing data has beein imported - now checking all the connection. This may take a while."
                  << std::endl;
        if (!network.checkConnections())
            std::cout << "Some errors found in the routing data - correct them before creating final map!"
                      << std::endl;
    }
    enterStage("the merging");
    network.mergeLines(network.lines, false);
}

// Routing nodes at junctions, bound nodes at the data edge, then a second
// split (new nodes may have pushed a line over the definition limit) and the
// class propagation across the new nodes.
template <class Network>
void runRoutingBlock(Network& network, int32_t operation, bool useZLevels) {
    enterStage("the generic routing");
    network.generateRouting(useZLevels);
    if (operation & OperationBit::boundsDetection) {
        enterStage("the bounds detection");
        network.detectBounds();
    }
    enterStage("the self-intersection split");
    network.checkSelfIntersections(operation);
    enterStage("the routing classes");
    network.propagateRoadClasses();
}

// Everything between the import and the common tail.
template <class Network, class Config>
void transformNetwork(Network& network, const Config& config, int32_t operation) {
    enterStage("the restriction import");
    network.importRestrictions();

    // A routing class check only needs the roads numbered and in place.
    if (operation & OperationBit::routingClassCheckOnly) {
        enterStage("the sorting");
        network.assignRoadIds();
        network.sortLinesByMinX();
        return;
    }

    enterStage("the self-intersection split");
    network.checkSelfIntersections(operation);

    // NAVTEQ-style input carries its own routing, which is checked instead
    // of generated.
    const bool generatesRouting = (operation & OperationBit::generateRouting) && !config.navteqInput;
    if (operation & OperationBit::mergeAndCorrect) runCorrectionBlock(network, operation, generatesRouting);

    enterStage("the sorting");
    network.assignRoadIds();
    network.sortLinesByMinX();
    enterStage("the road ends");
    network.checkRoadEnds();

    if (generatesRouting) runRoutingBlock(network, operation, config.quenalInput);

    // Merging and splitting changed road ids; the restrictions follow them.
    enterStage("the restriction remapping");
    network.remapRestrictions();

    // Generalisation moves points, so the nodes are spaced out first and
    // checked again after it.
    if (!(operation & OperationBit::noGeneralisation)) {
        enterStage("the node checks");
        network.checkNodes();
        enterStage("the generalisation");
        network.generaliseLines();
    }
    checkNodesUntilStable(network);

    // Bounds without routing generation: the bound nodes are new nodes and
    // get their own round of node checks.
    if ((operation & OperationBit::boundsDetection) && !(operation & OperationBit::generateRouting)) {
        enterStage("the bounds detection");
        network.detectBounds();
        checkNodesUntilStable(network);
    }
}

// Run for every operation: classes and weights, input order back, and no
// empty definitions, 0-length lines or restrictions over roads or nodes
// that are gone left for the writers.
template <class Network>
void finishNetwork(Network& network) {
    enterStage("the routing classes");
    network.checkRoutingClasses();
    enterStage("the clean-up");
    network.sortLinesBySequence();
    network.removeEmptySegments();
    network.removeZeroLengthLines();
    network.removeRestrictionsOutsideNetwork();
}

template <class Network>
void writeOutput(Network& network, int32_t operation) {
    enterStage("the writing of the outputs");
    if (operation & OperationBit::polishOutput) {
        network.exportPolish();
    } else {
        network.exportLines();
        if (operation & OperationBit::routingClassCheckOnly) {
            network.removeSegmentOutputs();
        } else {
            network.exportSegments();
        }
    }
    network.exportMapping();
}

// Why a map whose roads were written has no routing at all: none of them
// is routable (road id -1), which a run that was to route them does not
// show otherwise. The likely cause is named: type codes of the input read
// as road types give types above 27, and types 17 to 21 and 23 to 25 are
// never routable. Empty when a road is routable or no road was written.
inline std::string unroutableMapReason(const std::vector<Line*>& lines) {
    int64_t written = 0;
    bool allAbove27 = true;
    for (const Line* line : lines) {
        if (line->points.size() < 2) continue;
        if (line->roadId != -1) return std::string();
        ++written;
        if (line->type <= 27) allAbove27 = false;
    }
    if (written == 0) return std::string();
    const std::string roads = "all " + std::to_string(written) + (written == 1 ? " road" : " roads") + " written";
    if (allAbove27)
        return "No road is routable: " + roads +
               " have a type above 27 - road types are 1 to 27; type codes of the input need mapping to them.";
    return "No road is routable: " + roads +
           " have a type that is never routable (17 to 21, 23 to 25 or above 27).";
}

// The whole run on a built network and configuration. Returns the exit
// status: 1 when a writer could not create or write its file (no output is
// then left in the folder, routing/OutputFolder.h) or when no road is left
// to write (the outputs are still written, empty, so that none of an
// earlier run is taken for this one's), else 0. A map without a routable
// road is said, and keeps the status.
template <class Network, class Config>
int runStages(Network& network, Config& config, int32_t operation) {
    importInputs(network, config);
    transformNetwork(network, config, operation);
    finishNetwork(network);
    writeOutput(network, operation);
    // The outputs replace those of an earlier run together, once every one
    // of them is complete.
    if (network.outputFailed || !completeOutputs()) {
        abandonOutputs();
        return 1;
    }
    const std::string noRoad = network.emptyMapReason();
    if (!noRoad.empty()) std::cout << noRoad << std::endl;
    if (!(operation & OperationBit::routingClassCheckOnly)) {
        const std::string unroutable = unroutableMapReason(network.lines);
        if (!unroutable.empty()) std::cout << unroutable << std::endl;
    }
    return noRoad.empty() ? 0 : 1;
}
