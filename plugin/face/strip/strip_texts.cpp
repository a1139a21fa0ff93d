#include "plugin/face/strip/strip_texts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"
#include "plugin/face/strip/strip_tables.hpp"
#include "framework/text/number_text.hpp"

namespace drovmere {
namespace {

// Tenths as a number text: 250 is "25", 255 is "25.5".
std::string tenths_text(std::uint16_t tenths) { return decimal_text(static_cast<double>(tenths) / 10.0); }

// Zero-pads to two digits; 100 and above print in full, and 24 bytes hold any 64-bit value.
std::string two_digits(std::uint64_t n) {
  char text[24];
  std::snprintf(text, sizeof text, "%02llu", static_cast<unsigned long long>(n));
  return text;
}

}  // namespace

// Produces the strings the strip displays from the editor's state: field values, division names,
// the status and keys lines, step summaries, the editor title and step key labels. selected_step
// builds on selected_pattern, so every field text passes through its bounds stop. A field's text
// is the in-progress entry text when that field is the one being edited.
const Pattern& selected_pattern(const StripView& state) {
  if (state.selected_pattern >= PATTERN_COUNT) fatal_stop("selected pattern beyond H");
  return state.sequence.patterns[state.selected_pattern];
}

std::uint64_t selected_step_index(const StripView& state) noexcept {
  return selected_step_slot(state.selected_step);
}

const Step& selected_step(const StripView& state) {
  return selected_pattern(state).steps[selected_step_index(state)];
}

// Clamping keeps every reader of step.notes inside the array, even if note_count were larger.
std::size_t note_count(const Step& step) noexcept { return std::min<std::size_t>(step.note_count, NOTES_PER_STEP); }

std::string division_name(std::uint16_t division) {
  for (const DivisionChoice& choice : DIVISION_CHOICES) {
    if (choice.division == division) return std::string(choice.label);
  }
  // A division missing from the table is printed numerically: 5 gives "5 per bar of 4/4".
  return std::to_string(division) + " per bar of 4/4";
}

std::string strip_field_text(const StripView& state, StripRegion::Code code, std::uint64_t index) {
  // Region equality compares indices only for index-carrying codes, so an entry on swing matches
  // whatever index is passed.
  if (!state.entry.is_none() && state.entry == StripRegion{code, index}) return std::string(state.entry_text);
  const Pattern& pattern = selected_pattern(state);
  const Step& step = selected_step(state);
  // For a note index past the step's count this returns null, and the note fields then read empty.
  const auto note = [&]() -> const StepNote* { return index < note_count(step) ? &step.notes[index] : nullptr; };
  switch (code) {
    case StripRegion::pattern_length: return std::to_string(pattern.length);
    case StripRegion::division: return division_name(pattern.division);
    case StripRegion::swing: return tenths_text(pattern.swing);
    case StripRegion::meter_beats: return std::to_string(state.sequence.meter_beats);
    case StripRegion::meter_unit: return std::to_string(state.sequence.meter_unit);
    case StripRegion::step_probability: return std::to_string(step.probability);
    case StripRegion::step_ratchets: return std::to_string(step.ratchets);
    case StripRegion::note_velocity:
      if (const StepNote* n = note()) {
        // Velocity is rounded to two decimals: 0.456 becomes 45.6, then 46, then 0.46.
        return decimal_text(round_half_away(static_cast<double>(n->velocity) * 100.0) / 100.0);
      }
      return {};
    case StripRegion::note_length:
      if (const StepNote* n = note()) return std::to_string(n->length);
      return {};
    case StripRegion::note_gate:
      if (const StepNote* n = note()) return tenths_text(n->gate);
      return {};
    default: return {};
  }
}

std::string status_text(std::int64_t playing) {
  if (playing < 0) return "STOPPED";
  const std::uint64_t position = static_cast<std::uint64_t>(playing);
  // The pattern is bits 8 to 15 and the step is the low 8 bits, with the pattern clamped to the
  // last one. 0x0104 gives "PLAYING B 05".
  const std::uint64_t pattern = std::min<std::uint64_t>((position >> 8) & 0xFF, PATTERN_COUNT - 1);
  return std::string("PLAYING ") + static_cast<char>('A' + pattern) + " " + two_digits((position & 0xFF) + 1);
}

std::string keys_text(std::int32_t transpose) {
  // Widening to 64 bits lets the most negative int32 be negated without overflow.
  const std::int64_t t = transpose;
  return std::string("KEYS ") + (t < 0 ? "\u2212" : "+") + std::to_string(t < 0 ? -t : t);
}

std::string step_summary(const Step& step) {
  std::string line;
  const auto add = [&line](const std::string& part) {
    if (!line.empty()) line += ' ';
    line += part;
  };
  // Hits show only from 2 upward, with "?" when they are random.
  if (step.ratchets >= 2) add("\u00d7" + std::to_string(step.ratchets) + (step.random_ratchets ? "?" : ""));
  if (step.probability < 100) add(std::to_string(step.probability) + "%");
  const std::size_t n = note_count(step);
  // Only the first n notes count, so slots past the clamped count are ignored.
  if (std::any_of(step.notes.begin(), step.notes.begin() + static_cast<std::ptrdiff_t>(n),
                  [](const StepNote& note) { return note.slide != 0; })) {
    add("~");
  }
  return line;
}

std::string step_editor_title(const StripView& state) {
  return std::string("PATTERN ") + pattern_letter(state.selected_pattern) + " \u00b7 STEP " +
         std::to_string(selected_step_index(state) + 1);
}

// Step numbers are shown one-based.
std::string step_key_label(std::uint64_t step) { return two_digits(step + 1); }

}  // namespace drovmere
