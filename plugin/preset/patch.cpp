/*
 * Builds the default patch, deep-copies patches and compares sequences by musical content. Each
 * Patch holds its sequence in a heap allocation of its own. The constructor fills it in place with
 * the demo sequence, a copy allocates a fresh Sequence, and sequence_eq walks patterns, steps,
 * notes and chain entries, stopping at the counts each one records.
 */
#include "plugin/preset/patch.hpp"

#include "core/base/check.hpp"

namespace drovmere {

Patch::Patch() : name("Init"), sequence(std::make_unique<Sequence>()), values(PARAM_DEFAULTS) {
  fill_default_sequence(*sequence);
}

// Copying a moved-from patch, whose sequence is null, gives a copy with a null sequence too.
Patch::Patch(const Patch& other)
    : name(other.name),
      sequence(other.sequence ? std::make_unique<Sequence>(*other.sequence) : nullptr),
      values(other.values),
      sequencer(other.sequencer),
      midi_in_mode(other.midi_in_mode) {}

Patch& Patch::operator=(const Patch& other) {
  // The full copy, including its sequence allocation, is built before anything is assigned. If the
  // copy throws, *this is left as it was.
  if (this != &other) *this = Patch(other);
  return *this;
}

void fill_default_sequence(Sequence& out) noexcept {
  // A freshly reset engine's sequence (default patterns, chain [0], tempo
  // 120 BPM, meter 4/4) with the demo content written over it.
  out = Sequence{};
  // The demo writer fills patterns and chain and returns the seed stored with them.
  out.seed = write_demo_content(out.patterns, out.chain, out.chain_length);
}

Sequence default_sequence() {
  auto sequence = std::make_unique<Sequence>();
  fill_default_sequence(*sequence);
  // The sequence is filled on the heap, then copied out by value.
  return *sequence;
}

namespace {

bool notes_equal(const StepNote& a, const StepNote& b) noexcept {
  return a.pitch == b.pitch && a.velocity == b.velocity && a.length == b.length &&
         a.gate == b.gate && a.accent == b.accent && a.slide == b.slide;
}

bool steps_equal(const Step& a, const Step& b) noexcept {
  if (a.note_count != b.note_count) return false;
  // Guards the note loop below, which reads up to note_count entries from the fixed notes array.
  DROVMERE_CHECK(a.note_count <= NOTES_PER_STEP);
  for (std::size_t n = 0; n < a.note_count; ++n) {
    if (!notes_equal(a.notes[n], b.notes[n])) return false;
  }
  return a.probability == b.probability && a.ratchets == b.ratchets &&
         a.random_ratchets == b.random_ratchets;
}

}  // namespace

bool sequence_eq(const Sequence& a, const Sequence& b) noexcept {
  for (std::size_t p = 0; p < PATTERN_COUNT; ++p) {
    const Pattern& pa = a.patterns[p];
    const Pattern& pb = b.patterns[p];
    if (pa.length != pb.length || pa.division != pb.division || pa.swing != pb.swing) return false;
    for (std::size_t s = 0; s < STEPS_PER_PATTERN; ++s) {
      if (!steps_equal(pa.steps[s], pb.steps[s])) return false;
    }
  }
  if (a.chain_length != b.chain_length) return false;
  // This check plays the same role for the chain array, whose entries beyond chain_length are
  // never compared.
  DROVMERE_CHECK(a.chain_length <= CHAIN_CAPACITY);
  for (std::size_t c = 0; c < a.chain_length; ++c) {
    if (a.chain[c] != b.chain[c]) return false;
  }
  return a.tempo == b.tempo && a.seed == b.seed && a.meter_beats == b.meter_beats &&
         a.meter_unit == b.meter_unit;
}

}  // namespace drovmere
