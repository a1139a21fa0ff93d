#pragma once
// Fixed-point edges of the scan converter: line, quadratic and conic pieces
// become y-monotonic edges in 16.16, whose y ends lie on quarter pixels.
// A quadratic edge produces its straight pieces one after the other
// (step_quad_edge); a conic is first split into 2^k quadratics.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "plugin/face/scan/fixed_point.hpp"
#include "plugin/face/geometry.hpp"

namespace drovmere {

enum class EdgeKind : std::uint8_t { quad = 0, line = 1 };

struct ScanEdge {
  std::int64_t prev = -1;  // neighbours in fill_path's edge array, -1 for none
  std::int64_t next = -1;
  std::int32_t x = 0;          // 16.16 x at y
  std::int32_t slope = 0;      // 16.16 dx/dy of the current piece
  std::int32_t upper_x = 0;    // 16.16 x at upper_y
  std::int32_t y = 0;          // 16.16 y at which x holds
  std::int32_t upper_y = 0;    // 16.16 top of the current piece
  std::int32_t lower_y = 0;    // 16.16 bottom (upper_y < lower_y)
  std::int32_t inv_slope = 0;  // 16.16 |dy/dx|; FIXED_MAX for a vertical piece
  std::int32_t curve_count = 0;  // line pieces a quadratic still has to produce
  std::int32_t curve_shift = 0;  // the quadratic's forward-difference shift minus one
  std::int32_t winding = 0;      // +1 downward, -1 upward
  // The quadratic's stepping state (16.16, zero for a line).
  std::int32_t qx = 0, qy = 0;
  std::int32_t qdx = 0, qdy = 0;
  std::int32_t qddx = 0, qddy = 0;
  std::int32_t last_x = 0, last_y = 0;
  std::int32_t snapped_x = 0, snapped_y = 0;
  EdgeKind kind = EdgeKind::line;
};

// A quadratic as three points (start, control, end), f32 pixels.
using QuadPoints = std::array<Point, 3>;

// The quotient a / b of two 26.6 values, as 16.16. A zero b (which no caller
// passes) gives the saturated quotient instead of a division by zero.
[[nodiscard]] inline std::int32_t fdot6_div(std::int32_t a, std::int32_t b) noexcept {
  const std::uint32_t ab = b < 0 ? 0u - static_cast<std::uint32_t>(b) : static_cast<std::uint32_t>(b);
  if (ab - 8u <= 1023u - 8u && a >= -4095 && a <= 4095) {  // 8 <= |b| <= 1023, |a| <= 4095
    // The reciprocal 0x400000 / |b|; |a × inv| < 2^31 here.
    std::int32_t inv = static_cast<std::int32_t>(RECIPROCALS_26_6[ab]);
    if (b < 0) inv = -inv;
    return (a * inv) >> 6;
  }
  if (b == 0) return a > 0 ? FIXED_MAX : (a < 0 ? FIXED_MIN : 0);
  return clamp_i32((std::int64_t{a} * 65536) / b);
}

// The edge of a line, or nothing for a line shorter than a quarter pixel in y.
[[nodiscard]] std::optional<ScanEdge> line_edge(Point p0, Point p1) noexcept;
// The same made in place: false (and `e` unspecified) for no edge.
bool make_line_edge(ScanEdge& e, Point p0, Point p1) noexcept;

// Cuts a quadratic at its y extremum into one or two y-monotonic quadratics;
// returns how many of `out` it filled.
int chop_quad_y(Point p0, Point p1, Point p2, std::array<QuadPoints, 2>& out) noexcept;

// The edge of a y-monotonic quadratic with its first piece, or nothing.
[[nodiscard]] std::optional<ScanEdge> quad_edge(Point p0, Point p1, Point p2) noexcept;
// The same made in place: false (and `e` unspecified) for no edge.
bool make_quad_edge(ScanEdge& e, Point p0, Point p1, Point p2) noexcept;

// Moves a quadratic edge to its next non-empty piece; false when none is left.
bool step_quad_edge(ScanEdge& edge) noexcept;

// How many times (0 to 5) a conic is halved so that each quadratic stays
// within a quarter pixel of it.
[[nodiscard]] int conic_split_level(Point p0, Point p1, Point p2, float w) noexcept;

// Appends the 2^k quadratics of a conic to `out`, in path order.
void split_conic(Point p0, Point p1, Point p2, float w, int k, std::vector<QuadPoints>& out);
// The same into an array with room for 2^max(k, 0) quadratics (at most 32
// for the levels conic_split_level gives); returns the end of what it wrote.
QuadPoints* split_conic(Point p0, Point p1, Point p2, float w, int k, QuadPoints* out) noexcept;

enum class MergeResult : std::uint8_t { none, merged, cancelled };

// Tries to merge a new vertical line edge into the last kept one (see
// fill_path); on `merged` the new edge is dropped, on `cancelled` both go.
MergeResult merge_vertical(ScanEdge& last, const ScanEdge& added, bool convex) noexcept;

}  // namespace drovmere
