#pragma once
// Helpers shared by the readers of the configuration and type-translation
// files: the section-end rule and the prefix of the messages that name a line.

#include <iostream>
#include <string>

#include "config/Config.h"
#include "config/xor_fstream.h"

// "file line N: ", naming the line that was read last.
inline std::string lineReference(const xor_fstream& file) {
    return file.fileName + " line " + std::to_string(file.lineCount) + ": ";
}

// An empty value outside a section ends the reading of a file; say where, so
// that the loss of the rest of the file is not silent.
inline void reportReadingStopped(const xor_fstream& file, const std::string& key) {
    std::cout << lineReference(file) << "\"" << key << "=\" has no value, the rest of the file is not read.\n";
}

// The headers of the five sections that the configuration reader reads.
inline bool isConfigSectionHeader(const std::string& key) {
    return key == "[ROUTING]" || key == "[RESTRICTION]" || key == "[DATA]" || key == "[ROUTINGCLASS]" ||
           key == "[PARAMETERS]";
}

// Reads one configuration section from the line after its header up to and
// including its end line: the first line whose key begins with "[END", or the
// end of the file. Headers of other sections do not end it: the first such
// header of the file that names one of the five sections is kept in nested,
// with the open section, so that a run that misses what that section was to
// give can say why. Only key-value lines carry settings; onKeyValue(key,
// value) is called for each of them.
template <typename OnKeyValue>
void forEachSectionSetting(xor_fstream& file, const char* section, NestedSectionHeader& nested,
                           OnKeyValue&& onKeyValue) {
    std::string key;
    std::string value;
    while (true) {
        const LineKind kind = file.readLine(key, value);
        if (kind == EndOfFile || key.compare(0, 4, "[END") == 0) return;
        if (kind == KeyValue) onKeyValue(key, value);
        if (kind == Section && nested.line == 0 && isConfigSectionHeader(key)) {
            nested.header = key;
            nested.openSection = section;
            nested.line = file.lineCount;
        }
    }
}
