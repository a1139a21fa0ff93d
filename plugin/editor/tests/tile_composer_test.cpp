// The editor's window against the offline composer at pixels per point
// that put most plate edges between pixels: the textures a frame paints,
// laid where it paints them, show pixel for pixel the rows of the
// composer's picture of the same state from the view's scroll offset.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "plugin/editor/control_values.hpp"
#include "plugin/editor/editor_frame.hpp"
#include "plugin/editor/tests/editor_test_support.hpp"
#include "plugin/editor/tile_keys.hpp"
#include "plugin/face/paint/tile_canvas.hpp"
#include "plugin/face/plate/faceplate_composer.hpp"
#include "plugin/tests/window_picture.hpp"

namespace drovmere {
namespace {

using editor_test::EditorTest;

struct ComposerCase {
  const char* name;
  float dpi_scale;  // asked for
  std::optional<WindowSizeF32> work_area;
  FrameExtents frame;
  float pixels_per_point;  // what the window runs at
};

// What the composer is given for what the editor shows: the controls at the
// parameters' values (as the window quantises them), readouts idle, the
// window's zoom buttons, the editor's strip.
FaceplateView composer_view(const EditorState& state, const gui::FrameInput& input) {
  const PlateLayout& plate = state.view.layout;
  FaceplateView view = resting_view(plate, input.pixels_per_point);
  const ControlValues values = build_control_values(*state.params, plate);
  for (std::size_t m = 0; m < plate.modules.size(); ++m) {
    for (std::size_t i = 0; i < plate.modules[m].face_controls.size(); ++i) {
      const FaceControl& control = plate.modules[m].face_controls[i];
      view.values[m][i] = value_from_quantised(control, values[m][i], quantised_value(control, values[m][i]));
    }
  }
  view.zoom_selected = 0;
  view.zoom_disabled = disabled_zoom_buttons(input.largest_zoom_factor);
  return view;
}

// Where a window picture and the composer's rows from `offset` differ.
struct Differences {
  std::size_t pixels = 0;
  int largest = 0;
  std::string first;
};

Differences compare(const test::WindowPicture& shown, const FaceplateImage& picture, std::int64_t offset) {
  Differences d;
  const std::uint32_t width = std::min(shown.width, picture.width);
  for (std::uint32_t y = 0; y < shown.height && y + offset < picture.height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* a = &shown.rgba[(std::size_t{y} * shown.width + x) * 4];
      const std::uint8_t* b = &picture.rgba[((static_cast<std::size_t>(y + offset)) * picture.width + x) * 4];
      int diff = 0;
      for (int k = 0; k < 4; ++k) diff = std::max(diff, std::abs(int{a[k]} - int{b[k]}));
      if (diff == 0) continue;
      if (d.pixels++ == 0) {
        d.first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): window " + std::to_string(a[0]) + " " +
                  std::to_string(a[1]) + " " + std::to_string(a[2]) + ", composer " + std::to_string(b[0]) + " " +
                  std::to_string(b[1]) + " " + std::to_string(b[2]);
      }
      d.largest = std::max(d.largest, diff);
    }
  }
  return d;
}

class TileComposer : public EditorTest {};

TEST_F(TileComposer, TheWindowShowsTheComposersPictureAtFractionalScales) {
  const ComposerCase cases[] = {
      // As the program opens at --dpi-scale 1.5 on a screen 1280 pixels wide
      // under a window manager whose frame takes a pixel on either side.
      {"1.5 lowered to 1278/1260 by the screen less the frame", 1.5f, WindowSizeF32{1280.0f, 800.0f}, {1, 1, 20, 1},
       static_cast<float>((1280 - 2) / 1260.0)},
      {"1.0143", 1.0143f, std::nullopt, {}, 1.0143f},
      {"1.05", 1.05f, std::nullopt, {}, 1.05f},
      {"1.25", 1.25f, std::nullopt, {}, 1.25f},
      {"0.75", 0.75f, std::nullopt, {}, 0.75f},
  };
  const auto offsets = [](const PlateLayout& plate) {
    // The top, the middle (the frame rounds it to whole units) and the end
    // (the frame holds the offset within its range), where the step keys
    // lie over each other's shadows.
    return std::vector<float>{0.0f, plate.height / 2.0f, 1.0e9f};
  };
  double t = 0.0;
  for (const ComposerCase& c : cases) {
    SCOPED_TRACE(c.name);
    make_editor();
    gui::ScriptedContext::Options options{c.dpi_scale, {1260.0f, 900.0f}};
    options.work_area = c.work_area;
    options.frame_extents = c.frame;
    gui::ScriptedContext ctx(options);
    ctx.open(*handle_->glue(), setter_, t);
    ctx.frame({t += 0.1});
    ASSERT_EQ(ctx.input().pixels_per_point, c.pixels_per_point);
    const float scale = c.pixels_per_point;

    const PlateLayout plate = state().view.layout;
    const FaceplateImage picture =
        compose_faceplate(plate, state().strip, composer_view(state(), ctx.input()), scale, tile_workers());
    for (const float asked : offsets(plate)) {
      state().view.scroll = asked;
      ctx.frame({t += 0.1});
      ctx.frame({t += 0.1});  // a frame that renders nothing paints the same
      const float scroll = state().view.scroll;
      SCOPED_TRACE("scroll offset " + std::to_string(scroll));
      std::vector<gui::PaintRecord> textures;
      for (const gui::PaintRecord& p : ctx.paints()) {
        if (p.frame == ctx.frames() && std::holds_alternative<gui::TexturePaint>(p.shape)) textures.push_back(p);
      }
      const test::WindowPicture shown = test::window_picture(ctx, textures);
      ASSERT_EQ(shown.width, picture.width);
      const Differences d = compare(shown, picture, plate_pixel(scroll, scale));
      EXPECT_EQ(d.pixels, 0u) << "largest difference " << d.largest << ", first at " << d.first;
    }
    ctx.close();
  }
}

}  // namespace
}  // namespace drovmere
