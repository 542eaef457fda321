#include "processing/Attributes.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include "core/Ids.h"
#include "config/xor_fstream.h"
#include "core/Numbers.h"
#include "processing/ConsoleJournal.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

enum class WholeNumber { NotOne, TooLarge, Read };

// Sign, digits, and at most a fraction of digits after one point: the form
// in which a dBASE number column holds a whole number (or an id written
// with decimals). When read, *value is the integer part, exactly, and
// *fraction tells whether a digit other than 0 follows the point.
WholeNumber parseWholeNumberText(const std::string& text, int64_t* value, bool* fraction) {
    size_t pos = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++pos;
    const size_t firstDigit = pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos;
    const size_t endOfDigits = pos;
    if (endOfDigits == firstDigit) return WholeNumber::NotOne;
    *fraction = false;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        for (; pos < text.size() && isDigit(text[pos]); ++pos) {
            if (text[pos] != '0') *fraction = true;
        }
    }
    if (pos != text.size()) return WholeNumber::NotOne;

    // The magnitude may reach 2^63 for a negative number only.
    const uint64_t limit = negative ? (uint64_t(1) << 63) : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t magnitude = 0;
    for (size_t i = firstDigit; i < endOfDigits; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        if (magnitude > (limit - digit) / 10) return WholeNumber::TooLarge;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) {
        *value = static_cast<int64_t>(magnitude);
    } else if (magnitude == (uint64_t(1) << 63)) {
        *value = std::numeric_limits<int64_t>::min();
    } else {
        *value = -static_cast<int64_t>(magnitude);
    }
    return WholeNumber::Read;
}

// readWholeNumber of a text already read. *whole tells whether the text is
// a whole number as it stands (empty, a number without a fraction, or one
// in another form that the double reading takes whole); a text that only
// begins with one, holds a fraction or is no number at all still reads as
// it always has.
bool readWholeNumberText(const std::string& text, int64_t* value, bool* whole) {
    *whole = true;
    if (text.empty()) {
        *value = 0;
        return true;
    }
    bool fraction = false;
    switch (parseWholeNumberText(text, value, &fraction)) {
        case WholeNumber::Read:
            *whole = !fraction;
            return true;
        case WholeNumber::TooLarge:
            return false;
        case WholeNumber::NotOne:
            break;
    }

    // Exponents, hexadecimal and other forms that the library's double
    // reading accepts.
    const char* end = nullptr;
    const double number = parseDouble(text.c_str(), &end);
    *whole = end == text.c_str() + text.size() && std::isfinite(number) && std::trunc(number) == number;
    // 2^63 is exactly representable, so the range test itself is exact.
    if (!std::isfinite(number) || number >= 9223372036854775808.0 || number < -9223372036854775808.0) return false;
    *value = static_cast<int64_t>(number);
    return true;
}

// The ids of a table that are not whole numbers, counted per field while
// the table is read (also on the import's worker threads) and reported once
// per field when it is done. The example is the value of the first such
// record, so that the report is the same however the records were shared
// out.
struct IdsNotWhole {
    std::string fieldName;
    int64_t count = 0;
    int firstRecord = 0;
    std::string example;
};
std::mutex idsNotWholeMutex;
std::map<std::pair<std::string, int>, IdsNotWhole> idsNotWhole;  // by table name and field

void countIdNotWhole(DBFHandle dbf, const std::string& tableName, int record, int field, const std::string& text) {
    const std::lock_guard<std::mutex> lock(idsNotWholeMutex);
    IdsNotWhole& ids = idsNotWhole[{tableName, field}];
    if (ids.count == 0 || record < ids.firstRecord) {
        if (ids.fieldName.empty()) {
            char fieldName[XBASE_FLDNAME_LEN_READ + 1] = {};
            DBFGetFieldInfo(dbf, field, fieldName, nullptr, nullptr);
            ids.fieldName = fieldName;
        }
        ids.firstRecord = record;
        ids.example = text;
    }
    ++ids.count;
}

}  // namespace

void reportIdsNotWhole(const std::string& tableName) {
    const std::lock_guard<std::mutex> lock(idsNotWholeMutex);
    auto ids = idsNotWhole.lower_bound({tableName, std::numeric_limits<int>::min()});
    while (ids != idsNotWhole.end() && ids->first.first == tableName) {
        const IdsNotWhole& field = ids->second;
        std::cout << "Field " << visibleText(field.fieldName) << " of " << tableName << ": " << field.count
                  << (field.count == 1 ? " record holds" : " records hold")
                  << " an id that is not a whole number, such as \"" << visibleText(field.example)
                  << "\" - each reads as the whole number it begins with, 0 when it begins with none.\n";
        ids = idsNotWhole.erase(ids);
    }
}

void forgetIdsNotWhole() {
    const std::lock_guard<std::mutex> lock(idsNotWholeMutex);
    idsNotWhole.clear();
}

std::string readText(DBFHandle dbf, int record, int field) {
    if (!dbf || field < 0) return std::string();
    const char* text = DBFReadStringAttribute(dbf, record, field);
    return text ? std::string(text) : std::string();
}

bool isDeletedRow(DBFHandle dbf, int record) {
    return dbf && record >= 0 && record < DBFGetRecordCount(dbf) && DBFIsRecordDeleted(dbf, record);
}

void reportDeletedRows(const std::string& tableName, int64_t deleted, int64_t rows) {
    if (deleted == 0) return;
    std::cout << tableName << ": " << deleted << " of " << rows << " rows are marked as deleted and are not read.\n";
}

bool isCharacterField(DBFHandle dbf, int field) {
    return dbf && field >= 0 && DBFGetNativeFieldType(dbf, field) == 'C';
}

bool isTextField(DBFHandle dbf, int field) {
    if (!dbf || field < 0) return false;
    const char type = DBFGetNativeFieldType(dbf, field);
    return type == 'C' || type == 'L';
}

int32_t readInteger(DBFHandle dbf, int record, int field) {
    if (field < 0) return 0;
    return parseInt32(readText(dbf, record, field));
}

bool readWholeNumber(DBFHandle dbf, int record, int field, int64_t* value) {
    if (!dbf || field < 0) return false;
    bool unusedWhole = true;
    return readWholeNumberText(readText(dbf, record, field), value, &unusedWhole);
}

bool readInputId(DBFHandle dbf, const std::string& tableName, int record, int field, int64_t* id) {
    if (!dbf || field < 0) return false;
    const std::string text = readText(dbf, record, field);
    int64_t value = 0;
    bool whole = true;
    const bool read = readWholeNumberText(text, &value, &whole);
    if (!whole) countIdNotWhole(dbf, tableName, record, field, text);
    if (read && value <= maxWrittenId) {
        *id = value;
        return true;
    }

    // A value that reads as no number at all is counted above; one that is
    // a number too large for the outputs is named with its record.
    int64_t unused = 0;
    bool unusedFraction = false;
    const bool tooLarge = read ||
                          (parseWholeNumberText(text, &unused, &unusedFraction) == WholeNumber::TooLarge &&
                           text[0] != '-') ||
                          (std::isfinite(parseDouble(text)) && parseDouble(text) > double(maxWrittenId));
    if (tooLarge) {
        char fieldName[XBASE_FLDNAME_LEN_READ + 1] = {};
        DBFGetFieldInfo(dbf, field, fieldName, nullptr, nullptr);
        printConsoleText("Record " + std::to_string(record) + " of " + tableName + ": field " + fieldName +
                         " holds the id " + text + ", above " + std::to_string(maxWrittenId) + " - read as absent.\n");
    }
    return false;
}

int readBoolAttribute(DBFHandle dbf, int field, int record, bool negativeAsMinusOne) {
    if (field < 0) return 0;
    std::string text;
    if (isTextField(dbf, field)) {
        text = readText(dbf, record, field);
    } else {
        const int32_t number = readInteger(dbf, record, field);
        if (number < 0 && negativeAsMinusOne) return -1;
        text = number > 0 ? "T" : "F";
    }
    return text == "T" || text == "t" ? 1 : 0;
}

int readNumberTypeAttribute(DBFHandle dbf, int record, int field) {
    if (field < 0) return 0;
    if (!isTextField(dbf, field)) return readInteger(dbf, record, field);
    const std::string text = readText(dbf, record, field);
    if (text == "E") return 1;
    if (text == "O") return 2;
    if (text == "B") return 3;
    return 0;
}

int speedFromType(int type) {
    switch (type) {
        case 1:
        case 9:
        case 11:
            return 7;
        case 2:
        case 8:
            return 6;
        case 3:
            return 5;
        case 4:
            return 4;
        case 5:
        case 6:
        case 12:
            return 3;
        case 7:
            return 2;
        case 10:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
            return 1;
        default:
            return 0;
    }
}
