// Opening of one road input file with its optional tables, and the lookup
// of every configured field in the table that it is read from.

#include <cstdlib>
#include <iostream>
#include <string>

#include "config/Config.h"
#include "core/merge.h"
#include "processing/Import.h"

namespace {

// One address or house-number field: its configured name, its place in
// AddressFields, and its index members for the road and the routing table.
struct AddressColumn {
    std::string FieldNames::*name;
    int32_t AddressFields::*field;
    int32_t LineMerge::*roadIndex;
    int32_t LineMerge::*routingIndex;
};

const AddressColumn addressColumns[] = {
    {&FieldNames::leftCityField, &AddressFields::leftCity, &LineMerge::leftCityIndex,
     &LineMerge::routingLeftCityIndex},
    {&FieldNames::leftRegionField, &AddressFields::leftRegion, &LineMerge::leftRegionIndex,
     &LineMerge::routingLeftRegionIndex},
    {&FieldNames::leftCountryField, &AddressFields::leftCountry, &LineMerge::leftCountryIndex,
     &LineMerge::routingLeftCountryIndex},
    {&FieldNames::rightCityField, &AddressFields::rightCity, &LineMerge::rightCityIndex,
     &LineMerge::routingRightCityIndex},
    {&FieldNames::rightRegionField, &AddressFields::rightRegion, &LineMerge::rightRegionIndex,
     &LineMerge::routingRightRegionIndex},
    {&FieldNames::rightCountryField, &AddressFields::rightCountry, &LineMerge::rightCountryIndex,
     &LineMerge::routingRightCountryIndex},
    {&FieldNames::leftZipField, &AddressFields::leftZip, &LineMerge::leftZipIndex, &LineMerge::routingLeftZipIndex},
    {&FieldNames::rightZipField, &AddressFields::rightZip, &LineMerge::rightZipIndex,
     &LineMerge::routingRightZipIndex},
    {&FieldNames::leftStartField, &AddressFields::leftStart, &LineMerge::leftStartIndex,
     &LineMerge::routingLeftStartIndex},
    {&FieldNames::leftEndField, &AddressFields::leftEnd, &LineMerge::leftEndIndex, &LineMerge::routingLeftEndIndex},
    {&FieldNames::leftTypeField, &AddressFields::leftType, &LineMerge::leftTypeIndex,
     &LineMerge::routingLeftTypeIndex},
    {&FieldNames::rightStartField, &AddressFields::rightStart, &LineMerge::rightStartIndex,
     &LineMerge::routingRightStartIndex},
    {&FieldNames::rightEndField, &AddressFields::rightEnd, &LineMerge::rightEndIndex,
     &LineMerge::routingRightEndIndex},
    {&FieldNames::rightTypeField, &AddressFields::rightType, &LineMerge::rightTypeIndex,
     &LineMerge::routingRightTypeIndex},
};

// The column of a configured field, found regardless of letter case; -1
// when the table is not open, the name is empty or the table lacks it.
int32_t fieldIndex(DBFHandle dbf, const std::string& name) {
    if (!dbf || name.empty()) return -1;
    return DBFGetFieldIndex(dbf, name.c_str());
}

// An optional table: not used when it has no name, reported and left out
// when it does not open.
DBFHandle openOptionalTable(const std::string& baseName) {
    if (baseName.empty()) return nullptr;
    const std::string fileName = baseName + ".dbf";
    DBFHandle dbf = DBFOpen(fileName.c_str(), "rb");
    if (!dbf) std::cout << "Could not open file: " << fileName << std::endl;
    return dbf;
}

// Without its road lines the run has nothing to work on.
[[noreturn]] void endRunWithoutInput(const char* message, const std::string& fileName) {
    std::cout << message << fileName << std::endl;
    std::exit(1);
}

// Nothing reads an earlier input file's tables after its import.
void closeInputTables(LineMerge& network) {
    if (network.roadShp) SHPClose(network.roadShp);
    for (DBFHandle* dbf : {&network.roadDbf, &network.routingDbf, &network.connectionDbf, &network.restrictionDbf}) {
        if (*dbf) DBFClose(*dbf);
        *dbf = nullptr;
    }
    network.roadShp = nullptr;
}

void lookUpRoadFields(LineMerge& network, const FieldNames& fields) {
    DBFHandle dbf = network.roadDbf;
    for (const AddressColumn& column : addressColumns) network.*column.roadIndex = fieldIndex(dbf, fields.*column.name);
    network.levelIndex = fieldIndex(dbf, fields.levelField);
    network.endLevelIndex = fieldIndex(dbf, fields.endLevelField);
    network.roadIdIndex = fieldIndex(dbf, fields.roadIdField);
    network.typeIndex = fieldIndex(dbf, fields.typeField);
    network.speedIndex = fieldIndex(dbf, fields.speedField);
    network.roadClassIndex = fieldIndex(dbf, fields.roadClassField);
    network.labelIndex = fieldIndex(dbf, fields.labelField);
    network.label3Index = fieldIndex(dbf, fields.label3Field);
    network.label2Index = fieldIndex(dbf, fields.label2Field);
    network.cityIndex = fieldIndex(dbf, fields.cityField);
    network.regionIndex = fieldIndex(dbf, fields.regionField);
    network.countryIndex = fieldIndex(dbf, fields.countryField);
    network.zipIndex = fieldIndex(dbf, fields.zipField);
    network.onewayIndex = fieldIndex(dbf, fields.oneWayField);
    network.tollIndex = fieldIndex(dbf, fields.tollField);
    network.nonRefNodeIndex = fieldIndex(dbf, fields.nonRefNodeField);
    network.refNodeIndex = fieldIndex(dbf, fields.refNodeField);
    network.funcClassIndex = fieldIndex(dbf, fields.funcClassField);
    network.restrictionIndex = fieldIndex(dbf, fields.restrictionField);
    int32_t* vehicleIndexes[8] = {&network.vehicleEIndex, &network.vehicleDIndex, &network.vehicleCIndex,
                                  &network.vehicleBIndex, &network.vehicleTIndex, &network.vehiclePIndex,
                                  &network.vehicleIIndex, &network.vehicleRIndex};
    for (int kind = 0; kind < 8; ++kind) *vehicleIndexes[kind] = fieldIndex(dbf, fields.vehicleFields[kind]);
    network.collectedRestrictionsIndex = fieldIndex(dbf, fields.collectedRestrictionsField);
    network.zLevelStartIndex = fieldIndex(dbf, fields.zLevelStartField);
    network.zLevelEndIndex = fieldIndex(dbf, fields.zLevelEndField);
}

void lookUpRestrictionFields(LineMerge& network, const FieldNames& fields) {
    DBFHandle dbf = network.restrictionDbf;
    network.nodeId1Index = fieldIndex(dbf, fields.nodeId1Field);
    network.nodeId2Index = fieldIndex(dbf, fields.nodeId2Field);
    network.nodeId3Index = fieldIndex(dbf, fields.nodeId3Field);
    network.nodeId4Index = fieldIndex(dbf, fields.nodeId4Field);
    network.roadId1Index = fieldIndex(dbf, fields.roadId1Field);
    network.roadId2Index = fieldIndex(dbf, fields.roadId2Field);
    network.roadId3Index = fieldIndex(dbf, fields.roadId3Field);
}

void lookUpRoutingFields(LineMerge& network, const FieldNames& fields) {
    DBFHandle dbf = network.routingDbf;
    network.nodeIdIndex = fieldIndex(dbf, fields.nodeIdField);
    network.routingRoadIdIndex = fieldIndex(dbf, fields.routingRoadIdField);
    if (dbf && network.routingRoadIdIndex < 0)
        std::cout << "Field RoadId (" << fields.routingRoadIdField
                  << ") was not found in the input data - no routing will be imported." << std::endl;
    network.nodeIndex = fieldIndex(dbf, fields.nodeField);
    network.boundIndex = fieldIndex(dbf, fields.boundField);
    for (const AddressColumn& column : addressColumns)
        network.*column.routingIndex = fieldIndex(dbf, fields.*column.name);
}

void lookUpConnectionFields(LineMerge& network, const FieldNames& fields) {
    DBFHandle dbf = network.connectionDbf;
    network.connectionLinkIdIndex = fieldIndex(dbf, fields.connectionLinkIdField);
    network.connectionNodeIdIndex = fieldIndex(dbf, fields.connectionNodeIdField);
    network.zLevelIndex = fieldIndex(dbf, fields.zLevelField);
}

AddressFields addressFieldsOf(const LineMerge& network, int32_t LineMerge::*AddressColumn::*table) {
    AddressFields fields;
    for (const AddressColumn& column : addressColumns) fields.*column.field = network.*(column.*table);
    return fields;
}

}  // namespace

AddressFields roadAddressFields(const LineMerge& network) {
    return addressFieldsOf(network, &AddressColumn::roadIndex);
}

AddressFields routingAddressFields(const LineMerge& network) {
    return addressFieldsOf(network, &AddressColumn::routingIndex);
}

void LineMerge::openInput(std::string dataFile, std::string routingFile, std::string restrictionFile,
                          std::string connectionFile, FieldNames fields, ConfigReader* config) {
    // The id counters start with the network's first input file; the files
    // after it in a list only raise them, so that ids stay unique.
    const bool firstFile = roadShp == nullptr;
    if (firstFile) {
        beginNetworkImport(*this);
        roadIdCounter = 1;
        nextNodeId = 1;
    }
    NetworkImportState& state = importStateOf(*this);
    state.firstFile = firstFile;

    this->config = config;
    defaultType = fields.defaultType;
    if (config && !config->typeTranslationFile.empty()) typeTranslation.load(config->typeTranslationFile.c_str());

    closeInputTables(*this);

    // Both files are opened before either is tested, so a missing shapefile
    // is reported as such whether or not its table is there.
    const std::string shapefileName = dataFile + ".shp";
    const std::string tableName = dataFile + ".dbf";
    state.shapefileName = shapefileName;
    roadShp = SHPOpen(shapefileName.c_str(), "rb");
    roadDbf = DBFOpen(tableName.c_str(), "rb");
    if (!roadShp) endRunWithoutInput("Could not open shapefile: ", shapefileName);
    if (!roadDbf) endRunWithoutInput("Could not open DBF: ", tableName);
    if (firstFile) inputEncoding = declaredEncoding(roadDbf);
    lookUpRoadFields(*this, fields);

    // Each reader of the import reads one table and uses the indexes looked
    // up in that table; those of a table that is not open are all -1.
    restrictionDbf = openOptionalTable(restrictionFile);
    lookUpRestrictionFields(*this, fields);
    routingDbf = openOptionalTable(routingFile);
    lookUpRoutingFields(*this, fields);
    connectionDbf = openOptionalTable(connectionFile);
    lookUpConnectionFields(*this, fields);
}
