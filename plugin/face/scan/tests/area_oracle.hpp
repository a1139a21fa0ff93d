#pragma once
// A slow, independent reference for the scan converter: the exact area of a
// filled polygon inside every pixel, in double precision. Curves are
// flattened finely first. Each pixel row is cut into strips at every vertex
// and every crossing of two segments, so that within a strip the segments
// are straight and keep their left-to-right order; the spans the fill rule
// marks inside are then integrated column by column, exactly.

#include <vector>

#include "plugin/face/scan/path.hpp"

namespace drovmere::testing {

struct Segment {
  double x0, y0, x1, y1;
};

// Flattens a path: lines as they are, quadratics and conics into `pieces`
// chords each (conics evaluated as rational curves).
std::vector<Segment> flatten(const Path& path, int pieces = 256);

// Coverage 0..1 of each pixel of the rectangle (row-major).
std::vector<double> exact_coverage(const std::vector<Segment>& segments, bool non_zero, int left, int top, int width,
                                   int height);

}  // namespace drovmere::testing
