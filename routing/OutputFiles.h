#pragma once
// The files of the ESRI writers: a shapefile (.shp/.shx) with its dBASE
// table, or a table alone, created in the current directory under a fixed
// base name.
//
// Every field keeps its usual width unless a value to be written does not
// fit; then it gets the smallest width that does, so no id, label or address
// is ever cut. A writer therefore measures its rows first (FieldWidths) and
// then writes them (OutputFile), both through the same row function:
//
//   FieldWidths widths(fields);
//   for (...) rowOf(thing, widths);
//   OutputFile file("processed_mapping", OutputFile::tableOnly, fields, widths);
//   for (...) { RecordText record(file.layout(), buffer); rowOf(thing, record); file.appendRecord(buffer); }
//   if (!file.close()) network.outputFailed = true;
//
// A record is formatted in memory (RecordText), byte for byte as shapelib's
// own attribute writes would leave it, so that records can be formatted on
// several threads and handed to shapelib whole, in order
// (routing/RecordBlocks.h). Integers are written as the full 64-bit decimal
// text, right-aligned as dBASE numbers are, never through a 32-bit write.
//
// Every open, write, flush and close of the files goes through the checked,
// buffered I/O of routing/OutputHooks.h, under the temporary names of the
// output folder (routing/OutputFolder.h); a complete output is placed
// there under its own names when it closes. An output that cannot be
// created or written is reported on the console with the file name, its
// files are removed and close() returns false; writes to an output that has
// failed do nothing, so the writer's walk (and with it the numbering and
// the counts) runs as usual.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <shapefil.h>

#include "core/Point.h"

// The text encoding a dBASE table declares: the content of the .cpg file
// beside it and the language driver byte of its header. Every output table
// declares what the first road table declared, so that readers decode the
// copied names as they decode the input.
struct TableEncoding {
    std::string codePage;        // first line of the .cpg file; empty when there is none
    uint8_t languageDriver = 0;  // byte 29 of the header; 0 declares nothing
};

TableEncoding declaredEncoding(DBFHandle table);

// The file of the Polish Format output.
constexpr const char* polishOutputFileName = "processed_line.mp";

// One column: FTInteger (numeric, 0 decimals) or FTString (character).
struct OutputField {
    const char* name;
    DBFFieldType type;
    int width;  // the usual width
};

// The widest value that fits a field: dBASE text fields end at 254
// characters; numbers wider than 18 digits no longer read back as integers.
constexpr int maxTextWidth = 254;
constexpr int maxNumberWidth = 18;

// The measuring pass: the width each field needs for the values it sees.
class FieldWidths {
public:
    explicit FieldWidths(const std::vector<OutputField>& fields);

    void integer(int field, int64_t value);
    void text(int field, const std::string& value);

    int width(int field) const { return widths_[static_cast<size_t>(field)]; }
    // The first value that fits no width allowed; empty while all fit.
    const std::string& problem() const { return problem_; }

    // Adds what later measured, of values that come after all of these.
    void take(const FieldWidths& later);

private:
    void fit(int field, std::string_view value);

    const std::vector<OutputField>& fields_;
    std::vector<int> widths_;
    std::string problem_;
};

// Where each field of a record lies, as shapelib lays a table out: the
// deletion flag first, then the fields one after another at their widths.
struct RecordLayout {
    explicit RecordLayout(const std::vector<int>& widths);

    std::vector<size_t> offsets;
    std::vector<size_t> widths;
    size_t length = 1;  // bytes of one record, the flag included
};

// Formats one record into length bytes at record: an undeleted record whose
// fields are all blank until written.
class RecordText {
public:
    RecordText(const RecordLayout& layout, char* record);

    // Right-aligned digits; a number wider than its field keeps its first
    // digits, as shapelib cuts a cell that is too long.
    void integer(int field, int64_t value);
    // Left-aligned up to the first NUL byte, blank-padded; a text longer
    // than its field is cut at the field's width.
    void text(int field, const std::string& value);

private:
    void cell(int field, const char* value, size_t length);

    const RecordLayout& layout_;
    char* record_;
};

class OutputFile {
public:
    // Pass as shapeType for a table without shapes.
    static constexpr int tableOnly = -1;

    // Creates base.shp and base.shx (unless tableOnly), then base.dbf with
    // the fields at the measured widths and the encoding declared (with
    // base.cpg when it has a code page); tableFirst creates the table before
    // the shapefile. A width problem fails the output before anything is
    // created.
    OutputFile(std::string base, int shapeType, const std::vector<OutputField>& fields, const FieldWidths& widths,
               const TableEncoding& encoding, bool tableFirst = false);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int shapeType() const { return shapeType_; }
    const RecordLayout& layout() const { return layout_; }
    // Appends one shape of the file's type. Once something has failed, the
    // appends do nothing.
    void appendShape(SHPObject* shape);
    void appendPoint(const Point& point);
    // Appends the next table record, formatted with RecordText.
    void appendRecord(const char* record);

    // Closes the files and places them. False when anything failed; the
    // failure has then been reported and the files are gone.
    bool close();

private:
    struct Handles;

    void fail(const std::string& problem);
    // The output's file names: base.shp and base.shx (unless tableOnly),
    // base.dbf and base.cpg.
    std::vector<std::string> fileNames() const;

    std::string base_;
    int shapeType_;
    RecordLayout layout_;
    std::unique_ptr<Handles> handles_;
    int records_ = 0;
    size_t problemsBefore_ = 0;
    std::string problem_;  // the first failure; empty while all is well
    bool closed_ = false;
};
