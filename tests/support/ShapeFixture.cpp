/*
 * Builds shapefile and dBASE fixtures through shapelib's writer, and TempDir creates and removes
 * the directory that holds them. Any step that fails throws a runtime_error through fail, which
 * stops the test at once. writeTable passes each cell to writeCell, which uses a typed shapelib
 * writer where the column type fits and otherwise writeRaw, which puts the exact text into the
 * field.
 */
#include "support/ShapeFixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/ShapeHandles.h"

namespace fixture {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("fixture: " + what); }

ShpFile createShapefile(const std::string& base, int shapeType) {
    ShpFile shp(SHPCreate(base.c_str(), shapeType));
    if (!shp) fail("cannot create " + base + ".shp");
    return shp;
}

// The object arrives null when its creation failed; record -1 appends a new record.
void writeShape(SHPInfo* shp, ShapeObject shape, const std::string& base) {
    if (!shape || SHPWriteObject(shp, -1, shape.get()) < 0) fail("cannot write a shape to " + base + ".shp");
}

std::string rightAligned(const std::string& text, int width) {
    // Pads on the left to the width, so "42" in a width of 5 becomes "   42"; longer text comes
    // back as it is.
    if (static_cast<int>(text.size()) >= width) return text;
    return std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
}

// Puts text into the field as it stands, so numbers of any size (and
// deliberately malformed values) reach the file unchanged.
void writeRaw(DBFInfo* dbf, int record, int field, const Field& spec, const std::string& text) {
    // A value that is too wide throws instead of being cut.
    if (static_cast<int>(text.size()) > spec.width) fail("value '" + text + "' is wider than field " + spec.name);
    // Character fields keep the text left-aligned; every other type is right-aligned, as numbers
    // are stored.
    const std::string cell = spec.type == 'C' ? text : rightAligned(text, spec.width);
    if (!DBFWriteAttributeDirectly(dbf, record, field, const_cast<char*>(cell.c_str())))
        fail("cannot write field " + spec.name);
}

void writeCell(DBFInfo* dbf, int record, int field, const Field& spec, const Cell& cell) {
    bool written = true;
    switch (cell.kind()) {
        case Cell::Kind::Null:
            written = DBFWriteNULLAttribute(dbf, record, field);
            break;
        case Cell::Kind::Text:
            writeRaw(dbf, record, field, spec, cell.text());
            break;
        case Cell::Kind::Integer:
            // Going through text instead of a double keeps every digit of a 64-bit value.
            writeRaw(dbf, record, field, spec, std::to_string(cell.integer()));
            break;
        case Cell::Kind::Real:
            if (spec.type == 'N' || spec.type == 'F') {
                // Numeric and float columns let shapelib format the value to the field's width and
                // decimals.
                written = DBFWriteDoubleAttribute(dbf, record, field, cell.real());
            } else {
                char text[64];
                // In any other column the value goes in as text with 17 significant digits, which
                // is enough to read the same double back.
                std::snprintf(text, sizeof text, "%.17g", cell.real());
                writeRaw(dbf, record, field, spec, text);
            }
            break;
        case Cell::Kind::Logical:
            if (spec.type == 'L') {
                // Only the first character of the logical text is stored.
                written = DBFWriteLogicalAttribute(dbf, record, field, cell.text()[0]);
            } else {
                writeRaw(dbf, record, field, spec, cell.text());
            }
            break;
    }
    if (!written) fail("cannot write field " + spec.name);
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR is used only when it is set and not empty; mkdtemp replaces the trailing XXXXXX in
    // place, which is why pattern then names the directory.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/wayforge-test-XXXXXX";
    if (!mkdtemp(pattern.data())) fail("cannot create a temporary directory");
    dir_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the cleanup from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ignored);
}

std::string TempDir::path(const std::string& name) const { return dir_ + "/" + name; }

Cell Cell::logical(char value) {
    Cell cell(std::string(1, value));
    cell.kind_ = Kind::Logical;
    return cell;
}

void writeArcs(const std::string& base, const std::vector<Shape>& shapes) {
    ShpFile shp = createShapefile(base, SHPT_ARC);
    for (const Shape& shape : shapes) {
        // A shape with no parts still writes a null record, so the records stay in step with the
        // shapes.
        if (shape.parts.empty()) {
            writeShape(shp.get(), ShapeObject(SHPCreateSimpleObject(SHPT_NULL, 0, nullptr, nullptr, nullptr)), base);
            continue;
        }
        std::vector<int> partStarts;
        std::vector<double> xs;
        std::vector<double> ys;
        for (const Part& part : shape.parts) {
            // Each part starts at the vertex count so far: parts of 2 and 3 vertices give starts 0
            // and 2 over 5 vertices.
            partStarts.push_back(static_cast<int>(xs.size()));
            for (const XY& vertex : part) {
                xs.push_back(vertex.x);
                ys.push_back(vertex.y);
            }
        }
        writeShape(shp.get(),
                   ShapeObject(SHPCreateObject(SHPT_ARC, -1, static_cast<int>(partStarts.size()), partStarts.data(),
                                               nullptr, static_cast<int>(xs.size()), xs.data(), ys.data(), nullptr,
                                               nullptr)),
                   base);
    }
}

void writePoints(const std::string& base, const std::vector<XY>& points) {
    ShpFile shp = createShapefile(base, SHPT_POINT);
    for (const XY& point : points) {
        double x = point.x;
        double y = point.y;
        writeShape(shp.get(), ShapeObject(SHPCreateSimpleObject(SHPT_POINT, 1, &x, &y, nullptr)), base);
    }
}

void writeTable(const std::string& base, const std::vector<Field>& fields, const std::vector<Row>& rows) {
    DbfFile dbf(DBFCreate((base + ".dbf").c_str()));
    if (!dbf) fail("cannot create " + base + ".dbf");
    for (const Field& field : fields) {
        if (DBFAddNativeFieldType(dbf.get(), field.name.c_str(), field.type, field.width, field.decimals) < 0)
            fail("cannot add field " + field.name);
    }
    for (size_t record = 0; record < rows.size(); ++record) {
        for (size_t field = 0; field < fields.size(); ++field) {
            // Missing cells in a short row are written as null; cells beyond the columns are never
            // read.
            const Cell cell = field < rows[record].size() ? rows[record][field] : Cell();
            writeCell(dbf.get(), static_cast<int>(record), static_cast<int>(field), fields[field], cell);
        }
    }
}

std::string writeTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // The stream is checked after the write, so a path that cannot be opened fails here too.
    if (!out) fail("cannot write " + path);
    return path;
}

}  // namespace fixture
