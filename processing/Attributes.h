#pragma once
// Readers of dBASE values. Each takes the column index that the input
// opening found; a negative index is a field that is not there, and reads
// as the table of each reader says. Nothing here fails: an unreadable value
// reads like an empty one, and a record beyond the end of the table like a
// record of empty fields.

#include <cstdint>
#include <string>

#include <shapefil.h>

// The text of a field with leading and trailing blanks removed, copied at
// once because the library reuses its buffer on the next read. Empty when
// the field is absent or the library has no text for the record.
std::string readText(DBFHandle dbf, int record, int field);

// A row that the table marks as deleted (a '*' in its flag byte): every
// dBASE reader skips it. A row beyond the end of the table is none.
bool isDeletedRow(DBFHandle dbf, int record);
// Says once for a table how many of its rows were skipped as deleted;
// nothing when none were.
void reportDeletedRows(const std::string& tableName, int64_t deleted, int64_t rows);

// A character ('C') column.
bool isCharacterField(DBFHandle dbf, int field);
// A character or a logical ('L') column: one whose value is read as text.
bool isTextField(DBFHandle dbf, int field);

// The integer reading: the leading whole number of the text as atoi reads
// it, so a number's value truncated toward zero; 0 for an absent field or
// an empty value. Saturates at the limits of int32.
int32_t readInteger(DBFHandle dbf, int record, int field);

// A number truncated toward zero to 64 bits. A whole number is taken from
// the text digit by digit, so ids beyond 2^53 survive exactly; other
// numbers go through a C-locale double. An empty value reads 0. Returns
// false, leaving *value alone, when the field is absent or the value is not
// finite or lies outside the range of int64: such a value counts as absent.
bool readWholeNumber(DBFHandle dbf, int record, int field, int64_t* value);

// An id of an input table, read as readWholeNumber reads it. An id above
// maxWrittenId (also one beyond the range of int64) cannot be written by
// any output: it is reported with the record, the field and the value, and
// reads as absent, as does an absent field or a value that is no number. A
// text that is not a whole number (no number at all, a fraction such as
// 12.5, a number with more text after it such as "9 9") keeps that reading
// and is counted for reportIdsNotWhole. Safe to call on several threads.
bool readInputId(DBFHandle dbf, const std::string& tableName, int record, int field, int64_t* id);

// Once every record of the table has been read: one line per id field of
// the table that held ids that are not whole numbers, with the count and
// the first such value; then they are forgotten.
void reportIdsNotWhole(const std::string& tableName);
// Forgets every count (for tests).
void forgetIdsNotWhole();

// A yes/no value: 1 for the text "T" or "t" in a text column, or a number
// above 0 in any other column; else 0, or -1 for a negative number when
// negativeAsMinusOne is set. Note the argument order field, record.
int readBoolAttribute(DBFHandle dbf, int field, int record, bool negativeAsMinusOne);

// The house-number numbering type, 0 none, 1 even, 2 odd, 3 both: the
// letters E, O and B in a text column, the number in any other. Note the
// argument order record, field.
int readNumberTypeAttribute(DBFHandle dbf, int record, int field);

// The default speed class 0..7 of a road type.
int speedFromType(int type);
