#pragma once
// The ESRI writers' records as they were written before whole records were
// formatted in memory: one shapelib call per field and one shape object per
// line. The tests write the same records both ways and compare the files.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Point.h"
#include "routing/OutputFiles.h"

namespace literal {

// One cell: a text for a character field, an integer for a numeric one.
struct Cell {
    int64_t integer = 0;
    std::string text;
};

// Creates base.dbf (and base.cpg) as the writers create their tables, with
// the fields at the given widths, and writes every row field by field:
// integers that fit an int through DBFWriteIntegerAttribute, wider ones as
// right-aligned digits through DBFWriteAttributeDirectly, texts through
// DBFWriteStringAttribute.
void writeTableFieldByField(const std::string& base, const std::vector<OutputField>& fields,
                            const std::vector<int>& widths, const TableEncoding& encoding,
                            const std::vector<std::vector<Cell>>& rows);

// Writes base.shp and base.shx with one arc per line, each built with
// SHPCreateSimpleObject.
void writeArcsOneObjectEach(const std::string& base, const std::vector<std::vector<Point>>& lines);

}  // namespace literal
