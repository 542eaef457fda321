// Placeholder until this stage is built.
#include "config/Config.h"
#include "config/xor_fstream.h"

bool ConfigReader::enumerate = false;
bool ConfigReader::generateSpeed = false;
bool ConfigReader::keepRoadClass = false;
double ConfigReader::tolerance = -1.0;
ConfigReader::ConfigReader(const char*) {}
void ConfigReader::resetStatics() {}
void ConfigReader::readParameters(xor_fstream*) {}
void ConfigReader::readRoutingClass(xor_fstream*) {}
