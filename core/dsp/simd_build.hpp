#pragma once
// The instruction-set builds of the vectorised DSP code. Every build computes
// the same single-precision operations in the same order per lane, so they
// give identical bits; they differ only in how many lanes one instruction
// covers. The best build the processor supports is chosen at run time; the
// others stay callable for tests that compare them.
//
// Any thread; noexcept; nothing allocates.

#include <cstdint>

namespace drovmere {

enum class SimdBuild : std::uint8_t {
  baseline = 0,  // any x86-64 processor (SSE2)
  avx2 = 1,      // AVX2
  avx512 = 2,    // AVX-512 F, BW, DQ and VL
};

// Whether the processor the program runs on can run `build`.
[[nodiscard]] bool simd_build_available(SimdBuild build) noexcept;

// The widest available build.
[[nodiscard]] SimdBuild best_simd_build() noexcept;

// "baseline", "avx2" or "avx512", for test and benchmark reports.
[[nodiscard]] const char* simd_build_name(SimdBuild build) noexcept;

}  // namespace drovmere
