#pragma once
// The parts of the strip's tiles that follow the playing position: the lamps
// of the pattern and page keys and the status window in the head, the chain
// window's letters in the settings, a step key's playing lamp. Each part is
// a plate rectangle holding every pixel that the thing it shows can change;
// the playing position changes no pixel outside them. A tile renderer given
// a part's pixels renders that part alone, so a moving light costs only its
// parts. What each part shows comes from strip_looks.hpp (pattern_lamp,
// page_lamp, step_playing_lamp, status_lines) and playing_position (the lit
// chain entry). Pure; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/face/geometry.hpp"
#include "plugin/face/strip/strip_layout.hpp"
#include "plugin/face/strip/strip_windows.hpp"

namespace drovmere {

// The lamps of the head's 8 pattern keys and then its 4 page keys, where
// render_strip_head draws them for this state (a pressed key's lamp sinks
// with it).
[[nodiscard]] std::vector<Rect> head_lamp_areas(const StripLayout& layout, const StripView& state);

// The head's status window showing these lines; the same for every line of
// up to STATUS_COLUMNS characters (each of its own lines and a readout
// message's), so that a new status moves no part.
inline constexpr std::size_t STATUS_COLUMNS = 15;
[[nodiscard]] Rect status_window_area(const StripLayout& layout, const std::array<WindowLine, 2>& status);

// The status window's part (its pixels in the head tile at `scale`, as
// status_window_area gives it) cut into slabs of whole pixel columns side by
// side, each as wide as an advance of the first line's characters (more
// when that would make more than STATUS_SLABS_MAX slabs), each with the
// characters that may paint in it: (line, column) for every column up to
// STATUS_COLUMNS or the line's end, whichever is further, whose
// text_window_cell_area meets the slab. A character changed paints no pixel
// outside the slabs that list it, so a playing step whose status shows a
// new last digit renders the slabs around that digit alone.
struct StatusCell {
  std::uint8_t line = 0;
  std::uint8_t column = 0;
  friend bool operator==(const StatusCell&, const StatusCell&) = default;
};
struct StatusSlab {
  PixelRegion pixels;
  std::vector<StatusCell> cells;
};
// Beside the head's 12 lamps, within a tile's 64 parts.
inline constexpr std::size_t STATUS_SLABS_MAX = 48;
[[nodiscard]] std::vector<StatusSlab> status_slabs(const StripLayout& layout, const std::array<WindowLine, 2>& status,
                                                   float scale);

// The chain window's letters.
[[nodiscard]] Rect chain_letters_area(const StripLayout& layout, const StripView& state);

// The playing lamp of step key k (0..15, within the layout's keys).
[[nodiscard]] Rect step_lamp_area(const StripLayout& layout, std::size_t k);

}  // namespace drovmere
