/*
 * Builds the 64-bit keys that decide when a faceplate tile or one of its parts must be drawn
 * again, by feeding the tile's inputs into a SipHasher13 in a fixed order. Control tiles pass
 * their value through quantised_value for the key, and value_from_quantised turns that key value
 * back into the value the tile is drawn from. The three strip tiles share one hash in
 * strip_tile_key, which head_tile_key wraps when a message is shown. Part contents such as
 * readout_line1_content, status_slab_content and lamp words are combined with their tile's key by
 * part_key. Most tile keys start from scaled_hasher, so a change of scale changes all of them.
 */
#include "plugin/editor/tile_keys.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"
#include "framework/text/utf8.hpp"
#include "plugin/face/plate/faceplate_composer.hpp"

namespace drovmere {
namespace {

// The normalised travel of a knob or fader: clamp((value - min) / (max -
// min), 0, 1); a range that gives no number (min = max, NaN) counts as 0.
double clamped_travel(const FaceControl& control, double value) noexcept {
  // Example: min 0, max 10, value 2.5 gives t = 0.25.
  const double t = (value - control.min) / (control.max - control.min);
  // The negated comparison also catches NaN, since any comparison with NaN is false, so a 0/0
  // range yields 0 rather than NaN.
  if (!(t > 0.0)) return 0.0;
  return std::min(t, 1.0);
}

// The scale goes in first, so every key built on this hasher changes when the scale does.
SipHasher13 scaled_hasher(float scale) noexcept {
  SipHasher13 hasher;
  hasher.write_f32(scale);
  return hasher;
}

// A strip slot: 1 and the action when set, else 0.
void hash_slot(SipHasher13& hasher, const EditorAction& action) noexcept {
  // The presence word keeps an empty slot apart from a set action, whatever bytes that action's
  // own hash begins with.
  hasher.write_u64(action.is_none() ? 0 : 1);
  if (!action.is_none()) action.hash(hasher);
}

const Pattern& selected_pattern_of(const StripState& strip) noexcept {
  return strip.sequence.patterns[selected_pattern_slot(strip.selected_pattern)];
}

bool has_notes_within_length(const Pattern& pattern) noexcept {
  // Capping the length at STEPS_PER_PATTERN keeps the searched range within the steps however
  // large the stored length is.
  const std::size_t length = std::min<std::size_t>(pattern.length, STEPS_PER_PATTERN);
  return std::any_of(pattern.steps.begin(), pattern.steps.begin() + static_cast<std::ptrdiff_t>(length),
                     [](const Step& step) { return step.note_count > 0; });
}

bool is_step_key(const EditorAction& action, std::size_t k) noexcept {
  return action.code == EditorAction::select_step && action.index == k;
}

}  // namespace

std::int64_t quantised_value(const FaceControl& control, double value) noexcept {
  // A switch's value is kept as a saturated integer, with no scaling by its range.
  if (control.kind == ControlKind::switch_) return saturate_cast<std::int64_t>(value);
  // Example: travel 0.25 with skew 1 gives n = 0.25 and a key value of 1024; with skew 2 it gives
  // n = 0.0625 and 256.
  const double n = std::pow(clamped_travel(control, value), control.skew);
  return saturate_cast<std::int64_t>(round_half_away(n * CONTROL_VALUE_STEPS));
}

double value_from_quantised(const FaceControl& control, double value, std::int64_t quantised) noexcept {
  if (control.kind == ControlKind::switch_) return value;
  // This inverts quantised_value. For q = 256, skew 2, min 0 and max 10, n = 0.0625, its square
  // root is 0.25, and the drawn value is 2.5.
  const double n = std::clamp(static_cast<double>(quantised) / CONTROL_VALUE_STEPS, 0.0, 1.0);
  return control.min + (control.max - control.min) * std::pow(n, 1.0 / control.skew);
}

double control_value(const PlateLayout& layout, const ControlValues& values, std::string_view id) {
  return value_by_id(layout, values, id);
}

void hash_step(SipHasher13& hasher, const Step& step) noexcept {
  // Only the first NOTES_PER_STEP notes are read, but the raw count is written afterwards, so
  // counts beyond the cap still change the hash.
  const std::size_t count = std::min<std::size_t>(step.note_count, NOTES_PER_STEP);
  for (std::size_t i = 0; i < count; ++i) {
    const StepNote& note = step.notes[i];
    hasher.write_u8(note.pitch);
    hasher.write_f32(note.velocity);
    hasher.write_u16(note.length);
    hasher.write_u16(note.gate);
    hasher.write_u8(note.accent);
    hasher.write_u8(note.slide);
  }
  hasher.write_u64(step.note_count);
  hasher.write_u8(step.probability);
  hasher.write_u8(step.ratchets);
  hasher.write_u8(step.random_ratchets);
}

std::uint64_t band_strip_word(const PlateLayout& layout, std::size_t band, std::uint64_t layout_key) noexcept {
  const auto sequencer = std::find_if(layout.modules.begin(), layout.modules.end(),
                                      [](const ModuleLayout& m) { return m.id == "sequencer"; });
  // Without a sequencer module no band carries the strip's background, so every band gets the word
  // 0.
  if (sequencer == layout.modules.end()) return 0;
  const float band_top = static_cast<float>(band) * 256.0f;
  const float top = sequencer->rect.y;
  // Example: band 2 covers 512..768. A sequencer at y 700 with height 100 reaches 840 with its
  // shadow, so 768 > 700 and 840 > 512, and the band overlaps.
  if (!(band_top + 256.0f > top && top + sequencer->rect.height + 40.0f > band_top)) return 0;
  SipHasher13 hasher;
  // Only overlapping bands follow the layout key, so a layout change leaves the key of every other
  // band as it was.
  hasher.write_u64(layout_key);
  return hasher.finish();
}

std::uint64_t band_key(float scale, std::uint64_t strip_word, float plate_height) noexcept {
  SipHasher13 hasher = scaled_hasher(scale);
  hasher.write_u64(strip_word);
  hasher.write_f32(plate_height);
  return hasher.finish();
}

std::uint64_t zoom_key(float scale, std::uint64_t selected, std::optional<std::uint64_t> hovered,
                       std::uint64_t disabled) noexcept {
  SipHasher13 hasher = scaled_hasher(scale);
  hasher.write_u64(selected);
  // The flag written first keeps "nothing hovered" apart from "button 0 hovered".
  hasher.write_u64(hovered ? 1 : 0);
  if (hovered) hasher.write_u64(*hovered);
  hasher.write_u64(disabled);
  return hasher.finish();
}

std::uint64_t readout_key(float scale, const ReadoutLine& line2) noexcept {
  SipHasher13 hasher = scaled_hasher(scale);
  hasher.write_u64(2);
  hasher.write_text(line2.text());
  return hasher.finish();
}

std::uint64_t readout_line1_content(const ReadoutLine& line1, bool idle) noexcept {
  SipHasher13 hasher;
  hasher.write_text(line1.text());
  // The idle flag is hashed with the text because it changes the line's colour without changing
  // its characters.
  hasher.write_u8(idle ? 1 : 0);
  return hasher.finish();
}

std::uint64_t control_key(float scale, std::int64_t quantised, const ControlFlags& flags,
                          const LedPattern& leds) noexcept {
  SipHasher13 hasher = scaled_hasher(scale);
  hasher.write_i64(quantised);
  hasher.write_u8(flags.hovered);
  hasher.write_u8(flags.pressed);
  hasher.write_u8(flags.focused);
  hasher.write_u8(0);
  const bool present = !is_absent(leds);
  // The lamp kinds are hashed only when a pattern is present, and the flag keeps an absent pattern
  // apart from an empty one.
  hasher.write_u64(present ? 1 : 0);
  if (present) {
    hasher.write_u64(LED_COUNT);
    for (const LampKind led : leds) hasher.write_u64(static_cast<std::uint64_t>(led));
  }
  return hasher.finish();
}

std::uint64_t strip_tile_key(const StripState& strip, StripTile tile, float scale) noexcept {
  // A slot counts when the tile draws its action.
  const auto drawn = [tile](const EditorAction& action) {
    if (action.is_none()) return false;
    switch (tile) {
      // These tests depend on the order of EditorAction's codes. Each tile owns one contiguous
      // range of them.
      case StripTile::head: return action.code <= EditorAction::toggle_advance;
      case StripTile::settings:
        return action.code >= EditorAction::pattern_length && action.code <= EditorAction::clear_pattern;
      case StripTile::step_editor:
        return action.code >= EditorAction::step_probability && action.code <= EditorAction::delete_note;
    }
    return false;
  };
  const auto slot = [&](SipHasher13& hasher, const EditorAction& action) {
    // An action this tile does not draw is hashed as an empty slot, so hovering another tile's
    // control leaves this key unchanged.
    hash_slot(hasher, drawn(action) ? action : EditorAction{});
  };
  const Pattern& pattern = selected_pattern_of(strip);
  SipHasher13 hasher;
  hasher.write_u64(pattern.length);
  hasher.write_u16(pattern.division);
  hasher.write_u16(pattern.swing);
  // Every step of the selected pattern is hashed, including steps past its length.
  for (const Step& step : pattern.steps) hash_step(hasher, step);
  hasher.write_u64(strip.selected_pattern);
  hasher.write_u64(strip.selected_step);
  hasher.write_u8(strip.record ? 1 : 0);
  hasher.write_u8(strip.advance ? 1 : 0);
  slot(hasher, strip.hover);
  slot(hasher, strip.pressed);
  slot(hasher, strip.focus);
  slot(hasher, strip.entry);
  // The typed text counts only when this tile draws the open entry.
  if (drawn(strip.entry)) hasher.write_text(strip.entry_text);
  hasher.write_f32(scale);
  const Sequence& sequence = strip.sequence;
  hasher.write_u64(sequence.chain_length);
  hasher.write_u64(CHAIN_CAPACITY);
  for (const std::uint8_t entry : sequence.chain) hasher.write_u64(entry);
  hasher.write_u8(sequence.meter_beats);
  hasher.write_u8(sequence.meter_unit);
  // One byte is written per pattern, however many patterns the sequence holds.
  for (const Pattern& p : sequence.patterns) hasher.write_u8(has_notes_within_length(p) ? 1 : 0);
  return hasher.finish();
}

std::uint64_t step_key_key(const StripState& strip, std::size_t k, float scale) noexcept {
  const Pattern& pattern = selected_pattern_of(strip);
  // Clearing the low four bits finds the start of the 16-step page. Example: selected step 37
  // gives 32, and k = 5 gives s = 37.
  const std::uint64_t s = (strip.selected_step & ~std::uint64_t{15}) + k;
  SipHasher13 hasher;
  // The index is clamped to the last step so s never reads past the steps. s itself is hashed
  // next, so clamped keys still differ.
  hash_step(hasher, pattern.steps[std::min<std::uint64_t>(s, STEPS_PER_PATTERN - 1)]);
  hasher.write_u64(s);
  hasher.write_u8(s == strip.selected_step ? 1 : 0);
  hasher.write_u8(s < pattern.length ? 1 : 0);
  hasher.write_u8(is_step_key(strip.hover, k) ? 1 : 0);
  hasher.write_u8(is_step_key(strip.pressed, k) ? 1 : 0);
  hasher.write_u8(is_step_key(strip.focus, k) ? 1 : 0);
  hasher.write_f32(scale);
  return hasher.finish();
}

std::uint64_t head_tile_key(const StripState& strip, float scale, bool message) noexcept {
  const std::uint64_t key = strip_tile_key(strip, StripTile::head, scale);
  // Without a message, the head's key is the same as its strip tile key.
  if (!message) return key;
  SipHasher13 hasher;
  hasher.write_u64(key);
  hasher.write_u64(1);
  return hasher.finish();
}

std::uint64_t status_slab_content(std::span<const WindowLine> lines, std::span<const StatusCell> cells) {
  std::vector<std::u32string> characters;
  // Each line is decoded into code points once, so a cell's column counts characters rather than
  // UTF-8 bytes.
  for (const WindowLine& line : lines) characters.push_back(decode_utf8(line.text));
  SipHasher13 hasher;
  hasher.write_u64(cells.size());
  for (const StatusCell& cell : cells) {
    // Each cell's line index must name one of the given lines.
    DROVMERE_CHECK(cell.line < lines.size());
    const WindowLine& line = lines[cell.line];
    for (const float channel : {line.colour.r, line.colour.g, line.colour.b, line.colour.a}) hasher.write_f32(channel);
    hasher.write_f32(line.size);
    hasher.write_f32(line.line_height);
    hasher.write_u8(line.cells ? 1 : 0);
    hasher.write_u8(cell.column);
    const std::u32string& shown = characters[cell.line];
    // Example: on the line "AB", column 3 lies past the end and is hashed as all ones.
    hasher.write_u32(cell.column < shown.size() ? static_cast<std::uint32_t>(shown[cell.column]) : ~std::uint32_t{0});
  }
  return hasher.finish();
}

std::uint64_t part_key(std::uint64_t tile_key, std::span<const std::uint64_t> contents) noexcept {
  SipHasher13 hasher;
  hasher.write_u64(tile_key);
  // The contents are hashed in the order given, so reordering them changes the key even when the
  // values stay the same.
  for (const std::uint64_t content : contents) hasher.write_u64(content);
  return hasher.finish();
}

// Only the scale is hashed here, because the control and flip are already part of the tile's name.
std::uint64_t tooltip_key(float scale) noexcept { return scaled_hasher(scale).finish(); }

}  // namespace drovmere
