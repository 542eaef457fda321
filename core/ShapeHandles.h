#pragma once
// Owners of shapelib's handles and shape objects: each closes or frees what
// it holds when it goes, whatever way the code leaves.

#include <memory>

#include <shapefil.h>

struct ShpCloser {
    void operator()(SHPInfo* shp) const { SHPClose(shp); }
};
struct DbfCloser {
    void operator()(DBFInfo* dbf) const { DBFClose(dbf); }
};
struct ShapeDestroyer {
    void operator()(SHPObject* shape) const { SHPDestroyObject(shape); }
};

using ShpFile = std::unique_ptr<SHPInfo, ShpCloser>;
using DbfFile = std::unique_ptr<DBFInfo, DbfCloser>;
using ShapeObject = std::unique_ptr<SHPObject, ShapeDestroyer>;
