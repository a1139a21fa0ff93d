#pragma once
// Background layers: a solid colour, or a linear or radial gradient whose
// stops lie at plate-unit offsets.

#include <cstdint>
#include <variant>
#include <vector>

#include "plugin/face/paint/canvas.hpp"

namespace drovmere {

struct GradientStop {
  float offset = 0;  // plate units along the gradient line, or from the centre
  Rgba colour;       // straight
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// A layer. Gradients hold at least one stop, in non-decreasing offset order.
struct FillLayer {
  struct Solid {
    Rgba colour;
    friend bool operator==(const Solid&, const Solid&) = default;
  };
  // Runs across the gradient box at `angle` degrees: 0 from the bottom edge
  // to the top edge, 90 from left to right, 180 from top to bottom.
  struct Linear {
    std::vector<GradientStop> stops;
    std::uint8_t repeat = 0;
    float period = 0;  // plate units; repetition needs repeat 1 and period > 0
    float left = 0, top = 0, right = 0, bottom = 0;  // the gradient box
    float angle = 0;
    friend bool operator==(const Linear&, const Linear&) = default;
  };
  struct Radial {
    std::vector<GradientStop> stops;
    std::uint8_t repeat = 0;
    float period = 0;
    float centre_x = 0, centre_y = 0;
    friend bool operator==(const Radial&, const Radial&) = default;
  };

  std::variant<Solid, Linear, Radial> value;
  friend bool operator==(const FillLayer&, const FillLayer&) = default;
};

// A layer of one straight colour.
[[nodiscard]] inline FillLayer solid(const Rgba& colour) { return FillLayer{FillLayer::Solid{colour}}; }

// The length of a linear gradient's line across a box of width w and height
// h at `angle_degrees`: the box's extent along the gradient's direction.
// Builders that place stops at fractions of the line multiply by it.
[[nodiscard]] float gradient_line_length(float angle_degrees, float w, float h) noexcept;

// A copy of the layer moved by (dx, dy) plate units.
[[nodiscard]] FillLayer translate_layer(const FillLayer& layer, float dx, float dy);

// A layer made ready for evaluation at many points: stops premultiplied, the
// gradient line's direction and length computed once.
class LayerShader {
 public:
  explicit LayerShader(const FillLayer& layer);
  // The premultiplied colour at P (local plate units). A gradient without
  // stops is transparent.
  [[nodiscard]] Rgba at(float px, float py) const noexcept;
  // The gradient position t at P before repetition and stop lookup (0 for a
  // solid layer).
  [[nodiscard]] float position(float px, float py) const noexcept;
  // The premultiplied colour at gradient position t (after repetition).
  [[nodiscard]] Rgba lookup(float t) const noexcept;
  // The premultiplied colour at gradient position t before repetition:
  // at(px, py) is colour_at_position(position(px, py)).
  [[nodiscard]] Rgba colour_at_position(float t) const noexcept;
  // Whether this is a linear gradient running within a thousandth of straight
  // up or down: along a row its position changes by a few units in the last
  // place at most, in long runs of equal values.
  [[nodiscard]] bool nearly_vertical() const noexcept;
  // Whether this is a linear gradient, not repeating, with sorted stops whose
  // first and last colours are transparent: at or before the first stop's
  // offset and at or past the last one it paints nothing, and along a row
  // (where its position is monotonic in x) it paints only on one run.
  [[nodiscard]] bool clear_beyond_ends() const noexcept;
  // The offsets of the first and last stops (0 for a solid layer).
  [[nodiscard]] float first_offset() const noexcept { return stops_.empty() ? 0.0f : stops_.front().offset; }
  [[nodiscard]] float last_offset() const noexcept { return stops_.empty() ? 0.0f : stops_.back().offset; }
  [[nodiscard]] bool is_solid() const noexcept { return kind_ == Kind::solid; }
  // Whether the colour is the same at every x of a row: a solid layer, or a
  // linear gradient running straight up (angle 0, whose sine is exactly 0,
  // so x adds exactly nothing to its position).
  [[nodiscard]] bool constant_along_rows() const noexcept;

 private:
  enum class Kind : std::uint8_t { solid, linear, radial };
  struct Stop {
    float offset;
    Rgba colour;  // premultiplied
  };
  Kind kind_ = Kind::solid;
  Rgba solid_;
  std::vector<Stop> stops_;
  bool sorted_ = true;  // offsets non-decreasing, as every gradient holds them
  bool repeat_ = false;
  float period_ = 0;
  float sin_ = 0, cos_ = 0, half_length_ = 0, cx_ = 0, cy_ = 0;
};

// The premultiplied colour of a layer at P (local plate units).
[[nodiscard]] Rgba layer_colour(const FillLayer& layer, float px, float py);

}  // namespace drovmere
