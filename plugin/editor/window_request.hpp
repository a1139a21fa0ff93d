#pragma once
// The editor's window as it asks the window shell for it.

#include "framework/window/editor_glue.hpp"

namespace drovmere {

inline constexpr const char* EDITOR_WINDOW_TITLE = "Drovmere";
// The plate at zoom 100 %, logical units: the smallest and the first size.
inline constexpr float EDITOR_WINDOW_WIDTH = 1260.0f;
inline constexpr float EDITOR_WINDOW_HEIGHT = 900.0f;
// The plate at zoom 200 %: the largest size.
inline constexpr float EDITOR_WINDOW_MAX_WIDTH = 2520.0f;
inline constexpr float EDITOR_WINDOW_MAX_HEIGHT = 1800.0f;

// Title "Drovmere"; logical sizes from 1260 x 900 (the first size too) to
// 2520 x 1800, and never narrower than the plate (1260 points) at the zoom;
// the plate's width fitting the screen limits the zoom and display scale;
// a frame at most every 1/64 s; an OpenGL 3.2 core context with
// 8-bit RGBA, 24 depth and 8 stencil bits, no multisampling, double-buffered,
// no vertical sync.
[[nodiscard]] WindowRequest editor_window_request();

}  // namespace drovmere
