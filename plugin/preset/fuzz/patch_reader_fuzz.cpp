// libFuzzer target for the patch reader. Any input must be either refused
// with one of the reader's errors or read into a patch that keeps every
// invariant; a patch read this way must also survive writing and reading
// back unchanged, without warnings. A broken expectation aborts, which the
// fuzzer reports as a crash together with the input.

#include "plugin/preset/patch_reader.hpp"
#include "plugin/preset/patch_writer.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

using namespace drovmere;

// Prints the broken expectation, then aborts so the fuzzer records the input. It is a plain check,
// so it stays active whatever the build's assert settings.
void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "patch reader fuzz: %s\n", what);
    std::abort();
  }
}

// Restates the Patch invariants field by field over everything the reader fills. Notes beyond
// note_count and chain entries beyond chain_length are not inspected.
void check_invariants(const Patch& patch) {
  require(patch.sequencer <= 1, "sequencer byte out of range");
  require(patch.midi_in_mode <= static_cast<std::uint8_t>(MidiInMode::ignore), "midi-in mode out of range");
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    const ParamSpec& spec = PARAM_SPECS[i];
    const float v = patch.values[i];
    require(v >= spec.min && v <= spec.max, "value outside its range");
    // Stepped rows must hold whole numbers: 3.0 passes, 2.5 fails.
    if (spec.smoothing == SmoothingMode::stepped) require(std::trunc(v) == v, "stepped value not whole");
  }
  const Sequence& s = *patch.sequence;
  require(s.chain_length >= 1 && s.chain_length <= CHAIN_CAPACITY, "chain length out of range");
  for (std::size_t c = 0; c < s.chain_length; ++c) require(s.chain[c] < PATTERN_COUNT, "chain entry out of range");
  require(s.tempo >= MIN_TEMPO && s.tempo <= MAX_TEMPO, "tempo out of range");
  require(valid_meter(s.meter_beats, s.meter_unit), "meter invalid");
  for (const Pattern& p : s.patterns) {
    require(p.length >= 1 && p.length <= 64, "pattern length out of range");
    // The division must also divide 3840 exactly: 3, 5 and 256 pass, 7 fails.
    require(p.division >= 1 && p.division <= 256 && 3840 % p.division == 0, "division invalid");
    require(p.swing <= 750, "swing out of range");
    for (const Step& step : p.steps) {
      require(step.note_count <= NOTES_PER_STEP, "too many notes");
      require(step.probability <= 100, "probability out of range");
      require(step.ratchets >= 1 && step.ratchets <= 8, "ratchets out of range");
      require(step.random_ratchets <= 1, "random flag not a flag");
      for (std::size_t n = 0; n < step.note_count; ++n) {
        const StepNote& note = step.notes[n];
        require(note.velocity >= 0.0f && note.velocity <= 1.0f, "velocity out of range");
        require(note.length >= 1 && note.length <= 512, "note length out of range");
        require(note.gate >= 1 && note.gate <= 1000, "gate out of range");
        require(note.pitch <= 127, "pitch out of range");
        require(note.accent <= 1 && note.slide <= 1, "note flag not a flag");
      }
    }
  }
}

// A starting patch unlike the default one, for the read-back.
Patch other_base() {
  // Every field differs from the default base. If the text failed to supply a field, the read-back
  // would take this base's value and differ from the first read.
  Patch base;
  base.name = "other";
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) base.values[i] = PARAM_SPECS[i].max;
  base.sequencer = 1;
  base.midi_in_mode = 2;
  *base.sequence = Sequence{};
  base.sequence->seed = 12345;
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both bases are built once per process, not once per input.
  static const Patch base;
  static const Patch other = other_base();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const PatchReadResult result = read_patch_json(text, base);
  if (!result.ok()) {
    // A refusal must explain itself and must not also report warnings.
    require(!result.error.empty(), "refusal without a message");
    require(result.warnings.empty(), "refusal with warnings");
    return 0;
  }
  check_invariants(*result.patch);

  // The patch is written, read back over the other base and compared field by field. It is then
  // written again, and the text must match byte for byte.
  const std::string written = write_patch_json(*result.patch);
  const PatchReadResult again = read_patch_json(written, other);
  require(again.ok(), "written patch refused");
  require(again.warnings.empty(), "written patch read with warnings");
  const Patch& a = *result.patch;
  const Patch& b = *again.patch;
  require(a.name == b.name, "name changed");
  require(a.sequencer == b.sequencer && a.midi_in_mode == b.midi_in_mode, "switch bytes changed");
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) require(a.values[i] == b.values[i], "value changed");
  // sequence_eq compares musical content only, so slots beyond the recorded counts may differ.
  require(sequence_eq(*a.sequence, *b.sequence), "sequence changed");
  require(write_patch_json(b) == written, "second writing differs");
  return 0;
}
