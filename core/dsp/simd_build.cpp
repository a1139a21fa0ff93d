#include "core/dsp/simd_build.hpp"

namespace drovmere {

namespace {

// Asked once, of the processor the program runs on (not by the loader: an
// ifunc resolver runs before sanitizer runtimes are ready), on first use: a
// function-local constant, so static initialisers in other files may ask
// too, whatever the order of initialisation.
struct Support {
  bool avx2;
  bool avx512;
};

const Support& support() noexcept {
  static const Support answer = [] {
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
                        __builtin_cpu_supports("avx512dq") != 0 && __builtin_cpu_supports("avx512vl") != 0;
    return Support{avx2, avx512};
  }();
  return answer;
}

}  // namespace

bool simd_build_available(SimdBuild build) noexcept {
  switch (build) {
    case SimdBuild::baseline:
      return true;
    case SimdBuild::avx2:
      return support().avx2;
    case SimdBuild::avx512:
      return support().avx512;
  }
  return false;
}

SimdBuild best_simd_build() noexcept {
  if (support().avx512) return SimdBuild::avx512;
  if (support().avx2) return SimdBuild::avx2;
  return SimdBuild::baseline;
}

const char* simd_build_name(SimdBuild build) noexcept {
  switch (build) {
    case SimdBuild::baseline:
      return "baseline";
    case SimdBuild::avx2:
      return "avx2";
    case SimdBuild::avx512:
      return "avx512";
  }
  return "unknown";
}

}  // namespace drovmere
