#include "core/MessageBox.h"

#include <iostream>

void showInfoMessageBox(const std::string& caption, const std::string& text) {
    // The text need not end with a line end; the box still ends its own line
    // so that a shell prompt does not follow on the same line.
    std::cerr << caption << '\n' << text;
    if (text.empty() || text.back() != '\n') std::cerr << '\n';
    std::cerr.flush();
}
