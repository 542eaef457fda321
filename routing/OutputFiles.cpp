#include "routing/OutputFiles.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <iostream>
#include <string_view>

#include "core/OutOfMemory.h"
#include "core/ShapeHandles.h"
#include "routing/OutputFolder.h"
#include "routing/OutputHooks.h"

namespace {

// The code page mark of a table created by DBFCreate: what the outputs carry
// when the input declares no encoding.
constexpr const char* defaultCodePage = "LDID/87";

// The code page text that DBFCreateLL takes: a .cpg content is written to
// base.cpg; "LDID/n" sets the language byte and removes a stale base.cpg.
std::string codePageToCreate(const TableEncoding& encoding) {
    if (!encoding.codePage.empty()) return encoding.codePage;
    if (encoding.languageDriver != 0) return "LDID/" + std::to_string(encoding.languageDriver);
    return defaultCodePage;
}

}  // namespace

TableEncoding declaredEncoding(DBFHandle table) {
    TableEncoding encoding;
    if (!table) return encoding;
    encoding.languageDriver = static_cast<uint8_t>(table->iLanguageDriver);
    // Without a .cpg file shapelib reports the language byte as "LDID/n".
    const char* codePage = DBFGetCodePage(table);
    const std::string fromByte = "LDID/" + std::to_string(encoding.languageDriver);
    if (codePage && *codePage && !(encoding.languageDriver != 0 && fromByte == codePage)) encoding.codePage = codePage;
    return encoding;
}

// ---------------------------------------------------------------------------

namespace {

// Room for the decimal text of any 64-bit integer.
using DigitBuffer = char[24];

// The decimal text of an integer, written into buffer.
std::string_view integerText(int64_t value, DigitBuffer& buffer) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string_view(buffer, static_cast<size_t>(result.ptr - buffer));
}

std::vector<int> measuredWidths(const std::vector<OutputField>& fields, const FieldWidths& widths) {
    std::vector<int> measured;
    for (size_t i = 0; i < fields.size(); ++i) measured.push_back(widths.width(static_cast<int>(i)));
    return measured;
}

}  // namespace

FieldWidths::FieldWidths(const std::vector<OutputField>& fields) : fields_(fields) {
    for (const OutputField& field : fields) widths_.push_back(field.width);
}

void FieldWidths::integer(int field, int64_t value) {
    DigitBuffer buffer;
    fit(field, integerText(value, buffer));
}

void FieldWidths::text(int field, const std::string& value) { fit(field, value); }

void FieldWidths::fit(int field, std::string_view value) {
    const size_t length = value.size();
    int& width = widths_[static_cast<size_t>(field)];
    if (length <= static_cast<size_t>(width)) return;

    const OutputField& spec = fields_[static_cast<size_t>(field)];
    const int limit = spec.type == FTString ? maxTextWidth : maxNumberWidth;
    if (length > static_cast<size_t>(limit)) {
        if (problem_.empty()) {
            // Enough of a long text to find it by.
            constexpr size_t shown = 40;
            const std::string start = value.size() > shown ? std::string(value.substr(0, shown)) + "..." : std::string(value);
            problem_ = "field " + std::string(spec.name) + " cannot hold the " + std::to_string(length) +
                       "-character value " + start + " (at most " + std::to_string(limit) + ")";
        }
        return;
    }
    width = static_cast<int>(length);
}

void FieldWidths::take(const FieldWidths& later) {
    for (size_t i = 0; i < widths_.size(); ++i) widths_[i] = std::max(widths_[i], later.widths_[i]);
    if (problem_.empty()) problem_ = later.problem_;
}

// ---------------------------------------------------------------------------

RecordLayout::RecordLayout(const std::vector<int>& fieldWidths) {
    for (int width : fieldWidths) {
        offsets.push_back(length);
        widths.push_back(static_cast<size_t>(width));
        length += static_cast<size_t>(width);
    }
}

RecordText::RecordText(const RecordLayout& layout, char* record) : layout_(layout), record_(record) {
    std::memset(record_, ' ', layout_.length);
}

void RecordText::cell(int field, const char* value, size_t length) {
    const size_t width = layout_.widths[static_cast<size_t>(field)];
    char* start = record_ + layout_.offsets[static_cast<size_t>(field)];
    // The record starts blank, so a short value needs no padding of its own.
    std::memcpy(start, value, std::min(length, width));
}

void RecordText::integer(int field, int64_t value) {
    DigitBuffer buffer;
    const std::string_view digits = integerText(value, buffer);
    const size_t width = layout_.widths[static_cast<size_t>(field)];
    // Right-aligned in the field; a field wider than any number takes the
    // digits at its start, as the writers always put them there.
    const size_t padding = digits.size() < width && width <= maxNumberWidth ? width - digits.size() : 0;
    char* start = record_ + layout_.offsets[static_cast<size_t>(field)];
    if (padding + digits.size() <= width) {
        std::memcpy(start + padding, digits.data(), digits.size());
    } else {
        std::memcpy(start, digits.data(), width);
    }
}

void RecordText::text(int field, const std::string& value) {
    // Like a C string, the text ends at its first NUL byte.
    const void* nul = std::memchr(value.data(), '\0', value.size());
    const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - value.data()) : value.size();
    cell(field, value.data(), length);
}

// ---------------------------------------------------------------------------

struct OutputFile::Handles {
    ShpFile shp;
    DbfFile dbf;
    // The shape of a point file, made once and moved to each point: a
    // fresh object per record would cost four allocations each.
    ShapeObject point;
};

OutputFile::OutputFile(std::string base, int shapeType, const std::vector<OutputField>& fields,
                       const FieldWidths& widths, const TableEncoding& encoding, bool tableFirst)
    : base_(std::move(base)), shapeType_(shapeType), layout_(measuredWidths(fields, widths)),
      handles_(std::make_unique<Handles>()), problemsBefore_(outputProblemCount()) {

    // A value that no field width can hold would be cut: nothing is written.
    if (!widths.problem().empty()) {
        fail("cannot write " + base_ + ".dbf: " + widths.problem());
        return;
    }

    // The files are written under their temporary names; close() places them.
    const std::string temporaryBase = temporaryOutputName(base_);
    auto createShapefile = [&] {
        if (shapeType_ == tableOnly) return true;
        handles_->shp.reset(SHPCreateLL(temporaryBase.c_str(), shapeType_, checkedOutputHooks()));
        if (!handles_->shp) fail("cannot create " + base_ + ".shp");
        return bool(handles_->shp);
    };
    auto createTable = [&] {
        handles_->dbf.reset(
            DBFCreateLL(temporaryBase.c_str(), codePageToCreate(encoding).c_str(), checkedOutputHooks()));
        if (!handles_->dbf) {
            fail("cannot create " + base_ + ".dbf");
            return false;
        }
        // A table created with a .cpg text gets no language byte of its own;
        // the header is written with the first record.
        if (!encoding.codePage.empty()) handles_->dbf->iLanguageDriver = encoding.languageDriver;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (DBFAddField(handles_->dbf.get(), fields[i].name, fields[i].type, static_cast<int>(layout_.widths[i]), 0) < 0) {
                fail("cannot add field " + std::string(fields[i].name) + " to " + base_ + ".dbf");
                return false;
            }
        }
        return true;
    };
    if (tableFirst) {
        if (createTable()) createShapefile();
    } else {
        if (createShapefile()) createTable();
    }
}

OutputFile::~OutputFile() {
    if (closed_) return;
    try {
        if (std::uncaught_exceptions() == 0) {
            close();
            return;
        }
        // Left on the way of an exception, whose run leaves no output: the
        // files are dropped, not placed.
        closed_ = true;
        handles_->shp.reset();
        handles_->dbf.reset();
        forgetOutputProblemsFrom(problemsBefore_);
        discardOutputFiles(fileNames());
    } catch (...) {
        // Nothing may leave a destructor; the run's end removes what is left
        // (routing/OutputFolder.h).
    }
}

void OutputFile::fail(const std::string& problem) {
    // A step that failed for want of memory ends the run (core/OutOfMemory.h).
    throwIfMemoryRanOut();
    if (!problem_.empty()) return;
    // What the hooks noticed tells the reason better than the step that
    // failed at the end of it.
    problem_ = outputProblemCount() > problemsBefore_ ? outputProblem(problemsBefore_) : problem;
}

void OutputFile::appendShape(SHPObject* shape) {
    if (!problem_.empty() || !handles_->shp) return;
    if (SHPWriteObject(handles_->shp.get(), -1, shape) < 0) fail("cannot write " + base_ + ".shp");
}

void OutputFile::appendPoint(const Point& point) {
    if (!problem_.empty() || !handles_->shp) return;
    if (!handles_->point) {
        handles_->point.reset(SHPCreateSimpleObject(shapeType_, 1, &point.x, &point.y, nullptr));
        if (!handles_->point) {
            fail("cannot build a shape for " + base_ + ".shp");
            return;
        }
    }
    SHPObject& shape = *handles_->point;
    shape.padfX[0] = point.x;
    shape.padfY[0] = point.y;
    SHPComputeExtents(&shape);
    appendShape(&shape);
}

void OutputFile::appendRecord(const char* record) {
    if (!problem_.empty()) return;
    const int index = records_++;
    // shapelib copies the record; it does not change what it is given.
    if (!DBFWriteTuple(handles_->dbf.get(), index, const_cast<char*>(record)))
        fail("cannot write record " + std::to_string(index) + " of " + base_ + ".dbf");
}

bool OutputFile::close() {
    if (closed_) return problem_.empty();
    closed_ = true;

    // Closing writes the headers and the last buffered record; the hooks
    // note what fails on the way.
    handles_->shp.reset();
    handles_->dbf.reset();
    throwIfMemoryRanOut();
    if (problem_.empty() && outputProblemCount() > problemsBefore_) problem_ = outputProblem(problemsBefore_);
    forgetOutputProblemsFrom(problemsBefore_);
    if (problem_.empty()) problem_ = placeOutputFiles(fileNames());
    if (problem_.empty()) return true;

    // A short or half-written file must not pass for this run's output.
    discardOutputFiles(fileNames());
    std::cout << "Error: " << problem_ << " - " << base_ << " is not written." << std::endl;
    return false;
}

std::vector<std::string> OutputFile::fileNames() const {
    std::vector<std::string> names;
    if (shapeType_ != tableOnly) {
        names.push_back(base_ + ".shp");
        names.push_back(base_ + ".shx");
    }
    names.push_back(base_ + ".dbf");
    names.push_back(base_ + ".cpg");
    return names;
}
