// Placeholder until this stage is built.
#include "config/xor_fstream.h"

xor_fstream::xor_fstream(const char*, const char*) {}
xor_fstream::~xor_fstream() {}
int xor_fstream::read(char*, int) { return 0; }
int xor_fstream::write(const char*, int) { return 0; }
std::string xor_fstream::getline() { return std::string(); }
LineKind xor_fstream::readLine(std::string&, std::string&) { return EndOfFile; }
std::string toUpperCase(std::string text) { return text; }
std::string formatDouble(std::string, double) { return std::string(); }
