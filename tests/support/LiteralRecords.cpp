/*
 * Writes dBase tables field by field and arc shape files one object per line, through the same
 * output hooks the writers use. The files serve as the reference that record-at-once writing is
 * compared with.
 */
#include "support/LiteralRecords.h"

#include <climits>
#include <cstring>
#include <stdexcept>

#include <shapefil.h>

#include "core/ShapeHandles.h"
#include "routing/OutputHooks.h"

namespace literal {

void writeTableFieldByField(const std::string& base, const std::vector<OutputField>& fields,
                            const std::vector<int>& widths, const TableEncoding& encoding,
                            const std::vector<std::vector<Cell>>& rows) {
    // The code page text the writers create a table with.
    std::string codePage = encoding.codePage;
    if (codePage.empty()) {
        codePage = encoding.languageDriver != 0 ? "LDID/" + std::to_string(encoding.languageDriver) : "LDID/87";
    }
    DbfFile dbf(DBFCreateLL(base.c_str(), codePage.c_str(), checkedOutputHooks()));
    if (!dbf) throw std::runtime_error("cannot create " + base + ".dbf");
    // With a named code page, the language driver number is stored in the handle after creation.
    if (!encoding.codePage.empty()) dbf->iLanguageDriver = encoding.languageDriver;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (DBFAddField(dbf.get(), fields[i].name, fields[i].type, widths[i], 0) < 0)
            throw std::runtime_error("cannot add a field to " + base + ".dbf");
    }

    for (size_t record = 0; record < rows.size(); ++record) {
        const int r = static_cast<int>(record);
        for (size_t f = 0; f < fields.size(); ++f) {
            const int field = static_cast<int>(f);
            const Cell& cell = rows[record][f];
            // A string field takes the cell's text, and a numeric field takes its integer and
            // ignores the text.
            if (fields[f].type == FTString) {
                DBFWriteStringAttribute(dbf.get(), r, field, cell.text.c_str());
            } else if (cell.integer >= INT_MIN && cell.integer <= INT_MAX) {
                DBFWriteIntegerAttribute(dbf.get(), r, field, static_cast<int>(cell.integer));
            } else {
                const std::string digits = std::to_string(cell.integer);
                const size_t width = static_cast<size_t>(widths[f]);
                const std::string padded =
                    digits.size() < width && width <= maxNumberWidth ? std::string(width - digits.size(), ' ') + digits
                                                                     : digits;
                DBFWriteAttributeDirectly(dbf.get(), r, field, const_cast<char*>(padded.c_str()));
            }
        }
    }
}

// Each line becomes a single-part arc whose extents are computed before writing, and index -1
// appends a new record.
void writeArcsOneObjectEach(const std::string& base, const std::vector<std::vector<Point>>& lines) {
    ShpFile shp(SHPCreateLL(base.c_str(), SHPT_ARC, checkedOutputHooks()));
    if (!shp) throw std::runtime_error("cannot create " + base + ".shp");
    std::vector<double> x, y;
    for (const std::vector<Point>& points : lines) {
        x.clear();
        y.clear();
        for (const Point& point : points) {
            x.push_back(point.x);
            y.push_back(point.y);
        }
        ShapeObject shape(SHPCreateSimpleObject(SHPT_ARC, static_cast<int>(points.size()), x.data(), y.data(), nullptr));
        SHPComputeExtents(shape.get());
        SHPWriteObject(shp.get(), -1, shape.get());
    }
}

}  // namespace literal
