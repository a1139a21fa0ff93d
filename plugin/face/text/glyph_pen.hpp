#pragma once
// The outline receiver of glyphs: the font reader walks a glyph's outline
// through its five operations, and the pen turns it into the segments of a
// Path in canvas pixels, ready for fill_path.

#include <cstdint>
#include <vector>

#include "plugin/face/geometry.hpp"
#include "plugin/face/scan/path.hpp"

namespace drovmere {

// Coordinates handed to the operations are pixels relative to the glyph's
// origin with y pointing up. Each is first snapped to 1/64 pixel (half away
// from zero), then placed at (origin x + x, origin y − y): y flips to the
// canvas's downward axis.
struct GlyphPen {
  std::vector<PathSegment> segments;
  std::uint64_t point_count = 0;  // what the path's point count says: 1 per move or line, 2 per quad, 3 per cubic
  Point contour_start;            // canvas pixels
  Point current;                  // canvas pixels
  Point origin;                   // the glyph's pen position on the baseline, canvas pixels

  void move_to(float x, float y);
  void line_to(float x, float y);
  // A quadratic through the control point (cx, cy) to (x, y).
  void quad_to(float cx, float cy, float x, float y);
  // A cubic, approximated by two quadratics that meet at its midpoint.
  void curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
  // Closes the contour with a line back to its start when it is not there.
  void close();

  // The glyph's path: non-zero winding, not convex, no rectangle shortcut.
  [[nodiscard]] Path path() const;

 private:
  [[nodiscard]] Point place(float x, float y) const noexcept;
};

}  // namespace drovmere
