#pragma once
// The one-cycle sine table that the oscillators, the sub-oscillator, the FM
// modulator and the output stage's pan law all read, and its linear read.
//
// Threads: the table is built where the engine is constructed; the read is
// called by the audio thread, is noexcept and never allocates.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/base/numeric.hpp"

namespace drovmere {

// Positions per sine cycle: a power of two, so an index wraps with a mask.
// The table holds one more entry (sin(2 pi)), so linear interpolation may
// always read entry i + 1.
inline constexpr std::size_t SINE_TABLE_CYCLE = 4096;
inline constexpr std::size_t SINE_TABLE_ENTRIES = SINE_TABLE_CYCLE + 1;
static_assert((SINE_TABLE_CYCLE & (SINE_TABLE_CYCLE - 1)) == 0, "the sine cycle wraps with a mask");

using SineTable = std::array<float, SINE_TABLE_ENTRIES>;

// Linear read of the sine table at `phase` (cycles): position x = 4096 p,
// entry i = trunc(x) mod 4096, result sine[i] + (sine[i+1] - sine[i]) frac(x).
// The index conversion saturates, so even a negative or non-finite phase
// never reads outside the table (it gives a finite value or NaN).
// Audio thread; noexcept.
[[nodiscard]] inline float sine_table_read(const float* sine_table, float phase) noexcept {
  const float x = static_cast<float>(SINE_TABLE_CYCLE) * phase;
  const std::uint32_t i = saturate_cast<std::uint32_t>(x) % static_cast<std::uint32_t>(SINE_TABLE_CYCLE);
  const float a = sine_table[i];
  const float b = sine_table[i + 1];
  return a + (b - a) * (x - floor_exact(x));
}

// Fills the sine table: entry i = sin(2 pi i / 4096), computed in double and
// stored as float, for i = 0..4096. Engine construction.
void build_sine_table(SineTable& sine) noexcept;

}  // namespace drovmere
