/*
 * Holds the helpers shared by the tests that compare the window with the offline composer.
 * window_view rebuilds each control's value from its quantised form. disabled_zoom_on asks the
 * window-fitting code which zooms fit a screen. move_pointer_away runs xdotool. window_pixels and
 * compare_pixels turn a plate rectangle into whole pixels and count the differing pixels, which
 * they mark in red. compare_pixels indexes both images without bounds checks.
 */
#include "tests/e2e/faceplate_harness.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "framework/window/window_limits.hpp"
#include "plugin/editor/editor_frame.hpp"
#include "plugin/editor/tile_keys.hpp"
#include "plugin/editor/window_request.hpp"

namespace drovmere::e2e {

FaceplateView window_view(const PlateLayout& plate, const SynthParams& params, float scale) {
  FaceplateView view = resting_view(plate, scale);
  const ControlValues values = build_control_values(params, plate);
  for (std::size_t m = 0; m < plate.modules.size(); ++m) {
    for (std::size_t i = 0; i < plate.modules[m].face_controls.size(); ++i) {
      const FaceControl& control = plate.modules[m].face_controls[i];
      // view.values must have one slot per module and control of the plate; the stored value is
      // rebuilt from its quantised form.
      view.values[m][i] = value_from_quantised(control, values[m][i], quantised_value(control, values[m][i]));
    }
  }
  return view;
}

std::uint8_t disabled_zoom_on(int screen_width, float dpi_scale, int frame_width) {
  WindowRoom room;
  room.dpi_scale = dpi_scale;
  // The height is unlimited, so only the width (and the frame on the left) decides which zooms
  // fit.
  room.work_area = {screen_width, UNLIMITED_PIXELS};
  room.frame.left = frame_width;
  return disabled_zoom_buttons(fit_window(editor_window_request(), room).largest_zoom);
}

bool move_pointer_away(const std::string& display, int screen_width, int screen_height) {
  // Ten pixels in from the corner, e.g. (1590, 990) on a 1600 x 1000 screen; true only when
  // xdotool exits with status 0.
  return run_x_command(display, {"xdotool", "mousemove", std::to_string(screen_width - 10),
                                 std::to_string(screen_height - 10)})
             .status == 0;
}

PixelBox window_pixels(const Rect& rect, int scroll) {
  // Floor on the left and top, ceil on the right and bottom: x 10.5 with width 3 gives [10, 14).
  // The scroll shifts only rows.
  return {static_cast<int>(std::floor(rect.x)), static_cast<int>(std::floor(rect.y)) - scroll,
          static_cast<int>(std::ceil(rect.x + rect.width)), static_cast<int>(std::ceil(rect.y + rect.height)) - scroll};
}

PixelComparison compare_pixels(const Screenshot& shot, const FaceplateImage& picture, const PixelBox& box,
                               int picture_offset_y, const std::function<bool(int, int)>& skip) {
  PixelComparison result;
  result.difference.assign(static_cast<std::size_t>(shot.width) * shot.height * 4, 0);
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      if (skip && skip(x, y)) {
        ++result.skipped;
        continue;
      }
      const auto seen = shot.at(x, y);
      const std::uint8_t* made =
          &picture.rgba[(static_cast<std::size_t>(y + picture_offset_y) * picture.width + x) * 4];
      int diff = 0;
      // The gap is the largest absolute channel difference over R, G and B; alpha is never
      // compared.
      for (int k = 0; k < 3; ++k) diff = std::max(diff, std::abs(seen[k] - int(made[k])));
      if (diff == 0) continue;
      // Only ten pixels are described in text, while every differing one is counted.
      if (result.first.size() < 10) {
        result.first.push_back("pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): window " +
                               std::to_string(seen[0]) + " " + std::to_string(seen[1]) + " " +
                               std::to_string(seen[2]) + ", composer " + std::to_string(made[0]) + " " +
                               std::to_string(made[1]) + " " + std::to_string(made[2]));
      }
      ++result.differing;
      result.largest = std::max(result.largest, diff);
      std::uint8_t* d = &result.difference[(static_cast<std::size_t>(y) * shot.width + x) * 4];
      d[0] = 255;
      d[3] = 255;
    }
  }
  return result;
}

}  // namespace drovmere::e2e
