#pragma once
// The unison copies of one oscillator of one voice, computed side by side:
// one lane per copy, padded to UNISON_LANES, so the compiler can work on all
// copies at once. Each lane's arithmetic is exactly that of
// oscillator_sample (core/dsp/oscillator.hpp) for one copy, operation for
// operation, so the results are bit-identical to calling it copy by copy;
// only the copies are interleaved.
//
// Audio thread; noexcept; nothing allocates.

#include <cstddef>

#include "core/dsp/oscillator.hpp"

namespace drovmere {

// Lanes of a bank: the most unison copies, rounded up to a whole vector.
inline constexpr std::size_t UNISON_LANES = 8;
static_assert(MAX_UNISON <= UNISON_LANES, "every unison copy has a lane");

// One sample of every lane of a custom-shape bank: out[l] is what
// oscillator_sample(phases[l], SHAPE_CUSTOM, sine, weights, steps[l]) returns,
// and phases[l] advances as it would. All UNISON_LANES lanes are computed;
// unused lanes only need finite phases and steps. Audio thread.
void custom_bank(float* phases, const float* steps, const float* sine_table, const float* weights,
                 float* out) noexcept;

// Both oscillators of a voice on the custom shape: exactly custom_bank on
// each, in one interleaved pass where the processor allows. Audio thread.
void custom_bank_pair(float* phases1, const float* steps1, float* phases2, const float* steps2,
                      const float* sine_table, const float* weights, float* out1, float* out2) noexcept;

// The same for the sine shape. Audio thread.
void sine_bank(float* phases, const float* steps, const float* sine_table, float* out) noexcept;

// The builds the banks choose between (oscillator_bank.cpp and
// oscillator_bank_avx2.cpp), also for tests that compare each with
// oscillator_sample. The AVX2 ones may only be called when bank_has_avx2()
// is true. Audio thread.
void custom_bank_baseline(float* phases, const float* steps, const float* sine_table, const float* weights,
                          float* out) noexcept;
void custom_bank_avx2(float* phases, const float* steps, const float* sine_table, const float* weights,
                      float* out) noexcept;
void custom_bank_pair_avx2(float* phases1, const float* steps1, float* phases2, const float* steps2,
                           const float* sine_table, const float* weights, float* out1, float* out2) noexcept;
void sine_bank_baseline(float* phases, const float* steps, const float* sine_table, float* out) noexcept;
void sine_bank_avx2(float* phases, const float* steps, const float* sine_table, float* out) noexcept;
[[nodiscard]] bool bank_has_avx2() noexcept;

}  // namespace drovmere
