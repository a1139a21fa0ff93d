// The baseline build of the oscillator banks, for any x86-64 processor, and
// the choice between it and the AVX2 build (oscillator_bank_avx2.cpp).

#include "core/dsp/oscillator_bank.hpp"

#include <cstddef>

#include "core/dsp/simd_build.hpp"

// The 32-byte lane vectors never cross a call (every helper is inlined), so
// the compilers' note on their calling convention without AVX does not
// apply. (GCC also needs -Wno-psabi on this file: its note ignores the
// pragma.)
#pragma GCC diagnostic ignored "-Wpsabi"

#include "core/dsp/oscillator_lanes.hpp"

namespace drovmere {

// The custom bank in plain lane arithmetic. Audio thread.
void custom_bank_baseline(float* phases, const float* steps, const float* sine_table, const float* weights,
                          float* out) noexcept {
  const Floats p = load(phases);
  const Floats step = load(steps);
  const Floats dt = half_cycle_limit(magnitude(step));
  const Floats sum = custom_lanes<LaneByLaneReads, FloorLanes>(sine_table, weights, p, dt);
  store(out, sum);
  const Floats advanced = p + step;
  store(phases, advanced - floor_lanes(advanced));
}

void sine_bank_baseline(float* phases, const float* steps, const float* sine_table, float* out) noexcept {
  sine_bank_lanes(phases, steps, sine_table, out);
}

namespace {

// Chosen once, by the processor the program runs on.
const bool HAS_AVX2 = simd_build_available(SimdBuild::avx2);

}  // namespace

bool bank_has_avx2() noexcept { return HAS_AVX2; }

void custom_bank(float* phases, const float* steps, const float* sine_table, const float* weights,
                 float* out) noexcept {
  if (HAS_AVX2) {
    custom_bank_avx2(phases, steps, sine_table, weights, out);
  } else {
    custom_bank_baseline(phases, steps, sine_table, weights, out);
  }
}

void custom_bank_pair(float* phases1, const float* steps1, float* phases2, const float* steps2,
                      const float* sine_table, const float* weights, float* out1, float* out2) noexcept {
  if (HAS_AVX2) {
    custom_bank_pair_avx2(phases1, steps1, phases2, steps2, sine_table, weights, out1, out2);
  } else {
    custom_bank_baseline(phases1, steps1, sine_table, weights, out1);
    custom_bank_baseline(phases2, steps2, sine_table, weights, out2);
  }
}

// Both builds of the sine bank use the same single-precision operations in
// the same order per lane, so their results are identical.
void sine_bank(float* phases, const float* steps, const float* sine_table, float* out) noexcept {
  if (HAS_AVX2) {
    sine_bank_avx2(phases, steps, sine_table, out);
  } else {
    sine_bank_baseline(phases, steps, sine_table, out);
  }
}

}  // namespace drovmere
