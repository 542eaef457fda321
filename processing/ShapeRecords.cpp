// What the import checks of a road shapefile before it reads a record: how
// many records the .shp really holds, whether the .shx entry of a record
// leads to that record, the names of the shape types, and the messages that
// shapelib itself prints while reading.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "processing/BufferedFile.h"
#include "processing/ConsoleJournal.h"
#include "processing/Import.h"

namespace {

// The main file header is 100 bytes long; each record starts with an 8-byte
// header: its number (counted from 1) and its content length in 16-bit
// words, both big-endian.
constexpr uint64_t mainHeaderSize = 100;
constexpr uint64_t recordHeaderSize = 8;

int32_t bigEndian32(const unsigned char* bytes) {
    return static_cast<int32_t>((uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
                                uint32_t(bytes[3]));
}

bool readAt(SHPHandle shp, uint64_t offset, unsigned char* buffer, size_t count) {
    if (shp->sHooks.FSeek(shp->fpSHP, static_cast<SAOffset>(offset), SEEK_SET) != 0) return false;
    return shp->sHooks.FRead(buffer, 1, count, shp->fpSHP) == count;
}

uint64_t fileSizeOf(SHPHandle shp) {
    if (shp->sHooks.FSeek(shp->fpSHP, 0, SEEK_END) != 0) return 0;
    return static_cast<uint64_t>(shp->sHooks.FTell(shp->fpSHP));
}

// Record headers read in file order through one large buffer: a seek and a
// read for every record would cost as much as reading the shapes.
class HeaderReader {
public:
    explicit HeaderReader(SHPHandle shp) : shp_(shp), buffer_(1 << 20) {}

    bool read(uint64_t offset, unsigned char header[recordHeaderSize]) {
        if (offset < start_ || offset + recordHeaderSize > start_ + length_) {
            start_ = offset;
            length_ = 0;
            if (shp_->sHooks.FSeek(shp_->fpSHP, static_cast<SAOffset>(offset), SEEK_SET) == 0)
                length_ = shp_->sHooks.FRead(buffer_.data(), 1, buffer_.size(), shp_->fpSHP);
            if (length_ < recordHeaderSize) return false;
        }
        std::memcpy(header, buffer_.data() + (offset - start_), recordHeaderSize);
        return true;
    }

private:
    SHPHandle shp_;
    std::vector<unsigned char> buffer_;
    uint64_t start_ = 0;
    size_t length_ = 0;
};

// Set by the library hooks below while no journal is active, cleared when
// the import has named the record that the library's message was about. A
// journal keeps its own flags, for the records read with it.
bool shpMessagePending = false;
bool dbfMessagePending = false;

bool& shapeMessagePending() {
    ConsoleJournal* journal = ConsoleJournal::active();
    return journal ? journal->shapeMessagePending : shpMessagePending;
}

bool& tableMessagePending() {
    ConsoleJournal* journal = ConsoleJournal::active();
    return journal ? journal->tableMessagePending : dbfMessagePending;
}

void shpLibraryMessage(const char* message) {
    printLibraryMessage(message);
    shapeMessagePending() = true;
}

void dbfLibraryMessage(const char* message) {
    printLibraryMessage(message);
    tableMessagePending() = true;
}

void reportPending(bool& pending, const std::string& fileName, int record) {
    if (!pending) return;
    pending = false;
    printConsoleText("Record " + std::to_string(record) + " of " + fileName +
                     ": the shape library reported the error above while reading it.\n");
}

}  // namespace

ShapefileSurvey surveyShapefile(SHPHandle shp) {
    ShapefileSurvey survey;
    if (!shp || !shp->fpSHP) return survey;
    survey.fileSize = fileSizeOf(shp);

    // Walk the record headers from the first record on; a length that runs
    // past the end of the file ends the walk.
    HeaderReader reader(shp);
    // Room for the records that the .shx lists, as far as the file can
    // hold them.
    const uint64_t fitting = survey.fileSize > mainHeaderSize ? (survey.fileSize - mainHeaderSize) / recordHeaderSize : 0;
    survey.records.reserve(static_cast<size_t>(std::min<uint64_t>(uint64_t(std::max(shp->nRecords, 0)), fitting)));
    uint64_t offset = mainHeaderSize;
    unsigned char header[recordHeaderSize];
    while (offset + recordHeaderSize <= survey.fileSize && reader.read(offset, header)) {
        const int32_t words = bigEndian32(header + 4);
        if (words < 0) break;
        const uint64_t end = offset + recordHeaderSize + 2 * uint64_t(words);
        if (end > survey.fileSize) break;
        survey.records.push_back(ShapefileSurvey::Record{offset, bigEndian32(header), 2 * uint64_t(words)});
        offset = end;
    }
    survey.walkEnd = offset;
    survey.recordCount = static_cast<int64_t>(survey.records.size());
    return survey;
}

const char* unreachableRecordReason(SHPHandle shp, const ShapefileSurvey& survey, int record) {
    const uint64_t offset = shp->panRecOffset[record];
    const uint64_t size = shp->panRecSize[record];
    if (offset < mainHeaderSize) return "its .shx entry points into the file header";
    if (offset + recordHeaderSize + size > survey.fileSize) return "its .shx entry points past the end of the .shp";

    // The record found there must be this one, with the length the .shx
    // gives it; anything else is another record or the middle of one. The
    // walk found the record starts up to walkEnd; in order, record k is
    // the k-th of them.
    using Record = ShapefileSurvey::Record;
    const Record* found = nullptr;
    const size_t index = static_cast<size_t>(record);
    if (index < survey.records.size() && survey.records[index].offset == offset) {
        found = &survey.records[index];
    } else if (offset < survey.walkEnd) {
        const auto at = std::lower_bound(survey.records.begin(), survey.records.end(), offset,
                                         [](const Record& r, uint64_t value) { return r.offset < value; });
        if (at == survey.records.end() || at->offset != offset) return "its .shx entry points into another record";
        found = &*at;
    }
    Record beyondWalk;
    if (!found) {
        unsigned char header[recordHeaderSize];
        if (!readAt(shp, offset, header, recordHeaderSize)) return "its .shx entry points at bytes that cannot be read";
        beyondWalk = Record{offset, bigEndian32(header), 2 * uint64_t(uint32_t(bigEndian32(header + 4)))};
        found = &beyondWalk;
    }
    if (found->number != record + 1 || found->size != size) return "its .shx entry points into another record";
    return nullptr;
}

bool isLineShapeType(int shapeType) {
    return shapeType == SHPT_ARC || shapeType == SHPT_ARCZ || shapeType == SHPT_ARCM;
}

// The name of a shape type of the format; empty for any other number.
static std::string shapeTypeDescription(int shapeType) {
    switch (shapeType) {
        case SHPT_NULL:
            return "null";
        case SHPT_POINT:
        case SHPT_POINTZ:
        case SHPT_POINTM:
            return "point";
        case SHPT_MULTIPOINT:
        case SHPT_MULTIPOINTZ:
        case SHPT_MULTIPOINTM:
            return "multipoint";
        case SHPT_POLYGON:
        case SHPT_POLYGONZ:
        case SHPT_POLYGONM:
            return "polygon";
        case SHPT_MULTIPATCH:
            return "multipatch";
        default:
            return std::string();
    }
}

std::string notLinesReason(int shapeType, bool wholeFile) {
    const std::string name = shapeTypeDescription(shapeType);
    if (name.empty())
        return "has the unknown shape type " + std::to_string(shapeType) + (wholeFile ? ", not lines" : ", not a line");
    return wholeFile ? "holds " + name + " shapes, not lines" : "is a " + name + " shape, not a line";
}

namespace {

SAHooks readingHooks(void (*error)(const char*)) {
    SAHooks hooks;
    SASetupDefaultHooks(&hooks);
    useBufferedReading(hooks);
    hooks.Error = error;
    return hooks;
}

}  // namespace

SAHooks shpReadingHooks() { return readingHooks(shpLibraryMessage); }

SAHooks dbfReadingHooks() { return readingHooks(dbfLibraryMessage); }

void reportShapeLibraryMessage(const std::string& shapefileName, int record) {
    reportPending(shapeMessagePending(), shapefileName, record);
}

void reportTableLibraryMessage(const std::string& tableName, int record) {
    reportPending(tableMessagePending(), tableName, record);
}

void clearLibraryMessages() {
    shpMessagePending = false;
    dbfMessagePending = false;
}
