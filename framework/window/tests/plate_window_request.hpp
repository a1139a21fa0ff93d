#pragma once
// A window request like the editor's, for the window tests.

#include "framework/window/editor_glue.hpp"

namespace drovmere {

// From 1260 x 900 logical units (the first size too) to 2520 x 1800; with
// `content`, its content, 1260 points wide, must fit the screen.
inline WindowRequest plate_window_request(bool content) {
  WindowRequest r;
  r.title = "Probe";
  r.smallest_size = WindowSizeF32{1260, 900};
  r.largest_size = WindowSizeF32{2520, 1800};
  r.initial_size = {1260, 900};
  if (content) r.content_width = 1260.0f;
  return r;
}

}  // namespace drovmere
