#include "plugin/face/plate/control_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/base/numeric.hpp"
#include "framework/text/utf8.hpp"
#include "plugin/face/text/text_metrics.hpp"

namespace drovmere {
namespace {

// Rounded half away from zero to 1/100 and 1/10 of a unit: the LEDs and lamps
// sit on these grids so that equal angles left and right of 0 mirror exactly.
float on_hundredths(float v) noexcept { return round_half_away(v * 100.0f) / 100.0f; }
float on_tenths(float v) noexcept { return round_half_away(v * 10.0f) / 10.0f; }
float down_to_64th(float v) noexcept { return std::floor(v * 64.0f) / 64.0f; }

// The narrow and wide switch bodies.
constexpr SwitchFrame NARROW_SWITCH{176.0f, 146.0f, {88.0f, 90.0f}, 43.0f, false};
constexpr SwitchFrame WIDE_SWITCH{150.0f, 170.0f, {75.0f, 76.0f}, 42.0f, true};

// Labels sit on this circle about the narrow switch's centre.
constexpr float SWITCH_LABEL_RADIUS = 64.0f;
constexpr float KNOB_CENTRE = 52.0f;
constexpr float KNOB_LED_RADIUS = 44.0f;

// The first `n` characters of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n) {
  std::u32string chars = decode_utf8(text);
  if (chars.size() > n) chars.resize(n);
  return encode_utf8(chars);
}

}  // namespace

double travel_fraction(const FaceControl& control, double value) noexcept {
  double t = (value - control.min) / (control.max - control.min);
  // NaN (an empty range) and values below the range count as 0.
  if (!(t > 0.0)) t = 0.0;
  if (t > 1.0) t = 1.0;
  const double p = std::pow(t, control.skew);
  return std::isnan(p) ? 0.0 : p;
}

float travel_position(const FaceControl& control, double value) noexcept {
  return static_cast<float>(travel_fraction(control, value));
}

std::uint32_t switch_positions(const FaceControl& control) noexcept {
  return std::max<std::uint32_t>(static_cast<std::uint32_t>(control.options.size()), 1);
}

std::uint32_t selected_position(double value, std::uint32_t count) noexcept {
  const auto rounded = saturate_cast<std::uint32_t>(round_half_away(value));
  return std::min(rounded, std::max<std::uint32_t>(count, 1) - 1);
}

float switch_angle(std::uint32_t k, std::uint32_t count) noexcept {
  const auto fk = static_cast<float>(k);
  if (count >= WIDE_SWITCH_POSITIONS) return fk * 270.0f / static_cast<float>(count - 1) - 135.0f;
  if (count == 3) return fk * 45.0f - 45.0f;
  // A switch without options shows one position, like a switch of one.
  return fk * 30.0f - 15.0f * static_cast<float>(std::max<std::uint32_t>(count, 1) - 1);
}

float knob_angle(float position) noexcept { return std::clamp(position, 0.0f, 1.0f) * 270.0f - 135.0f; }

std::uint32_t knob_lit_count(float position) noexcept {
  return saturate_cast<std::uint32_t>(round_half_away(std::clamp(position, 0.0f, 1.0f) * 20.0f));
}

Point knob_led_centre(std::size_t i) noexcept {
  const float theta = (static_cast<float>(i) * 270.0f / 20.0f - 135.0f) * RADIANS_PER_DEGREE;
  return {on_hundredths(KNOB_CENTRE + KNOB_LED_RADIUS * std::sin(theta)),
          on_hundredths(KNOB_CENTRE - KNOB_LED_RADIUS * std::cos(theta))};
}

SwitchFrame switch_frame(std::uint32_t count) noexcept {
  return count >= WIDE_SWITCH_POSITIONS ? WIDE_SWITCH : NARROW_SWITCH;
}

Point switch_lamp_corner(std::uint32_t k, std::uint32_t count) noexcept {
  const SwitchFrame f = switch_frame(count);
  const float theta = switch_angle(k, count) * RADIANS_PER_DEGREE;
  return {on_tenths(f.centre.x + f.lamp_radius * std::sin(theta) - LAMP_HALF),
          on_tenths(f.centre.y - f.lamp_radius * std::cos(theta) - LAMP_HALF)};
}

Point switch_label_anchor(std::uint32_t k, std::uint32_t count) noexcept {
  const float theta = switch_angle(k, count) * RADIANS_PER_DEGREE;
  return {down_to_64th(on_tenths(NARROW_SWITCH.centre.x + SWITCH_LABEL_RADIUS * std::sin(theta))),
          down_to_64th(on_tenths(NARROW_SWITCH.centre.y - SWITCH_LABEL_RADIUS * std::cos(theta)))};
}

FaderParts fader_parts(float x, float y, float position) noexcept {
  // NaN fails both comparisons of the clamp: count it as 0.
  const float p = position > 0.0f ? std::min(position, 1.0f) : 0.0f;
  FaderParts parts;
  const float l = p * FADER_TRAVEL;
  parts.bar_length = l;
  if (p > 0.0f) {
    parts.bar = RoundedBox{x + 28.0f, y + 156.0f - l, x + 32.0f, y + 156.0f, std::max(0.0f, std::min(l / 2.0f, 2.0f)), 0};
  }
  parts.cap = RoundedBox{x + 7.0f, y + 142.0f - l, x + 53.0f, y + 170.0f - l, 4.0f, 0};
  parts.grip = RoundedBox{x + 13.5f, y + 155.0f - l, x + 46.5f, y + 157.0f - l, 1.0f, 0};
  return parts;
}

std::string option_label_parts(const FaceControl& control, std::uint32_t k) {
  if (k >= control.option_labels.size()) return {};
  const std::string& label = control.option_labels[k];
  std::string s;
  if (label.find('-') != std::string::npos) {
    // The initials of the hyphenated words: "Band-pass" → "BP".
    std::string initials;
    std::size_t start = 0;
    while (start <= label.size()) {
      const std::size_t end = std::min(label.find('-', start), label.size());
      if (end > start) initials += first_chars(std::string_view(label).substr(start, end - start), 1);
      start = end + 1;
    }
    s = upper_text(initials);
  } else {
    s = upper_text(label);
  }
  constexpr std::size_t SHORT = 7;  // a label this long crowds its neighbours
  if (char_count(s) < SHORT) return s;
  const std::string word = s.substr(0, s.find(' '));
  if (char_count(word) < SHORT) return word;
  return first_chars(s, 3);
}

std::string fader_value_text(const FaceControl& control, double value) {
  constexpr std::size_t WIDTH = 7;  // the value box holds seven characters
  std::string text = format_value(control, value);
  const std::size_t n = char_count(text);
  if (n < WIDTH) text.insert(0, WIDTH - n, ' ');
  return text;
}

}  // namespace drovmere
