#pragma once
// The road network of one run: every line, the road-id pairs, the turn
// restrictions, the class and weight maps, the id counters, the data extent
// and the open input tables. Every processing stage is a method of LineMerge;
// the header groups them by the folder that defines them.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <shapefil.h>

#include "config/TypeTranslation.h"
#include "core/Line.h"
#include "core/NodeValueMap.h"
#include "core/Point.h"
#include "routing/OutputFiles.h"

class ConfigReader;
struct FieldNames;
class NodeCheckLoop;

// Deletes the node-check loop state; defined where the state is.
struct NodeCheckLoopDeleter {
    void operator()(NodeCheckLoop* loop) const;
};

// Old road id -> the id that stands for it now.
struct RoadIdPair {
    int64_t orgRoadId = -1;
    int64_t newRoadId = -1;
};

// One turn restriction; nodeId2 is where the turn is made. Negative optional
// members mean none.
struct Restriction {
    int64_t nodeId1 = -1;
    int64_t nodeId2 = -1;
    int64_t nodeId3 = -1;
    int64_t nodeId4 = -1;
    int64_t roadId1 = -1;
    int64_t roadId2 = -1;
    int64_t roadId3 = -1;
};

class LineMerge {
public:
    ConfigReader* config = nullptr;  // not owned
    TypeTranslation typeTranslation;
    int32_t defaultType = 0;

    // Column index of each configured field in its input table; -1 when the
    // field is not configured or not found.
    int32_t routingRoadIdIndex = -1;
    int32_t nodeIndex = -1;
    int32_t levelIndex = -1;
    int32_t endLevelIndex = -1;
    int32_t leftCityIndex = -1;
    int32_t leftRegionIndex = -1;
    int32_t leftCountryIndex = -1;
    int32_t rightCityIndex = -1;
    int32_t rightRegionIndex = -1;
    int32_t rightCountryIndex = -1;
    int32_t leftZipIndex = -1;
    int32_t rightZipIndex = -1;
    int32_t leftStartIndex = -1;
    int32_t leftEndIndex = -1;
    int32_t leftTypeIndex = -1;
    int32_t rightStartIndex = -1;
    int32_t rightEndIndex = -1;
    int32_t rightTypeIndex = -1;
    int32_t vehicleEIndex = -1;
    int32_t vehicleDIndex = -1;
    int32_t vehicleCIndex = -1;
    int32_t vehicleBIndex = -1;
    int32_t vehicleTIndex = -1;
    int32_t vehiclePIndex = -1;
    int32_t vehicleIIndex = -1;
    int32_t vehicleRIndex = -1;
    int32_t collectedRestrictionsIndex = -1;
    int32_t roadIdIndex = -1;
    int32_t nodeIdIndex = -1;
    int32_t boundIndex = -1;
    int32_t typeIndex = -1;
    int32_t speedIndex = -1;
    int32_t labelIndex = -1;
    int32_t label3Index = -1;
    int32_t label2Index = -1;
    int32_t cityIndex = -1;
    int32_t regionIndex = -1;
    int32_t countryIndex = -1;
    int32_t zipIndex = -1;
    int32_t onewayIndex = -1;
    int32_t tollIndex = -1;
    int32_t roadClassIndex = -1;
    int32_t restrictionIndex = -1;
    int32_t nodeId1Index = -1;
    int32_t nodeId2Index = -1;
    int32_t nodeId3Index = -1;
    int32_t nodeId4Index = -1;
    int32_t roadId1Index = -1;
    int32_t roadId2Index = -1;
    int32_t roadId3Index = -1;
    int32_t zLevelIndex = -1;
    int32_t zLevelStartIndex = -1;
    int32_t zLevelEndIndex = -1;
    int32_t nonRefNodeIndex = -1;
    int32_t refNodeIndex = -1;
    int32_t funcClassIndex = -1;
    int32_t connectionLinkIdIndex = -1;
    int32_t connectionNodeIdIndex = -1;
    // The address and house-number columns of the routing table. The
    // members leftCityIndex to rightTypeIndex above locate the same fields
    // in the road table, so that each reader uses the indexes of the table
    // it reads.
    int32_t routingLeftCityIndex = -1;
    int32_t routingLeftRegionIndex = -1;
    int32_t routingLeftCountryIndex = -1;
    int32_t routingRightCityIndex = -1;
    int32_t routingRightRegionIndex = -1;
    int32_t routingRightCountryIndex = -1;
    int32_t routingLeftZipIndex = -1;
    int32_t routingRightZipIndex = -1;
    int32_t routingLeftStartIndex = -1;
    int32_t routingLeftEndIndex = -1;
    int32_t routingLeftTypeIndex = -1;
    int32_t routingRightStartIndex = -1;
    int32_t routingRightEndIndex = -1;
    int32_t routingRightTypeIndex = -1;

    int32_t classChanges = 0;
    NodeValueMap topClassAtNode;
    NodeValueMap lowerClassAtNode;
    std::map<int64_t, int32_t> nodeWeight;  // below 2: dummy node
    int32_t lastPercent = 0;
    int64_t roadIdCounter = 1;
    int64_t sequenceCounter = 0;
    bool mergedInPass = false;
    std::vector<RoadIdPair> roadIdMapping;
    std::vector<Restriction> restrictions;
    std::vector<Line*> lines;  // owning
    Point extentMin{180.0, 90.0};
    Point extentMax{-180.0, -90.0};
    SHPHandle roadShp = nullptr;
    DBFHandle roadDbf = nullptr;
    DBFHandle routingDbf = nullptr;
    DBFHandle connectionDbf = nullptr;
    DBFHandle restrictionDbf = nullptr;
    // The encoding the first road table declares; the ESRI outputs declare it.
    TableEncoding inputEncoding;
    // Set by a writer whose output file could not be created or written; the
    // driver then ends the run with exit status 1.
    bool outputFailed = false;
    // The node-move index and the lines still to check, kept from one
    // checkNodes pass to the next between beginNodeCheckLoop and
    // endNodeCheckLoop; null outside such a loop.
    std::unique_ptr<NodeCheckLoop, NodeCheckLoopDeleter> nodeCheckLoop;

    // Old routing node id -> the id that replaced it; see resolveNodeId.
    static std::map<int64_t, int64_t> nodIdMapping;
    // The id the next new routing node receives.
    static int64_t nextNodeId;

    LineMerge();
    ~LineMerge();
    LineMerge(const LineMerge&) = delete;
    LineMerge& operator=(const LineMerge&) = delete;

    // Clears nodIdMapping and sets nextNodeId back to 1 (for tests).
    static void resetStatics();
    // The id that now stands for id: follows nodIdMapping to its end.
    static int64_t resolveNodeId(int64_t id);
    // The same lookup, reading the mapping only: false, with *resolved
    // untouched, where the chain loops (resolveNodeId reports that), so
    // that many lookups can run side by side.
    static bool resolveNodeIdWithoutLoop(int64_t id, int64_t* resolved);
    // Looks the node ids of every definition of the lines that `take`
    // accepts up side by side, reading the mapping only; with `replace`,
    // each id whose chain ends is replaced by that end. Returns one mark per
    // line: 1 where a chain loops, so that the caller looks those lines up
    // again with resolveNodeId in list order and its reports come as a
    // plain loop would give them.
    static std::vector<uint8_t> markLoopingNodeChains(const std::vector<Line*>& lines, bool (*take)(const Line&),
                                                      bool replace);

    // "\r0%" at current 0, then "\r<p>%" whenever the whole percentage
    // changes; each is flushed at once, so that a terminal shows it live.
    void showProgress(int total, int current);

    // --- processing/OpenInput.cpp
    void openInput(std::string dataFile, std::string routingFile, std::string restrictionFile,
                   std::string connectionFile, FieldNames fields, ConfigReader* config);
    // --- processing/ImportRoads.cpp (routing data: processing/ImportRouting.cpp)
    bool importRoads(bool importRouting, bool navteqMode, bool quenalMode);
    // Empty while the network has lines; else the line that says why the
    // run writes no road (no records, all records dropped, all lines of
    // length 0).
    std::string emptyMapReason() const;
    int roadClassFromType(int type, bool hasCity);
    // --- processing/Sorting.cpp
    void sortLinesByMinX();
    void sortLinesBySequence();
    void assignRoadIds();
    // --- processing/Splitting.cpp
    void checkSelfIntersections(int operation);
    void splitLine(Line** slot, int operation);
    // --- processing/Merging.cpp
    void mergeLines(std::vector<Line*>& list, bool silent);
    void mergeLine(std::vector<Line*>& list, Line** position, bool silent);
    void addRoadIdPair(int64_t absorbedId, int64_t survivingId);
    // --- processing/Simplify.cpp
    void generaliseLines();
    // --- processing/Cleanup.cpp
    void removeZeroLengthLines();
    void removeEmptySegments();
    // --- routing/GenerateRouting.cpp
    void generateRouting(bool useZLevels);
    void connectAtPoint(Line*& line, Line*& other, int32_t pointIndex, bool useZLevels);
    // --- routing/RoadEnds.cpp
    void checkRoadEnds();
    void detectBounds();
    // --- routing/NodeChecks.cpp
    bool checkNodes();
    // Between these two calls the checkNodes passes share one node-move
    // index, and a pass after the first checks only the lines that the moves
    // since their last check may have changed. Nothing but checkNodes may
    // change the lines in between.
    void beginNodeCheckLoop();
    void endNodeCheckLoop();
    bool checkConnections();
    bool checkIntersection(Point p, int64_t nodeId, int64_t roadId);
    // --- routing/Restrictions.cpp
    void importRestrictions();
    int64_t nodeAtRoadEnd(Line* road, bool atStart, Line* other, bool otherAtStart);
    void remapRestrictions();
    // Leaves out the restrictions that name a road or routing node that the
    // network does not hold, and says how many, with the first such ids.
    void removeRestrictionsOutsideNetwork();
    // --- routing/RoadClasses.cpp
    void propagateRoadClasses();
    void propagateRoadClass(Line*& slot, bool recursing);
    void checkRoutingClasses();
    // --- routing/EsriOutput.cpp
    void exportLines();
    void exportSegments();
    // The routing class check writes no segments or nodes: removes those of
    // an earlier run.
    void removeSegmentOutputs();
    void exportMapping();
    // --- routing/PolishOutput.cpp
    void exportPolish();
};
