// The Polish Format output: processed_line.mp in the current directory, with
// a fixed header, the map identification, the dictionary of what shows at
// which level, one [Restrict] section per turn restriction and one [RGN40]
// section per road of two points or more. Lines end in a line feed.
//
// Values go out as they are, with two exceptions that keep the line
// structure intact: a carriage return or line feed inside a text would end
// the line and could start a key or a section of its own, so it is written
// as a blank; and inside a Numbers line, whose fields are positional and
// separated by commas, a comma of a city, region, country or zip is
// written as a blank too.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "config/Config.h"
#include "core/Parallel.h"
#include "core/merge.h"
#include "routing/NodeWeights.h"
#include "routing/OutputFiles.h"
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

// A text value written so that none of its bytes ends the line (and, in a
// field of a Numbers line, none separates the fields): each such byte goes
// out as a blank.
struct SafeText {
    const std::string& text;
    const char* blanked;
};

std::ostream& operator<<(std::ostream& out, const SafeText& value) {
    const std::string& text = value.text;
    size_t from = 0;
    for (size_t at = text.find_first_of(value.blanked); at != std::string::npos;
         at = text.find_first_of(value.blanked, from)) {
        out.write(text.data() + from, static_cast<std::streamsize>(at - from));
        out.put(' ');
        from = at + 1;
    }
    return out.write(text.data() + from, static_cast<std::streamsize>(text.size() - from));
}

SafeText lineSafe(const std::string& text) { return {text, "\r\n"}; }
SafeText fieldSafe(const std::string& text) { return {text, "\r\n,"}; }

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

// Appends value with nine decimals, as "%.9f" gives it; the buffer holds
// the text of any double.
void appendNineDecimals(std::string& text, double value) {
    char digits[512];
    const int length = std::snprintf(digits, sizeof digits, "%.9f", value);
    if (length > 0) text.append(digits, static_cast<size_t>(length));
}

// The points of a road for its Data0 line: latitude first, nine decimals.
// Replaces what text held, keeping its capacity.
void coordinatesText(const Line& line, std::string& text) {
    text.clear();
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

class PolishWriter {
public:
    explicit PolishWriter(const std::map<int64_t, int32_t>& nodeWeight) : nodeWeight_(nodeWeight) {
        // A large buffer: the file is written in few, large blocks.
        out_.rdbuf()->pubsetbuf(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        errno = 0;
        out_.open(outputFileName, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!out_) openError_ = errno != 0 ? errno : EIO;
    }

    void writeHeader() {
        for (const char* line : headerLines) out_ << line << '\n';
    }

    // The via node is asked for first, then the points of the turn in order,
    // then the roads.
    void writeRestriction(const Restriction& r) {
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

    // coordinates: the road's points as coordinatesText gives them.
    void writeRoad(Line& line, const std::string& coordinates) {
        out_ << "[RGN40]\n";
        out_ << "Type=0x" << hexText(line.type) << '\n';
        out_ << "RoadID=" << roadId(line.roadId) << '\n';
        out_ << "Label=" << lineSafe(line.label) << '\n';
        if (line.level >= 0) out_ << "Level=" << line.level << '\n';
        // Every road has exactly one end level; without one it shows up to
        // the top level.
        out_ << "EndLevel=" << (line.endLevel >= 0 ? line.endLevel : 9) << '\n';
        out_ << "Data0=" << coordinates << '\n';
        out_ << "Label2=" << lineSafe(line.label2) << '\n';
        out_ << "Label3=" << lineSafe(line.label3) << '\n';
        out_ << "DirIndicator=" << line.oneway << '\n';
        out_ << "CityName=" << lineSafe(line.city) << '\n';
        out_ << "RegionName=" << lineSafe(line.region) << '\n';
        out_ << "CountryName=" << lineSafe(line.country) << '\n';
        out_ << "Zip=" << lineSafe(line.zip) << '\n';
        // The format's key is spelt with a capital P; readers that match keys
        // by case would drop every road's speed, class and access flags.
        out_ << "RouteParam=" << line.speed << ',' << line.roadClass << ',' << line.oneway << ',' << line.toll;
        for (int32_t flag : line.vehicle) out_ << ',' << flag;
        out_ << '\n';

        int number = 1;
        for (SegmentDef& def : line.segments) writeNumbers(number++, def);
        writeNods(line);
        out_ << "[END]\n\n";
    }

    // Flushes once and reports whether the whole file reached the disk.
    bool finish() {
        if (openError_ != 0) return fail("create", openError_);
        errno = 0;
        out_.flush();
        if (!out_) return fail("write", errno);
        out_.close();
        if (!out_) return fail("write", errno);
        return true;
    }

    int32_t dummies() const { return dummies_; }
    bool wroteWideIds() const { return wroteWideIds_; }

private:
    int64_t nodeId(int64_t id) { return noted(enumerateNodeId(id)); }
    int64_t roadId(int64_t id) { return noted(enumerateRoadId(id)); }

    int64_t noted(int64_t written) {
        if (written > largest32BitId) wroteWideIds_ = true;
        return written;
    }


    // An empty zip or city is -1; region and country go only with a city.
    void writeNumbers(int number, SegmentDef& def) {
        clearEmptyNumberingTypes(def);
        out_ << "Numbers" << number << '=' << def.pointIndex << ',' << numberingLetter(def.ltype) << ',' << def.lstart
             << ',' << def.lend << ',' << numberingLetter(def.rtype) << ',' << def.rstart << ',' << def.rend << ',';
        writeFieldOrNone(def.lzip);
        out_ << ',';
        writeFieldOrNone(def.rzip);
        out_ << ',';
        if (def.lcity.empty()) {
            out_ << "-1,";
        } else {
            out_ << fieldSafe(def.lcity) << ',' << fieldSafe(def.lregion) << ',' << fieldSafe(def.lcountry) << ',';
        }
        if (def.rcity.empty()) {
            out_ << "-1";
        } else {
            out_ << fieldSafe(def.rcity) << ',' << fieldSafe(def.rregion) << ',' << fieldSafe(def.rcountry);
        }
        out_ << '\n';
    }

    void writeFieldOrNone(const std::string& text) {
        if (text.empty()) {
            out_ << "-1";
        } else {
            out_ << fieldSafe(text);
        }
    }

    // Only real routing nodes get a Nod line; the numbering counts the lines
    // written.
    void writeNods(const Line& line) {
        int number = 1;
        for (const SegmentDef& def : line.segments) {
            if (def.nodeId < 0) continue;
            if (isDummyNode(nodeWeight_, def.nodeId)) {
                ++dummies_;
                continue;
            }
            out_ << "Nod" << number++ << '=' << def.pointIndex << ',' << nodeId(def.nodeId) << ',' << def.bound << '\n';
        }
    }

    bool fail(const char* verb, int error) {
        const char* reason = error != 0 ? std::strerror(error) : "the stream failed";
        std::cout << "Error: cannot " << verb << " " << outputFileName << ": " << reason << " - " << outputFileName
                  << " is not written." << std::endl;
        // A half-written file must not pass for this run's output.
        if (openError_ == 0) std::remove(outputFileName);
        return false;
    }

    const std::map<int64_t, int32_t>& nodeWeight_;
    std::vector<char> buffer_ = std::vector<char>(size_t(1) << 20);
    std::ofstream out_;
    int openError_ = 0;
    int32_t dummies_ = 0;
    bool wroteWideIds_ = false;
};

}  // namespace

void LineMerge::exportPolish() {
    PolishWriter writer(nodeWeight);
    writer.writeHeader();
    for (const Restriction& restriction : restrictions) writer.writeRestriction(restriction);
    // Formatting the coordinates is most of the work and depends on nothing
    // else: it is done for a block of roads at a time on all threads, and
    // the roads are written in list order. The numberings stay on this
    // thread, asked in the writing order.
    constexpr size_t roadsPerBlock = 8192;
    std::vector<std::string> coordinates(std::min(lines.size(), roadsPerBlock));
    for (size_t start = 0; start < lines.size(); start += roadsPerBlock) {
        const size_t count = std::min(roadsPerBlock, lines.size() - start);
        parallelFor(count, [&](size_t i) {
            if (isWrittenRoad(*lines[start + i])) coordinatesText(*lines[start + i], coordinates[i]);
        });
        for (size_t i = 0; i < count; ++i) {
            if (isWrittenRoad(*lines[start + i])) writer.writeRoad(*lines[start + i], coordinates[i]);
        }
    }

    std::cout << "Dummy routing nodes removed: " << writer.dummies() << std::endl;
    if (writer.wroteWideIds() && !ConfigReader::enumerate) {
        std::cout << outputFileName
                  << " holds ids above 2147483647, which readers that take 32-bit ids reject; ENUMERATE=Y renumbers "
                     "them."
                  << std::endl;
    }
    if (!writer.finish()) outputFailed = true;

    for (const char* base : {"processed_line", "processed_segments", "nod_points"}) {
        if (!removeStaleShapefile(base, "Polish Format output")) outputFailed = true;
    }
}
