/*
 * Builds the two sequences the faceplate pictures and benchmarks show, each held in a
 * function-local static so the returned view's sequence lasts the whole run.
 */
#include "bench/faceplate/scenes.hpp"

#include "core/seq/sequence.hpp"
#include "plugin/preset/patch.hpp"

namespace drovmere::scenes {
namespace {

// Starts from the default sequence and rewrites only step 1 of pattern A.
Sequence eight_note_sequence() {
  Sequence sequence = default_sequence();
  Step& step = sequence.patterns[0].steps[0];
  constexpr std::uint8_t PITCHES[8] = {48, 52, 55, 60, 64, 67, 71, 72};
  step.note_count = 8;
  for (std::size_t i = 0; i < 8; ++i) {
    StepNote& note = step.notes[i];
    note = StepNote{};
    note.pitch = PITCHES[i];
    // Velocities climb from 0.5 at the first note to 0.9375 at the eighth; lengths cycle 1, 2, 3.
    note.velocity = 0.5f + 0.0625f * static_cast<float>(i);
    note.length = static_cast<std::uint16_t>(1 + i % 3);
    // Gates run from 250 up to 880 in steps of 90.
    note.gate = static_cast<std::uint16_t>(250 + 90 * i);
  }
  step.notes[3].accent = 1;
  step.notes[7].slide = 1;
  step.ratchets = 3;
  step.random_ratchets = 1;
  step.probability = 75;
  return sequence;
}

}  // namespace

StripView default_state() {
  static const Sequence sequence = default_sequence();
  return StripView{sequence};
}

StripView eight_note_state() {
  static const Sequence sequence = eight_note_sequence();
  return StripView{sequence};
}

}  // namespace drovmere::scenes
