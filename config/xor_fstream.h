#pragma once
// The configuration and type-translation files are read line by line through
// xor_fstream::readLine, which classifies each line and cuts key and value.

#include <cstdint>
#include <cstdio>
#include <string>

enum LineKind { EndOfFile = 0, Section = 1, KeyValue = 2, Comment = 3, EmptyValue = 4, Other = 5 };

class xor_fstream {
public:
    xor_fstream(const char* name, const char* mode);
    virtual ~xor_fstream();
    virtual int read(char* buffer, int count);
    virtual int write(const char* buffer, int count);

    std::string getline();
    LineKind readLine(std::string& key, std::string& value);

    int32_t size = 0;
    int32_t lineCount = 0;
    std::string fileName;
    bool failed = false;
    int32_t start = 0;

private:
    FILE* file = nullptr;
    unsigned char key = 0;
    char buffer[64000];
};

// ASCII a-z to upper case, every other byte unchanged; no locale.
std::string toUpperCase(std::string text);
// One double formatted with a printf-style format; never truncated.
std::string formatDouble(std::string format, double value);
