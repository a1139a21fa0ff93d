#pragma once
// Note lengths of the tempo-sync settings shared by the two LFOs and the
// delay. Immutable constant data; any thread (the audio thread included)
// reads it freely.

#include <array>
#include <cstddef>
#include <cstdint>

namespace drovmere {

// Setting 0 is "off" (free running); settings 1..16 run from "1/32" to "4/1".
inline constexpr std::uint32_t SYNC_SETTING_MAX = 16;

// Length in beats (quarter notes) of each sync setting, indexed by the
// setting itself so that SYNC_DIVISIONS[s] reads as written. Entry 0 belongs
// to "off", which has no length, and holds 0.
inline constexpr auto SYNC_DIVISIONS = std::to_array<float>({
    0.0f,         // 0  off
    0.125f,       // 1  1/32
    1.0f / 6.0f,  // 2  1/16 triplet
    0.25f,        // 3  1/16
    1.0f / 3.0f,  // 4  1/8 triplet
    0.375f,       // 5  dotted 1/16
    0.5f,         // 6  1/8
    2.0f / 3.0f,  // 7  1/4 triplet
    0.75f,        // 8  dotted 1/8
    1.0f,         // 9  1/4
    4.0f / 3.0f,  // 10 1/2 triplet
    1.5f,         // 11 dotted 1/4
    2.0f,         // 12 1/2
    3.0f,         // 13 dotted 1/2
    4.0f,         // 14 one bar
    8.0f,         // 15 two bars
    16.0f,        // 16 four bars
});
static_assert(SYNC_DIVISIONS.size() == SYNC_SETTING_MAX + 1,
              "one entry for \"off\" and one for each of the 16 sync settings");

// Beats of sync setting `setting` (at least 1); settings above 16 read as 16.
// Audio thread.
[[nodiscard]] constexpr float sync_division_beats(std::uint32_t setting) noexcept {
  return SYNC_DIVISIONS[setting < SYNC_SETTING_MAX ? setting : SYNC_SETTING_MAX];
}

}  // namespace drovmere
