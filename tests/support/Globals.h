#pragma once
// Puts every piece of process-wide state back to its start value, so that
// test cases stay independent of each other.

#include "config/Config.h"
#include "core/merge.h"
#include "processing/Import.h"
#include "processing/Simplify.h"
#include "routing/Renumbering.h"

inline void resetAllGlobals() {
    LineMerge::resetStatics();
    ConfigReader::resetStatics();
    resetImportState();
    resetRenumbering();
    resetGridOrigin();
}
