/*
 * Turns a FillLayer into a LayerShader that answers colour queries at points. The constructor
 * premultiplies the stops, records whether they are sorted and whether repetition applies, and for
 * a linear layer caches the direction's sine and cosine, half the line length and the box centre.
 * A query goes from position, which maps a point to t, through colour_at_position, which wraps t
 * when repeating, to lookup, which interpolates between stops. layer_colour builds a shader for
 * one point.
 */
#include "plugin/face/paint/fill_layer.hpp"

#include <algorithm>
#include <cmath>

namespace drovmere {

// Example: angle 90 gives sin 1 and cos near 0, so the length is about w; for w = h = 10 at 45
// degrees it is about 14.14.
float gradient_line_length(float angle_degrees, float w, float h) noexcept {
  const float theta = angle_degrees * RADIANS_PER_DEGREE;
  return std::fabs(std::sin(theta) * w) + std::fabs(std::cos(theta) * h);
}

FillLayer translate_layer(const FillLayer& layer, float dx, float dy) {
  FillLayer out = layer;
  if (auto* linear = std::get_if<FillLayer::Linear>(&out.value)) {
    linear->left += dx;
    linear->right += dx;
    linear->top += dy;
    linear->bottom += dy;
  } else if (auto* radial = std::get_if<FillLayer::Radial>(&out.value)) {
    radial->centre_x += dx;
    radial->centre_y += dy;
  }
  return out;
}

LayerShader::LayerShader(const FillLayer& layer) {
  const auto take_stops = [this](const std::vector<GradientStop>& stops, std::uint8_t repeat, float period) {
    stops_.reserve(stops.size());
    for (const GradientStop& s : stops) {
      // The negated comparison also clears sorted_ for a NaN offset, so such stops take the linear
      // walk in lookup.
      if (!stops_.empty() && !(stops_.back().offset <= s.offset)) sorted_ = false;
      stops_.push_back({s.offset, premultiply(s.colour)});
    }
    // A NaN or non-positive period fails the test and leaves the gradient unrepeated.
    repeat_ = repeat == 1 && period > 0.0f;
    period_ = period;
  };
  if (const auto* solid = std::get_if<FillLayer::Solid>(&layer.value)) {
    kind_ = Kind::solid;
    solid_ = premultiply(solid->colour);
  } else if (const auto* linear = std::get_if<FillLayer::Linear>(&layer.value)) {
    kind_ = Kind::linear;
    take_stops(linear->stops, linear->repeat, linear->period);
    const float theta = linear->angle * RADIANS_PER_DEGREE;
    sin_ = std::sin(theta);
    cos_ = std::cos(theta);
    const float w = linear->right - linear->left;
    const float h = linear->bottom - linear->top;
    half_length_ = gradient_line_length(linear->angle, w, h) / 2.0f;
    cx_ = (linear->left + linear->right) * 0.5f;
    cy_ = (linear->top + linear->bottom) * 0.5f;
  } else {
    const auto& radial = std::get<FillLayer::Radial>(layer.value);
    kind_ = Kind::radial;
    take_stops(radial.stops, radial.repeat, radial.period);
    cx_ = radial.centre_x;
    cy_ = radial.centre_y;
  }
}

float LayerShader::position(float px, float py) const noexcept {
  switch (kind_) {
    case Kind::solid:
      return 0.0f;
    case Kind::linear:
      // t runs from 0 at the start edge to the full length at the far edge. Example: angle 90,
      // left 0 and right 10 give half_length 5 and cx 5, so px 0 maps to 0 and px 10 to 10.
      return half_length_ + (px - cx_) * sin_ - (py - cy_) * cos_;
    case Kind::radial: {
      const float dx = px - cx_, dy = py - cy_;
      return std::sqrt(dx * dx + dy * dy);
    }
  }
  return 0.0f;
}

Rgba LayerShader::lookup(float t) const noexcept {
  if (stops_.empty()) return {};
  // The negated test also sends a NaN t to the first stop.
  if (!(t > stops_.front().offset)) return stops_.front().colour;
  // At or past the last stop of sorted stops the search below ends there.
  if (sorted_ && !(stops_.back().offset > t)) return stops_.back().colour;
  // The first stop whose offset lies beyond t; in sorted stops a binary
  // search finds the one the plain walk from the second stop on would.
  std::size_t first = 1;
  if (sorted_) {
    // Stop 0 was settled above, so the search starts at stop 1 and k − 1 is always a valid stop.
    first = static_cast<std::size_t>(
        std::upper_bound(stops_.begin() + 1, stops_.end(), t, [](float v, const Stop& s) { return v < s.offset; }) -
        stops_.begin());
  }
  for (std::size_t k = first; k < stops_.size(); ++k) {
    if (!(stops_[k].offset > t)) continue;
    const Stop& p = stops_[k - 1];
    const Stop& n = stops_[k];
    // Equal offsets make a hard edge: t at the stop belongs to the later one.
    if (!(p.offset < n.offset)) return n.colour;
    // Example: stops at 0 and 10 with t 2.5 give f 0.25, a quarter of the way between the two
    // colours.
    const float f = (t - p.offset) / (n.offset - p.offset);
    return {p.colour.r + f * (n.colour.r - p.colour.r), p.colour.g + f * (n.colour.g - p.colour.g),
            p.colour.b + f * (n.colour.b - p.colour.b), p.colour.a + f * (n.colour.a - p.colour.a)};
  }
  // Reached only when no stop offset exceeds t, which can happen with unsorted or NaN offsets.
  return stops_.back().colour;
}

bool LayerShader::constant_along_rows() const noexcept {
  // A non-finite centre is excluded because multiplying its infinite or NaN difference by a zero
  // sine gives NaN, not 0.
  return kind_ == Kind::solid || (kind_ == Kind::linear && sin_ == 0.0f && std::isfinite(cx_));
}

bool LayerShader::nearly_vertical() const noexcept {
  return kind_ == Kind::linear && std::fabs(sin_) < 1e-3f && std::isfinite(cx_);
}

bool LayerShader::clear_beyond_ends() const noexcept {
  return kind_ == Kind::linear && !repeat_ && sorted_ && !stops_.empty() && stops_.front().colour.a == 0.0f &&
         stops_.back().colour.a == 0.0f;
}

Rgba LayerShader::colour_at_position(float t) const noexcept {
  if (kind_ == Kind::solid) return solid_;
  // Floored wrap into [0, period): for period 4, a t of −1 becomes 3.
  if (repeat_) t = t - std::floor(t / period_) * period_;
  return lookup(t);
}

Rgba LayerShader::at(float px, float py) const noexcept { return colour_at_position(position(px, py)); }

// Each call rebuilds the shader, premultiplying every stop for a single point.
Rgba layer_colour(const FillLayer& layer, float px, float py) { return LayerShader(layer).at(px, py); }

}  // namespace drovmere
