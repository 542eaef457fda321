// The whole run on a small road set made from the fuzz input: the import,
// the merging, the generic routing with bounds, the restrictions, the node
// checks and the generalisation, then both writers, the ESRI files and the
// Polish Format file, in the scratch folder.
//
//   byte 0      the operation's optional bits: bit 0 no generalisation (32),
//               bit 1 no bounds detection, bit 2 ENUMERATE, bit 3 a junction
//               tolerance of 5 m
//   then        roads, each:
//     byte      low 3 bits: points - 1 (1 to 8 points); bits 3-7: the type
//     byte      road id (0 to 255; 255: no id); a repeated id is a duplicate
//     byte      one-way: 0 both ways, 1 along, 2 against the points
//     byte      restriction: 0 none, else "T" or "F" and the id of a road
//     2 bytes   per point: x and y on a 16 by 16 grid of 0.001 degrees, so
//               that roads meet, cross and touch often
//
// At most 64 roads; bytes left over are ignored.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <shapefil.h>

#include "config/Config.h"
#include "core/Ids.h"
#include "core/Pelvane.h"
#include "core/RunStopped.h"
#include "core/merge.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr size_t maxRoads = 64;
constexpr double gridStep = 0.001;

struct Road {
    std::vector<double> x, y;
    int type = 0;
    int id = -1;
    int oneway = 0;
    std::string restriction;
};

std::vector<Road> roadsOf(const uint8_t* data, size_t size) {
    std::vector<Road> roads;
    size_t at = 0;
    while (roads.size() < maxRoads && at + 4 <= size) {
        Road road;
        const size_t points = (data[at] & 7) + 1;
        road.type = data[at] >> 3;
        road.id = data[at + 1] == 255 ? -1 : data[at + 1];
        road.oneway = data[at + 2] % 3 == 2 ? -1 : data[at + 2] % 3;
        const uint8_t restriction = data[at + 3];
        if (restriction != 0) road.restriction = (restriction & 1 ? "T" : "F") + std::to_string(restriction >> 1);
        at += 4;
        for (size_t p = 0; p < points && at + 2 <= size; ++p, at += 2) {
            road.x.push_back(10.0 + (data[at] & 15) * gridStep);
            road.y.push_back(50.0 + (data[at + 1] & 15) * gridStep);
        }
        if (road.x.empty()) break;
        roads.push_back(road);
    }
    return roads;
}

void writeRoads(const std::string& base, const std::vector<Road>& roads) {
    SHPHandle shp = SHPCreate(base.c_str(), SHPT_ARC);
    DBFHandle dbf = DBFCreate(base.c_str());
    DBFAddField(dbf, "ROADID", FTInteger, 9, 0);
    DBFAddField(dbf, "TYPE", FTInteger, 4, 0);
    DBFAddField(dbf, "ONEWAY", FTInteger, 2, 0);
    DBFAddField(dbf, "RESTR", FTString, 20, 0);
    for (size_t r = 0; r < roads.size(); ++r) {
        const Road& road = roads[r];
        SHPObject* arc = SHPCreateSimpleObject(SHPT_ARC, static_cast<int>(road.x.size()), road.x.data(),
                                               road.y.data(), nullptr);
        SHPWriteObject(shp, -1, arc);
        SHPDestroyObject(arc);
        const int row = static_cast<int>(r);
        if (road.id >= 0) DBFWriteIntegerAttribute(dbf, row, 0, road.id);
        DBFWriteIntegerAttribute(dbf, row, 1, road.type);
        DBFWriteIntegerAttribute(dbf, row, 2, road.oneway);
        DBFWriteStringAttribute(dbf, row, 3, road.restriction.c_str());
    }
    SHPClose(shp);
    DBFClose(dbf);
}

std::string configurationText(uint8_t options) {
    std::string text = "[PARAMETERS]\nENUMERATE=" + std::string(options & 4 ? "Y" : "N") + "\n";
    if (options & 8) text += "TOLERANCE=5\n";
    text += "[END-PARAMETERS]\n[DATA]\nFILE=roads\nROADID=ROADID\nTYPE=TYPE\nONEWAY=ONEWAY\nRESTRICTION=RESTR\n"
            "DEFAULTTYPE=6\n[END-DATA]\n";
    return text;
}

// The writers write into the current folder: the scratch folder while an
// input runs, and the folder the fuzzer was started in again afterwards,
// whose relative paths the fuzzer keeps using.
class InScratchFolder {
public:
    InScratchFolder() : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (previous_ < 0 || chdir(fuzz::scratchDir().c_str()) != 0) std::abort();
    }
    ~InScratchFolder() {
        if (fchdir(previous_) != 0) std::abort();
        close(previous_);
    }
    InScratchFolder(const InScratchFolder&) = delete;
    InScratchFolder& operator=(const InScratchFolder&) = delete;

private:
    int previous_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (fuzz::silenceConsole(), true);
    (void)quiet;
    if (size < 1) return 0;
    const InScratchFolder here;
    const uint8_t options = data[0];
    const std::vector<Road> roads = roadsOf(data + 1, size - 1);

    fuzz::resetGlobals();
    writeRoads("roads", roads);
    const std::string text = configurationText(options);
    fuzz::writeFile("run.ini", reinterpret_cast<const uint8_t*>(text.data()), text.size());

    int32_t operation = OperationBit::mergeAndCorrect | OperationBit::generateRouting;
    if (!(options & 2)) operation |= OperationBit::boundsDetection;
    if (options & 1) operation |= OperationBit::noGeneralisation;
    auto config = std::make_unique<ConfigReader>("run.ini");
    auto network = std::make_unique<LineMerge>();
    try {
        importInputs(*network, *config);
        transformNetwork(*network, *config, operation);
        finishNetwork(*network);
        writeOutput(*network, operation);
        network->exportPolish();
    } catch (const IdCounterOverflow&) {
    } catch (const RunStopped&) {
    }
    return 0;
}
