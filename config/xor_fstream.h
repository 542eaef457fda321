#pragma once
// The configuration and type-translation files are read line by line through
// xor_fstream::readLine, which classifies each line and cuts key and value.

#include <cstdint>
#include <cstdio>
#include <string>

enum LineKind { EndOfFile = 0, Section = 1, KeyValue = 2, Comment = 3, EmptyValue = 4, Other = 5 };

class xor_fstream {
public:
    // Opens the file; failed is set (and size is 0) when it cannot be opened.
    // In a read mode a UTF-8 byte-order mark at the start is not part of the
    // text: start then lies after it.
    xor_fstream(const char* name, const char* mode);
    virtual ~xor_fstream();
    xor_fstream(const xor_fstream&) = delete;
    xor_fstream& operator=(const xor_fstream&) = delete;

    // Raw bytes of the file, combined with key by exclusive or.
    virtual int read(char* buffer, int count);
    virtual int write(const char* buffer, int count);

    // The next line without its line end; lines end at line feeds only.
    std::string getline();
    // Reads and classifies the next line. Section: key is the header up to
    // and including its first "]", upper case. KeyValue / EmptyValue: key is
    // the text before the first "=", upper case, value the text after it.
    // Comment and Other: key is the whole line. EndOfFile: key is empty.
    // value is only written for KeyValue and EmptyValue.
    LineKind readLine(std::string& key, std::string& value);

    int32_t size = 0;       // bytes from start to the end of the file
    int32_t lineCount = 0;  // getline calls so far: the number of the last line read
    std::string fileName;
    bool failed = false;
    int32_t start = 0;      // offset of the first byte of text

private:
    // Reads up to count - 1 bytes, up to and including the next line feed;
    // returns how many were read (0 at the end of the file or on an error).
    int readPiece(int count);
    int64_t readPosition() const;

    FILE* file = nullptr;
    unsigned char key = 0;
    bool lastLineUnreadable = false;  // the last getline could read nothing
    char buffer[64000];
};

// ASCII a-z to upper case, every other byte unchanged; no locale.
std::string toUpperCase(std::string text);
// The text with its control characters written out ("\r", "\t", "\n",
// "\x01" ...), for a message that shows a name read from a file: a CR left
// by CR CR LF line ends would otherwise be invisible.
std::string visibleText(const std::string& text);
// For a message about a file that could not be opened: the line that says
// where a relative name was looked for, "Relative names are read from the
// current folder: PATH" with its line end, or empty for an absolute name.
std::string relativeNameNote(const std::string& name);
// One double formatted with a printf-style format; never truncated.
std::string formatDouble(std::string format, double value);
