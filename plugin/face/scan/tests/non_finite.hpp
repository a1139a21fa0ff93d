#pragma once
// The non-finite coordinates, radii and weights that the scan converter's
// and the painters' tests feed them.

#include <limits>

namespace drovmere::testing {

inline constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float INF = std::numeric_limits<float>::infinity();

}  // namespace drovmere::testing
