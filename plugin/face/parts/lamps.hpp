#pragma once
// Lamps: the 5-unit LED dots of the faceplate (module headers, knob rings,
// switch positions, strip keys and step keys), and the LED pattern of a
// knob's ring.
//
// Painters take canvas-local plate units. Pure; any thread, each on its own
// canvas.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "plugin/face/geometry.hpp"
#include "plugin/face/paint/box_painter.hpp"
#include "plugin/face/paint/canvas.hpp"

namespace drovmere {

// A lamp's colour. draw_lamp paints every value above Blue as amber; None
// marks an optional lamp as absent (a button without lamp, an absent
// LedPattern).
enum class LampKind : std::uint8_t {
  Unlit = 0,
  Red = 1,
  Blue = 2,
  Amber = 3,
  None = 4,
};

// A lamp is a disc this many plate units across; callers that know its
// centre pass centre - LAMP_SIZE / 2.
inline constexpr float LAMP_SIZE = 5.0f;

// A lit lamp's colours: highlight, body and rim as 0xRRGGBB, the halo as
// 0xRRGGBBAA (alpha in the low byte).
struct LampColours {
  std::uint32_t highlight = 0;
  std::uint32_t body = 0;
  std::uint32_t rim = 0;
  std::uint32_t glow = 0;
  friend bool operator==(const LampColours&, const LampColours&) = default;
};

inline constexpr LampColours RED_LAMP{0xF6C9B8, 0xE07A62, 0xA46F67, 0xE07A6299};
inline constexpr LampColours BLUE_LAMP{0xE3E6F6, 0x9EA3C8, 0x3E4158, 0x9EA3C899};
inline constexpr LampColours AMBER_LAMP{0xF6E6C6, 0xD4B07A, 0x937F6D, 0xD4B07A99};

// The colours of a lit lamp of this kind: red, blue, or amber for anything
// else.
[[nodiscard]] const LampColours& lamp_colours(LampKind kind) noexcept;

// The two drop shadows every lamp has, first on top: a dark rim of 1.5 and a
// faint light edge below.
[[nodiscard]] std::array<BoxShadow, 2> lamp_rim_shadows() noexcept;

// The style of a lit lamp over `box`: a radial highlight-body-rim gradient
// centred 0.35 of the way into the box, the two given shadows and a coloured
// halo (blur 6, spread 1) below them.
[[nodiscard]] BoxStyle lamp_recipe(const RoundedBox& box, const BoxShadow& first, const BoxShadow& second,
                                   const LampColours& colours);

// The style of the lamp whose 5 x 5 box has its top-left corner at (x, y):
// the dark dot for Unlit, lamp_recipe for the others.
[[nodiscard]] BoxStyle lamp_style(LampKind kind, float x, float y);

// Paints that lamp.
void draw_lamp(Canvas& canvas, LampKind kind, float x, float y);

// How far beyond its 5 x 5 box a lamp's painting reaches, plate units: the
// halo grows the box by 1 and blurs it with a Gaussian of standard deviation
// 3 cut at three of them (9); a snapping canvas moves the box by up to half a
// unit; and room for the pixels around an edge.
inline constexpr float LAMP_REACH = 13.0f;

// The plate rectangle holding every pixel that the lamp at (x, y) paints,
// whatever its kind (x and y as for draw_lamp, in plate units).
[[nodiscard]] Rect lamp_area(float x, float y) noexcept;

// The 21 LEDs of a knob's ring, from -135 degrees (entry 0, lower left) to
// +135 degrees (entry 20), 13.5 degrees apart.
inline constexpr std::size_t LED_COUNT = 21;
using LedPattern = std::array<LampKind, LED_COUNT>;

// A pattern whose entry 0 is None: the knob derives its lamps from its
// position alone.
[[nodiscard]] constexpr LedPattern absent_led_pattern() noexcept {
  LedPattern p{};
  p.fill(LampKind::None);
  return p;
}
[[nodiscard]] constexpr bool is_absent(const LedPattern& pattern) noexcept {
  return pattern[0] == LampKind::None;
}

// The ends of a modulation ring on a knob's travel (0..1).
struct RingRange {
  double lo = 0;
  double hi = 0;
  friend bool operator==(const RingRange&, const RingRange&) = default;
};

// The LEDs of a knob at `position` (0..1 of its travel) with an optional
// modulation ring: entry 0 always red, entries up to round(20 x position)
// red, the rest of the ring's range (ends included) blue, everything else
// unlit. Red wins where both apply.
[[nodiscard]] LedPattern led_pattern(const std::optional<RingRange>& ring, double position) noexcept;

}  // namespace drovmere
