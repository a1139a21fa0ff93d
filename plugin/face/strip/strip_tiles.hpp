#pragma once
// The sequencer strip's moving parts, each in a tile of its own so that a
// click or a playing step re-renders only what changed: the head (pattern
// and page keys, "Record", "Move on", the status window), the settings
// (fields, chain window, chain keys), the step editor and the 16 step keys
// of the page. Everything static around them belongs to the plate band.
//
// Each renderer is a pure function of the layout, the state and the scale
// and returns a new canvas placed by the tile rule; any thread.

#include <array>
#include <cstddef>

#include "plugin/face/paint/canvas.hpp"
#include "plugin/face/strip/strip_layout.hpp"
#include "plugin/face/strip/strip_windows.hpp"

namespace drovmere {

// The margins of the strip's tiles around their rectangles, plate units:
// room for the keys' drop shadows and focus rings.
inline constexpr float HEAD_TILE_MARGIN = 16.0f;
inline constexpr float SETTINGS_TILE_MARGIN = 16.0f;
inline constexpr float STEP_EDITOR_TILE_MARGIN = 4.0f;
inline constexpr float STEP_KEY_TILE_MARGIN = 12.0f;

// The head tile over the layout's head_rect.
[[nodiscard]] Canvas render_strip_head(const StripLayout& layout, const StripState& state, float scale);

// The head tile with other lines in its status window (a readout message
// that no module's readout window in view can show).
[[nodiscard]] Canvas render_strip_head_showing(const StripLayout& layout, const StripState& state,
                                               const std::array<WindowLine, 2>& status, float scale);

// The settings tile over settings_rect.
[[nodiscard]] Canvas render_strip_settings(const StripLayout& layout, const StripState& state, float scale);

// The step editor tile over editor_rect.
[[nodiscard]] Canvas render_step_editor(const StripLayout& layout, const StripState& state, float scale);

// The tile of step key i (0..15; beyond the layout's keys stops the
// program).
[[nodiscard]] Canvas render_step_key(const StripLayout& layout, const StripState& state, std::size_t i, float scale);

}  // namespace drovmere
