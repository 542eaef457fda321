#pragma once
// Builders of small shapefile and dBASE fixtures, written with shapelib's
// own writer into a temporary directory that is removed afterwards.
//
//   TempDir dir;
//   writeArcs(dir.path("roads"), {{{{0, 0}, {1, 1}}}});
//   writeTable(dir.path("roads"), {{"ROADID", 'N', 12}}, {{Cell(int64_t(7))}});

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

// A fresh directory under the system temporary directory; it is deleted
// with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& dir() const { return dir_; }
    // dir() + "/" + name.
    std::string path(const std::string& name) const;

private:
    std::string dir_;
};

struct XY {
    double x = 0.0;
    double y = 0.0;
};

using Part = std::vector<XY>;

// One record of an arc shapefile. No parts at all makes a null shape.
struct Shape {
    std::vector<Part> parts;
};

// A record of one part.
inline Shape road(Part part) { return Shape{{std::move(part)}}; }

// One dBASE column. type is the native type: 'C' text, 'N' number, 'F'
// floating number, 'L' logical.
struct Field {
    std::string name;
    char type = 'C';
    int width = 20;
    int decimals = 0;
};

// One value of a table row. A default Cell writes a null value.
class Cell {
public:
    enum class Kind { Null, Text, Integer, Real, Logical };

    Cell() = default;
    Cell(const char* text) : kind_(Kind::Text), text_(text) {}
    Cell(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}
    Cell(int value) : kind_(Kind::Integer), integer_(value) {}
    Cell(int64_t value) : kind_(Kind::Integer), integer_(value) {}
    Cell(double value) : kind_(Kind::Real), real_(value) {}
    // 'T', 'F', 'Y', 'N', '?' ... as the logical field stores it.
    static Cell logical(char value);

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    int64_t integer() const { return integer_; }
    double real() const { return real_; }

private:
    Kind kind_ = Kind::Null;
    std::string text_;
    int64_t integer_ = 0;
    double real_ = 0.0;
};

using Row = std::vector<Cell>;

// Writes base + ".shp" / ".shx": one arc record per shape, in order.
void writeArcs(const std::string& base, const std::vector<Shape>& shapes);

// Writes base + ".shp" / ".shx": one point record per point, in order.
void writePoints(const std::string& base, const std::vector<XY>& points);

// Writes base + ".dbf" with the columns and rows given; a row shorter than
// the columns leaves the rest null. Integers are written digit for digit,
// so 64-bit values survive in a wide enough 'N' or 'C' column.
void writeTable(const std::string& base, const std::vector<Field>& fields, const std::vector<Row>& rows);

// Writes a text file (a configuration, a type table) and returns its path.
std::string writeTextFile(const std::string& path, const std::string& text);

}  // namespace fixture
