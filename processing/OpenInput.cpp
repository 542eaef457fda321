// Opening of one road input file with its optional tables, and the lookup
// of every configured field in the table that it is read from.

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>

#include "config/Config.h"
#include "config/xor_fstream.h"
#include "core/RunStopped.h"
#include "core/merge.h"
#include "processing/Import.h"

namespace {

// One address or house-number field: its configured name, its place in
// AddressFields, and its index members for the road and the routing table.
struct AddressColumn {
    const char* key;
    std::string FieldNames::*name;
    int32_t AddressFields::*field;
    int32_t LineMerge::*roadIndex;
    int32_t LineMerge::*routingIndex;
};

const AddressColumn addressColumns[] = {
    {"LEFTCITY", &FieldNames::leftCityField, &AddressFields::leftCity, &LineMerge::leftCityIndex,
     &LineMerge::routingLeftCityIndex},
    {"LEFTREGION", &FieldNames::leftRegionField, &AddressFields::leftRegion, &LineMerge::leftRegionIndex,
     &LineMerge::routingLeftRegionIndex},
    {"LEFTCOUNTRY", &FieldNames::leftCountryField, &AddressFields::leftCountry, &LineMerge::leftCountryIndex,
     &LineMerge::routingLeftCountryIndex},
    {"RIGHTCITY", &FieldNames::rightCityField, &AddressFields::rightCity, &LineMerge::rightCityIndex,
     &LineMerge::routingRightCityIndex},
    {"RIGHTREGION", &FieldNames::rightRegionField, &AddressFields::rightRegion, &LineMerge::rightRegionIndex,
     &LineMerge::routingRightRegionIndex},
    {"RIGHTCOUNTRY", &FieldNames::rightCountryField, &AddressFields::rightCountry, &LineMerge::rightCountryIndex,
     &LineMerge::routingRightCountryIndex},
    {"LEFTZIP", &FieldNames::leftZipField, &AddressFields::leftZip, &LineMerge::leftZipIndex,
     &LineMerge::routingLeftZipIndex},
    {"RIGHTZIP", &FieldNames::rightZipField, &AddressFields::rightZip, &LineMerge::rightZipIndex,
     &LineMerge::routingRightZipIndex},
    {"LEFTSTART", &FieldNames::leftStartField, &AddressFields::leftStart, &LineMerge::leftStartIndex,
     &LineMerge::routingLeftStartIndex},
    {"LEFTEND", &FieldNames::leftEndField, &AddressFields::leftEnd, &LineMerge::leftEndIndex,
     &LineMerge::routingLeftEndIndex},
    {"LEFTTYPE", &FieldNames::leftTypeField, &AddressFields::leftType, &LineMerge::leftTypeIndex,
     &LineMerge::routingLeftTypeIndex},
    {"RIGHTSTART", &FieldNames::rightStartField, &AddressFields::rightStart, &LineMerge::rightStartIndex,
     &LineMerge::routingRightStartIndex},
    {"RIGHTEND", &FieldNames::rightEndField, &AddressFields::rightEnd, &LineMerge::rightEndIndex,
     &LineMerge::routingRightEndIndex},
    {"RIGHTTYPE", &FieldNames::rightTypeField, &AddressFields::rightType, &LineMerge::rightTypeIndex,
     &LineMerge::routingRightTypeIndex},
};

// The column of a configured field, found regardless of letter case; -1
// when the table is not open, the name is empty or the table lacks it.
int32_t fieldIndex(DBFHandle dbf, const std::string& name) {
    if (!dbf || name.empty()) return -1;
    return DBFGetFieldIndex(dbf, name.c_str());
}

// One open table and its file name, in which configured fields are looked
// up: a field that the configuration names but the table lacks would make
// every record read it as absent, so it is said once, with its key.
struct Table {
    DBFHandle dbf;
    const std::string& fileName;

    int32_t find(const char* key, const std::string& name) const {
        const int32_t index = fieldIndex(dbf, name);
        if (dbf && !name.empty() && index < 0) reportMissingField(key, name, fileName);
        return index;
    }
    static void reportMissingField(const std::string& key, const std::string& name, const std::string& where) {
        std::cout << key << "=" << visibleText(name) << ": no such field in " << where
                  << " - every record reads it as absent.\n";
    }
};

// The header of a dBASE table: 32 bytes, then 32 for each field and the
// byte that ends the field list.
constexpr uint64_t tableHeaderStart = 32;
constexpr uint64_t fieldDescriptorSize = 32;

// A table just opened from path, checked against its file: one whose
// header does not fit the file stops the run, one whose record count runs
// past the end is cut to the records there, and said so.
DBFHandle fittedTable(DBFHandle dbf, const std::string& path) {
    if (!dbf) return dbf;
    bool refused = false;
    const std::string note = fitTableToFile(dbf, path, visibleText(path), &refused);
    if (refused) {
        DBFClose(dbf);
        throw RunStopped(note);
    }
    if (!note.empty()) std::cout << note << std::endl;
    return dbf;
}

// An optional table: not used when it has no name, reported and left out
// when it does not open.
DBFHandle openOptionalTable(const std::string& baseName, std::string& fileName) {
    fileName.clear();
    if (baseName.empty()) return nullptr;
    fileName = baseName + ".dbf";
    SAHooks hooks = dbfReadingHooks();
    DBFHandle dbf = DBFOpenLL(fileName.c_str(), "rb", &hooks);
    if (!dbf) std::cout << "Could not open file: " << visibleText(fileName) << "\n" << relativeNameNote(fileName) << std::flush;
    return fittedTable(dbf, fileName);
}

// Without its road lines the run has nothing to work on. The note, when
// not empty, is one more line that says why.
[[noreturn]] void endRunWithoutInput(const std::string& message, const std::string& fileName,
                                     const std::string& note) {
    std::string text = message + visibleText(fileName);
    if (!note.empty()) text += "\n" + note.substr(0, note.size() - (note.back() == '\n' ? 1 : 0));
    throw RunStopped(text);
}

// A header inside an unclosed section takes that section's lines, the FILE
// key of [DATA] among them.
std::string nestedHeaderNote(const ConfigReader& config) {
    const NestedSectionHeader& nested = config.nestedSectionHeader;
    if (nested.line == 0) return std::string();
    return "The " + nested.header + " header on line " + std::to_string(nested.line) + " of " +
           visibleText(config.configFileName) + " lies inside " + nested.openSection +
           ", which is not closed before it - its lines were read as part of " + nested.openSection +
           "; end each section with a line such as [END].\n";
}

bool isBlankOnly(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

// Nothing reads an earlier input file's tables after its import.
void closeInputTables(LineMerge& network) {
    if (network.roadShp) SHPClose(network.roadShp);
    for (DBFHandle* dbf : {&network.roadDbf, &network.routingDbf, &network.connectionDbf, &network.restrictionDbf}) {
        if (*dbf) DBFClose(*dbf);
        *dbf = nullptr;
    }
    network.roadShp = nullptr;
}

void lookUpRoadFields(LineMerge& network, const FieldNames& fields, const std::string& tableName) {
    const Table table{network.roadDbf, tableName};
    DBFHandle dbf = network.roadDbf;
    for (const AddressColumn& column : addressColumns) network.*column.roadIndex = fieldIndex(dbf, fields.*column.name);
    network.levelIndex = table.find("LEVEL", fields.levelField);
    network.endLevelIndex = table.find("ENDLEVEL", fields.endLevelField);
    network.roadIdIndex = table.find("ROADID", fields.roadIdField);
    network.typeIndex = table.find("TYPE", fields.typeField);
    network.speedIndex = table.find("SPEED", fields.speedField);
    network.roadClassIndex = table.find("ROADCLASS", fields.roadClassField);
    network.labelIndex = table.find("LABEL", fields.labelField);
    network.label3Index = table.find("LABEL3", fields.label3Field);
    network.label2Index = table.find("LABEL2", fields.label2Field);
    network.cityIndex = table.find("CITY", fields.cityField);
    network.regionIndex = table.find("REGION", fields.regionField);
    network.countryIndex = table.find("COUNTRY", fields.countryField);
    network.zipIndex = table.find("ZIP", fields.zipField);
    network.onewayIndex = table.find("ONEWAY", fields.oneWayField);
    network.tollIndex = table.find("TOLL", fields.tollField);
    network.nonRefNodeIndex = table.find("NONREFERENCENODE", fields.nonRefNodeField);
    network.refNodeIndex = table.find("REFERENCENODE", fields.refNodeField);
    network.funcClassIndex = table.find("FUNCCLASS", fields.funcClassField);
    network.restrictionIndex = table.find("RESTRICTION", fields.restrictionField);
    static const char* const vehicleKeys[8] = {"VEHICLEE", "VEHICLED", "VEHICLEC", "VEHICLEB",
                                               "VEHICLET", "VEHICLEP", "VEHICLEI", "VEHICLER"};
    int32_t* vehicleIndexes[8] = {&network.vehicleEIndex, &network.vehicleDIndex, &network.vehicleCIndex,
                                  &network.vehicleBIndex, &network.vehicleTIndex, &network.vehiclePIndex,
                                  &network.vehicleIIndex, &network.vehicleRIndex};
    for (int kind = 0; kind < 8; ++kind)
        *vehicleIndexes[kind] = table.find(vehicleKeys[kind], fields.vehicleFields[kind]);
    network.collectedRestrictionsIndex = table.find("COLLECTEDRESTRICTIONS", fields.collectedRestrictionsField);
    network.zLevelStartIndex = table.find("ZLEVELSTART", fields.zLevelStartField);
    network.zLevelEndIndex = table.find("ZLEVELEND", fields.zLevelEndField);
}

void lookUpRestrictionFields(LineMerge& network, const FieldNames& fields, const std::string& tableName) {
    const Table table{network.restrictionDbf, tableName};
    network.nodeId1Index = table.find("NODEID1", fields.nodeId1Field);
    network.nodeId2Index = table.find("NODEID2", fields.nodeId2Field);
    network.nodeId3Index = table.find("NODEID3", fields.nodeId3Field);
    network.nodeId4Index = table.find("NODEID4", fields.nodeId4Field);
    network.roadId1Index = table.find("ROADID1", fields.roadId1Field);
    network.roadId2Index = table.find("ROADID2", fields.roadId2Field);
    network.roadId3Index = table.find("ROADID3", fields.roadId3Field);
}

void lookUpRoutingFields(LineMerge& network, const FieldNames& fields, const std::string& tableName) {
    const Table table{network.routingDbf, tableName};
    DBFHandle dbf = network.routingDbf;
    network.nodeIdIndex = table.find("NODEID", fields.nodeIdField);
    network.routingRoadIdIndex = fieldIndex(dbf, fields.routingRoadIdField);
    if (dbf && network.routingRoadIdIndex < 0)
        std::cout << "Field RoadId (" << fields.routingRoadIdField
                  << ") was not found in the input data - no routing will be imported." << std::endl;
    network.nodeIndex = table.find("NODE", fields.nodeField);
    network.boundIndex = table.find("BOUND", fields.boundField);
    for (const AddressColumn& column : addressColumns)
        network.*column.routingIndex = fieldIndex(dbf, fields.*column.name);
}

void lookUpConnectionFields(LineMerge& network, const FieldNames& fields, const std::string& tableName) {
    const Table table{network.connectionDbf, tableName};
    network.connectionLinkIdIndex = table.find("CONNECTIONLINKID", fields.connectionLinkIdField);
    network.connectionNodeIdIndex = table.find("CONNECTIONNODEID", fields.connectionNodeIdField);
    network.zLevelIndex = table.find("ZLEVEL", fields.zLevelField);
}

// The address and house-number fields are looked up in the road and in the
// routing table; only one that is in neither is reported.
void reportMissingAddressFields(const LineMerge& network, const FieldNames& fields, const NetworkImportState& state) {
    if (!network.roadDbf && !network.routingDbf) return;
    const std::string where =
        network.routingDbf ? state.roadTableName + " or " + state.routingTableName : state.roadTableName;
    for (const AddressColumn& column : addressColumns) {
        const std::string& name = fields.*column.name;
        if (name.empty() || network.*column.roadIndex >= 0 || network.*column.routingIndex >= 0) continue;
        Table::reportMissingField(column.key, name, where);
    }
}

AddressFields addressFieldsOf(const LineMerge& network, int32_t LineMerge::*AddressColumn::*table) {
    AddressFields fields;
    for (const AddressColumn& column : addressColumns) fields.*column.field = network.*(column.*table);
    return fields;
}

}  // namespace

std::string fitTableToFile(DBFHandle dbf, const std::string& path, const std::string& tableName, bool* refused) {
    *refused = false;
    struct stat status {};
    if (!dbf || stat(path.c_str(), &status) != 0) return std::string();
    const uint64_t fileSize = static_cast<uint64_t>(status.st_size);
    const uint64_t header = static_cast<uint64_t>(std::max(dbf->nHeaderLength, 0));
    const uint64_t recordLength = static_cast<uint64_t>(std::max(dbf->nRecordLength, 0));
    const uint64_t records = static_cast<uint64_t>(std::max(dbf->nRecords, 0));
    const std::string cannot = " - the table cannot be read.";

    if (header > fileSize) {
        *refused = true;
        return tableName + ": its header claims " + std::to_string(header) + " bytes of header, the file has " +
               std::to_string(fileSize) + cannot;
    }
    const uint64_t dataSize = fileSize - header;
    if (records * recordLength <= dataSize) return std::string();

    // The records run past the end of the file. The fields say how long a
    // record and the header are; a length beyond that moves every record.
    uint64_t fieldsLength = 1;  // the deletion flag
    for (int field = 0; field < dbf->nFields; ++field) fieldsLength += static_cast<uint64_t>(dbf->panFieldSize[field]);
    const uint64_t fieldsHeader = tableHeaderStart + fieldDescriptorSize * static_cast<uint64_t>(dbf->nFields) + 1;
    if (recordLength != fieldsLength) {
        *refused = true;
        return tableName + ": its header gives records of " + std::to_string(recordLength) +
               " bytes, its fields take " + std::to_string(fieldsLength) + ", and its " + std::to_string(records) +
               " records do not fit the " + std::to_string(fileSize) + " bytes of the file" + cannot;
    }
    if (header > fieldsHeader && fileSize - fieldsHeader >= records * recordLength) {
        *refused = true;
        return tableName + ": its header claims " + std::to_string(header) + " bytes of header, its fields take " +
               std::to_string(fieldsHeader) + ", and its " + std::to_string(records) +
               " records do not fit the file after it" + cannot;
    }
    const uint64_t whole = dataSize / recordLength;
    dbf->nRecords = static_cast<int>(whole);
    return tableName + ": its header lists " + std::to_string(records) + " records, the file holds " +
           std::to_string(whole) + " - the records past its end are not read.";
}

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

    // A configuration without a usable FILE key would otherwise end in a
    // shapefile named ".shp"; the configuration is what needs mending.
    if (config && isBlankOnly(dataFile))
        endRunWithoutInput("The FILE key of [DATA] is missing or empty in the configuration ",
                           config->configFileName + " - there is no road file to open.", nestedHeaderNote(*config));

    // Both files are opened before either is tested, so a missing shapefile
    // is reported as such whether or not its table is there. Messages that
    // shapelib prints while reading are followed by one naming the record.
    const std::string shapefileName = dataFile + ".shp";
    const std::string tableName = dataFile + ".dbf";
    state.shapefileName = visibleText(shapefileName);
    state.roadTableName = visibleText(tableName);
    state.shapefilePath = shapefileName;
    state.roadTablePath = tableName;
    SAHooks shpHooks = shpReadingHooks();
    SAHooks dbfHooks = dbfReadingHooks();
    roadShp = SHPOpenLL(shapefileName.c_str(), "rb", &shpHooks);
    roadDbf = DBFOpenLL(tableName.c_str(), "rb", &dbfHooks);
    if (!roadShp) endRunWithoutInput("Could not open shapefile: ", shapefileName, relativeNameNote(shapefileName));
    if (!roadDbf) endRunWithoutInput("Could not open DBF: ", tableName, relativeNameNote(tableName));
    // A table that is refused is closed there: the network keeps no handle
    // of it, which its destructor would close a second time.
    DBFHandle opened = roadDbf;
    roadDbf = nullptr;
    roadDbf = fittedTable(opened, tableName);
    if (firstFile) inputEncoding = declaredEncoding(roadDbf);
    lookUpRoadFields(*this, fields, state.roadTableName);

    // Each reader of the import reads one table and uses the indexes looked
    // up in that table; those of a table that is not open are all -1.
    restrictionDbf = openOptionalTable(restrictionFile, state.restrictionTableName);
    lookUpRestrictionFields(*this, fields, state.restrictionTableName);
    routingDbf = openOptionalTable(routingFile, state.routingTableName);
    lookUpRoutingFields(*this, fields, state.routingTableName);
    connectionDbf = openOptionalTable(connectionFile, state.connectionTableName);
    lookUpConnectionFields(*this, fields, state.connectionTableName);
    reportMissingAddressFields(*this, fields, state);
}
