/*
 * Edits a step's note slots in place. valid_note clamps each value; insert_note rebuilds the slots
 * in pitch order from valid notes; remove_note shifts the later notes down. insert_note and
 * remove_all_notes also hold the step's chance and hit count to their limits.
 */
#include "plugin/editor/step_notes.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "plugin/face/strip/strip_texts.hpp"

namespace drovmere {

StepNote new_note(std::uint8_t pitch) noexcept {
  StepNote note;
  note.pitch = pitch;
  return note;
}

StepNote valid_note(StepNote note) noexcept {
  // std::clamp would pass a NaN through unchanged, since every comparison with it is false, so NaN
  // is caught first.
  note.velocity = std::isnan(note.velocity) ? 0.0f : std::clamp(note.velocity, 0.0f, 1.0f);
  note.length = std::clamp<std::uint16_t>(note.length, 1, MAX_NOTE_LENGTH);
  note.gate = std::clamp<std::uint16_t>(note.gate, 1, MAX_NOTE_GATE);
  // The pitch is unsigned, so only the upper limit applies.
  note.pitch = std::min(note.pitch, MAX_PITCH);
  return note;
}

void limit_step_counts(Step& step) noexcept {
  step.probability = std::min(step.probability, MAX_PROBABILITY);
  step.ratchets = std::clamp<std::uint8_t>(step.ratchets, 1, MAX_RATCHETS);
}

bool insert_note(Step& step, const StepNote& note) noexcept {
  // Compared as it will be stored, so a pitch above 127 cannot slip in
  // beside a 127 already there.
  const StepNote added = valid_note(note);
  const std::size_t count = note_count(step);
  const auto held = step.notes.begin();
  if (count == NOTES_PER_STEP ||
      std::any_of(held, held + static_cast<std::ptrdiff_t>(count),
                  [&](const StepNote& n) { return n.pitch == added.pitch; })) {
    return false;
  }
  std::array<StepNote, NOTES_PER_STEP> sorted{};
  std::copy(held, held + static_cast<std::ptrdiff_t>(count), sorted.begin());
  sorted[count] = added;
  // Stable: notes already held above 127 read as 127 once made valid and
  // keep their order.
  std::stable_sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(count + 1),
                   [](const StepNote& a, const StepNote& b) { return a.pitch < b.pitch; });
  // Every slot is reset first, so the slots past the new count hold the default note.
  step.notes.fill(StepNote{});
  step.note_count = 0;
  for (std::size_t i = 0; i <= count; ++i) step.notes[step.note_count++] = valid_note(sorted[i]);
  limit_step_counts(step);
  return true;
}

bool remove_note(Step& step, std::size_t index) noexcept {
  const std::size_t count = note_count(step);
  if (index >= count) return false;
  // Example: with 3 notes and index 1 removed, slot 2 moves to slot 1, slot 2 becomes the default
  // note and the count becomes 2. Unlike insert_note, chance and hit count are left as they are.
  std::copy(step.notes.begin() + static_cast<std::ptrdiff_t>(index + 1),
            step.notes.begin() + static_cast<std::ptrdiff_t>(count),
            step.notes.begin() + static_cast<std::ptrdiff_t>(index));
  step.notes[count - 1] = StepNote{};
  step.note_count = static_cast<std::uint8_t>(count - 1);
  return true;
}

void remove_all_notes(Step& step) noexcept {
  step.notes.fill(StepNote{});
  step.note_count = 0;
  limit_step_counts(step);
}

}  // namespace drovmere
