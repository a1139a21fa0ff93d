#include "plugin/editor/editor_actions.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"
#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/step_entry.hpp"
#include "plugin/editor/step_notes.hpp"
#include "plugin/editor/typed_number.hpp"
#include "plugin/face/strip/strip_layout.hpp"
#include "plugin/face/strip/strip_tables.hpp"
#include "plugin/face/strip/strip_texts.hpp"

namespace drovmere {
namespace {

// Step keys per page.
// Typed values are limited to these ranges (in the stored unit).
constexpr double MAX_SWING = 750.0;  // thousandths of a step
constexpr double SWING_PER_PERCENT = 10.0;  // swing and gate are typed in percent, stored in thousandths
// One unit of the steppers: a hundredth of velocity, a tenth of a percent.
constexpr double VELOCITY_STEP = 0.01;
constexpr double TENTH_STEP = 0.1;

// The selected pattern, to change; a selection beyond H stops the program
// as reading it does.
Pattern& working_pattern(StripState& strip) {
  (void)selected_pattern(strip);
  return strip.sequence.patterns[strip.selected_pattern];
}

Step& working_step(StripState& strip) { return working_pattern(strip).steps[selected_step_index(strip)]; }

// A pattern's length as the sequencer plays it: 1..64.
std::uint64_t played_length(const Pattern& pattern) noexcept {
  return std::clamp<std::uint64_t>(pattern.length, 1, STEPS_PER_PATTERN);
}

void send_selected_pattern(const StripState& strip, EditorSends& sends) {
  (void)selected_pattern(strip);
  send_working_pattern(sends, strip.sequence, static_cast<std::uint8_t>(strip.selected_pattern));
}

// x rounded half away from zero and held to lo..hi, in floating point, so
// that no value (however large) wraps when it is stored.
double rounded_within(double x, double lo, double hi) noexcept { return std::clamp(round_half_away(x), lo, hi); }

// Sets accent or slide on every note of the selected step, or clears it on
// all when every note has it; a step without notes changes and sends
// nothing.
void toggle_note_flag(StripState& strip, EditorSends& sends, std::uint8_t StepNote::*flag) {
  Step& step = working_step(strip);
  const std::size_t count = note_count(step);
  if (count == 0) return;
  const auto notes = step.notes.begin();
  const auto end = notes + static_cast<std::ptrdiff_t>(count);
  const bool all_on = std::all_of(notes, end, [&](const StepNote& n) { return n.*flag != 0; });
  for (auto n = notes; n != end; ++n) (*n).*flag = all_on ? 0 : 1;
  send_selected_pattern(strip, sends);
}

// A step key of the page: select the step; while not recording, also empty
// a step with notes or give an empty one the last played pitch.
void press_step_key(StripState& strip, EditorSends& sends, const PianoKeys& piano, std::uint64_t key) {
  if (key >= STEPS_PER_PAGE) return;
  const std::uint64_t step = selected_step_index(strip) / STEPS_PER_PAGE * STEPS_PER_PAGE + key;
  if (step >= played_length(selected_pattern(strip))) return;
  strip.selected_step = step;
  if (strip.record) return;
  Step& target = working_step(strip);
  if (note_count(target) > 0) {
    remove_all_notes(target);
  } else {
    insert_note(target, new_note(piano.last_pitch));
  }
  send_selected_pattern(strip, sends);
}

}  // namespace

void apply_action(StripState& strip, EditorSends& sends, const PianoKeys& piano, EditorAction::Code code,
                  std::uint64_t index) {
  Sequence& sequence = strip.sequence;
  switch (code) {
    case EditorAction::select_pattern:
      if (index >= PATTERN_COUNT) return;
      strip.selected_pattern = index;
      strip.selected_step = std::min(strip.selected_step, played_length(sequence.patterns[index]) - 1);
      return;
    case EditorAction::select_page: {
      const std::uint64_t length = played_length(selected_pattern(strip));
      if (index >= PAGE_COUNT || STEPS_PER_PAGE * index >= length) return;
      strip.selected_step = std::min(length - 1, strip.selected_step % STEPS_PER_PAGE + STEPS_PER_PAGE * index);
      return;
    }
    case EditorAction::toggle_record:
      strip.record = !strip.record;
      return;
    case EditorAction::toggle_advance:
      strip.advance = !strip.advance;
      return;
    case EditorAction::select_step:
      press_step_key(strip, sends, piano, index);
      return;
    case EditorAction::chain_append:
      if (sequence.chain_length >= CHAIN_CAPACITY) return;
      sequence.chain[sequence.chain_length] = static_cast<std::uint8_t>(strip.selected_pattern);
      ++sequence.chain_length;
      send_working_settings(sends, strip.sequence);
      return;
    case EditorAction::chain_remove_last:
      // The entry stays in the array but is no longer played.
      if (sequence.chain_length < 2) return;
      --sequence.chain_length;
      send_working_settings(sends, strip.sequence);
      return;
    case EditorAction::chain_reset:
      sequence.chain[0] = static_cast<std::uint8_t>(strip.selected_pattern);
      sequence.chain_length = 1;
      send_working_settings(sends, strip.sequence);
      return;
    case EditorAction::clear_pattern:
      strip.selected_step = 0;
      working_pattern(strip) = Pattern{};
      send_selected_pattern(strip, sends);
      return;
    case EditorAction::toggle_random_ratchets: {
      Step& step = working_step(strip);
      step.random_ratchets = step.random_ratchets != 0 ? 0 : 1;
      send_selected_pattern(strip, sends);
      return;
    }
    case EditorAction::toggle_accent:
      toggle_note_flag(strip, sends, &StepNote::accent);
      return;
    case EditorAction::toggle_slide:
      toggle_note_flag(strip, sends, &StepNote::slide);
      return;
    case EditorAction::clear_step:
      clear_step(strip, sends);
      return;
    case EditorAction::delete_note:
      // Sent also when there was no such note, as the key promises a send.
      if (index < NOTES_PER_STEP) remove_note(working_step(strip), static_cast<std::size_t>(index));
      send_selected_pattern(strip, sends);
      return;
    default:
      return;  // typed and choice fields, and no action
  }
}

void edit_value(StripState& strip, EditorSends& sends, EditorAction::Code code, std::uint64_t index,
                std::string_view text) {
  if (!is_typed_field(code)) return;
  const std::optional<double> typed = parse_number(text);
  if (!typed) return;
  const double n = *typed;
  switch (code) {
    case EditorAction::pattern_length: {
      const auto length = static_cast<std::uint8_t>(rounded_within(n, 1.0, double{STEPS_PER_PATTERN}));
      strip.selected_step = std::min<std::uint64_t>(length - 1, strip.selected_step);
      working_pattern(strip).length = length;
      send_selected_pattern(strip, sends);
      return;
    }
    case EditorAction::swing:
      working_pattern(strip).swing = static_cast<std::uint16_t>(rounded_within(n * SWING_PER_PERCENT, 0.0, MAX_SWING));
      send_selected_pattern(strip, sends);
      return;
    case EditorAction::meter_beats:
      strip.sequence.meter_beats = static_cast<std::uint8_t>(rounded_within(n, 1.0, double{MAX_METER_BEATS}));
      send_working_settings(sends, strip.sequence);
      return;
    case EditorAction::step_probability:
      working_step(strip).probability = static_cast<std::uint8_t>(rounded_within(n, 0.0, double{MAX_PROBABILITY}));
      send_selected_pattern(strip, sends);
      return;
    case EditorAction::step_ratchets:
      working_step(strip).ratchets = static_cast<std::uint8_t>(rounded_within(n, 1.0, double{MAX_RATCHETS}));
      send_selected_pattern(strip, sends);
      return;
    default: {  // the note fields
      Step& step = working_step(strip);
      if (index < note_count(step)) {
        StepNote& note = step.notes[index];
        if (code == EditorAction::note_velocity) {
          note.velocity = static_cast<float>(std::clamp(n, 0.0, 1.0));
        } else if (code == EditorAction::note_length) {
          note.length = static_cast<std::uint16_t>(rounded_within(n, 1.0, double{MAX_NOTE_LENGTH}));
        } else {
          note.gate = static_cast<std::uint16_t>(rounded_within(n * SWING_PER_PERCENT, 1.0, double{MAX_NOTE_GATE}));
        }
        note = valid_note(note);
      }
      // Sent also for a note the step lacks.
      send_selected_pattern(strip, sends);
      return;
    }
  }
}

void clear_step(StripState& strip, EditorSends& sends) {
  working_step(strip) = Step{};
  send_selected_pattern(strip, sends);
}

std::optional<std::uint64_t> division_choice_index(const StripState& strip) {
  const std::uint16_t division = selected_pattern(strip).division;
  for (std::size_t row = 0; row < DIVISION_CHOICES.size(); ++row) {
    if (DIVISION_CHOICES[row].division == division) return row;
  }
  return std::nullopt;
}

void step_field(StripState& strip, EditorSends& sends, EditorAction::Code code, std::uint64_t index, int direction) {
  DROVMERE_CHECK(direction == -1 || direction == 1);
  commit_entry(strip, sends);
  if (!is_typed_field(code)) return;
  const double d = direction;
  const double current = parse_number(strip_field_text(strip, code, index)).value_or(0.0);
  double value = current + d;
  if (code == EditorAction::swing || code == EditorAction::note_gate) {
    value = current + TENTH_STEP * d;
  } else if (code == EditorAction::note_velocity) {
    value = round_half_away((current + VELOCITY_STEP * d) * 100.0) / 100.0;
  }
  edit_value(strip, sends, code, index, number_entry_text(value));
}

}  // namespace drovmere
