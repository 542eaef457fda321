#pragma once
// Sends std::cout to nowhere while it lives: the stages print titles and
// percentages, and a benchmark's own table should not drown in them.

#include <iostream>
#include <sstream>

namespace bench {

class QuietConsole {
public:
    QuietConsole() : saved_(std::cout.rdbuf(sink_.rdbuf())) {}
    ~QuietConsole() { std::cout.rdbuf(saved_); }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;

private:
    std::ostringstream sink_;
    std::streambuf* saved_;
};

}  // namespace bench
