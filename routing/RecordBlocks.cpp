#include "routing/RecordBlocks.h"

namespace {

// A shape object over vertices that the caller holds, as shapelib's
// SHPCreateSimpleObject would describe a polyline: one part starting at the
// first vertex, heights and measures all 0 and no measure in use. Nothing
// of it is to be freed.
struct ArcView {
    ArcView(const double* x, const double* y, const double* zeros, int vertices) {
        shape.nSHPType = SHPT_ARC;
        shape.nShapeId = -1;
        shape.nParts = 1;
        shape.panPartStart = &partStart;
        shape.panPartType = &partType;
        shape.nVertices = vertices;
        shape.padfX = const_cast<double*>(x);
        shape.padfY = const_cast<double*>(y);
        shape.padfZ = const_cast<double*>(zeros);
        shape.padfM = const_cast<double*>(zeros);
        shape.bMeasureIsUsed = 0;
        shape.bFastModeReadObject = 0;
    }
    ArcView(const ArcView&) = delete;
    ArcView& operator=(const ArcView&) = delete;

    SHPObject shape{};
    int partStart = 0;
    int partType = SHPP_RING;
};

}  // namespace

void RecordBlock::setArc(size_t slot, const std::vector<Point>& points) {
    Arc& arc = arcs_[slot];
    arc.firstVertex = x_.size();
    arc.vertices = static_cast<int>(points.size());
    for (const Point& point : points) {
        x_.push_back(point.x);
        y_.push_back(point.y);
    }
    if (zeros_.size() < points.size()) zeros_.resize(points.size(), 0.0);

    // The extent as shapelib computes it, here on the formatting thread.
    ArcView view(x_.data() + arc.firstVertex, y_.data() + arc.firstVertex, zeros_.data(), arc.vertices);
    SHPComputeExtents(&view.shape);
    arc.xMin = view.shape.dfXMin;
    arc.yMin = view.shape.dfYMin;
    arc.xMax = view.shape.dfXMax;
    arc.yMax = view.shape.dfYMax;
}

void RecordBlock::appendArc(const Arc& arc) {
    ArcView view(x_.data() + arc.firstVertex, y_.data() + arc.firstVertex, zeros_.data(), arc.vertices);
    view.shape.dfXMin = arc.xMin;
    view.shape.dfYMin = arc.yMin;
    view.shape.dfXMax = arc.xMax;
    view.shape.dfYMax = arc.yMax;
    file_.appendShape(&view.shape);
}
