// Writes the seed corpus of the fuzz targets from the repository's own
// files: the configurations and the type table of the test fixtures, a few
// restriction texts, and small shapefile trios cut from the real road sets.
//
//   make_seeds SOURCE_DIR OUTPUT_DIR
//
// OUTPUT_DIR gets one folder per target: config, typetranslation,
// restriction, roads and pipeline.

#include <shapefil.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The records taken from each real set; enough for junctions and
// duplicates, small enough for quick mutation.
constexpr int recordsPerSet = 6;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

void copyMatching(const fs::path& from, const std::string& extension, const fs::path& to) {
    if (!fs::is_directory(from)) return;
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        if (entry.is_regular_file() && entry.path().extension() == extension)
            fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
}

std::string lengthBytes(size_t length) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xff);
    return bytes;
}

// The fuzz input of the roads target for a trio at base.
std::string packTrio(const std::string& base, bool navteq) {
    const std::string shp = readFile(base + ".shp");
    const std::string shx = readFile(base + ".shx");
    const std::string dbf = readFile(base + ".dbf");
    return std::string(1, navteq ? '\3' : '\0') + lengthBytes(shp.size()) + lengthBytes(shx.size()) + shp + shx + dbf;
}

// The first records of a real set, shapes and rows, as a new trio at to.
bool cutSet(const std::string& from, const std::string& to, int records) {
    SHPHandle inShp = SHPOpen((from + ".shp").c_str(), "rb");
    DBFHandle inDbf = DBFOpen((from + ".dbf").c_str(), "rb");
    if (!inShp || !inDbf) {
        if (inShp) SHPClose(inShp);
        if (inDbf) DBFClose(inDbf);
        return false;
    }
    int count = 0, type = 0;
    SHPGetInfo(inShp, &count, &type, nullptr, nullptr);
    SHPHandle outShp = SHPCreate(to.c_str(), type);
    DBFHandle outDbf = DBFCloneEmpty(inDbf, (to + ".dbf").c_str());
    for (int r = 0; r < records && r < count && r < DBFGetRecordCount(inDbf); ++r) {
        SHPObject* shape = SHPReadObject(inShp, r);
        if (shape) {
            SHPWriteObject(outShp, -1, shape);
            SHPDestroyObject(shape);
        }
        // The row is copied out of shapelib's buffer before it is written.
        const char* row = DBFReadTuple(inDbf, r);
        if (!row) continue;
        std::string bytes(row, static_cast<size_t>(inDbf->nRecordLength));
        DBFWriteTuple(outDbf, r, bytes.data());
    }
    SHPClose(outShp);
    DBFClose(outDbf);
    SHPClose(inShp);
    DBFClose(inDbf);
    return true;
}

void writeRoadSeeds(const fs::path& source, const fs::path& out, const fs::path& work) {
    struct Set {
        const char* base;
        bool navteq;
    };
    const Set sets[] = {
        {"osm-north-bayreuth-2014/roads", false}, {"osm-north-bayreuth-2014/links", true},
        {"osm-moscow-restrictions/roads", false}, {"osm-harrisburg-2015/links", true},
        {"geofabrik-faroe-2015/roads", false},    {"tiger2020-floyd-va/tl_2020_51063_road_edges", false},
        {"nwb-wageningen-2020/wegvakken", false}, {"geodanet-streets/streets", false},
    };
    int n = 0;
    for (const Set& set : sets) {
        const std::string cut = (work / "cut").string();
        if (!cutSet((source / "tests/data" / set.base).string(), cut, recordsPerSet)) {
            std::cerr << "cannot read " << set.base << "\n";
            continue;
        }
        writeFile(out / ("set" + std::to_string(n++)), packTrio(cut, set.navteq));
    }

    // A point file and a file of null and empty shapes beside the arcs.
    const std::string points = (work / "points").string();
    SHPHandle shp = SHPCreate(points.c_str(), SHPT_POINT);
    DBFHandle dbf = DBFCreate((points + ".dbf").c_str());
    DBFAddField(dbf, "OSM_ID", FTInteger, 12, 0);
    const double x[] = {1.0, 2.0}, y[] = {1.0, 2.0};
    for (int r = 0; r < 2; ++r) {
        SHPObject* point = SHPCreateSimpleObject(SHPT_POINT, 1, x + r, y + r, nullptr);
        SHPWriteObject(shp, -1, point);
        SHPDestroyObject(point);
        DBFWriteIntegerAttribute(dbf, r, 0, r + 1);
    }
    SHPClose(shp);
    DBFClose(dbf);
    writeFile(out / "points", packTrio(points, false));

    const std::string mixed = (work / "mixed").string();
    shp = SHPCreate(mixed.c_str(), SHPT_ARC);
    dbf = DBFCreate((mixed + ".dbf").c_str());
    DBFAddField(dbf, "OSM_ID", FTInteger, 19, 0);
    DBFAddField(dbf, "HIGHWAY", FTString, 20, 0);
    SHPObject* null = SHPCreateSimpleObject(SHPT_NULL, 0, nullptr, nullptr, nullptr);
    SHPWriteObject(shp, -1, null);
    SHPDestroyObject(null);
    const double ax[] = {10.0, 10.001, 10.002}, ay[] = {50.0, 50.001, 50.0};
    SHPObject* arc = SHPCreateSimpleObject(SHPT_ARC, 3, ax, ay, nullptr);
    SHPWriteObject(shp, -1, arc);
    SHPDestroyObject(arc);
    DBFWriteStringAttribute(dbf, 0, 0, "999999999999999999");
    DBFWriteStringAttribute(dbf, 0, 1, "primary");
    DBFWriteStringAttribute(dbf, 1, 0, "9223372036854775807");
    DBFWriteStringAttribute(dbf, 1, 1, "residential");
    SHPClose(shp);
    DBFClose(dbf);
    writeFile(out / "mixed", packTrio(mixed, false));
}

void writeRestrictionSeeds(const fs::path& out) {
    const char* const texts[] = {
        "T2",       "F5",    "T2,3",      "F4;T6",        "t2,3;f5", "T0x2",  "F05,04", "T2;T2;T2",
        "T9,9",     "F7",    "T8,2",      "T-2",          "T2,",     ";T2",   "T",      "T12345678901234567890",
        "F4,5;T6,2", "T1,1", "F9223372036854775807,1", "T999999999999999999",
    };
    int n = 0;
    for (const char* text : texts) writeFile(out / ("text" + std::to_string(n++)), text);
}

// Road sets of the whole-run target (fuzz/pipeline_fuzzer.cpp): a star of
// roads through one junction with a restriction, a chain, and a road that
// passes one point twice.
void writePipelineSeeds(const fs::path& out) {
    const std::vector<std::vector<uint8_t>> sets = {
        {0, 1 | 6 << 3, 1, 0, 2 * 2 + 1, 0, 8, 8, 8, 1 | 6 << 3, 2, 0, 0, 8, 8, 15, 8,
         1 | 4 << 3, 3, 1, 0, 8, 8, 8, 15, 1 | 4 << 3, 4, 2, 3 * 2, 8, 0, 8, 8},
        {4, 2 | 1 << 3, 10, 0, 0, 0, 0, 1, 1, 2, 2, 2 | 1 << 3, 11, 0, 10 * 2 + 1, 2, 2, 3, 3, 4, 4,
         1 | 3 << 3, 255, 0, 0, 4, 4, 9, 9},
        {9, 4 | 5 << 3, 7, 0, 0, 0, 0, 4, 0, 4, 4, 0, 0, 6, 6},
    };
    int n = 0;
    for (const std::vector<uint8_t>& set : sets)
        writeFile(out / ("set" + std::to_string(n++)), std::string(set.begin(), set.end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_seeds SOURCE_DIR OUTPUT_DIR\n";
        return 2;
    }
    const fs::path source = argv[1];
    const fs::path out = argv[2];
    for (const char* target : {"config", "typetranslation", "restriction", "roads", "pipeline"})
        fs::create_directories(out / target);
    const fs::path work = out / "work";
    fs::create_directories(work);

    copyMatching(source / "tests/fixtures", ".ini", out / "config");
    copyMatching(source / "examples", ".ini", out / "config");
    copyMatching(source / "tests/fixtures/config", ".txt", out / "typetranslation");
    writeRestrictionSeeds(out / "restriction");
    writeRoadSeeds(source, out / "roads", work);
    writePipelineSeeds(out / "pipeline");

    fs::remove_all(work);
    return 0;
}
