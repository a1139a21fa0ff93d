// The AVX2 build of the effects' block kernels: eight samples per vector.
// Used only where simd_build_available says the processor has it.
//
// The rest of the program is built for any x86-64 processor. Only the code
// of this file is compiled for AVX2, through the target region below: the
// headers it needs are included before the region, so nothing they define
// (which the linker might share with other files) is built for AVX2.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/base/numeric.hpp"
#include "core/dsp/effect_kernels.hpp"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace drovmere {
namespace {
using V = float __attribute__((vector_size(32)));
}  // namespace
}  // namespace drovmere

#include "core/dsp/effect_lanes.hpp"

namespace drovmere {

const EffectKernels EFFECT_KERNELS_AVX2 = {allpass_run_kernel, reverb_network_kernel, drive_filters_kernel,
                                        delay_run_kernel};

}  // namespace drovmere

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
