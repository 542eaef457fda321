#include "support/LiteralSplitting.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <utility>

#include "processing/Splitting.h"

namespace {


// A long line is cut at the point of its definition at this position, the
// 51st, so pieces of 51 definitions come off until at most 60 are left.
constexpr size_t maxSegmentsPerLine = 60;
constexpr size_t longLineSplitPosition = 50;

// Only these road types are split; every other type stays as it came.
bool isSplitType(int32_t type) { return type <= 12 || type == 22 || type == 26 || type == 27; }

// Cuts line at splitPoint: the piece (points 0..splitPoint) goes to the end
// of the list with the next sequence number and, for a routable line, a new
// road id; the line itself keeps the points from splitPoint on.
void splitAt(LineMerge& net, Line& line, int splitPoint, SplitForm form) {
    Line* piece = new Line(line, splitPoint);
    const int64_t splitNodeId = addCutPiece(net, line, piece, splitPoint, form);

    line.points.erase(line.points.begin(), line.points.begin() + splitPoint);
    line.updateBoundsAndLength();

    keepRemainderDefinitions(line, splitPoint, splitNodeId, form);
}

}  // namespace

bool pairwiseFirstRevisit(const std::vector<Point>& points, int* first, int* second) {
    for (size_t i = 0; i < points.size(); ++i) {
        for (size_t j = i + 1; j < points.size(); ++j) {
            if (points[i].samePosition(points[j])) {
                *first = static_cast<int>(i);
                *second = static_cast<int>(j);
                return true;
            }
        }
    }
    return false;
}

void literalSplitLine(LineMerge& net, Line** slot) {
    if (!slot || !*slot) return;

    // Pieces are appended to lines, which can move its storage; a place in
    // lines is therefore followed by its position, not by the pointer.
    const bool inList = !net.lines.empty() && std::greater_equal<Line**>()(slot, net.lines.data()) &&
                        std::less<Line**>()(slot, net.lines.data() + net.lines.size());
    Line& line = inList ? *net.lines[static_cast<size_t>(slot - net.lines.data())] : **slot;
    if (!isSplitType(line.type)) return;

    // Each cut shortens the line in this place, so the loop ends; pieces are
    // treated when the walk of checkSelfIntersections reaches them.
    for (;;) {
        if (line.segments.size() > maxSegmentsPerLine) {
            const int splitPoint = line.segments[longLineSplitPosition].pointIndex;
            // With one definition per point inside the line the 51st lies at
            // point 50 or later; anything else could not shorten the line.
            if (splitPoint <= 0 || splitPoint >= static_cast<int>(line.points.size())) return;
            splitAt(net, line, splitPoint, SplitForm::LongLine);
            continue;
        }

        collapseRepeatedPoints(line);

        int i = 0;
        int j = 0;
        if (!pairwiseFirstRevisit(line.points, &i, &j)) return;
        // No point equals the one before it now, so j >= i + 2 and the middle
        // lies strictly between the two visits.
        splitAt(net, line, i + (j - i) / 2, SplitForm::Revisit);
    }
}

void literalCheckSelfIntersections(LineMerge& net) {
    // Pieces are appended while the list is walked; room for twice the lines
    // keeps the usual case free of reallocation.
    net.lines.reserve(net.lines.size() * 2);

    std::cout << "Initial number of lines: " << net.lines.size() << "\n";
    std::cout << "Checking self-intersection\n";

    // By position, so that the pieces appended at the end are walked too.
    for (size_t position = 0; position < net.lines.size(); ++position) {
        literalSplitLine(net, &net.lines[position]);
        std::cout << "\r" << net.lines.size() << "  ";
    }
}
