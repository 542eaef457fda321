#include "config/Config.h"

#include <cmath>
#include <iostream>
#include <memory>

#include "config/ConfigLines.h"
#include "config/xor_fstream.h"
#include "core/Numbers.h"
#include "core/RunStopped.h"

bool ConfigReader::enumerate = false;
bool ConfigReader::generateSpeed = false;
bool ConfigReader::keepRoadClass = false;
double ConfigReader::tolerance = -1.0;

void ConfigReader::resetStatics() {
    enumerate = false;
    generateSpeed = false;
    keepRoadClass = false;
    tolerance = -1.0;
}

namespace {

constexpr double toleranceOff = -1.0;
constexpr double smallestTolerance = 0.01;  // metres
// No two points on Earth lie farther apart than half a meridian of the
// WGS84 ellipsoid, 20,003,931.5 metres.
constexpr double longestDistanceOnEarth = 20003932.0;  // metres
constexpr int32_t highestRoadType = 24;

// The [PARAMETERS] keys, indexed by ParameterKey.
enum ParameterKey { TypeTranslationKey, EnumerateKey, GenerateSpeedKey, KeepRoadClassKey, ToleranceKey };
constexpr const char* parameterKeys[] = {"TYPETRANSLATION", "ENUMERATE", "GENERATESPEED", "KEEPROADCLASS",
                                         "TOLERANCE"};

// The [ROUTINGCLASS] keys: the class numbers.
constexpr char lowestClassKey = '1';
constexpr char highestClassKey = '4';
constexpr const char* routingClassKeys[] = {"1", "2", "3", "4"};
static_assert(sizeof routingClassKeys / sizeof routingClassKeys[0] == highestClassKey - lowestClassKey + 1,
              "one key per routing class");

bool isSwitchOn(const std::string& value) { return value == "Y" || value == "y" || value == "1"; }

// The road types that each routing class holds before [ROUTINGCLASS] adds
// any: class 1 type 4, class 2 type 3, class 3 types 2, 8, 9, 11 and 12,
// class 4 type 1.
void setRoutingClassDefaults(bool table[4][25]) {
    for (int routingClass = 0; routingClass < 4; ++routingClass) {
        for (int roadType = 0; roadType <= highestRoadType; ++roadType) table[routingClass][roadType] = false;
    }
    table[0][4] = true;
    table[1][3] = true;
    for (int roadType : {2, 8, 9, 11, 12}) table[2][roadType] = true;
    table[3][1] = true;
}

}  // namespace

ConfigReader::ConfigReader(const char* fileName) {
    const char* name = fileName ? fileName : "";
    configFileName = name;
    std::unique_ptr<xor_fstream> file(new xor_fstream(name, "rb"));

    // A missing or empty file leaves every member empty; the driver decides
    // what follows.
    if (file->failed || file->size == 0) {
        std::cout << name << " can't be open!\n" << relativeNameNote(name);
        return;
    }
    setRoutingClassDefaults(routingClassTypes);
    std::cout << name << " found!\n";

    // Only the five section headers mean anything at the top level; each
    // reader consumes its section up to and including the end line.
    std::string key;
    std::string value;
    LineKind kind = file->readLine(key, value);
    while (kind != EndOfFile && kind != EmptyValue) {
        if (key == "[ROUTING]") {
            readRouting(file.get());
        } else if (key == "[RESTRICTION]") {
            readRestriction(file.get());
        } else if (key == "[DATA]") {
            readData(file.get());
        } else if (key == "[ROUTINGCLASS]") {
            readRoutingClass(file.get());
        } else if (key == "[PARAMETERS]") {
            readParameters(file.get());
        }
        kind = file->readLine(key, value);
    }
    if (kind == EmptyValue) reportReadingStopped(*file, key);
}

void ConfigReader::readParameters(xor_fstream* file) {
    forEachSectionSetting(*file, "[PARAMETERS]", nestedSectionHeader, [this, file](const std::string& key, const std::string& value) {
        if (key == parameterKeys[TypeTranslationKey]) {
            typeTranslationFile = value;
        } else if (key == parameterKeys[EnumerateKey]) {
            enumerate = isSwitchOn(value);
        } else if (key == parameterKeys[GenerateSpeedKey]) {
            generateSpeed = isSwitchOn(value);
        } else if (key == parameterKeys[KeepRoadClassKey]) {
            keepRoadClass = isSwitchOn(value);
        } else if (key == parameterKeys[ToleranceKey]) {
            tolerance = parseDouble(value);
            // A tolerance that is no finite number would compare false with
            // every distance, and one beyond any distance on Earth makes one
            // junction of everything: neither is what the user meant.
            if (!std::isfinite(tolerance) || tolerance > longestDistanceOnEarth) {
                throw RunStopped(lineReference(*file) + "\"" + key + "=" + value +
                                 "\" is no distance between two points on Earth (0 to 20003932 metres) - the run "
                                 "stops.");
            }
        }
    });

    // Junction snapping below a centimetre is pointless: it switches the
    // tolerance off.
    if (tolerance < smallestTolerance) tolerance = toleranceOff;
}

void ConfigReader::readRoutingClass(xor_fstream* file) {
    forEachSectionSetting(*file, "[ROUTINGCLASS]", nestedSectionHeader, [this, file](const std::string& key, const std::string& value) {
        if (key.size() != 1 || key[0] < lowestClassKey || key[0] > highestClassKey) return;
        const int routingClass = key[0] - lowestClassKey + 1;
        const int32_t roadType = parseInt32(value);

        // A row holds road types 0 to 24 only; any other type would mark an
        // entry of another row or outside the table.
        if (roadType < 0 || roadType > highestRoadType) {
            std::cout << lineReference(*file) << "\"" << key << "=" << value << "\" names road type " << roadType
                      << ", outside 0 to 24; line ignored.\n";
            return;
        }
        routingClassTypes[routingClass - 1][roadType] = true;
    });
}

std::vector<ConfigKey> ConfigReader::acceptedKeys() {
    std::vector<ConfigKey> keys;
    for (const char* key : parameterKeys) keys.push_back({"[PARAMETERS]", key});
    for (const char* key : routingClassKeys) keys.push_back({"[ROUTINGCLASS]", key});
    appendInputTableKeys(keys);
    return keys;
}
