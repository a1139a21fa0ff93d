#pragma once
// The patch: everything a user keeps of a sound (name, sequence, the 77 plain
// parameter values, the sequencer switch and the MIDI-in mode), the default
// patch and sequence, and the comparison of two sequences.

#include "core/params/param_table.hpp"
#include "core/seq/sequence.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace drovmere {

// Invariants kept by everything that builds a Patch: `sequencer` is 0 or 1,
// `midi_in_mode` 0, 1 or 2, every value inside its PARAM_SPECS range and a
// whole number on stepped rows; the sequence keeps its records' ranges.
struct Patch {
  // The default patch: name "Init", every value its PARAM_SPECS default, the
  // default sequence, both switch bytes 0.
  Patch();

  // Copies share nothing: the sequence is copied into an allocation of its own.
  Patch(const Patch& other);
  Patch& operator=(const Patch& other);
  // A moved-from patch has no sequence; it may only be assigned or destroyed.
  Patch(Patch&&) noexcept = default;
  Patch& operator=(Patch&&) noexcept = default;
  ~Patch() = default;

  // The deep copy (same as the copy constructor).
  [[nodiscard]] Patch clone() const { return Patch(*this); }

  std::string name;
  // In an allocation of its own (about 50 KB); never null except after a move.
  std::unique_ptr<Sequence> sequence;
  // Plain values in PARAM_SPECS index order.
  std::array<float, PARAM_COUNT> values{};
  std::uint8_t sequencer = 0;     // 0 off, 1 on
  std::uint8_t midi_in_mode = 0;  // a MidiInMode: 0 transpose, 1 retrigger, 2 ignore
};

// The demo sequence every new patch starts with: the demo patterns, chain
// 0, 1, 2, 0, seed 0xF1A92026, tempo 120000 (120 BPM), meter 4/4.
[[nodiscard]] Sequence default_sequence();

// Writes the default sequence into `out` in place (no 50 KB temporary).
void fill_default_sequence(Sequence& out) noexcept;

// Whether two sequences hold the same musical content. Note slots beyond
// `note_count` and chain entries beyond `chain_length` are not compared;
// velocities compare as floats (a NaN equals nothing). Unlike the record's
// operator==, which compares every byte-level field, this is what decides
// whether a restored patch changed the sequence. Stops at the first
// difference. A note_count above 8 or a chain_length above 16 is a
// programming fault.
[[nodiscard]] bool sequence_eq(const Sequence& a, const Sequence& b) noexcept;

}  // namespace drovmere
