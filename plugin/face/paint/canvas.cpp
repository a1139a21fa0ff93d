#include "plugin/face/paint/canvas.hpp"

namespace drovmere {

Canvas::Canvas(std::uint32_t width_, std::uint32_t height_, float scale_, float origin_x_, float origin_y_,
               std::uint8_t snap_)
    : pixels(static_cast<std::size_t>(width_) * height_),
      width(width_),
      height(height_),
      scale(scale_),
      snap(snap_),
      origin_x(origin_x_),
      origin_y(origin_y_) {}

}  // namespace drovmere
