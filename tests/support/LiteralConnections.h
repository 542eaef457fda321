#pragma once
// The connection-table step as first written, one row at a time through a
// map from node id to the lines with a definition there: the reference
// that the import's applyConnectionRows must agree with.

#include <vector>

#include "core/Line.h"
#include "processing/Import.h"

void literalApplyConnectionRows(const std::vector<Line*>& lines, const std::vector<ConnectionRow>& rows);
