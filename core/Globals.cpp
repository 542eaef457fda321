// Placeholder until this stage is built.
#include "core/merge.h"
#include "config/Config.h"
#include "processing/Simplify.h"

Datum localWGS84("WGS84");
std::map<int64_t, int64_t> LineMerge::nodIdMapping;
Datum ConfigReader::WGS84("WGS84");
