// Placeholder until this stage is built.
#include "config/TypeTranslation.h"

void TypeTranslation::load(const char*) {}
int TypeTranslation::findType(const char*) const { return 0; }
void TypeTranslation::parseLine(std::string, int*, int*, std::string*) {}
