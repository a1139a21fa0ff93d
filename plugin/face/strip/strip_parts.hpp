#pragma once
// The parts of the strip's tiles that follow the playing position: the lamps
// of the pattern and page keys and the status window in the head, the chain
// window's letters in the settings, a step key's playing lamp. Each part is
// a plate rectangle holding every pixel that the thing it shows can change,
// with what it shows; the playing position changes no pixel outside them.
// A tile renderer given a part's pixels renders that part alone, so a
// moving light costs only its parts. Pure; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/face/geometry.hpp"
#include "plugin/face/parts/lamps.hpp"
#include "plugin/face/strip/strip_layout.hpp"
#include "plugin/face/strip/strip_windows.hpp"

namespace drovmere {

// A lamp of a key and its colour.
struct LampPart {
  Rect area;
  LampKind lamp = LampKind::Unlit;
  friend bool operator==(const LampPart&, const LampPart&) = default;
};

// The lamps of the head's 8 pattern keys and then its 4 page keys, where
// render_strip_head draws them for this state.
[[nodiscard]] std::vector<LampPart> head_lamp_parts(const StripLayout& layout, const StripState& state);

// The head's status window showing these lines; the same for every line of
// up to STATUS_COLUMNS characters (each of its own lines and a readout
// message's), so that a new status changes no part's place.
inline constexpr std::size_t STATUS_COLUMNS = 15;
[[nodiscard]] Rect status_window_area(const StripLayout& layout, const std::array<WindowLine, 2>& status);

// The chain window's letters and which one is lit: the index of the chain
// entry playing, -1 while none is.
struct ChainPart {
  Rect area;
  std::int64_t lit = -1;
  friend bool operator==(const ChainPart&, const ChainPart&) = default;
};
[[nodiscard]] ChainPart chain_part(const StripLayout& layout, const StripState& state);

// The playing lamp of step key k (0..15, within the layout's keys).
[[nodiscard]] LampPart step_lamp_part(const StripLayout& layout, const StripState& state, std::size_t k);

}  // namespace drovmere
