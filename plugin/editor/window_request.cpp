#include "plugin/editor/window_request.hpp"

#include <chrono>

#include "plugin/face/plate/plate_layout.hpp"

namespace drovmere {

WindowRequest editor_window_request() {
  WindowRequest request;
  request.title = EDITOR_WINDOW_TITLE;
  request.size_unit = WindowSizeUnit::logical;
  request.smallest_size = WindowSizeF32{EDITOR_WINDOW_WIDTH, EDITOR_WINDOW_HEIGHT};
  request.largest_size = WindowSizeF32{EDITOR_WINDOW_MAX_WIDTH, EDITOR_WINDOW_MAX_HEIGHT};
  // The plate's whole width: every control and key of it in reach, whatever
  // the zoom, the display scale and the size another program gives the window.
  request.content_width = PLATE_WIDTH;
  request.initial_size = {static_cast<std::uint32_t>(EDITOR_WINDOW_WIDTH),
                          static_cast<std::uint32_t>(EDITOR_WINDOW_HEIGHT)};
  request.switches = {true, true, true, true};
  request.further_settings = {1, 4};
  request.frame_interval = std::chrono::nanoseconds(15'625'000);  // 1/64 s
  OpenGlSettings& gl = request.opengl;
  gl.version_major = 3;
  gl.version_minor = 2;
  gl.core_profile = true;
  gl.red_bits = 8;
  gl.green_bits = 8;
  gl.blue_bits = 8;
  gl.alpha_bits = 8;
  gl.depth_bits = 24;
  gl.stencil_bits = 8;
  gl.samples = 0;
  gl.srgb_capable = true;
  gl.double_buffered = true;
  gl.vsync = false;
  return request;
}

}  // namespace drovmere
