/*
 * Applies the connection rows in three passes. It indexes the lines by node id, gives each
 * definition at a row's node that row's z-level, then drops the node id of every definition still
 * without a z-level.
 */
#include "support/LiteralConnections.h"

#include <cstdint>
#include <unordered_map>

void literalApplyConnectionRows(const std::vector<Line*>& lines, const std::vector<ConnectionRow>& rows) {
    std::unordered_map<int64_t, std::vector<Line*>> linesAtNode;
    for (Line* line : lines) {
        if (line->roadId < 0) continue;
        for (const SegmentDef& def : line->segments) {
            if (def.nodeId < 0) continue;
            std::vector<Line*>& listed = linesAtNode[def.nodeId];
            // Lines are walked one at a time, so checking only the last entry is enough to list
            // each line once per node.
            if (listed.empty() || listed.back() != line) listed.push_back(line);
        }
    }

    for (const ConnectionRow& row : rows) {
        const auto found = linesAtNode.find(row.nodeId);
        if (found == linesAtNode.end()) continue;
        for (Line* line : found->second) {
            for (SegmentDef& def : line->segments) {
                if (def.nodeId != row.nodeId) continue;
                def.hasZLevel = true;
                def.zLevel = row.zLevel;
            }
        }
    }

    for (Line* line : lines) {
        for (SegmentDef& def : line->segments) {
            // Lines with a negative road id were never indexed, so they lose their node ids here
            // too unless they already had a z-level.
            if (!def.hasZLevel) def.nodeId = -1;
        }
    }
}
