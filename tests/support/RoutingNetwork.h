#pragma once
// A network fixture for the tests of the routing stages: lines added by
// their points and road id, the console text of a stage, and short views of
// the definitions a stage left behind.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/Config.h"
#include "core/merge.h"
#include "support/Globals.h"
#include "support/LineBuilders.h"

// (point index, node id) of each definition of a line, in order.
using Nodes = std::vector<std::pair<int32_t, int64_t>>;

inline Nodes nodesOf(const Line& line) {
    Nodes nodes;
    for (const SegmentDef& d : line.segments) nodes.emplace_back(d.pointIndex, d.nodeId);
    return nodes;
}

inline std::vector<int32_t> boundsOf(const Line& line) {
    std::vector<int32_t> bounds;
    for (const SegmentDef& d : line.segments) bounds.push_back(d.bound);
    return bounds;
}

inline double metresBetween(const Point& a, const Point& b) {
    double distance = 0;
    double azimuth = 0;
    ConfigReader::WGS84.geodesicInverse(a, b, &distance, &azimuth);
    return distance;
}

class RoutingNetworkTest : public testing::Test {
protected:
    void SetUp() override { resetAllGlobals(); }

    Line& add(std::vector<Point> points, int64_t roadId) {
        network.lines.push_back(new Line(makeLine(std::move(points), roadId)));
        return *network.lines.back();
    }

    static std::string consoleOf(const std::function<void()>& stage) {
        testing::internal::CaptureStdout();
        stage();
        return testing::internal::GetCapturedStdout();
    }

    LineMerge network;
};
