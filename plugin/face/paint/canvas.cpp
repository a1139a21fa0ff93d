/*
 * Region arithmetic and canvas construction. The first constructor delegates to the second with
 * the whole canvas as its window. The second clips the window to the canvas and allocates only the
 * window's pixels.
 */
#include "plugin/face/paint/canvas.hpp"

#include <algorithm>

namespace drovmere {

PixelRegion intersect(const PixelRegion& a, const PixelRegion& b) noexcept {
  // When the regions do not overlap, the edges come out inverted; they are replaced by an all-zero
  // region, so every empty intersection has the same form.
  const PixelRegion r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  return r.empty() ? PixelRegion{} : r;
}

PixelRegion bounding(const PixelRegion& a, const PixelRegion& b) noexcept {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

Canvas::Canvas(std::uint32_t width_, std::uint32_t height_, float scale_, float origin_x_, float origin_y_,
               std::uint8_t snap_)
    : Canvas(width_, height_, scale_, origin_x_, origin_y_, snap_, PixelRegion{0, 0, width_, height_}) {}

Canvas::Canvas(std::uint32_t width_, std::uint32_t height_, float scale_, float origin_x_, float origin_y_,
               std::uint8_t snap_, const PixelRegion& window_)
    : width(width_),
      height(height_),
      scale(scale_),
      snap(snap_),
      origin_x(origin_x_),
      origin_y(origin_y_),
      window(intersect(window_, PixelRegion{0, 0, width_, height_})) {
  // New pixels are all-zero Rgba, which is transparent premultiplied black. A window that misses
  // the canvas leaves no pixels.
  pixels.resize(static_cast<std::size_t>(window.width()) * window.height());
}

}  // namespace drovmere
