/*
 * Reads back what the writers produced so tests can check it: dBASE fields and text cells, the
 * shapefile type with each record's vertices, and the raw text of a file. A failure to open marks
 * the running test failed without throwing and returns empty contents; InDirectory switches the
 * current directory for one scope.
 */
#include "support/OutputReader.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <shapefil.h>

#include "core/ShapeHandles.h"

namespace fixture {

InDirectory::InDirectory(const std::string& dir) : previous_(std::filesystem::current_path().string()) {
    std::filesystem::current_path(dir);
}

InDirectory::~InDirectory() {
    std::error_code ignored;
    // The non-throwing overload keeps the destructor from throwing when the old directory is gone.
    std::filesystem::current_path(previous_, ignored);
}

int TableContents::column(const std::string& name) const {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == name) return static_cast<int>(i);
    }
    // A missing column is a non-fatal test failure; the caller gets -1, and columnCells then
    // returns no cells.
    ADD_FAILURE() << "no column " << name;
    return -1;
}

std::vector<std::string> TableContents::columnCells(const std::string& name) const {
    std::vector<std::string> cells;
    const int index = column(name);
    if (index < 0) return cells;
    for (const auto& row : rows) cells.push_back(row[static_cast<size_t>(index)]);
    return cells;
}

TableContents readTable(const std::string& path) {
    TableContents table;
    DbfFile dbf(DBFOpen(path.c_str(), "rb"));
    if (!dbf) {
        ADD_FAILURE() << "cannot open " << path;
        return table;
    }
    const int fieldCount = DBFGetFieldCount(dbf.get());
    for (int i = 0; i < fieldCount; ++i) {
        // Zeroed and one longer than the read limit, so the name is always terminated.
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        FieldInfo info;
        DBFGetFieldInfo(dbf.get(), i, name, &info.width, &info.decimals);
        info.name = name;
        info.type = DBFGetNativeFieldType(dbf.get(), i);
        table.fields.push_back(info);
    }
    const int recordCount = DBFGetRecordCount(dbf.get());
    for (int r = 0; r < recordCount; ++r) {
        std::vector<std::string> row;
        for (int i = 0; i < fieldCount; ++i) {
            const char* text = DBFReadStringAttribute(dbf.get(), r, i);
            // A null text becomes an empty cell, so each row has one entry per field.
            row.push_back(text ? text : "");
        }
        table.rows.push_back(row);
    }
    return table;
}

ShapeContents readShapes(const std::string& path) {
    ShapeContents contents;
    ShpFile shp(SHPOpen(path.c_str(), "rb"));
    if (!shp) {
        ADD_FAILURE() << "cannot open " << path;
        return contents;
    }
    int count = 0;
    SHPGetInfo(shp.get(), &count, &contents.shapeType, nullptr, nullptr);
    for (int i = 0; i < count; ++i) {
        ShapeObject shape(SHPReadObject(shp.get(), i));
        std::vector<std::pair<double, double>> vertices;
        if (shape) {
            for (int v = 0; v < shape->nVertices; ++v) vertices.emplace_back(shape->padfX[v], shape->padfY[v]);
        } else {
            // An unreadable record still adds an empty vertex list, which keeps shapes indexed by
            // record number; the vertices of all parts are concatenated.
            ADD_FAILURE() << "cannot read shape " << i << " of " << path;
        }
        contents.shapes.push_back(vertices);
    }
    return contents;
}

std::string readTextFile(const std::string& path) {
    // Opened in binary mode, so the bytes come back unchanged; a file that cannot be opened yields
    // an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace fixture
