// The Polish Format output: processed_line.mp in the current directory, with
// a fixed header, the map identification, the dictionary of what shows at
// which level, one [Restrict] section per turn restriction and one [RGN40]
// section per road of two points or more. Lines end in a line feed.
//
// The sections are formatted as text on all threads, a block of roads at a
// time, and written in list order (routing/OrderedBlocks.h); under
// ENUMERATE the ids are asked for first, on one thread in writing order.
//
// Values go out as they are, with two exceptions that keep the line
// structure intact: a carriage return or line feed inside a text would end
// the line and could start a key or a section of its own, so it is written
// as a blank; and inside a Numbers line, whose fields are positional and
// separated by commas, a comma of a city, region, country or zip is
// written as a blank too.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "config/Config.h"
#include "core/OutOfMemory.h"
#include "core/merge.h"
#include "routing/NodeTable.h"
#include "routing/NodeWeights.h"
#include "routing/OrderedBlocks.h"
#include "routing/OutputFiles.h"
#include "routing/OutputFolder.h"
#include "routing/OutputHooks.h"
#include "routing/Renumbering.h"

namespace {

constexpr const char* outputFileName = polishOutputFileName;

// Readers that take 32-bit ids reject anything above this.
constexpr int64_t largest32BitId = 2147483647;

constexpr const char* headerLines[] = {
    ";*******************************************************************************",
    ";Tarnlight a Generic routing generator",
    ";*******************************************************************************",
    ";REMEMBER TO ADD A VALID [IMG ID] SECTION",
    "",
    "",
    "[IMG ID]",
    "ID=90000000",
    "Name=Wayforge generated map",
    "Routing=Y",
    "Levels=5",
    "Level0=24",
    "Level1=22",
    "Level2=20",
    "Level3=19",
    "Level4=18",
    "[END]",
    "",
    ";Followind DICTIONARY section can/should be modified to meet your requirements",
    "",
    "[DICTIONARY]",
    // Column numbers of the level lines below, 0x01 to 0x6e: the high
    // hexadecimal digit above the first column of each group of sixteen,
    // then the low digit of every column.
    ";           0              1               2               3               4               5               6              ",
    ";           123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde",
    "Level1Rgn10=10000100001111000001011111110101111111110111111100000000000000011111111111111111111110101000110000011100000000",
    "Level2Rgn10=00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level3Rgn10=00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level4Rgn10=00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level5Rgn10=00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level6Rgn10=00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level7Rgn10=00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level8Rgn10=00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level9Rgn10=00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level1Rgn20=11111111111111111111000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level2Rgn20=11111111111111111000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level3Rgn20=11111111111100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level4Rgn20=11111111111100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level5Rgn20=11111111111100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level6Rgn20=11111111111100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level7Rgn20=11111111111100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level8Rgn20=11111111111100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level9Rgn20=11111111111100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level1Rgn40=11111110000000000001000101111110110000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level2Rgn40=11111000000000000000000000011110010000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level3Rgn40=11100000000000000000000000010100000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level4Rgn40=11100000000000000000000000010100000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level5Rgn40=11100000000000000000000000010100000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level6Rgn40=11100000000000000000000000010100000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level7Rgn40=11100000000000000000000000010100000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level8Rgn40=11100000000000000000000000010100000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level9Rgn40=11100000000000000000000000010100000000000000000000000000000000000000000000000000000000000000000000000000000000",
    "Level1Rgn80=11100000000000000001111001000110000000010000000001000000000111111111011110010001000000000000000000000000000000",
    "Level2Rgn80=11100000000000000001110000000000000000010000000001000000000111100000010000000001000000000000000000000000000000",
    "Level3Rgn80=11100000000000000001110000000000000000010000000001000000000111100000010000000001000000000000000000000000000000",
    "Level4Rgn80=11100000000000000001110000000000000000010000000001000000000111100000010000000001000000000000000000000000000000",
    "Level5Rgn80=11100000000000000001110000000000000000010000000001000000000111100000010000000001000000000000000000000000000000",
    "Level6Rgn80=11100000000000000001110000000000000000010000000001000000000111100000010000000001000000000000000000000000000000",
    "Level7Rgn80=11100000000000000001110000000000000000010000000001000000000111100000010000000001000000000000000000000000000000",
    "Level8Rgn80=11100000000000000001110000000000000000010000000001000000000111100000010000000001000000000000000000000000000000",
    "Level9Rgn80=11100000000000000001110000000000000000010000000001000000000111100000010000000001000000000000000000000000000000",
    "[END-DICTIONARY]",
    "",
};

// The text of the sections, appended to one string. Numbers go out as a
// stream writes them by default.
class SectionText {
public:
    explicit SectionText(std::string& text) : text_(text) {}

    SectionText& operator<<(const char* value) {
        text_ += value;
        return *this;
    }
    SectionText& operator<<(char value) {
        text_ += value;
        return *this;
    }
    SectionText& operator<<(const std::string& value) {
        text_ += value;
        return *this;
    }
    SectionText& operator<<(int64_t value) {
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        text_.append(digits, static_cast<size_t>(result.ptr - digits));
        return *this;
    }
    SectionText& operator<<(int32_t value) { return *this << static_cast<int64_t>(value); }

    // A text written so that none of its bytes ends the line (and, in a
    // field of a Numbers line, none separates the fields): each such byte
    // goes out as a blank.
    void safe(const std::string& value, const char* blanked) {
        const size_t start = text_.size();
        text_ += value;
        for (size_t at = text_.find_first_of(blanked, start); at != std::string::npos;
             at = text_.find_first_of(blanked, at + 1)) {
            text_[at] = ' ';
        }
    }
    SectionText& lineSafe(const std::string& value) {
        safe(value, "\r\n");
        return *this;
    }
    SectionText& fieldSafe(const std::string& value) {
        safe(value, "\r\n,");
        return *this;
    }

    std::string& text() { return text_; }

private:
    std::string& text_;
};

char numberingLetter(int32_t numberingType) {
    switch (numberingType) {
        case 0: return 'N';
        case 1: return 'E';
        case 2: return 'O';
        default: return 'B';
    }
}

// Lower-case hexadecimal without leading zeros, as a stream writes an int.
std::string hexText(int32_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%x", static_cast<unsigned int>(value));
    return digits;
}

// Appends value with nine decimals, exactly as "%.9f" gives it (to_chars
// with a precision prints as printf does, only faster); the buffer holds
// the text of any double.
void appendNineDecimals(std::string& text, double value) {
    char digits[512];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 9);
    text.append(digits, static_cast<size_t>(result.ptr - digits));
}

// The points of a road for its Data0 line: latitude first, nine decimals.
void appendCoordinates(const Line& line, std::string& text) {
    bool first = true;
    for (const Point& point : line.points) {
        if (!first) text += ',';
        first = false;
        text += '(';
        appendNineDecimals(text, point.y);
        text += ',';
        appendNineDecimals(text, point.x);
        text += ')';
    }
}

// Roads of one point have no Data0 line and are not written.
bool isWrittenRoad(const Line& line) { return line.points.size() >= 2; }

// Formats sections with the ids that numbers gives, and notes what the
// console reports about them.
template <class Numbers>
class SectionWriter {
public:
    SectionWriter(const Numbers& numbers, const NodeTable& nodes, std::string& text)
        : numbers_(numbers), nodes_(nodes), out_(text) {}

    // The via node is asked for first, then the points of the turn in order,
    // then the roads.
    void restriction(const Restriction& r) {
        out_ << "[Restrict]\n";
        out_ << "Nod=" << nodeId(r.nodeId2) << '\n';
        out_ << "TraffPoints=" << nodeId(r.nodeId1) << ',' << nodeId(r.nodeId2);
        if (r.nodeId3 >= 0) out_ << ',' << nodeId(r.nodeId3);
        if (r.nodeId4 >= 0) out_ << ',' << nodeId(r.nodeId4);
        out_ << '\n';
        out_ << "TraffRoads=" << roadId(r.roadId1);
        if (r.roadId2 >= 0) out_ << ',' << roadId(r.roadId2);
        if (r.roadId3 >= 0) out_ << ',' << roadId(r.roadId3);
        out_ << '\n';
        out_ << "[END-Restrict]\n\n";
    }

    // Without withCoordinates the Data0 line stays empty: for the pass that
    // only asks for the ids.
    void road(Line& line, bool withCoordinates) {
        out_ << "[RGN40]\n";
        out_ << "Type=0x" << hexText(line.type) << '\n';
        out_ << "RoadID=" << roadId(line.roadId) << '\n';
        out_ << "Label=";
        out_.lineSafe(line.label) << '\n';
        if (line.level >= 0) out_ << "Level=" << line.level << '\n';
        // Every road has exactly one end level; without one it shows up to
        // the top level.
        out_ << "EndLevel=" << (line.endLevel >= 0 ? line.endLevel : 9) << '\n';
        out_ << "Data0=";
        if (withCoordinates) appendCoordinates(line, out_.text());
        out_ << '\n';
        out_ << "Label2=";
        out_.lineSafe(line.label2) << '\n';
        out_ << "Label3=";
        out_.lineSafe(line.label3) << '\n';
        out_ << "DirIndicator=" << line.oneway << '\n';
        out_ << "CityName=";
        out_.lineSafe(line.city) << '\n';
        out_ << "RegionName=";
        out_.lineSafe(line.region) << '\n';
        out_ << "CountryName=";
        out_.lineSafe(line.country) << '\n';
        out_ << "Zip=";
        out_.lineSafe(line.zip) << '\n';
        // The format's key is spelt with a capital P; readers that match keys
        // by case would drop every road's speed, class and access flags.
        out_ << "RouteParam=" << line.speed << ',' << line.roadClass << ',' << line.oneway << ',' << line.toll;
        for (int32_t flag : line.vehicle) out_ << ',' << flag;
        out_ << '\n';

        int number = 1;
        for (SegmentDef& def : line.segments) numbers(number++, def);
        nods(line);
        out_ << "[END]\n\n";
    }

    int32_t dummies() const { return dummies_; }
    bool wroteWideIds() const { return wroteWideIds_; }

private:
    int64_t nodeId(int64_t id) { return noted(numbers_.node(id)); }
    int64_t roadId(int64_t id) { return noted(numbers_.road(id)); }

    int64_t noted(int64_t written) {
        if (written > largest32BitId) wroteWideIds_ = true;
        return written;
    }

    // An empty zip or city is -1; region and country go only with a city.
    void numbers(int number, SegmentDef& def) {
        clearEmptyNumberingTypes(def);
        const HouseNumbers& house = def.numbers();
        out_ << "Numbers" << number << '=' << def.pointIndex << ',' << numberingLetter(house.ltype) << ',' << house.lstart
             << ',' << house.lend << ',' << numberingLetter(house.rtype) << ',' << house.rstart << ',' << house.rend << ',';
        fieldOrNone(house.lzip);
        out_ << ',';
        fieldOrNone(house.rzip);
        out_ << ',';
        if (house.lcity.empty()) {
            out_ << "-1,";
        } else {
            out_.fieldSafe(house.lcity) << ',';
            out_.fieldSafe(house.lregion) << ',';
            out_.fieldSafe(house.lcountry) << ',';
        }
        if (house.rcity.empty()) {
            out_ << "-1";
        } else {
            out_.fieldSafe(house.rcity) << ',';
            out_.fieldSafe(house.rregion) << ',';
            out_.fieldSafe(house.rcountry);
        }
        out_ << '\n';
    }

    void fieldOrNone(const std::string& text) {
        if (text.empty()) {
            out_ << "-1";
        } else {
            out_.fieldSafe(text);
        }
    }

    // Only real routing nodes get a Nod line; the numbering counts the lines
    // written.
    void nods(const Line& line) {
        int number = 1;
        for (const SegmentDef& def : line.segments) {
            if (def.nodeId < 0) continue;
            if (nodes_.isDummyNode(def.nodeId)) {
                ++dummies_;
                continue;
            }
            out_ << "Nod" << number++ << '=' << def.pointIndex << ',' << nodeId(def.nodeId) << ',' << def.bound
                 << '\n';
        }
    }

    const Numbers numbers_;
    const NodeTable& nodes_;
    SectionText out_;
    int32_t dummies_ = 0;
    bool wroteWideIds_ = false;
};

// The file, written under its temporary name through the checked, buffered
// output I/O (routing/OutputHooks.h) and placed when it is complete.
class PolishFile {
public:
    PolishFile() : problemsBefore_(outputProblemCount()) {
        hooks_ = checkedOutputHooks();
        file_ = hooks_->FOpen(temporaryOutputName(outputFileName).c_str(), "wb");
    }
    ~PolishFile() {
        if (file_) hooks_->FClose(file_);
    }
    PolishFile(const PolishFile&) = delete;
    PolishFile& operator=(const PolishFile&) = delete;

    // Once a write has failed, the rest is not written.
    void write(const std::string& text) {
        if (!file_ || failed_ || text.empty()) return;
        void* bytes = const_cast<char*>(text.data());  // the hooks do not change what they write
        if (hooks_->FWrite(bytes, 1, text.size(), file_) != text.size()) {
            failed_ = true;
            throwIfMemoryRanOut();
        }
    }

    void writeHeader() {
        std::string text;
        for (const char* line : headerLines) (text += line) += '\n';
        write(text);
    }

    // Closes the file and places it; false, reported, when the whole file
    // did not reach the disk.
    bool finish() {
        if (file_ && hooks_->FClose(file_) != 0) failed_ = true;
        file_ = nullptr;
        throwIfMemoryRanOut();
        std::string problem;
        if (outputProblemCount() > problemsBefore_) problem = outputProblem(problemsBefore_);
        forgetOutputProblemsFrom(problemsBefore_);
        if (problem.empty() && failed_) problem = std::string("cannot write ") + outputFileName;
        if (problem.empty()) problem = placeOutputFiles({outputFileName});
        if (problem.empty()) return true;
        // A half-written file must not pass for this run's output.
        discardOutputFiles({outputFileName});
        std::cout << "Error: " << problem << " - " << outputFileName << " is not written." << std::endl;
        return false;
    }

private:
    SAHooks* hooks_ = nullptr;
    SAFile file_ = nullptr;
    size_t problemsBefore_;
    bool failed_ = false;
};

// The sections of a block of roads, and what the console reports of them.
struct RoadBlock {
    std::string text;
    int32_t dummies = 0;
    bool wroteWideIds = false;
};

constexpr size_t roadsPerBlock = 2048;

}  // namespace

void LineMerge::exportPolish() {
    const NodeTable nodes(nodeWeight);
    PolishFile file;
    file.writeHeader();

    // The restrictions ask for their ids before the roads do.
    std::string text;
    SectionWriter<AskNumbers> restrictionWriter(AskNumbers{}, nodes, text);
    for (const Restriction& restriction : restrictions) {
        text.clear();
        restrictionWriter.restriction(restriction);
        file.write(text);
    }
    if (idsAreRenumbered()) {
        for (Line* line : lines) {
            if (!isWrittenRoad(*line)) continue;
            text.clear();
            SectionWriter<AskNumbers>(AskNumbers{}, nodes, text).road(*line, false);
        }
    }
    text = std::string();

    int32_t dummies = restrictionWriter.dummies();
    bool wroteWideIds = restrictionWriter.wroteWideIds();
    const LookUpNumbers numbers;
    forEachOrderedBlock(
        lines.size(), roadsPerBlock, [] { return std::make_unique<RoadBlock>(); },
        [&](RoadBlock& block, size_t begin, size_t end) {
            block.text.clear();
            SectionWriter<LookUpNumbers> writer(numbers, nodes, block.text);
            for (size_t i = begin; i < end; ++i) {
                if (isWrittenRoad(*lines[i])) writer.road(*lines[i], true);
            }
            block.dummies = writer.dummies();
            block.wroteWideIds = writer.wroteWideIds();
        },
        [&](RoadBlock& block) {
            file.write(block.text);
            dummies += block.dummies;
            wroteWideIds = wroteWideIds || block.wroteWideIds;
        });

    std::cout << "Dummy routing nodes removed: " << dummies << std::endl;
    if (wroteWideIds && !ConfigReader::enumerate) {
        std::cout << outputFileName
                  << " holds ids above 2147483647, which readers that take 32-bit ids reject; ENUMERATE=Y renumbers "
                     "them."
                  << std::endl;
    }
    if (!file.finish()) outputFailed = true;

    for (const char* base : {"processed_line", "processed_segments", "nod_points"}) {
        if (!removeStaleShapefile(base, "Polish Format output")) outputFailed = true;
    }
}
