#include "core/Line.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "config/Config.h"
#include "core/Parallel.h"

namespace {

// How far the bounding box reaches beyond the outermost points, in degrees.
// The neighbour searches compare boxes, and a box of zero width would miss a
// road that only touches another at one point.
constexpr double boxMargin = 0.0001;

// Stretches of a long line measured by one task, and measured before they
// are added up: the buffer of the distances stays small, however long the
// line.
constexpr size_t measureBlock = 4096;
constexpr size_t measureChunk = 16 * measureBlock;

// The stretch of road that starts at `from`, seen from the other direction:
// left and right change places, and so do the first and last house numbers.
// Every house-number field of `to` is replaced.
void copyStretchMirrored(const SegmentDef& from, SegmentDef& to) {
    if (!from.holdsHouseNumbers()) {
        to.clearNumbers();
        return;
    }
    const HouseNumbers& source = from.numbers();
    HouseNumbers& target = to.editNumbers();
    target.lcity = source.rcity;
    target.lregion = source.rregion;
    target.lcountry = source.rcountry;
    target.lzip = source.rzip;
    target.rcity = source.lcity;
    target.rregion = source.lregion;
    target.rcountry = source.lcountry;
    target.rzip = source.lzip;
    target.lstart = source.rend;
    target.ltype = source.rtype;
    target.lend = source.rstart;
    target.rstart = source.lend;
    target.rtype = source.ltype;
    target.rend = source.lstart;
}

// The numbers go, the places stay.
void clearHouseNumbers(SegmentDef& def) {
    if (!def.holdsHouseNumbers()) return;
    HouseNumbers& numbers = def.editNumbers();
    numbers.lstart = 0;
    numbers.ltype = 0;
    numbers.lend = 0;
    numbers.rstart = 0;
    numbers.rtype = 0;
    numbers.rend = 0;
}

}  // namespace

Line::Line() { updateBoundsAndLength(); }

Line::Line(const Line& src, int lastPoint) : Line() {
    // A piece cut off by the splitting: it must not be merged back in the
    // same pass, and the splitting gives it its own id and sequence number.
    merged = true;

    type = src.type;
    level = src.level;
    endLevel = src.endLevel;
    label = src.label;
    label3 = src.label3;
    label2 = src.label2;
    city = src.city;
    region = src.region;
    country = src.country;
    zip = src.zip;
    oneway = src.oneway;
    toll = src.toll;
    speed = src.speed;
    roadClass = src.roadClass;
    std::copy(std::begin(src.vehicle), std::end(src.vehicle), std::begin(vehicle));

    // Points 0..lastPoint, whole records. An index beyond the source's last
    // point takes all of them rather than reading past the end.
    const size_t pointCount =
        lastPoint < 0 ? 0 : std::min(static_cast<size_t>(lastPoint) + 1, src.points.size());
    points.assign(src.points.begin(), src.points.begin() + static_cast<std::ptrdiff_t>(pointCount));

    // The definitions up to lastPoint: everything from the first one beyond
    // it to the end of the list belongs to the remainder.
    segments = src.segments;
    const auto firstBeyond = std::find_if(segments.begin(), segments.end(), [lastPoint](const SegmentDef& def) {
        return def.pointIndex > lastPoint;
    });
    segments.erase(firstBeyond, segments.end());

    updateBoundsAndLength();
}

void Line::updateBoundsAndLength() {
    // Start from the inverted box so that an empty line keeps minimum above
    // maximum on both axes; callers that compare boxes then never match it.
    minX = 180.0;
    maxX = -180.0;
    minY = 90.0;
    maxY = -90.0;
    length = 0.0;

    // A long line has its stretches measured on all threads, one run of
    // measureChunk stretches after the other; each run is then added up in
    // point order, as the plain loop does, so the length comes out the same
    // to the last bit. Other lines are measured in the plain loop, and many
    // of them on several threads at once.
    const size_t n = points.size();
    const bool spread = measuredOnAllThreads();
    std::vector<double> stretches(spread ? measureChunk : 0);
    const Datum& datum = ConfigReader::WGS84;
    for (size_t chunk = 0; chunk < n; chunk += measureChunk) {
        const size_t end = std::min(n, chunk + measureChunk);
        if (spread) {
            const size_t measured = std::min(end, n - 1) - chunk;
            parallelFor(
                (measured + measureBlock - 1) / measureBlock,
                [this, &datum, &stretches, chunk, measured](size_t block) {
                    const size_t blockEnd = std::min(measured, (block + 1) * measureBlock);
                    for (size_t k = block * measureBlock; k < blockEnd; ++k) {
                        double azimuth = 0.0;
                        datum.geodesicInverse(points[chunk + k], points[chunk + k + 1], &stretches[k], &azimuth);
                    }
                },
                1);
        }
        for (size_t i = chunk; i < end; ++i) {
            const Point& p = points[i];
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
            if (i + 1 < n) {
                double distance = 0.0;
                if (spread) {
                    distance = stretches[i - chunk];
                } else {
                    double azimuth = 0.0;
                    datum.geodesicInverse(p, points[i + 1], &distance, &azimuth);
                }
                length += distance;
            }
        }
    }

    minX -= boxMargin;
    minY -= boxMargin;
    maxX += boxMargin;
    maxY += boxMargin;
}

void Line::reverse() {
    oneway = -oneway;
    std::reverse(points.begin(), points.end());
    if (segments.empty()) return;

    // Both ends need a definition: the old last one must take over the
    // stretch data of the stretch that now starts at the new first point,
    // and the old first one marks where the turned line ends. The indexes
    // are still the old ones here; asking for both ends makes that harmless.
    bool moved = false;
    Point unused[4];
    const int lastIndex = static_cast<int>(points.size()) - 1;
    segmentAt(0, &moved, &unused[0], &unused[1], &unused[2], &unused[3], false, true);
    segmentAt(lastIndex, &moved, &unused[0], &unused[1], &unused[2], &unused[3], false, true);

    // The node, bound, road and z-level belong to the vertex and stay with
    // it. The stretch data of a definition describes the stretch from its
    // vertex to the next definition's; after the turn that stretch starts at
    // the vertex of the definition that followed it, so the data moves one
    // place along, mirrored. The old first definition now ends the line and
    // starts no stretch; it keeps its strings and loses its numbers.
    std::vector<SegmentDef> turned;
    turned.reserve(segments.size());
    for (size_t k = 0; k < segments.size(); ++k) {
        SegmentDef copy = segments[k];
        copy.pointIndex = lastIndex - segments[k].pointIndex;
        if (k == 0) {
            clearHouseNumbers(copy);
        } else {
            copyStretchMirrored(segments[k - 1], copy);
        }
        turned.push_back(std::move(copy));
    }

    // The copies were made in the old order; backwards they ascend again.
    segments.assign(std::make_move_iterator(turned.rbegin()), std::make_move_iterator(turned.rend()));
}
