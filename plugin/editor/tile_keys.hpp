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
#include <span>
#include <string_view>

#include "core/seq/sequence.hpp"
#include "plugin/editor/control_values.hpp"
#include "plugin/editor/siphash.hpp"
#include "plugin/editor/strip_state.hpp"
#include "plugin/face/plate/control_painter.hpp"
#include "plugin/face/parts/lamps.hpp"
#include "plugin/face/plate/plate_layout.hpp"
#include "plugin/face/plate/readout.hpp"
#include "plugin/face/strip/strip_layout.hpp"
#include "plugin/face/strip/strip_parts.hpp"
#include "plugin/face/strip/strip_windows.hpp"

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
// over none of them; `disabled` has bit k set for a disabled button k.
[[nodiscard]] std::uint64_t zoom_key(float scale, std::uint64_t selected, std::optional<std::uint64_t> hovered,
                                     std::uint64_t disabled) noexcept;

// A readout window's first line is a part of its tile (readout_line1_area),
// so the tile's key holds the second line alone, after the word 2.
[[nodiscard]] std::uint64_t readout_key(float scale, const ReadoutLine& line2) noexcept;

// What the first line's part shows, as a word: the hash of the line's text
// and the idle flag (byte), which sets its colour.
[[nodiscard]] std::uint64_t readout_line1_content(const ReadoutLine& line1, bool idle) noexcept;

// `leds` is the absent pattern when no modulation ring targets the control.
[[nodiscard]] std::uint64_t control_key(float scale, std::int64_t quantised, const ControlFlags& flags,
                                        const LedPattern& leds) noexcept;

// The strip's tiles drawn from the whole strip state.
enum class StripTile : std::uint8_t { head, settings, step_editor };

// A strip tile's key. Its items are those of a key common to the three
// tiles, in this order: the selected pattern's length, division and swing,
// its 64 steps, the selected pattern and step, record and advance; the
// hover, pressed and focus slots (1 and the action when set, else 0); the
// open entry (likewise, with its typed text); the scale; the chain length,
// 16 and the 16 chain entries, meter beats and unit; for each pattern
// whether one of its first length steps has a note. But a slot whose action
// the tile does not draw counts as empty, and the playing position and the
// transposition are left out: only the tiles' parts show them, and those
// have keys of their own (below).
[[nodiscard]] std::uint64_t strip_tile_key(const StripState& strip, StripTile tile, float scale) noexcept;

// The key of step key k (0..15) of the selected step's page, apart from its
// playing lamp (a part, below): the step it shows, its number, whether it is
// the selected one and within the pattern's length, whether it is hovered,
// pressed and focused, and the scale.
[[nodiscard]] std::uint64_t step_key_key(const StripState& strip, std::size_t k, float scale) noexcept;

// The head's key: its strip tile key, and, while its status window shows a
// readout message in place of its own lines, a key over that and the word 1
// (the message's smaller letters move the edges of the window's part).
[[nodiscard]] std::uint64_t head_tile_key(const StripState& strip, float scale, bool message) noexcept;

// What a part of a tile (strip_parts.hpp) shows, as a word: a lamp's kind
// (its LampKind value), the lit chain entry (-1 for none), or this hash of
// what a slab of the status window shows: the count of its cells, then for
// each cell its line's colour, size, line height and cells flag, its column
// and the character there (U+FFFFFFFF past the line's end).
[[nodiscard]] std::uint64_t status_slab_content(std::span<const WindowLine> lines, std::span<const StatusCell> cells);

// A part's key: its tile's key, then what each of the things the part
// shows shows (a word each), so that a part is rendered again when its tile
// or anything in it changes.
[[nodiscard]] std::uint64_t part_key(std::uint64_t tile_key, std::span<const std::uint64_t> contents) noexcept;

// A tooltip card depends on its control, flip and scale only; the first two
// are in its name.
[[nodiscard]] std::uint64_t tooltip_key(float scale) noexcept;

}  // namespace drovmere
