// The program's static objects. C++ builds the static objects of one
// translation unit in the order of their definitions and destroys them in
// reverse, but gives no order across translation units; defining all three
// here fixes the order: the generalisation's datum first, then the routing
// node id map, then the datum of every other geodesic computation.
//
// The datum tables these constructors read are constant-initialised, so
// they are complete before any of these objects is built.
#include "config/Config.h"
#include "core/merge.h"
#include "processing/Simplify.h"

Datum localWGS84("WGS84");
std::map<int64_t, int64_t> LineMerge::nodIdMapping;
Datum ConfigReader::WGS84("WGS84");
