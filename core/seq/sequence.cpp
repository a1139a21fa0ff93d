/*
 * Builds and resets the sequencer's pattern material. SequencerState owns the bank through a
 * unique_ptr. reset() moves that bank out, clears each pattern in place, then rebuilds every other
 * field around the same block, so nothing is allocated after construction. write_demo_content
 * fills patterns 0 to 2 through the small helpers demo_note and add_note. It then writes the
 * four-entry chain 0, 1, 2, 0 and returns the demo seed.
 */
#include "core/seq/sequence.hpp"

#include <array>
#include <initializer_list>
#include <utility>

namespace drovmere {

// The only allocation of the bank; the private constructor below takes over an existing one
// instead.
SequencerState::SequencerState() : patterns(std::make_unique<PatternBank>()) {}

SequencerState::SequencerState(std::unique_ptr<PatternBank> bank) noexcept : patterns(std::move(bank)) {}

void SequencerState::reset() noexcept {
  // The bank is refilled in place: it is the sequencer's one heap block and
  // is never reallocated after construction.
  std::unique_ptr<PatternBank> bank = std::move(patterns);
  // Each pattern becomes a default Pattern. The move-assignment that follows gives every other
  // field its declared initial value while keeping this same bank pointer.
  for (Pattern& pattern : *bank) pattern = Pattern{};
  *this = SequencerState(std::move(bank));
}

namespace {

// One note with the given values; velocity 0.8, length 1 and gate 500 unless
// said otherwise, accent and slide off.
StepNote demo_note(std::uint8_t pitch, float velocity = 0.8f, std::uint16_t length = 1,
                   std::uint16_t gate = 500) noexcept {
  StepNote note;
  note.pitch = pitch;
  note.velocity = velocity;
  note.length = length;
  note.gate = gate;
  return note;
}

// There is no bound check, so callers must keep note_count below NOTES_PER_STEP (8). Step 10 of
// the swing pattern adds exactly eight notes.
void add_note(Step& step, const StepNote& note) noexcept {
  step.notes[step.note_count] = note;
  ++step.note_count;
}

// A bass line with chord stabs, slides, ratchets and chance.
void write_bass_pattern(Pattern& p) noexcept {
  p.division = 16;
  p.length = 16;
  p.swing = 250;
  constexpr auto pitches = std::to_array<std::uint8_t>({36, 36, 48, 39, 41, 36, 43, 46,
                                                        36, 36, 48, 51, 41, 43, 39, 34});
  static_assert(pitches.size() == 16, "one pitch per step");
  for (std::uint16_t s = 0; s < 16; ++s) {
    // Velocity cycles 0.55, 0.65, 0.75, 0.85 every four steps. Gate rises by 37 per step, from 300
    // at step 0 to 300 + 37 × 15 = 855 at step 15.
    StepNote note = demo_note(pitches[s], 0.55f + 0.1f * static_cast<float>(s % 4), 1,
                              static_cast<std::uint16_t>(300 + 37 * s));
    note.accent = (s % 4 == 0) ? 1 : 0;
    add_note(p.steps[s], note);
  }
  {
    // Step 2 becomes a slide, so on its last hit the note is held until the next playing step
    // takes it over or ends it.
    StepNote& n = p.steps[2].notes[0];
    n.pitch = 48;
    n.velocity = 0.8f;
    n.gate = 900;
    n.slide = 1;
  }
  // Steps 4 and 12 each get a three-note chord on top of their bass note, with lengths of 2, 3 and
  // 4 steps.
  add_note(p.steps[4], demo_note(60, 0.5f, 2, 920));
  add_note(p.steps[4], demo_note(63, 0.5f, 3, 720));
  add_note(p.steps[4], demo_note(67, 0.5f, 4, 520));
  p.steps[7].ratchets = 3;
  {
    StepNote& n = p.steps[8].notes[0];
    n.pitch = 36;
    n.velocity = 0.8f;
    n.gate = 500;
    n.accent = 0;
    n.slide = 1;
  }
  {
    StepNote& n = p.steps[9].notes[0];
    n.pitch = 36;
    n.velocity = 0.8f;
    n.gate = 500;
    n.slide = 1;
  }
  p.steps[11].ratchets = 4;
  p.steps[11].random_ratchets = 1;
  add_note(p.steps[12], demo_note(58, 0.5f, 2, 920));
  add_note(p.steps[12], demo_note(62, 0.5f, 3, 720));
  add_note(p.steps[12], demo_note(65, 0.5f, 4, 520));
  p.steps[14].probability = 60;
  p.steps[15].probability = 40;
}

// An arpeggio in triplet steps with a held bass every third step.
void write_arpeggio_pattern(Pattern& p) noexcept {
  p.division = 12;
  p.length = 12;
  p.swing = 0;
  constexpr auto pitches = std::to_array<std::uint8_t>({60, 64, 67, 72});
  for (std::uint8_t s = 0; s < 12; ++s) {
    Step& step = p.steps[s];
    // Step s plays pitches[s % 4], with a bass note on every third step. For example, step 5 plays
    // 64 at 70% chance with 3 random hits.
    add_note(step, demo_note(pitches[s % 4], 0.8f, 1, 650));
    if (s % 3 == 0) add_note(step, demo_note(48, 0.6f, 3, 800));
    step.probability = (s % 2 == 0) ? 100 : 70;
    step.ratchets = static_cast<std::uint8_t>(s % 3 + 1);
    step.random_ratchets = (s == 1 || s == 5 || s == 9) ? 1 : 0;
  }
}

// An odd-length line in sixteenth triplets, heavy swing, ending in a chord.
void write_swing_pattern(Pattern& p) noexcept {
  p.division = 24;
  p.length = 11;
  p.swing = 450;
  StepNote slide55 = demo_note(55);
  slide55.slide = 1;
  add_note(p.steps[0], slide55);
  add_note(p.steps[1], slide55);
  p.steps[2].probability = 50;
  add_note(p.steps[3], demo_note(61));
  StepNote slide63 = demo_note(63);
  slide63.slide = 1;
  add_note(p.steps[4], slide63);
  add_note(p.steps[6], demo_note(67));
  p.steps[7].probability = 50;
  add_note(p.steps[8], demo_note(71));
  add_note(p.steps[9], demo_note(73));
  for (std::uint8_t pitch : {48, 52, 55, 59, 62, 65, 69, 72}) {
    add_note(p.steps[10], demo_note(pitch, 0.35f, 1, 1000));
  }
  p.steps[10].ratchets = 2;
}

}  // namespace

std::uint64_t write_demo_content(PatternBank& bank, std::array<std::uint8_t, CHAIN_CAPACITY>& chain,
                                 std::uint64_t& chain_length) noexcept {
  write_bass_pattern(bank[0]);
  write_arpeggio_pattern(bank[1]);
  write_swing_pattern(bank[2]);
  // Entries beyond chain_length are ignored, but the fill still clears any leftovers first.
  chain.fill(0);
  chain[0] = 0;
  chain[1] = 1;
  chain[2] = 2;
  chain[3] = 0;
  chain_length = 4;
  return 0xF1A92026ull;
}

}  // namespace drovmere
