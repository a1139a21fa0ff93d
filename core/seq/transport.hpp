#pragma once
// The host transport record handed to the sequencer once per block (the
// bar and beat it reports are in clock.hpp).

#include "core/seq/clock.hpp"

#include <cstdint>

namespace drovmere {

// TransportInfo::state values.
inline constexpr std::uint8_t TRANSPORT_STOPPED = 0;
inline constexpr std::uint8_t TRANSPORT_PLAYING = 1;
inline constexpr std::uint8_t TRANSPORT_NONE = 2;  // no host transport: the own clock runs

// The host transport as the plug-in hands it to the engine once per block.
struct TransportInfo {
  double beats = 0.0;  // host position in quarter-note beats
  double tempo = 120.0;  // BPM
  std::uint8_t meter_valid = 0;  // 1: numerator and denominator are known
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;
  std::uint8_t state = TRANSPORT_NONE;
};

}  // namespace drovmere
