// Tiles a road set into a larger one for the whole-run benchmark: NX x NY
// copies of every input table side by side. Each copy is shifted by the
// set's own extent plus a small gap, so that copies do not touch, and every
// id field is offset per copy, so that ids stay unique across copies. All
// other attributes are copied byte for byte from the raw dBASE records.
//
// Usage: tile_roads NX NY OUTDIR INPUT...
//   INPUT is a table path without extension. With a .shp beside the .dbf the
//   shapes are shifted and written too; without one (a restriction table) only
//   the records are copied. All inputs of one set go into one call, so that
//   the shift and the id offset are the same for every table of the set.
//   Output tables keep their base names, in OUTDIR.
//
// Copies are written copy after copy (row by row, west to east), each copy's
// records in input order. Ids of 0 or below ("no node", "no road") and empty
// id fields are kept as they are.

#include <shapefil.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ShapeHandles.h"

namespace {

// The id fields of the road sets in tests/data: road, link and way ids, node
// ids of the link ends, the connection table and the restriction table.
const char* const idFieldNames[] = {"OSM_ID",  "LINK_ID", "ROAD_ID", "REF_IN_ID", "NREF_IN_ID", "NODE_ID",
                                    "NODE1",   "NODE2",   "NODE3",   "NODE4",     "ROAD1",      "ROAD2",
                                    "ROAD3",   "F_NODE",  "T_NODE",  "REL_ID",    "ROADID",     "NODEID"};

// Ids are written with at most this many digits.
constexpr int maxIdDigits = 15;

// The gap between copies, as a share of the extent.
constexpr double gapShare = 0.05;

struct Field {
    std::string name;
    char nativeType = 'C';
    int width = 0;
    int decimals = 0;
    int offset = 0;  // in the raw record, after the deletion flag
    bool isId = false;
    int newWidth = 0;
    int newOffset = 0;
};

struct Table {
    std::string base;  // input path without extension
    std::string name;  // base name
    DbfFile dbf;
    ShpFile shp;  // null for a table without shapes
    std::vector<Field> fields;
    int records = 0;
};

bool isIdField(const std::string& name) {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    for (const char* idName : idFieldNames) {
        if (upper == idName) return true;
    }
    return false;
}

bool fileExists(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in.good();
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int digitCount(int64_t value) {
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// The trimmed text of a raw field; empty for a blank (null) field.
std::string trimmed(const char* raw, int width) {
    int begin = 0;
    int end = width;
    while (begin < end && raw[begin] == ' ') ++begin;
    while (end > begin && (raw[end - 1] == ' ' || raw[end - 1] == '\0')) --end;
    return std::string(raw + begin, static_cast<size_t>(end - begin));
}

// Reads an id text; false for a blank or unreadable field, which is copied
// as it is.
bool parseId(const std::string& text, int64_t& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    value = parsed;
    return true;
}

Table openTable(const std::string& base) {
    Table table;
    table.base = base;
    table.name = baseName(base);
    table.dbf.reset(DBFOpen((base + ".dbf").c_str(), "rb"));
    if (!table.dbf) throw std::runtime_error("cannot open " + base + ".dbf");
    if (fileExists(base + ".shp")) {
        table.shp.reset(SHPOpen(base.c_str(), "rb"));
        if (!table.shp) throw std::runtime_error("cannot open " + base + ".shp");
    }
    table.records = DBFGetRecordCount(table.dbf.get());
    if (table.shp) {
        int shapes = 0;
        int type = 0;
        SHPGetInfo(table.shp.get(), &shapes, &type, nullptr, nullptr);
        if (shapes != table.records) throw std::runtime_error(base + ": shapes and records differ in number");
    }
    int offset = 1;
    const int fieldCount = DBFGetFieldCount(table.dbf.get());
    for (int i = 0; i < fieldCount; ++i) {
        Field field;
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        DBFGetFieldInfo(table.dbf.get(), i, name, &field.width, &field.decimals);
        field.name = name;
        field.nativeType = DBFGetNativeFieldType(table.dbf.get(), i);
        field.offset = offset;
        offset += field.width;
        field.isId = isIdField(field.name);
        if (field.isId && (field.nativeType != 'N' || field.decimals != 0))
            throw std::runtime_error(base + ": id field " + field.name + " is not a whole number field");
        table.fields.push_back(field);
    }
    return table;
}

int64_t largestId(const Table& table) {
    int64_t largest = 0;
    for (int record = 0; record < table.records; ++record) {
        const char* raw = DBFReadTuple(table.dbf.get(), record);
        if (!raw) throw std::runtime_error(table.base + ": cannot read record " + std::to_string(record));
        for (const Field& field : table.fields) {
            if (!field.isId) continue;
            int64_t value = 0;
            if (parseId(trimmed(raw + field.offset, field.width), value)) largest = std::max(largest, value);
        }
    }
    return largest;
}

void copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return;
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    if (!out) throw std::runtime_error("cannot write " + to);
}

struct Shift {
    double stepX = 0.0;
    double stepY = 0.0;
    int nx = 1;
    int ny = 1;
    int64_t idStride = 0;
};

void tileTable(Table& table, const Shift& shift, int64_t largest, const std::string& outDir) {
    const int copies = shift.nx * shift.ny;
    const int64_t topId = largest + static_cast<int64_t>(copies - 1) * shift.idStride;
    const int idDigits = digitCount(topId);

    const std::string outBase = outDir + "/" + table.name;
    const char* codePage = DBFGetCodePage(table.dbf.get());
    DbfFile out(codePage ? DBFCreateEx((outBase + ".dbf").c_str(), codePage) : DBFCreate((outBase + ".dbf").c_str()));
    if (!out) throw std::runtime_error("cannot create " + outBase + ".dbf");

    int newOffset = 1;
    for (Field& field : table.fields) {
        field.newWidth = field.width;
        if (field.isId && idDigits > field.width) {
            if (idDigits > maxIdDigits)
                throw std::runtime_error(table.name + ": ids need " + std::to_string(idDigits) + " digits, more than " +
                                         std::to_string(maxIdDigits));
            field.newWidth = idDigits;
        }
        field.newOffset = newOffset;
        newOffset += field.newWidth;
        if (DBFAddNativeFieldType(out.get(), field.name.c_str(), field.nativeType, field.newWidth, field.decimals) < 0)
            throw std::runtime_error(table.name + ": cannot add field " + field.name);
    }
    const int newRecordLength = newOffset;

    ShpFile outShp;
    int shapeType = 0;
    if (table.shp) {
        int shapes = 0;
        SHPGetInfo(table.shp.get(), &shapes, &shapeType, nullptr, nullptr);
        outShp.reset(SHPCreate(outBase.c_str(), shapeType));
        if (!outShp) throw std::runtime_error("cannot create " + outBase + ".shp");
        copyFile(table.base + ".prj", outBase + ".prj");
    }

    std::vector<char> record(static_cast<size_t>(newRecordLength));
    std::vector<double> x, y;
    int written = 0;
    for (int copy = 0; copy < copies; ++copy) {
        const double dx = (copy % shift.nx) * shift.stepX;
        const double dy = (copy / shift.nx) * shift.stepY;
        const int64_t idOffset = static_cast<int64_t>(copy) * shift.idStride;
        for (int source = 0; source < table.records; ++source, ++written) {
            const char* raw = DBFReadTuple(table.dbf.get(), source);
            if (!raw) throw std::runtime_error(table.base + ": cannot read record " + std::to_string(source));
            record[0] = raw[0];  // the deletion flag
            for (const Field& field : table.fields) {
                char* target = record.data() + field.newOffset;
                const char* from = raw + field.offset;
                if (!field.isId) {
                    std::memcpy(target, from, static_cast<size_t>(field.width));
                    continue;
                }
                const std::string text = trimmed(from, field.width);
                int64_t value = 0;
                std::string written_text = text;
                if (parseId(text, value) && value > 0) written_text = std::to_string(value + idOffset);
                // Numbers are right-aligned in their field, blanks stay blank.
                std::memset(target, ' ', static_cast<size_t>(field.newWidth));
                std::memcpy(target + field.newWidth - static_cast<int>(written_text.size()), written_text.data(),
                            written_text.size());
            }
            if (!DBFWriteTuple(out.get(), written, record.data()))
                throw std::runtime_error(outBase + ".dbf: cannot write record " + std::to_string(written));

            if (!outShp) continue;
            ShapeObject shape(SHPReadObject(table.shp.get(), source));
            if (!shape) throw std::runtime_error(table.base + ": cannot read shape " + std::to_string(source));
            ShapeObject moved;
            if (shape->nSHPType == SHPT_NULL || shape->nVertices == 0) {
                moved.reset(SHPCreateSimpleObject(SHPT_NULL, 0, nullptr, nullptr, nullptr));
            } else {
                x.assign(shape->padfX, shape->padfX + shape->nVertices);
                y.assign(shape->padfY, shape->padfY + shape->nVertices);
                for (double& value : x) value += dx;
                for (double& value : y) value += dy;
                moved.reset(SHPCreateObject(shape->nSHPType, -1, shape->nParts, shape->panPartStart,
                                            shape->panPartType, shape->nVertices, x.data(), y.data(), shape->padfZ,
                                            shape->padfM));
            }
            if (!moved || SHPWriteObject(outShp.get(), -1, moved.get()) < 0)
                throw std::runtime_error(outBase + ".shp: cannot write shape " + std::to_string(written));
        }
    }
    std::cout << table.name << ": " << table.records << " x " << copies << " = " << written << " records";
    if (idDigits > 0) std::cout << ", ids up to " << topId;
    std::cout << "\n";
}

int run(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "Usage: tile_roads NX NY OUTDIR INPUT...\n";
        return 2;
    }
    Shift shift;
    shift.nx = std::atoi(argv[1]);
    shift.ny = std::atoi(argv[2]);
    if (shift.nx < 1 || shift.ny < 1) {
        std::cerr << "NX and NY must be at least 1\n";
        return 2;
    }
    const std::string outDir = argv[3];

    std::vector<Table> tables;
    for (int i = 4; i < argc; ++i) tables.push_back(openTable(argv[i]));

    // One extent for the whole set: the union of its shape tables.
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    for (const Table& table : tables) {
        if (!table.shp) continue;
        double lower[4] = {}, upper[4] = {};
        int shapes = 0, type = 0;
        SHPGetInfo(table.shp.get(), &shapes, &type, lower, upper);
        if (shapes == 0) continue;
        minX = std::min(minX, lower[0]);
        minY = std::min(minY, lower[1]);
        maxX = std::max(maxX, upper[0]);
        maxY = std::max(maxY, upper[1]);
    }
    if (minX > maxX) throw std::runtime_error("no shapes in the inputs");
    shift.stepX = (maxX - minX) * (1.0 + gapShare);
    shift.stepY = (maxY - minY) * (1.0 + gapShare);

    // One id stride for the set, a power of ten above every id it holds, so
    // that the ids that refer to each other (links and their connection
    // rows, nodes and restrictions) move together.
    int64_t largest = 0;
    std::vector<int64_t> tableLargest;
    for (const Table& table : tables) {
        tableLargest.push_back(largestId(table));
        largest = std::max(largest, tableLargest.back());
    }
    shift.idStride = 1;
    for (int digits = digitCount(largest); digits > 0; --digits) shift.idStride *= 10;

    std::cout << "extent " << minX << "," << minY << " - " << maxX << "," << maxY << "; step " << shift.stepX << " x "
              << shift.stepY << "; id stride " << shift.idStride << "\n";
    for (size_t i = 0; i < tables.size(); ++i) tileTable(tables[i], shift, tableLargest[i], outDir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "tile_roads: " << error.what() << "\n";
        return 1;
    }
}
