/*
 * Fills the one-cycle sine table at engine construction; each entry is computed in double and
 * rounded to float once.
 */
#include "core/dsp/sine_table.hpp"

#include <cmath>
#include <numbers>

namespace drovmere {

void build_sine_table(SineTable& sine) noexcept {
  for (std::size_t i = 0; i < SINE_TABLE_ENTRIES; ++i) {
    sine[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(i) /
                                          static_cast<double>(SINE_TABLE_CYCLE)));
  }
}

}  // namespace drovmere
