// Pictures of the plate's tiles, written as PNG into the build tree to be
// looked at: every kind of control in its resting, hovered, pressed and
// focused looks and at several values, a readout window idle and showing a
// value, a tooltip card and the zoom buttons, laid on a panel as the plate
// shows them. Probes check that each control landed in its cell of the
// sheet and that the margin kept the bare panel.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/paint/palette.hpp"
#include "plugin/face/paint/png_writer.hpp"
#include "plugin/face/plate/plate_tiles.hpp"
#include "plugin/face/strip/tests/support/test_strip.hpp"

namespace drovmere {
namespace {

const std::string DIR = DROVMERE_PICTURES_DIR;

// A placement moved by (dx, dy).
ControlPlacement moved(ControlPlacement p, float dx, float dy) {
  const auto move = [&](Rect& r) {
    r.x += dx;
    r.y += dy;
  };
  p.label_x += dx;
  p.label_y += dy;
  p.term_x += dx;
  p.term_y += dy;
  move(p.cell);
  move(p.body);
  if (p.value_box) move(*p.value_box);
  return p;
}

// Lays a tile's canvas onto the sheet at its origin (premultiplied over).
void lay(Canvas& sheet, const Canvas& tile) {
  const auto left = static_cast<std::int64_t>(std::lround(tile.origin_x * sheet.scale));
  const auto top = static_cast<std::int64_t>(std::lround(tile.origin_y * sheet.scale));
  for (std::uint32_t y = 0; y < tile.height; ++y) {
    for (std::uint32_t x = 0; x < tile.width; ++x) {
      const std::int64_t sx = left + x;
      const std::int64_t sy = top + y;
      if (sx < 0 || sy < 0 || sx >= sheet.width || sy >= sheet.height) continue;
      const Rgba& s = tile.at(x, y);
      Rgba& d = sheet.at(static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sy));
      d = {s.r + (1 - s.a) * d.r, s.g + (1 - s.a) * d.g, s.b + (1 - s.a) * d.b, s.a + (1 - s.a) * d.a};
    }
  }
}

struct Sample {
  std::string id;
  double value;
};

TEST(PlatePictures, ControlLooksAndTiles) {
  std::filesystem::create_directories(DIR);
  const PlateLayout plate = layout_plate(TestStrip{});
  const Sample samples[] = {{"cutoff", 3500}, {"harmonic_1", 0.65}, {"filter_type", 2}, {"osc1_wave", 4},
                            {"mod1_source", 1}, {"lfo1_sync", 5}};
  const ControlFlags looks[] = {{}, {1, 0, 0}, {1, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  constexpr float COLUMN = 230, ROW = 300;
  const Rgba panel = premultiply(palette::PANEL);
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    const float width = 40 + COLUMN * std::size(looks), height = 40 + ROW * std::size(samples) + 420;
    Canvas sheet(static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale), scale);
    for (Rgba& p : sheet.pixels) p = panel;
    // The sheet pixel under a point in layout units.
    const auto pixel_at = [&](float x, float y) -> const Rgba& {
      return sheet.at(static_cast<std::uint32_t>(x * scale), static_cast<std::uint32_t>(y * scale));
    };
    std::size_t laid = 0;
    for (std::size_t r = 0; r < std::size(samples); ++r) {
      for (const ModuleLayout& module : plate.modules) {
        for (std::size_t i = 0; i < module.face_controls.size(); ++i) {
          if (module.face_controls[i].id != samples[r].id) continue;
          for (std::size_t c = 0; c < std::size(looks); ++c) {
            ModuleLayout one = module;
            const ControlPlacement& p = module.placements[i];
            one.placements[i] = moved(p, 40 + COLUMN * static_cast<float>(c) - p.cell.x,
                                      40 + ROW * static_cast<float>(r) - p.cell.y);
            // The value moves along the row so each look shows another place.
            const FaceControl& f = module.face_controls[i];
            const double value = c == 0 ? samples[r].value
                                        : f.min + (f.max - f.min) * static_cast<double>(c) / (std::size(looks) - 1);
            lay(sheet, render_control_tile(one, i, absent_led_pattern(), looks[c], scale, value));
            // The control's body centre now shows the control, not the panel.
            const Rect& body = one.placements[i].body;
            const Rgba& centre = pixel_at(body.x + body.width / 2, body.y + body.height / 2);
            EXPECT_FALSE(centre.r == panel.r && centre.g == panel.g && centre.b == panel.b)
                << samples[r].id << " in column " << c;
            ++laid;
          }
        }
      }
    }
    // A readout window idle and one showing a value, a tooltip, the zoom buttons.
    const float y0 = 40 + ROW * std::size(samples);
    ModuleLayout filter = plate.modules[2];
    filter.readout = {40, y0, 340, 84};
    lay(sheet, render_readout(filter, idle_readout(filter.title), 1, scale));
    filter.readout = {40, y0 + 110, 340, 84};
    lay(sheet, render_readout(filter, {control_readout_line(filter.face_controls[1], 3500), readout_chars("Brightness")},
                              0, scale));
    ModuleLayout tip = filter;
    tip.placements[1] = moved(tip.placements[1], 400 - tip.placements[1].cell.x, y0 - tip.placements[1].cell.y);
    lay(sheet, render_tooltip(tip, 1, 0, scale));
    PlateLayout zoom = plate;
    for (std::size_t k = 0; k < 3; ++k) zoom.zoom_buttons[k] = {40 + 54 * static_cast<float>(k), y0 + 240, 48, 24};
    lay(sheet, render_zoom_buttons(zoom, 1, 1, 2, scale));
    for (std::size_t k = 0; k < 3; ++k) zoom.zoom_buttons[k].y += 40;
    lay(sheet, render_zoom_buttons(zoom, 0, 0, 0, scale));
    // 150 % and 200 % disabled (the plate would not fit the screen), the
    // pointer over 200 %, which does not light it.
    for (std::size_t k = 0; k < 3; ++k) zoom.zoom_buttons[k].y += 40;
    lay(sheet, render_zoom_buttons(zoom, 0, 1, 2, scale, 0b110));

    EXPECT_EQ(laid, std::size(samples) * std::size(looks)) << "every sample control is on the plate";
    // The margin around the cells is the bare panel.
    const Rgba& margin = pixel_at(10, 10);
    EXPECT_TRUE(margin.r == panel.r && margin.g == panel.g && margin.b == panel.b && margin.a == panel.a);

    const std::string file = DIR + "/plate-tiles-x" + std::to_string(static_cast<int>(scale)) + ".png";
    ASSERT_EQ(write_png(file, sheet), "");
  }
}

}  // namespace
}  // namespace drovmere
