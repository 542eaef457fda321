// The road import on a mutated shapefile trio. The input is split into the
// three files:
//
//   byte 0      bit 0: NAVTEQ-style table (link ids and end nodes read),
//               bit 1: z-levels at the road ends read from the table
//   bytes 1-4   length of the .shp part, little endian
//   bytes 5-8   length of the .shx part
//   then        the .shp part, the .shx part, and the rest as the .dbf
//
// A length beyond the input takes what is left. Files that shapelib cannot
// open at all end the program by design (the run has no input), so such
// inputs are skipped here.

#include <shapefil.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "config/Config.h"
#include "core/Ids.h"
#include "core/RunStopped.h"
#include "core/merge.h"
#include "fuzz/FuzzSupport.h"

namespace {

// The field names of the real sets the seeds come from.
const char* const plainConfiguration =
    "[DATA]\nFILE=roads\nROADID=OSM_ID\nLABEL=NAME\nTYPE=HIGHWAY\nDEFAULTTYPE=6\nONEWAY=ONEWAY\n"
    "SPEED=MAXSPEED\nLEVEL=LAYER\n[END-DATA]\n";
const char* const navteqConfiguration =
    "[DATA]\nFILE=roads\nLINKID=LINK_ID\nLABEL=ST_NAME\nDEFAULTTYPE=6\nSPEED=SPEED_CAT\nFUNCCLASS=FUNC_CLASS\n"
    "REFERENCENODE=REF_IN_ID\nNONREFERENCENODE=NREF_IN_ID\nZLEVELSTART=ZLEVSTART\nZLEVELEND=ZLEVEND\n[END-DATA]\n";

uint32_t lengthAt(const uint8_t* data) {
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
}

bool opens(const std::string& base) {
    SHPHandle shp = SHPOpen((base + ".shp").c_str(), "rb");
    DBFHandle dbf = DBFOpen((base + ".dbf").c_str(), "rb");
    const bool both = shp && dbf;
    if (shp) SHPClose(shp);
    if (dbf) DBFClose(dbf);
    return both;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (fuzz::silenceConsole(), true);
    (void)quiet;
    if (size < 9) return 0;
    const bool navteq = data[0] & 1;
    const bool zLevels = data[0] & 2;
    size_t rest = size - 9;
    const uint8_t* at = data + 9;
    const size_t shpSize = std::min<size_t>(lengthAt(data + 1), rest);
    const size_t shxSize = std::min<size_t>(lengthAt(data + 5), rest - shpSize);
    const size_t dbfSize = rest - shpSize - shxSize;

    const std::string base = fuzz::scratchDir() + "/roads";
    fuzz::writeFile(base + ".shp", at, shpSize);
    fuzz::writeFile(base + ".shx", at + shpSize, shxSize);
    fuzz::writeFile(base + ".dbf", at + shpSize + shxSize, dbfSize);
    if (!opens(base)) return 0;

    fuzz::resetGlobals();
    const std::string configPath = fuzz::scratchDir() + "/roads.ini";
    const char* text = navteq ? navteqConfiguration : plainConfiguration;
    fuzz::writeFile(configPath, reinterpret_cast<const uint8_t*>(text), std::char_traits<char>::length(text));
    auto config = std::make_unique<ConfigReader>(configPath.c_str());
    auto network = std::make_unique<LineMerge>();
    // A table that does not fit its file, or ids that leave no id to give,
    // stop the run; the program then ends with exit status 1.
    try {
        network->openInput(base, "", "", "", config->getFieldNames(), config.get());
        // The modes come from the input: the configuration would also want
        // the connection table, which is no part of the trio.
        network->importRoads(true, navteq, zLevels);
    } catch (const RunStopped&) {
    } catch (const IdCounterOverflow&) {
    }
    network.reset();
    return 0;
}
