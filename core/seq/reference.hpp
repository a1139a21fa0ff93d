#pragma once
// The fixed reference material: a 16-step pattern at 128.5 BPM and the timed
// series of parameter changes that turns it into the reference performance.

#include "core/seq/sequence.hpp"

#include <array>
#include <cstdint>

namespace drovmere {

// Thousandths of a BPM: 128.5 BPM.
inline constexpr std::uint32_t REFERENCE_TEMPO = 128500;

// One timed parameter change of the reference performance. The time is
// counted in half seconds so that every time is a whole number of them;
// `prepared` says the value goes through the engine's usual preparation
// (range, rounding, flush) rather than being stored as listed.
struct ReferenceEvent {
  std::uint32_t half_seconds;
  std::uint16_t index;
  float value;
  bool prepared;
};

inline constexpr std::size_t REFERENCE_EVENT_COUNT = 24;

// The reference automation, in queue order: the sound opens up over three
// seconds, then the waves and the filter type change at three and a half.
extern const std::array<ReferenceEvent, REFERENCE_EVENT_COUNT> REFERENCE_AUTOMATION;

// Engine sample time of a reference event: floor(half_seconds x rate / 2).
[[nodiscard]] constexpr std::uint64_t reference_event_time(std::uint32_t half_seconds,
                                                           std::uint32_t sample_rate) noexcept {
  return std::uint64_t{half_seconds} * sample_rate / 2;
}

// Writes the reference pattern over `pattern`: 64 default steps, length 16,
// division 16, no swing, eight single notes at full velocity.
void write_reference_pattern(Pattern& pattern) noexcept;

}  // namespace drovmere
