// The baseline build of the effects' block kernels, for any x86-64
// processor: four samples per SSE2 vector. Also chooses a build's kernels.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/base/numeric.hpp"
#include "core/dsp/effect_kernels.hpp"

namespace drovmere {
namespace {
using V = float __attribute__((vector_size(16)));
}  // namespace
}  // namespace drovmere

#include "core/dsp/effect_lanes.hpp"

namespace drovmere {

const EffectKernels EFFECT_KERNELS_BASELINE = {allpass_run_kernel, reverb_network_kernel, drive_filters_kernel,
                                               delay_run_kernel};

const EffectKernels& effect_kernels(SimdBuild build) noexcept {
  if (build == SimdBuild::avx512 && simd_build_available(SimdBuild::avx512)) return EFFECT_KERNELS_AVX512;
  if (build != SimdBuild::baseline && simd_build_available(SimdBuild::avx2)) return EFFECT_KERNELS_AVX2;
  return EFFECT_KERNELS_BASELINE;
}

}  // namespace drovmere
