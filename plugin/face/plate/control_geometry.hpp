#pragma once
// The numbers behind the control painters, apart from any pixel: where a
// knob or fader sits on its travel, which position a switch shows and where
// its pointer, lamps and labels go, where a knob's LEDs and a fader's moving
// parts lie, and the short texts beside a switch's positions.
//
// Plate units relative to the control body's top-left corner; angles in
// degrees, 0 straight up, positive clockwise. Single precision in the order
// written, so a painter and a test get the same numbers. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "plugin/face/geometry.hpp"
#include "plugin/face/paint/canvas.hpp"
#include "plugin/params/face_control.hpp"

namespace drovmere {

// Half a lamp's size: lamps are 5 units across.
inline constexpr float LAMP_HALF = 2.5f;

// Body sizes by kind (the placement's body rectangle has the same size).
inline constexpr float KNOB_BODY_SIZE = 104.0f;
inline constexpr float FADER_BODY_WIDTH = 60.0f;
inline constexpr float FADER_BODY_HEIGHT = 176.0f;
inline constexpr float FADER_TRAVEL = 136.0f;  // from the slot's bottom to its top
inline constexpr std::size_t KNOB_LED_COUNT = 21;
// A switch with this many positions or more is drawn wide, its lamps spread
// over 270 degrees and its selection shown in a box below.
inline constexpr std::uint32_t WIDE_SWITCH_POSITIONS = 6;

// A knob's or fader's place on its travel: t = clamp((value − min) /
// (max − min), 0, 1) raised to the skew, in double precision. A range that
// gives no number (min = max, NaN) counts as 0.
[[nodiscard]] double travel_fraction(const FaceControl& control, double value) noexcept;
// The same narrowed to single precision, as the painters take it.
[[nodiscard]] float travel_position(const FaceControl& control, double value) noexcept;

// The number of positions of a switch: its options, at least 1.
[[nodiscard]] std::uint32_t switch_positions(const FaceControl& control) noexcept;

// The position a switch value selects: rounded half away from zero, floored
// at 0, limited to count − 1.
[[nodiscard]] std::uint32_t selected_position(double value, std::uint32_t count) noexcept;

// The pointer angle of position k of count: 2 positions at ±15, 3 at −45, 0,
// +45, 4 and 5 thirty degrees apart about 0, 6 or more spread over −135..+135.
[[nodiscard]] float switch_angle(std::uint32_t k, std::uint32_t count) noexcept;

// A knob's pointer angle: clamp(position, 0, 1) × 270 − 135.
[[nodiscard]] float knob_angle(float position) noexcept;

// How many LEDs after the first the knob's position lights when nothing else
// decides: clamp(position, 0, 1) × 20, rounded half away from zero.
[[nodiscard]] std::uint32_t knob_lit_count(float position) noexcept;

// The centre of LED i (0..20, 13.5 degrees apart from −135) on the circle of
// radius 44 about the knob's centre (52, 52), on the 1/100 grid.
[[nodiscard]] Point knob_led_centre(std::size_t i) noexcept;

// Where a switch's parts lie for its position count.
struct SwitchFrame {
  float width = 0;   // the body: 176 × 146, or 150 × 170 when wide
  float height = 0;
  Point centre;      // the cap's centre
  float lamp_radius = 0;  // 43, or 42 when wide
  bool wide = false;
};
[[nodiscard]] SwitchFrame switch_frame(std::uint32_t count) noexcept;

// The top-left corner of the 5-unit lamp of position k, on the 1/10 grid.
[[nodiscard]] Point switch_lamp_corner(std::uint32_t k, std::uint32_t count) noexcept;

// The point position k's label is centred on: on the circle of radius 64
// about (88, 90), rounded to 1/10 and then down to 1/64 (narrow switches
// only; wide ones show their selection in a box).
[[nodiscard]] Point switch_label_anchor(std::uint32_t k, std::uint32_t count) noexcept;

// A fader's moving parts for a position (clamped to 0..1 here).
struct FaderParts {
  float bar_length = 0;            // position × 136
  std::optional<RoundedBox> bar;   // in the slot, only above position 0
  RoundedBox cap;                  // 46 × 28, its middle level with the bar's top
  RoundedBox grip;                 // the light line across the cap
};
[[nodiscard]] FaderParts fader_parts(float x, float y, float position) noexcept;

// The short text beside position k of a narrow switch: an option label of
// hyphenated words becomes their initials ("Low-pass" → "LP"); otherwise the
// label upper-cased, or its first word, or its first three characters,
// whichever first has fewer than 7 characters. Empty past the last label.
[[nodiscard]] std::string option_label_parts(const FaceControl& control, std::uint32_t k);

// A fader's value text, padded on the left with spaces to 7 characters so
// that short and long values end at the same place.
[[nodiscard]] std::string fader_value_text(const FaceControl& control, double value);

}  // namespace drovmere
