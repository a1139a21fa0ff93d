#pragma once
// The SIMD builds the processor running the tests offers, baseline first:
// block code is checked in each of them, since each is its own code path.

#include <cstddef>
#include <utility>
#include <vector>

#include "core/dsp/simd_build.hpp"

namespace drovmere::test {

inline std::vector<SimdBuild> available_simd_builds() {
  std::vector<SimdBuild> builds;
  for (const SimdBuild b : {SimdBuild::baseline, SimdBuild::avx2, SimdBuild::avx512}) {
    if (simd_build_available(b)) builds.push_back(b);
  }
  return builds;
}

// Every case paired with every available build, case by case.
template <class Case, std::size_t N>
std::vector<std::pair<Case, SimdBuild>> in_every_build(const Case (&cases)[N]) {
  std::vector<std::pair<Case, SimdBuild>> pairs;
  for (const Case& c : cases) {
    for (const SimdBuild b : available_simd_builds()) pairs.emplace_back(c, b);
  }
  return pairs;
}

}  // namespace drovmere::test
