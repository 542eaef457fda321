// The merging as built (an index of line ends, of the survivor's points and
// of the road-id pairs) against the merging written step by step as it is
// described (support/LiteralMerge.h), on random small networks and on a real
// road network: the same lines, definitions, road-id pairs, routing node
// ids, node-id mapping and console text, byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Parallel.h"
#include "core/ShapeHandles.h"
#include "core/merge.h"
#include "processing/MergeIndex.h"
#include "support/Globals.h"
#include "support/LiteralMerge.h"

namespace {

// ---------------------------------------------------------------- snapshots

std::string describe(const Line& line) {
    std::ostringstream out;
    out << std::setprecision(17);
    out << "id " << line.roadId << " seq " << line.sequence << " type " << line.type << " oneway " << line.oneway
        << " merged " << line.merged << " box " << line.minX << " " << line.maxX << " " << line.minY << " "
        << line.maxY << " length " << line.length << " attrs " << line.label << "|" << line.label3 << "|"
        << line.label2 << "|" << line.city << "|" << line.region << "|" << line.country << "|" << line.zip << "|"
        << line.toll << "|" << line.speed << "|" << line.roadClass << "|" << line.level << "|" << line.endLevel;
    for (int32_t flag : line.vehicle) out << " " << flag;
    out << "\n points";
    for (const Point& p : line.points) out << " (" << p.x << "," << p.y << "," << p.bound << ")";
    out << "\n defs";
    for (const SegmentDef& d : line.segments) {
        out << " [" << d.pointIndex << " n" << d.nodeId << " b" << d.bound << " r" << d.roadId << " z" << d.hasZLevel
            << "/" << d.zLevel << " " << d.numbers().lcity << "," << d.numbers().lregion << "," << d.numbers().lcountry << "," << d.numbers().rcity << ","
            << d.numbers().rregion << "," << d.numbers().rcountry << "," << d.numbers().lzip << "," << d.numbers().rzip << " " << d.numbers().lstart << "," << d.numbers().ltype
            << "," << d.numbers().lend << "," << d.numbers().rstart << "," << d.numbers().rtype << "," << d.numbers().rend << "]";
    }
    return out.str();
}

struct Snapshot {
    std::vector<std::string> lines;
    std::vector<std::pair<int64_t, int64_t>> pairs;
    std::map<int64_t, int64_t> nodeIdMapping;
    int64_t nextNodeId = 0;
    bool mergedInPass = false;
    int32_t lastPercent = 0;
    std::string console;
};

Snapshot takeSnapshot(const LineMerge& network, const std::vector<Line*>& list, std::string console) {
    Snapshot s;
    for (const Line* line : list) s.lines.push_back(describe(*line));
    for (const RoadIdPair& pair : network.roadIdMapping) s.pairs.emplace_back(pair.orgRoadId, pair.newRoadId);
    s.nodeIdMapping = LineMerge::nodIdMapping;
    s.nextNodeId = LineMerge::nextNodeId;
    s.mergedInPass = network.mergedInPass;
    s.lastPercent = network.lastPercent;
    s.console = std::move(console);
    return s;
}

// Reports the first difference only: the rest usually follows from it.
void expectSameSnapshot(const Snapshot& built, const Snapshot& literal, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(built.lines.size(), literal.lines.size()) << "line counts differ";
    for (size_t i = 0; i < built.lines.size(); ++i) {
        ASSERT_EQ(built.lines[i], literal.lines[i]) << "line " << i << " differs";
    }
    EXPECT_EQ(built.pairs, literal.pairs);
    EXPECT_EQ(built.nodeIdMapping, literal.nodeIdMapping);
    EXPECT_EQ(built.nextNodeId, literal.nextNodeId);
    EXPECT_EQ(built.mergedInPass, literal.mergedInPass);
    EXPECT_EQ(built.lastPercent, literal.lastPercent);
    EXPECT_EQ(built.console, literal.console);
}

// --------------------------------------------------------- random networks

class Random {
public:
    explicit Random(uint64_t seed) : engine_(seed) {}
    int below(int n) { return static_cast<int>(engine_() % static_cast<uint64_t>(n)); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_) < p; }
    template <class T>
    const T& pick(const std::vector<T>& values) {
        return values[static_cast<size_t>(below(static_cast<int>(values.size())))];
    }

private:
    std::mt19937_64 engine_;
};

// A random network is a few roads, each a random walk over a square
// lattice of junctions 0.001 degree apart, cut into short lines as road
// data comes: pieces share their cut points, some run against their road,
// roads cross and share junctions, and now and then a piece differs from
// its road in one attribute, blocking or not. Lines of one or no point and
// lines of about 30 definitions (two come close to the limit of 60
// together) are mixed in.
constexpr double step = 0.001;

struct NetworkShape {
    int maxRoads = 8;
    int latticeSide = 6;
    double denseShare = 0.08;  // odd lines per road piece
    double denseRoads = 0.0;   // roads whose pieces carry definitions at most points
};

Point latticePoint(Random& rng, int i, int j) {
    Point p(10.0 + i * step, 50.0 + j * step);
    // Now and then the same grid cell from a slightly different double.
    if (rng.chance(0.15)) p.x += 1e-7 * (rng.below(3) - 1);
    if (rng.chance(0.15)) p.y += 1e-7 * (rng.below(3) - 1);
    return p;
}

std::vector<Point> randomWalk(Random& rng, int latticeSide, int steps, int maxBetween) {
    int i = rng.below(latticeSide);
    int j = rng.below(latticeSide);
    std::vector<Point> points{latticePoint(rng, i, j)};
    int dir = rng.below(4);
    for (int s = 0; s < steps; ++s) {
        // Mostly straight on; never off the lattice.
        const auto inside = [&](int d) {
            const int ti = i + (d == 0) - (d == 1);
            const int tj = j + (d == 2) - (d == 3);
            return ti >= 0 && ti < latticeSide && tj >= 0 && tj < latticeSide;
        };
        const int back = dir ^ 1;
        if (rng.chance(0.4) || !inside(dir)) {
            // Turning back onto the edge just walked is rare.
            do dir = rng.below(4);
            while (!inside(dir) || (dir == back && !rng.chance(0.1)));
        }
        const int ni = i + (dir == 0) - (dir == 1);
        const int nj = j + (dir == 2) - (dir == 3);
        const int between = rng.below(maxBetween + 1);
        for (int b = 1; b <= between; ++b) {
            const double f = static_cast<double>(b) / (between + 1);
            const double bend = 0.00004 * (rng.below(5) - 2);
            points.emplace_back(10.0 + (i + (ni - i) * f) * step + bend * (nj != j),
                                50.0 + (j + (nj - j) * f) * step + bend * (ni != i));
        }
        points.push_back(latticePoint(rng, ni, nj));
        i = ni;
        j = nj;
    }
    return points;
}

// The routing node of a position as the data would give it: the same at
// every line that passes there, or none.
int64_t nodeAtPosition(const Point& p) {
    const GridKey key = gridKey(p);
    const uint64_t h = GridKeyHash()(key);
    return h % 3 == 0 ? -1 : 1000 + static_cast<int64_t>(h % 500);
}

void addRandomDefinitions(Random& rng, Line& line, double share, double endShare) {
    static const std::vector<int64_t> strayNodes{-1, 5, 8};
    const size_t last = line.points.size() - 1;
    for (size_t index = 0; index <= last; ++index) {
        const bool atEnd = index == 0 || index == last;
        if (!rng.chance(atEnd ? endShare : share)) continue;
        SegmentDef def(static_cast<int32_t>(index));
        def.nodeId = rng.chance(0.85) ? nodeAtPosition(line.points[index]) : rng.pick(strayNodes);
        if (rng.chance(0.1)) def.bound = 1;
        if (rng.chance(0.3)) def.roadId = rng.below(30);
        if (rng.chance(0.2)) {
            def.hasZLevel = true;
            def.zLevel = rng.chance(0.2) ? 1 : 0;
        }
        def.editNumbers().lcity = rng.chance(0.3) ? "L" + std::to_string(index) : "";
        def.editNumbers().rzip = rng.chance(0.2) ? "Z" : "";
        def.editNumbers().lstart = rng.below(50);
        def.editNumbers().ltype = rng.below(3);
        def.editNumbers().rend = rng.below(50);
        line.segments.push_back(def);
    }
}

// The attributes of one road; pieces copy them. Two roads often share them,
// so that a junction offers several candidates.
void setRoadAttributes(Random& rng, Line& line) {
    line.type = rng.chance(0.7) ? 3 : 4;
    line.label = rng.chance(0.7) ? "Main" : "Side";
    line.toll = 0;
    line.speed = 3;
    line.roadClass = 2;
    const int direction = rng.below(10);
    line.oneway = direction < 7 ? 0 : 1;
}

// One attribute of a piece differs from its road's, now and then.
void varyPiece(Random& rng, Line& line) {
    if (!rng.chance(0.15)) return;
    switch (rng.below(12)) {
        case 0: line.vehicle[rng.below(8)] = 1; break;
        case 1: line.label3 = "x"; break;
        case 2: line.label2 = "x"; break;
        case 3: line.city = "x"; break;
        case 4: line.region = "x"; break;
        case 5: line.country = "x"; break;
        case 6: line.toll = 1; break;
        case 7: line.speed = 4; break;
        case 8: line.roadClass = 1; break;
        case 9: line.zip = "1234"; break;        // does not block
        case 10: line.level = 2; break;          // does not block
        default: line.oneway = -line.oneway; break;
    }
}

void giveRoadId(Random& rng, Line& line, int64_t* nextRoadId, std::vector<int64_t>& usedIds) {
    if (rng.chance(0.08)) {
        line.roadId = -1;
    } else if (!usedIds.empty() && rng.chance(0.05)) {
        line.roadId = rng.pick(usedIds);  // a duplicate id
    } else {
        line.roadId = (*nextRoadId)++;
        usedIds.push_back(line.roadId);
    }
}

// The pieces of one road: cut at random points, each run in its road's
// direction or, for a two-way road, often against it.
void addRoadPieces(Random& rng, const NetworkShape& shape, std::vector<Line*>& lines) {
    Line road;
    setRoadAttributes(rng, road);
    const bool dense = rng.chance(shape.denseRoads);
    const int between = dense ? 8 : (rng.chance(0.3) ? 3 : 1);
    const int steps = dense ? 5 + rng.below(4) : 1 + rng.below(6);
    const std::vector<Point> walk = randomWalk(rng, shape.latticeSide, steps, between);
    size_t from = 0;
    while (from + 1 < walk.size()) {
        const size_t longest = dense ? 12 : 4;
        const size_t to = std::min(walk.size() - 1, from + 1 + static_cast<size_t>(rng.below(longest)));
        Line* piece = new Line(road);
        piece->points.assign(walk.begin() + static_cast<std::ptrdiff_t>(from),
                             walk.begin() + static_cast<std::ptrdiff_t>(to) + 1);
        if (rng.chance(0.4)) {
            std::reverse(piece->points.begin(), piece->points.end());
            piece->oneway = -piece->oneway;
        }
        varyPiece(rng, *piece);
        if (dense) addRandomDefinitions(rng, *piece, 0.9, 0.4);
        lines.push_back(piece);
        from = to;
    }
}

Line* oddLine(Random& rng, const NetworkShape& shape) {
    Line* line = new Line();
    setRoadAttributes(rng, *line);
    const int side = shape.latticeSide;
    if (rng.chance(0.1)) {
        // no points at all
    } else if (rng.chance(0.1)) {
        line->points = {latticePoint(rng, rng.below(side), rng.below(side))};
    } else {
        // 25 to 34 definitions, mostly none at the ends: two such lines
        // often hold 59 together and reach 60 with the two definitions that
        // the joint test creates at their ends.
        const int wanted = 25 + rng.below(10);
        line->points = randomWalk(rng, side, 1, wanted + rng.below(3));
        addRandomDefinitions(rng, *line, 1.0, rng.chance(0.3) ? 1.0 : 0.0);
        while (static_cast<int>(line->segments.size()) > wanted) {
            line->segments.erase(line->segments.begin() + 1 + rng.below(static_cast<int>(line->segments.size()) - 2));
        }
    }
    return line;
}

// The lines and road-id pairs of one random network, as the import would
// leave them: pairs (id, id) for every id of 0 or more, a few older pairs.
std::vector<Line*> randomNetwork(uint64_t seed, const NetworkShape& shape, std::vector<RoadIdPair>* pairs) {
    Random rng(seed);
    std::vector<Line*> lines;
    for (int road = 1 + rng.below(shape.maxRoads); road > 0; --road) addRoadPieces(rng, shape, lines);
    for (size_t odd = lines.size() * shape.denseShare + rng.chance(0.5); odd > 0; --odd) {
        lines.push_back(oddLine(rng, shape));
    }

    int64_t nextRoadId = rng.below(2);
    std::vector<int64_t> usedIds;
    for (size_t i = 0; i < lines.size(); ++i) {
        Line& line = *lines[i];
        if (!line.points.empty() && line.segments.empty() && rng.chance(0.4)) {
            addRandomDefinitions(rng, line, 0.3, 0.5);
        }
        if (!line.points.empty() && rng.chance(0.05)) line.points.back().bound = true;
        line.merged = rng.chance(0.06);
        line.sequence = static_cast<int64_t>(i);
        giveRoadId(rng, line, &nextRoadId, usedIds);
        line.updateBoundsAndLength();
        if (line.roadId >= 0) pairs->push_back(RoadIdPair{line.roadId, line.roadId});
    }
    for (int i = rng.below(3); i > 0; --i) pairs->push_back(RoadIdPair{rng.below(40), rng.below(40)});

    // Input order is not road order.
    std::shuffle(lines.begin(), lines.end(), std::mt19937_64(seed));
    return lines;
}

using MergeRun = std::function<void(LineMerge&, std::vector<Line*>&, bool)>;

const MergeRun builtMerge = [](LineMerge& network, std::vector<Line*>& list, bool silent) {
    network.mergeLines(list, silent);
};
const MergeRun literalMerge = [](LineMerge& network, std::vector<Line*>& list, bool silent) {
    literal::mergeLines(network, list, silent);
};

void sortForMerging(std::vector<Line*>& list) {
    std::stable_sort(list.begin(), list.end(), [](const Line* a, const Line* b) { return a->minX < b->minX; });
}

// One merge of a fresh copy of the network, on the network's own list (as
// the driver runs it) or on a list of its own (as the import merges the
// parts of one record).
Snapshot runOnce(uint64_t seed, const NetworkShape& shape, bool ownList, bool silent, bool sorted,
                 const MergeRun& merge) {
    resetAllGlobals();
    LineMerge::nextNodeId = 100;
    LineMerge network;
    std::vector<Line*> lines = randomNetwork(seed, shape, &network.roadIdMapping);
    if (sorted) sortForMerging(lines);

    testing::internal::CaptureStdout();
    Snapshot snapshot;
    if (ownList) {
        network.lines = lines;
        merge(network, network.lines, silent);
        snapshot = takeSnapshot(network, network.lines, testing::internal::GetCapturedStdout());
    } else {
        merge(network, lines, silent);
        snapshot = takeSnapshot(network, lines, testing::internal::GetCapturedStdout());
        for (Line* line : lines) delete line;
    }
    return snapshot;
}

class MergeDifferential : public testing::Test {
protected:
    void SetUp() override { resetAllGlobals(); }
    void TearDown() override { resetAllGlobals(); }

    // Compares the two on the seeds first..last; returns the console text
    // of the built merging, for checks that the networks reach a case.
    static std::string compareOn(uint64_t first, uint64_t last, const NetworkShape& shape, bool ownList,
                                 bool silent, bool sorted) {
        std::string console;
        for (uint64_t seed = first; seed <= last; ++seed) {
            const Snapshot built = runOnce(seed, shape, ownList, silent, sorted, builtMerge);
            const Snapshot literal = runOnce(seed, shape, ownList, silent, sorted, literalMerge);
            expectSameSnapshot(built, literal, "seed " + std::to_string(seed));
            if (testing::Test::HasFailure()) break;
            console += built.console;
        }
        return console;
    }
};

TEST_F(MergeDifferential, SweepMatchesLiteralOnRandomNetworks) {
    compareOn(1, 400, NetworkShape{8, 6, 0.08, 0.0}, true, false, true);
}

TEST_F(MergeDifferential, SweepMatchesLiteralOnDenseNetworks) {
    // Many roads on few junctions: several candidates at every end, long
    // merged lines whose refusal test goes through the point index.
    compareOn(1001, 1200, NetworkShape{30, 4, 0.15, 0.3}, true, false, true);
}

TEST_F(MergeDifferential, SweepMatchesLiteralNearTheDefinitionLimit) {
    const std::string console = compareOn(3001, 3300, NetworkShape{10, 3, 1.0, 0.3}, true, false, true);
    EXPECT_NE(console.find("Too many segments: "), std::string::npos) << "no network reached 60 definitions";
}

TEST_F(MergeDifferential, WalkMatchesLiteralInSilentModeAndOnUnsortedLists) {
    compareOn(2001, 2200, NetworkShape{1, 4, 0.1, 0.0}, false, true, true);  // the parts of one record
    compareOn(2001, 2200, NetworkShape{6, 5, 0.08, 0.0}, true, false, false);  // a list out of minX order
}

// Road-id pair sequences: ids drawn from [-2, idSpan - 2), with up to
// startPairs pairs known before the first merge.
struct PairCase {
    const char* name;
    int idSpan;
    int startPairs;
    int merges;
};

const PairCase pairCases[] = {
    // Small ids, duplicates and negative ones, so that chains re-point,
    // pairs repeat and roads are absorbed by themselves.
    {"SmallIds", 12, 6, 40},
    // Many ids: the table of ids grows several times while pairs are added.
    {"ManyIds", 400, 30, 300},
};

TEST_F(MergeDifferential, PairIndexMatchesLiteralPairWalk) {
    for (const PairCase& c : pairCases) {
        SCOPED_TRACE(c.name);
        for (uint64_t seed = 1; seed <= 200; ++seed) {
            Random rng(seed);
            LineMerge indexed;
            LineMerge walked;
            LineMerge literalNetwork;
            for (int i = rng.below(c.startPairs); i > 0; --i) {
                const RoadIdPair pair{rng.below(c.idSpan) - 2, rng.below(c.idSpan) - 2};
                indexed.roadIdMapping.push_back(pair);
                walked.roadIdMapping.push_back(pair);
                literalNetwork.roadIdMapping.push_back(pair);
            }
            merge_index::RoadIdPairIndex index;
            index.build(indexed.roadIdMapping);
            for (int op = 0; op < c.merges; ++op) {
                const int64_t absorbed = rng.below(c.idSpan) - 2;
                const int64_t surviving = rng.chance(0.2) ? absorbed : rng.below(c.idSpan) - 2;
                index.add(absorbed, surviving);
                walked.addRoadIdPair(absorbed, surviving);
                literal::addRoadIdPair(literalNetwork, absorbed, surviving);
                const auto asPairs = [](const LineMerge& n) {
                    std::vector<std::pair<int64_t, int64_t>> out;
                    for (const RoadIdPair& p : n.roadIdMapping) out.emplace_back(p.orgRoadId, p.newRoadId);
                    return out;
                };
                ASSERT_EQ(asPairs(indexed), asPairs(literalNetwork)) << "seed " << seed << " op " << op;
                ASSERT_EQ(asPairs(walked), asPairs(literalNetwork)) << "seed " << seed << " op " << op;
            }
        }
    }
}

// ------------------------------------------------------------ real network

// The link-level roads of the Harrisburg data set: every way split at every
// shared node, so that long roads come in many pieces. Each link carries its
// end nodes and z-levels as definitions, as the vendor-style import gives
// them, so the joint test sees real node ids.
std::vector<Line*> harrisburgLinks(std::vector<RoadIdPair>* pairs) {
    const std::string base = std::string(WAYFORGE_TEST_DATA_DIR) + "/osm-harrisburg-2015/links";
    ShpFile shp(SHPOpen(base.c_str(), "rb"));
    DbfFile dbf(DBFOpen(base.c_str(), "rb"));
    if (!shp || !dbf) return {};
    const int linkId = DBFGetFieldIndex(dbf.get(), "LINK_ID");
    const int name = DBFGetFieldIndex(dbf.get(), "ST_NAME");
    const int highway = DBFGetFieldIndex(dbf.get(), "HIGHWAY");
    const int direction = DBFGetFieldIndex(dbf.get(), "DIR_TRAVEL");
    const int refNode = DBFGetFieldIndex(dbf.get(), "REF_IN_ID");
    const int nonRefNode = DBFGetFieldIndex(dbf.get(), "NREF_IN_ID");
    const int zStart = DBFGetFieldIndex(dbf.get(), "ZLEVSTART");
    const int zEnd = DBFGetFieldIndex(dbf.get(), "ZLEVEND");

    int count = 0;
    SHPGetInfo(shp.get(), &count, nullptr, nullptr, nullptr);
    std::vector<Line*> lines;
    for (int record = 0; record < count; ++record) {
        ShapeObject shape(SHPReadObject(shp.get(), record));
        if (!shape || shape->nVertices < 1) continue;
        Line* line = new Line();
        for (int v = 0; v < shape->nVertices; ++v) line->points.emplace_back(shape->padfX[v], shape->padfY[v]);
        line->roadId = static_cast<int64_t>(DBFReadDoubleAttribute(dbf.get(), record, linkId));
        line->sequence = record;
        line->label = DBFReadStringAttribute(dbf.get(), record, name);
        line->type = static_cast<int32_t>(std::hash<std::string>()(DBFReadStringAttribute(dbf.get(), record, highway)) % 5);
        const std::string travel = DBFReadStringAttribute(dbf.get(), record, direction);
        line->oneway = travel == "F" ? 1 : (travel == "T" ? -1 : 0);
        SegmentDef first(0);
        first.nodeId = static_cast<int64_t>(DBFReadDoubleAttribute(dbf.get(), record, refNode));
        first.zLevel = DBFReadIntegerAttribute(dbf.get(), record, zStart);
        SegmentDef last(shape->nVertices - 1);
        last.nodeId = static_cast<int64_t>(DBFReadDoubleAttribute(dbf.get(), record, nonRefNode));
        last.zLevel = DBFReadIntegerAttribute(dbf.get(), record, zEnd);
        line->segments = {first};
        if (shape->nVertices > 1) line->segments.push_back(last);
        // Every third link without definitions, so that both joint rules run.
        if (record % 3 == 0) line->segments.clear();
        line->updateBoundsAndLength();
        if (line->oneway == -1) line->reverse();
        lines.push_back(line);
        pairs->push_back(RoadIdPair{line->roadId, line->roadId});
    }
    return lines;
}

Snapshot mergeHarrisburg(const MergeRun& merge) {
    resetAllGlobals();
    LineMerge::nextNodeId = 1000000000;
    LineMerge network;
    network.lines = harrisburgLinks(&network.roadIdMapping);
    sortForMerging(network.lines);
    testing::internal::CaptureStdout();
    merge(network, network.lines, false);
    return takeSnapshot(network, network.lines, testing::internal::GetCapturedStdout());
}

TEST_F(MergeDifferential, SweepMatchesLiteralOnRealRoadNetwork) {
    const Snapshot literal = mergeHarrisburg(literalMerge);
    ASSERT_GT(literal.lines.size(), 1000u) << "the Harrisburg links could not be read";
    // The data must merge, or the comparison shows little.
    EXPECT_LT(literal.lines.size(), 6000u);

    // The lookups before each pass run on several threads where there are
    // several: one thread and four give the same merging.
    for (const unsigned workers : {1u, 4u}) {
        setWorkerCountForTests(workers);
        const Snapshot built = mergeHarrisburg(builtMerge);
        setWorkerCountForTests(0);
        expectSameSnapshot(built, literal, "osm-harrisburg-2015 links, " + std::to_string(workers) + " threads");
    }
}

}  // namespace
