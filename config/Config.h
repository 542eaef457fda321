#pragma once
// Everything the configuration file says. The constructor reads the whole
// file; afterwards the object is only read. Options that stages deep in the
// processing need are static members.
//
// Where the methods live:
//   config/Config.cpp          constructor, [PARAMETERS], [ROUTINGCLASS]
//   config/ConfigSections.cpp  [DATA], [ROUTING], [RESTRICTION], getFieldNames
//   config/ConfigLines.h       the section-end rule all readers share

#include <cstdint>
#include <string>
#include <vector>

#include "core/Datum.h"

class xor_fstream;

// The configured dBASE field names handed to the input opening, by value.
struct FieldNames {
    std::string typeTranslationFile;
    std::string typeField;
    std::string speedField;
    std::string roadClassField;
    int32_t defaultType = 0;
    std::string levelField;
    std::string endLevelField;
    std::string labelField;
    std::string label3Field;
    std::string label2Field;
    std::string cityField;
    std::string regionField;
    std::string countryField;
    std::string zipField;
    std::string oneWayField;
    std::string tollField;
    std::string restrictionField;
    std::string roadIdField;
    std::string vehicleFields[8];  // E, D, C, B, T, P, I, R
    std::string collectedRestrictionsField;
    std::string routingRoadIdField;
    std::string nodeField;
    std::string nodeIdField;
    std::string boundField;
    std::string leftCityField;
    std::string leftRegionField;
    std::string leftCountryField;
    std::string rightCityField;
    std::string rightRegionField;
    std::string rightCountryField;
    std::string leftZipField;
    std::string rightZipField;
    std::string leftStartField;
    std::string leftEndField;
    std::string leftTypeField;
    std::string rightStartField;
    std::string rightEndField;
    std::string rightTypeField;
    std::string nodeId1Field;
    std::string nodeId2Field;
    std::string nodeId3Field;
    std::string nodeId4Field;
    std::string roadId1Field;
    std::string roadId2Field;
    std::string roadId3Field;
    std::string zLevelField;
    std::string zLevelStartField;
    std::string zLevelEndField;
    std::string nonRefNodeField;
    std::string refNodeField;
    std::string funcClassField;
    std::string connectionFile;
    std::string connectionLinkIdField;
    std::string connectionNodeIdField;
};

// A section header met inside a section that was not closed before it:
// the lines after it were read into the open section.
struct NestedSectionHeader {
    std::string header;       // such as "[DATA]"
    std::string openSection;  // such as "[PARAMETERS]"
    int32_t line = 0;         // of the header; 0: none met
};

// One key that a section of the configuration accepts.
struct ConfigKey {
    const char* section;  // the header, such as "[DATA]"
    const char* key;      // as written before "=", upper case
};

class ConfigReader {
public:
    // routingClassTypes[k - 1][t]: road type t (0..24) belongs to class k (1..4).
    bool routingClassTypes[4][25] = {};
    // The name the configuration was read from, for messages about it.
    std::string configFileName;
    // The first header of the file that lay inside an open section.
    NestedSectionHeader nestedSectionHeader;
    std::string typeTranslationFile;
    std::string dataFile;
    std::string typeField;
    int32_t defaultType = 0;
    std::string labelField;
    std::string label3Field;
    std::string speedField;
    std::string roadClassField;
    std::string label2Field;
    std::string directionField;
    std::string cityField;
    std::string regionField;
    std::string countryField;
    std::string zipField;
    std::string oneWayField;
    std::string tollField;
    std::string roadIdField;
    std::string levelField;
    std::string endLevelField;
    std::string restrictionField;
    std::string zLevelField;
    std::string nonRefNodeField;
    std::string refNodeField;
    std::string funcClassField;
    std::string zLevelStartField;
    std::string zLevelEndField;
    std::string connectionFile;
    std::string connectionLinkIdField;
    std::string connectionNodeIdField;
    bool navteqInput = false;
    bool quenalInput = false;
    std::string vehicleFields[8];
    std::string routingFile;
    std::string nodeField;
    std::string nodeIdField;
    std::string routingRoadIdField;
    std::string boundField;
    std::string leftStartField;
    std::string leftEndField;
    std::string leftTypeField;
    std::string rightStartField;
    std::string rightEndField;
    std::string rightTypeField;
    std::string leftCityField;
    std::string leftRegionField;
    std::string leftCountryField;
    std::string rightCityField;
    std::string rightRegionField;
    std::string rightCountryField;
    std::string leftZipField;
    std::string rightZipField;
    std::string collectedRestrictionsField;
    std::string restrictionFile;
    std::string nodeId1Field;
    std::string nodeId2Field;
    std::string nodeId3Field;
    std::string nodeId4Field;
    std::string roadId1Field;
    std::string roadId2Field;
    std::string roadId3Field;

    // The datum of every geodesic computation but the generalisation's.
    static Datum WGS84;
    static bool enumerate;
    static bool generateSpeed;
    static bool keepRoadClass;
    static double tolerance;  // metres; negative = exact matching only
    static constexpr double minNodeDistance = 3.0;
    static constexpr double minNodeShift = 0.3;
    static constexpr int32_t angleTolerance = 30;

    explicit ConfigReader(const char* fileName);
    ~ConfigReader() = default;
    ConfigReader(const ConfigReader&) = delete;
    ConfigReader& operator=(const ConfigReader&) = delete;

    // Sets enumerate, generateSpeed, keepRoadClass and tolerance back to
    // their initial values (for tests).
    static void resetStatics();

    FieldNames getFieldNames() const;

    // Every key that the section readers accept, section by section, taken
    // from the key tables the readers look keys up in.
    static std::vector<ConfigKey> acceptedKeys();

private:
    // The keys of [DATA], [ROUTING] and [RESTRICTION] (config/ConfigSections.cpp).
    static void appendInputTableKeys(std::vector<ConfigKey>& keys);

    void readParameters(xor_fstream* file);
    void readRoutingClass(xor_fstream* file);
    void readData(xor_fstream* file);
    void readRouting(xor_fstream* file);
    void readRestriction(xor_fstream* file);
};
