// The plate bands a frame plans cover the view: at every pixels per point
// the window can take and at any scroll offset, the bands the tile plan
// names, each at the place and size paint_tile gives it, cover every pixel
// of the view exactly once - no row left unpainted between two bands, none
// painted by both.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugin/editor/control_values.hpp"
#include "plugin/editor/readout_choice.hpp"
#include "plugin/editor/tests/editor_test_support.hpp"
#include "plugin/editor/tile_step.hpp"
#include "plugin/face/paint/tile_canvas.hpp"
#include "plugin/face/plate/plate_tiles.hpp"

namespace drovmere {
namespace {

using editor_test::EditorTest;

// The window's drawing area, in pixels: as wide as the plate at each scale
// (the window is never narrower), and 1000 rows whatever the scale, so the
// view is 1000 / scale points tall.
constexpr std::int64_t VIEW_ROWS = 1000;

class TileCover : public EditorTest {
 protected:
  void SetUp() override {
    make_editor();
    open();
  }
};

// A band's rectangle in the window, in pixels: where paint_tile paints the
// texture of its canvas (render_plate_band's tile over plate_band_rect).
struct PaintedBand {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

PaintedBand painted_band(std::size_t band, const Rect& area, float scroll, float scale) {
  const float top = static_cast<float>(band) * BAND_HEIGHT;
  const TileGrid grid = tile_grid(plate_band_rect(top, top + BAND_HEIGHT), 0.0f, scale);
  const TileSpot spot = tile_spot(grid.origin_x, grid.origin_y, area, scroll, scale);
  return {spot.x, spot.y, spot.x + grid.pixels.width(), spot.y + grid.pixels.height()};
}

TEST_F(TileCover, ThePlannedBandsCoverEveryPixelOfTheViewOnceAtEveryScale) {
  // Whole plate units, as the frame leaves the scroll: on band edges and
  // off them, odd and even (at 1.5 an odd offset is half a pixel).
  const float scrolls[] = {0, 1, 3, 7, 100, 255, 256, 257, 301, 511, 513, 777};
  // "scale / scroll: row r painted n times", the first such row of each
  // view that has one.
  std::vector<std::string> wrong;
  std::size_t views = 0;
  gui_.run_frame({1.0}, [&](gui::Context& ctx) {
    for (int step = 10; step <= 120; ++step) {
      const float scale = static_cast<float>(step) * 0.05f;
      const float view_height = static_cast<float>(VIEW_ROWS) / scale;
      const Rect area{0.0f, 0.0f, PLATE_WIDTH, view_height};
      const std::int64_t columns = plate_pixel(PLATE_WIDTH, scale);
      FrameWork frame = read_frame_inputs(ctx);
      frame.scale = scale;
      frame.area = area;
      frame.view_height = view_height;
      frame.control_values = build_control_values(*state().params, state().view.layout);
      compute_mod_rings(state(), frame);
      for (const float scroll : scrolls) {
        ++views;
        state().view.scroll = scroll;
        frame.readouts = choose_readouts(state().view.layout, state().change_marks, state().readout,
                                         frame.control_values, frame.now, scroll, view_height);
        const TilePlan plan = plan_tiles(state().view, state().strip, frame);
        // How many bands paint each row of the view; every band spans the
        // view's columns, the plate's width in pixels.
        std::vector<int> painted(VIEW_ROWS, 0);
        for (const std::string& name : plan.visible) {
          if (name.rfind("band", 0) != 0) continue;
          const PaintedBand b = painted_band(std::stoul(name.substr(4)), area, scroll, scale);
          EXPECT_EQ(b.x0, 0) << name << " at scale " << scale;
          EXPECT_EQ(b.x1, columns) << name << " at scale " << scale;
          for (std::int64_t y = std::max<std::int64_t>(b.y0, 0); y < std::min(b.y1, VIEW_ROWS); ++y) {
            ++painted[static_cast<std::size_t>(y)];
          }
        }
        const auto row = std::find_if(painted.begin(), painted.end(), [](int n) { return n != 1; });
        if (row != painted.end()) {
          wrong.push_back((::testing::Message() << scale << " / " << scroll << ": row " << (row - painted.begin())
                                                << " painted " << *row << " times")
                              .GetString());
        }
      }
    }
  });
  std::string first;
  for (std::size_t i = 0; i < std::min<std::size_t>(wrong.size(), 12); ++i) first += "\n  " + wrong[i];
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << views
                             << " views (scale / scroll) have a row not painted exactly once:" << first;
}

// The bands painted where the coverage above counts them: paint_tile puts a
// band's texture, of its canvas's size, at its tile_spot.
TEST_F(TileCover, PaintTilePaintsABandAtItsSpot) {
  const float scale = 1.05f, scroll = 3.0f;
  const Rect area{0.0f, 0.0f, PLATE_WIDTH, 600.0f};
  TileCache cache;
  gui_.run_frame({1.0}, [&](gui::Context& ctx) {
    for (std::size_t band = 0; band < 2; ++band) {
      const float top = static_cast<float>(band) * BAND_HEIGHT;
      const Canvas canvas = render_plate_band(state().view.layout, scale, top, top + BAND_HEIGHT);
      const TileGrid grid = tile_grid(plate_band_rect(top, top + BAND_HEIGHT), 0.0f, scale);
      ASSERT_EQ(canvas.width, grid.pixels.width());
      ASSERT_EQ(canvas.height, grid.pixels.height());
      ASSERT_EQ(canvas.origin_x, grid.origin_x);
      ASSERT_EQ(canvas.origin_y, grid.origin_y);
      std::vector<TileResult> results;
      results.push_back({"band" + std::to_string(band), 1, tile_image(canvas), std::nullopt, {}, 0});
      upload_tiles(cache, ctx, results);
      paint_tile(cache, ctx, "band" + std::to_string(band), area, scroll, scale);
    }
  });
  ASSERT_EQ(gui_.paints().size(), 2u);
  for (std::size_t band = 0; band < 2; ++band) {
    SCOPED_TRACE(band);
    const Rect& rect = std::get<gui::TexturePaint>(gui_.paints()[band].shape).rect;
    const PaintedBand b = painted_band(band, area, scroll, scale);
    EXPECT_FLOAT_EQ(rect.x * scale, static_cast<float>(b.x0));
    EXPECT_FLOAT_EQ(rect.y * scale, static_cast<float>(b.y0));
    EXPECT_FLOAT_EQ(rect.right() * scale, static_cast<float>(b.x1));
    EXPECT_FLOAT_EQ(rect.bottom() * scale, static_cast<float>(b.y1));
  }
}

}  // namespace
}  // namespace drovmere
