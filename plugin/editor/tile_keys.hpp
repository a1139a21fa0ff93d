#pragma once
// The content keys of the faceplate's tiles: each key covers everything the
// tile's pixels depend on, so a tile is rendered again exactly when its key
// changes. A key is SipHash-1-3 under keys 0 and 0 over the tile's inputs in
// a fixed order, written little-endian (siphash.hpp); keys only need to be
// stable within one run.
//
// Also the values the control tiles are rendered from: a knob's or fader's
// value is quantised to 1/4096 of its travel for its key, and the tile is
// rendered from the value rebuilt from that, so the picture matches its key.
//
// Pure; window thread (any thread would do).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/seq/sequence.hpp"
#include "plugin/editor/control_values.hpp"
#include "plugin/editor/siphash.hpp"
#include "plugin/face/paint/control_flags.hpp"
#include "plugin/face/parts/lamps.hpp"
#include "plugin/face/plate/plate_layout.hpp"
#include "plugin/face/plate/readout.hpp"
#include "plugin/face/strip/strip_layout.hpp"

namespace drovmere {

// Steps of a knob's or fader's travel that its tile tells apart.
inline constexpr double CONTROL_VALUE_STEPS = 4096.0;

// A control's value as its tile key holds it: a switch's option index as an
// integer; otherwise round(n x 4096), n = clamp((value - min) / (max - min),
// 0, 1) raised to the skew (0 for a range that gives no number).
[[nodiscard]] std::int64_t quantised_value(const FaceControl& control, double value) noexcept;

// The plain value a control tile is rendered from: a switch's own value;
// otherwise min + (max - min) x clamp(q / 4096, 0, 1)^(1 / skew).
[[nodiscard]] double value_from_quantised(const FaceControl& control, double value, std::int64_t quantised) noexcept;

// The plain value of the first control with this id, in module order and
// then control order; 0 when no control has it.
[[nodiscard]] double control_value(const PlateLayout& layout, const ControlValues& values, std::string_view id);

// Writes a step into a hasher: each of its notes (pitch, velocity's bit
// pattern, length, gate, accent, slide), then the note count as a word,
// probability, ratchet count and random-ratchet flag.
void hash_step(SipHasher13& hasher, const Step& step) noexcept;

// Whether plate band `band` (plate y 256 band .. 256 band + 256) reaches into
// the sequencer module or its shadow, 40 below it: the strip's background in
// it then follows the layout key.
[[nodiscard]] std::uint64_t band_strip_word(const PlateLayout& layout, std::size_t band,
                                            std::uint64_t layout_key) noexcept;

[[nodiscard]] std::uint64_t band_key(float scale, std::uint64_t strip_word, float plate_height) noexcept;

// `hovered` is the zoom button under the pointer, none when the pointer is
// over none of them.
[[nodiscard]] std::uint64_t zoom_key(float scale, std::uint64_t selected, std::optional<std::uint64_t> hovered) noexcept;

[[nodiscard]] std::uint64_t readout_key(float scale, const std::array<ReadoutLine, 2>& lines, bool idle) noexcept;

// `leds` is the absent pattern when no modulation ring targets the control.
[[nodiscard]] std::uint64_t control_key(float scale, std::int64_t quantised, const ControlFlags& flags,
                                        const LedPattern& leds) noexcept;

// The key shared by the strip's head, settings and step editor tiles.
[[nodiscard]] std::uint64_t strip_key(const StripState& strip, float scale) noexcept;

// The head tile's key: the strip's key, or, while the status window shows a
// readout message in place of its own lines, a key over that and the
// message's lines.
[[nodiscard]] std::uint64_t head_key(const StripState& strip, float scale,
                                     const std::optional<std::array<ReadoutLine, 2>>& message) noexcept;

// The key of the step key at position k (0..15) of the selected step's page.
[[nodiscard]] std::uint64_t step_key_key(const StripState& strip, std::size_t k, float scale) noexcept;

// A tooltip card depends on its control, flip and scale only; the first two
// are in its name.
[[nodiscard]] std::uint64_t tooltip_key(float scale) noexcept;

}  // namespace drovmere
