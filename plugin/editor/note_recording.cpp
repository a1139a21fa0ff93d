/*
 * Builds the note for a played key, picks the step from the selected or the packed playing
 * position, writes the note into it and sends that pattern; record_note also keeps the pitch as
 * the last one played.
 */
#include "plugin/editor/note_recording.hpp"

#include <algorithm>

#include "core/base/numeric.hpp"
#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/step_notes.hpp"

namespace drovmere {
namespace {

// The byte fields of the packed playing position.
constexpr int PLAYING_PATTERN_SHIFT = 8;
// Keeps the low byte: a playing value of 0x0305 gives pattern 3 and step 5.
constexpr std::int64_t PLAYING_BYTE = 0xFF;

}  // namespace

StepNote recorded_note(std::uint8_t pitch, float velocity) noexcept {
  StepNote note = new_note(pitch);
  // Rounds to hundredths: a velocity of 0.756 becomes 75.6, then 76, then 0.76.
  note.velocity = round_half_away(velocity * 100.0f) / 100.0f;
  return note;
}

bool record_played_note(PianoKeys& piano, StripState& strip, EditorSends& sends, std::uint8_t pitch, float velocity) {
  if (!strip.record) return false;
  const bool stopped = strip.playing < 0;
  std::uint64_t pattern_slot = strip.selected_pattern;
  std::uint64_t step_index = strip.selected_step;
  if (!stopped) {
    pattern_slot = static_cast<std::uint64_t>((strip.playing >> PLAYING_PATTERN_SHIFT) & PLAYING_BYTE);
    step_index = static_cast<std::uint64_t>(strip.playing & PLAYING_BYTE);
  }
  // Each byte field can reach 255, past the last pattern and step, so both are clamped.
  pattern_slot = std::min<std::uint64_t>(pattern_slot, PATTERN_COUNT - 1);
  step_index = std::min<std::uint64_t>(step_index, STEPS_PER_PATTERN - 1);

  // The note goes into a copy, so a refused insert leaves the sequence and the flag untouched.
  Step step = strip.sequence.patterns[pattern_slot].steps[step_index];
  if (!insert_note(step, recorded_note(pitch, velocity))) return false;
  piano.recorded_into_selected = stopped;
  strip.sequence.patterns[pattern_slot].steps[step_index] = step;
  send_working_pattern(sends, strip.sequence, static_cast<std::uint8_t>(pattern_slot));
  return true;
}

void record_note(PianoKeys& piano, StripState& strip, EditorSends& sends, std::uint8_t pitch, float velocity) {
  piano.last_pitch = pitch;
  record_played_note(piano, strip, sends, pitch, velocity);
}

}  // namespace drovmere
