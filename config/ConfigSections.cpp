/*
 * Reads the [DATA], [ROUTING] and [RESTRICTION] sections into ConfigReader members, echoes what
 * each section set to standard output, and hands the members on as one FieldNames value. Each
 * section has a table that pairs a key with a string member through a pointer to member.
 * assignKnownField looks a key up in one table and writes into that member. appendInputTableKeys
 * lists the same tables as the keys each section accepts. readData derives quenalInput and
 * navteqInput from the members once its section is read. readRouting tests navteqInput, so its
 * skip only applies when a [DATA] section was read first.
 */
#include <iostream>
#include <vector>

#include "config/Config.h"
#include "config/ConfigLines.h"
#include "config/xor_fstream.h"
#include "core/Numbers.h"

namespace {

// One key of a section and the member its value is stored in.
struct KeyedField {
    const char* key;
    // A pointer to a std::string member of ConfigReader, so one constant table can write into any
    // ConfigReader object through config.*member.
    std::string ConfigReader::*member;
};

// The house-number and address fields; [DATA] and [ROUTING] both set them,
// and the section read later wins.
constexpr KeyedField addressFields[] = {
    {"LEFTSTART", &ConfigReader::leftStartField},     {"LEFTEND", &ConfigReader::leftEndField},
    {"LEFTTYPE", &ConfigReader::leftTypeField},       {"RIGHTSTART", &ConfigReader::rightStartField},
    {"RIGHTEND", &ConfigReader::rightEndField},       {"RIGHTTYPE", &ConfigReader::rightTypeField},
    {"LEFTZIP", &ConfigReader::leftZipField},         {"RIGHTZIP", &ConfigReader::rightZipField},
    {"LEFTCITY", &ConfigReader::leftCityField},       {"LEFTREGION", &ConfigReader::leftRegionField},
    {"LEFTCOUNTRY", &ConfigReader::leftCountryField}, {"RIGHTCITY", &ConfigReader::rightCityField},
    {"RIGHTREGION", &ConfigReader::rightRegionField}, {"RIGHTCOUNTRY", &ConfigReader::rightCountryField},
};

// [DATA] keys with a text value. Two pairs of keys share a member:
// LABEL2 / DESCRIPTION and ROADID / LINKID.
constexpr KeyedField dataFields[] = {
    {"FILE", &ConfigReader::dataFile},
    {"TYPE", &ConfigReader::typeField},
    {"SPEED", &ConfigReader::speedField},
    {"ROADCLASS", &ConfigReader::roadClassField},
    {"LABEL", &ConfigReader::labelField},
    {"LABEL2", &ConfigReader::label2Field},
    {"LABEL3", &ConfigReader::label3Field},
    {"LEVEL", &ConfigReader::levelField},
    {"ENDLEVEL", &ConfigReader::endLevelField},
    {"DESCRIPTION", &ConfigReader::label2Field},
    {"DIRECTION", &ConfigReader::directionField},
    {"CITY", &ConfigReader::cityField},
    {"REGION", &ConfigReader::regionField},
    {"COUNTRY", &ConfigReader::countryField},
    {"ZIP", &ConfigReader::zipField},
    {"ONEWAY", &ConfigReader::oneWayField},
    {"TOLL", &ConfigReader::tollField},
    {"ROADID", &ConfigReader::roadIdField},
    {"LINKID", &ConfigReader::roadIdField},
    {"RESTRICTION", &ConfigReader::restrictionField},
    {"COLLECTEDRESTRICTIONS", &ConfigReader::collectedRestrictionsField},
    {"ZLEVEL", &ConfigReader::zLevelField},
    {"NONREFERENCENODE", &ConfigReader::nonRefNodeField},
    {"REFERENCENODE", &ConfigReader::refNodeField},
    {"FUNCCLASS", &ConfigReader::funcClassField},
    {"CONNECTIONFILE", &ConfigReader::connectionFile},
    {"CONNECTIONLINKID", &ConfigReader::connectionLinkIdField},
    {"CONNECTIONNODEID", &ConfigReader::connectionNodeIdField},
    {"ZLEVELSTART", &ConfigReader::zLevelStartField},
    {"ZLEVELEND", &ConfigReader::zLevelEndField},
};

// The keys of the eight vehicle-access fields, in the order of vehicleFields.
constexpr const char* vehicleKeys[8] = {"VEHICLEE", "VEHICLED", "VEHICLEC", "VEHICLEB",
                                    "VEHICLET", "VEHICLEP", "VEHICLEI", "VEHICLER"};

// Its FILE goes to routingFile, not dataFile: a key's meaning depends on the table, and so on the
// section the caller scans.
constexpr KeyedField routingFields[] = {
    {"FILE", &ConfigReader::routingFile},
    {"NODE", &ConfigReader::nodeField},
    {"NODEID", &ConfigReader::nodeIdField},
    {"ROADID", &ConfigReader::routingRoadIdField},
    {"BOUND", &ConfigReader::boundField},
};

// Used alone, with no address fallback, so address keys in [RESTRICTION] are dropped.
constexpr KeyedField restrictionFields[] = {
    {"FILE", &ConfigReader::restrictionFile},  {"NODEID1", &ConfigReader::nodeId1Field},
    {"NODEID2", &ConfigReader::nodeId2Field},  {"NODEID3", &ConfigReader::nodeId3Field},
    {"NODEID4", &ConfigReader::nodeId4Field},  {"ROADID1", &ConfigReader::roadId1Field},
    {"ROADID2", &ConfigReader::roadId2Field},  {"ROADID3", &ConfigReader::roadId3Field},
};

// Stores value in the member of key when the table knows the key.
template <size_t count>
bool assignKnownField(ConfigReader& config, const KeyedField (&fields)[count], const std::string& key,
                      const std::string& value) {
    // A linear scan that stops at the first match. Two keys with one member (LABEL2 and
    // DESCRIPTION) let whichever line comes later in the section win.
    for (const KeyedField& field : fields) {
        if (key == field.key) {
            config.*field.member = value;
            return true;
        }
    }
    // False lets the caller try a second table. A key that no table knows is dropped without a
    // message.
    return false;
}

// The [DATA] key of the one number the section holds, and the road types
// it can sensibly name (the Polish Format types, and 0 for none).
constexpr const char* defaultTypeKey = "DEFAULTTYPE";
// The range only decides whether to warn. A value outside it is still stored and used, for example
// DEFAULTTYPE=30 stays 30.
constexpr int32_t lowestRoadType = 0;
constexpr int32_t highestRoadType = 27;

template <size_t count>
void appendKeys(std::vector<ConfigKey>& keys, const char* section, const KeyedField (&fields)[count]) {
    // Keys are appended in table order, under the section name given, for every entry including
    // ones that share a member.
    for (const KeyedField& field : fields) keys.push_back({section, field.key});
}

// With an empty value only the label and a newline are printed, which is how the headings below
// are written.
void echo(const char* label, const std::string& value) { std::cout << label << value << '\n'; }

// Printed when the file member is already set on entry, so a second [DATA] or [ROUTING] section
// triggers it. Members of the earlier section are only overwritten by the keys the new section
// repeats.
void echoSingleDataFileWarning() { std::cout << "Only ONE data file can be processed at a time\n"; }

// The address fields as the [DATA] echo lists them, in both vendor blocks.
void echoDataAddressBlock(const ConfigReader& c) {
    // Called from both mode blocks, so with both modes on the address fields are listed twice.
    echo("LEFTSTART - ", c.leftStartField);
    echo("LEFTEND - ", c.leftEndField);
    echo("LEFTTYPE - ", c.leftTypeField);
    echo("RIGHTSTART - ", c.rightStartField);
    echo("RIGHTEND - ", c.rightEndField);
    echo("RIGHTTYPE - ", c.rightTypeField);
    echo("LEFTCITY - ", c.leftCityField);
    echo("RIGHTCITY - ", c.rightCityField);
    echo("LEFTREGION - ", c.leftRegionField);
    echo("RIGHTREGION - ", c.rightRegionField);
    echo("LEFTCOUNTRY - ", c.leftCountryField);
    echo("RIGHTCOUNTRY - ", c.rightCountryField);
    echo("LEFTZIP - ", c.leftZipField);
    echo("RIGHTZIP - ", c.rightZipField);
}

void echoDataFields(const ConfigReader& c) {
    echo("Input file(s): ", c.dataFile);
    echo("** Fields **", "");
    echo("TYPE - ", c.typeField);
    // defaultType is the one numeric member here, so it is turned into text for echo.
    echo("DEFAULTTYPE - ", std::to_string(c.defaultType));
    echo("SPEED - ", c.speedField);
    echo("ROADCLASS - ", c.roadClassField);
    echo("LABEL - ", c.labelField);
    echo("LABEL2 - ", c.label2Field);
    echo("LABEL3 - ", c.label3Field);
    echo("LEVEL - ", c.levelField);
    echo("ENDLEVEL - ", c.endLevelField);
    // Shows label2Field again, so DESCRIPTION always repeats the LABEL2 line.
    echo("DESCRIPTION - ", c.label2Field);
    echo("DIRECTION - ", c.directionField);
    echo("CITY - ", c.cityField);
    echo("REGION - ", c.regionField);
    echo("COUNTRY - ", c.countryField);
    echo("ZIP - ", c.zipField);
    echo("ONEWAY - ", c.oneWayField);
    echo("TOLL - ", c.tollField);
    echo("ROADID - ", c.roadIdField);
    echo("RESTRICTION - ", c.restrictionField);
    // The labels are built from vehicleKeys, so index i prints key i next to vehicleFields[i].
    for (int i = 0; i < 8; ++i) echo((std::string(vehicleKeys[i]) + " - ").c_str(), c.vehicleFields[i]);
    echo("COLLECTEDRESTRICTIONS - ", c.collectedRestrictionsField);
}

void echoQuenalBlock(const ConfigReader& c) {
    echo("Quenal input data defined, connection data will be created using zLevelStart and zLevelEnd flags.", "");
    echo("ZLEVELSTART - ", c.zLevelStartField);
    echo("ZLEVELEND - ", c.zLevelEndField);
    echo("LINK ID (replace ROADID if defined) - ", c.connectionLinkIdField);
    echoDataAddressBlock(c);
}

void echoNavteqBlock(const ConfigReader& c) {
    // Only reached when connectionFile is non-empty, because hasNavteqFields requires it.
    echo("NAVTEQ input data defined, connection data will be read from file: ", c.connectionFile + ".shp and dbf.");
    echo("ZLEVEL - ", c.zLevelField);
    echo("REFERENCENODE - ", c.refNodeField);
    echo("NONREFERENCENODE - ", c.nonRefNodeField);
    echo("FUNCCLASS - ", c.funcClassField);
    echo("* Connection data *", "");
    echo("Connection input file: ", c.connectionFile + ".shp");
    echo("LINK ID (replace ROADID if defined) - ", c.connectionLinkIdField);
    echo("NODE ID - ", c.connectionNodeIdField);
    echoDataAddressBlock(c);
}

// Both z-level fields must be set: ZLEVELSTART alone leaves quenalInput false.
bool hasQuenalFields(const ConfigReader& c) { return !c.zLevelStartField.empty() && !c.zLevelEndField.empty(); }

// All five fields must be set. This test is independent of hasQuenalFields, so both modes can be
// on together.
bool hasNavteqFields(const ConfigReader& c) {
    return !c.nonRefNodeField.empty() && !c.refNodeField.empty() && !c.connectionFile.empty() &&
           !c.connectionLinkIdField.empty() && !c.connectionNodeIdField.empty();
}

}  // namespace

void ConfigReader::readData(xor_fstream* file) {
    // Tested before the scan, so it sees the value left by an earlier section.
    if (!dataFile.empty()) echoSingleDataFileWarning();

    // The modes describe the members as the last [DATA] section leaves them,
    // so each section derives them afresh.
    defaultType = 0;
    navteqInput = false;
    quenalInput = false;

    // file is captured only so the range warning can name the line through lineReference.
    forEachSectionSetting(*file, "[DATA]", nestedSectionHeader, [this, file](const std::string& key, const std::string& value) {
        // DEFAULTTYPE is tested first because it is the only numeric key and no string table holds
        // it.
        if (key == defaultTypeKey) {
            defaultType = parseInt32(value);
            // Example: DEFAULTTYPE=-1 prints the warning, and defaultType stays -1 for roads
            // without a type.
            if (defaultType < lowestRoadType || defaultType > highestRoadType) {
                std::cout << lineReference(*file) << "\"" << key << "=" << value << "\" is outside the road types "
                          << lowestRoadType << " to " << highestRoadType
                          << " - roads without a type of their own get type " << defaultType << ".\n";
            }
            return;
        }
        // Vehicle keys go into the array member by index, which a KeyedField table cannot address.
        for (int i = 0; i < 8; ++i) {
            if (key == vehicleKeys[i]) {
                vehicleFields[i] = value;
                return;
            }
        }
        // The two tables share no key, so trying dataFields first only saves a lookup.
        if (!assignKnownField(*this, dataFields, key, value)) assignKnownField(*this, addressFields, key, value);
    });

    // The echo comes before the mode tests, so each mode block prints after the plain field list.
    echoDataFields(*this);
    if (hasQuenalFields(*this)) {
        echoQuenalBlock(*this);
        quenalInput = true;
    }
    // Not an else: Quenal and NAVTEQ can both be set by one section.
    if (hasNavteqFields(*this)) {
        echoNavteqBlock(*this);
        navteqInput = true;
    }
    echo("** End **", "");
}

void ConfigReader::readRouting(xor_fstream* file) {
    // Printed even when the section is then skipped for NAVTEQ input.
    if (!routingFile.empty()) echoSingleDataFileWarning();

    // NAVTEQ data brings its connections in the connection table; the lines
    // of this section are left to the top-level loop, which ignores them.
    if (navteqInput) {
        // Returning leaves every routing and address member as it was, including address values
        // from [DATA].
        echo("Navteq format data reading, skipping routing read of Tarnlight format.", "");
        return;
    }

    // Address keys here overwrite those set in [DATA]: whichever section is read later wins.
    forEachSectionSetting(*file, "[ROUTING]", nestedSectionHeader, [this](const std::string& key, const std::string& value) {
        if (!assignKnownField(*this, routingFields, key, value)) assignKnownField(*this, addressFields, key, value);
    });

    // The echo appends .dbf to the name as given, so FILE=roads shows as roads.dbf.
    echo("Routing and street attributes input file: ", routingFile + ".dbf");
    echo("** Fields **", "");
    echo("NODE - ", nodeField);
    echo("NODEID - ", nodeIdField);
    echo("ROADID - ", routingRoadIdField);
    echo("BOUND - ", boundField);
    echo("LEFTSTART - ", leftStartField);
    echo("LEFTEND - ", leftEndField);
    echo("LEFTTYPE - ", leftTypeField);
    echo("RIGHTSTART - ", rightStartField);
    echo("RIGHTEND - ", rightEndField);
    echo("RIGHTTYPE - ", rightTypeField);
    echo("LEFTZIP - ", leftZipField);
    echo("RIGHTZIP - ", rightZipField);
    echo("LEFTCITY - ", leftCityField);
    echo("LEFTREGION - ", leftRegionField);
    echo("LEFTCOUNTRY - ", leftCountryField);
    echo("RIGHTCITY - ", rightCityField);
    echo("RIGHTREGION - ", rightRegionField);
    echo("RIGHTCOUNTRY - ", rightCountryField);
    echo("** End **", "");
}

void ConfigReader::readRestriction(xor_fstream* file) {
    // Restriction members are not reset first, so a key missing from a later section keeps its
    // earlier value.
    forEachSectionSetting(*file, "[RESTRICTION]", nestedSectionHeader, [this](const std::string& key, const std::string& value) {
        assignKnownField(*this, restrictionFields, key, value);
    });

    echo("Restrictionc input file: ", restrictionFile + ".dbf");
    echo("** Fields **", "");
    echo("NODEID1 - ", nodeId1Field);
    echo("NODEID2 - ", nodeId2Field);
    echo("NODEID3 - ", nodeId3Field);
    echo("NODEID4 - ", nodeId4Field);
    echo("ROADID1 - ", roadId1Field);
    echo("ROADID2 - ", roadId2Field);
    echo("ROADID3 - ", roadId3Field);
    echo("** End **", "");
}

// The list follows the same tables the readers use, so a new table entry becomes a known key here
// too. DEFAULTTYPE and the vehicle keys are added by hand because they are not in any table.
void ConfigReader::appendInputTableKeys(std::vector<ConfigKey>& keys) {
    keys.push_back({"[DATA]", defaultTypeKey});
    for (const char* key : vehicleKeys) keys.push_back({"[DATA]", key});
    appendKeys(keys, "[DATA]", dataFields);
    appendKeys(keys, "[DATA]", addressFields);
    appendKeys(keys, "[ROUTING]", routingFields);
    // addressFields is listed under both sections because either reader accepts those keys.
    appendKeys(keys, "[ROUTING]", addressFields);
    appendKeys(keys, "[RESTRICTION]", restrictionFields);
}

FieldNames ConfigReader::getFieldNames() const {
    // dataFile, routingFile, restrictionFile and the two mode flags are not part of the result.
    // typeTranslationFile is included although no section here sets it.
    FieldNames fields;
    fields.typeTranslationFile = typeTranslationFile;
    fields.typeField = typeField;
    fields.speedField = speedField;
    fields.roadClassField = roadClassField;
    fields.defaultType = defaultType;
    fields.levelField = levelField;
    fields.endLevelField = endLevelField;
    fields.labelField = labelField;
    fields.label3Field = label3Field;
    fields.label2Field = label2Field;
    fields.cityField = cityField;
    fields.regionField = regionField;
    fields.countryField = countryField;
    fields.zipField = zipField;
    fields.oneWayField = oneWayField;
    fields.tollField = tollField;
    fields.restrictionField = restrictionField;
    fields.roadIdField = roadIdField;
    // Copied element by element, all eight entries, in vehicleKeys order.
    for (int i = 0; i < 8; ++i) fields.vehicleFields[i] = vehicleFields[i];
    fields.collectedRestrictionsField = collectedRestrictionsField;
    fields.routingRoadIdField = routingRoadIdField;
    fields.nodeField = nodeField;
    fields.nodeIdField = nodeIdField;
    fields.boundField = boundField;
    fields.leftCityField = leftCityField;
    fields.leftRegionField = leftRegionField;
    fields.leftCountryField = leftCountryField;
    fields.rightCityField = rightCityField;
    fields.rightRegionField = rightRegionField;
    fields.rightCountryField = rightCountryField;
    fields.leftZipField = leftZipField;
    fields.rightZipField = rightZipField;
    fields.leftStartField = leftStartField;
    fields.leftEndField = leftEndField;
    fields.leftTypeField = leftTypeField;
    fields.rightStartField = rightStartField;
    fields.rightEndField = rightEndField;
    fields.rightTypeField = rightTypeField;
    fields.nodeId1Field = nodeId1Field;
    fields.nodeId2Field = nodeId2Field;
    fields.nodeId3Field = nodeId3Field;
    fields.nodeId4Field = nodeId4Field;
    fields.roadId1Field = roadId1Field;
    fields.roadId2Field = roadId2Field;
    fields.roadId3Field = roadId3Field;
    fields.zLevelField = zLevelField;
    fields.zLevelStartField = zLevelStartField;
    fields.zLevelEndField = zLevelEndField;
    fields.nonRefNodeField = nonRefNodeField;
    fields.refNodeField = refNodeField;
    fields.funcClassField = funcClassField;
    fields.connectionFile = connectionFile;
    fields.connectionLinkIdField = connectionLinkIdField;
    fields.connectionNodeIdField = connectionNodeIdField;
    return fields;
}
