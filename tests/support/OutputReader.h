#pragma once
// Reading back what the writers wrote: dBASE schemas and cells, shapefile
// types and vertices, through shapelib's reader; and running a block of
// code with the current directory in a test folder, since the writers write
// into the current directory.

#include <string>
#include <vector>

namespace fixture {

// Sets the current directory to dir for as long as the object lives.
class InDirectory {
public:
    explicit InDirectory(const std::string& dir);
    ~InDirectory();
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::string previous_;
};

struct FieldInfo {
    std::string name;
    char type = 0;  // native type: 'N' numeric, 'C' character
    int width = 0;
    int decimals = 0;
    bool operator==(const FieldInfo& o) const {
        return name == o.name && type == o.type && width == o.width && decimals == o.decimals;
    }
};

// A whole table; every cell as shapelib reads it as text (trimmed).
struct TableContents {
    std::vector<FieldInfo> fields;
    std::vector<std::vector<std::string>> rows;

    int column(const std::string& name) const;
    // The cells of one column, top to bottom.
    std::vector<std::string> columnCells(const std::string& name) const;
};

// Fails the calling test (and returns an empty table) when the file cannot
// be opened.
TableContents readTable(const std::string& path);

struct ShapeContents {
    int shapeType = 0;
    std::vector<std::vector<std::pair<double, double>>> shapes;  // vertices of each record
};

ShapeContents readShapes(const std::string& path);

std::string readTextFile(const std::string& path);

}  // namespace fixture
