// Placeholder until this stage is built.
#include "core/merge.h"
#include "config/Config.h"

void LineMerge::openInput(std::string, std::string, std::string, std::string, FieldNames, ConfigReader*) {}
