// Placeholder until this stage is built.
#include "core/merge.h"
#include "config/Config.h"

int main() { return 0; }
