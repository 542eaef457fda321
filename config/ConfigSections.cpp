// Placeholder until this stage is built.
#include "config/Config.h"
#include "config/xor_fstream.h"

void ConfigReader::readData(xor_fstream*) {}
void ConfigReader::readRouting(xor_fstream*) {}
void ConfigReader::readRestriction(xor_fstream*) {}
FieldNames ConfigReader::getFieldNames() const { return FieldNames(); }
