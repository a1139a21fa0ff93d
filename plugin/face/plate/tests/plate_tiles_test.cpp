// The plate's tiles: their rectangles and pixel sizes, which modules a band
// paints, header titles, tooltip cards (size, lines, flips), zoom buttons
// (colours, label place), and probes of the painted pixels.

#include "plugin/face/plate/plate_tiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/paint/palette.hpp"
#include "plugin/face/paint/tile_canvas.hpp"
#include "plugin/face/tests/float_bits.hpp"
#include "plugin/face/strip/tests/support/test_strip.hpp"

namespace drovmere {
namespace {

using testing::same_bits;

FaceControl knob(std::string label, std::string term) {
  FaceControl c;
  c.id = "k";
  c.kind = ControlKind::knob;
  c.label = std::move(label);
  c.term = std::move(term);
  c.min = 0;
  c.max = 1;
  c.tooltip = "Short.";
  c.tip = "Tip.";
  return c;
}

// A module holding one control whose cell is `cell`, its body at the cell's
// top left.
ModuleLayout one_control_module(const Rect& cell, FaceControl control = knob("Drive", "Gain")) {
  ModuleLayout m;
  m.id = "test";
  m.title = "Test";
  m.number = 1;
  m.face_controls.push_back(std::move(control));
  ControlPlacement p;
  p.cell = cell;
  p.body = {cell.x, cell.y, 104, 104};
  p.label = "Drive";
  p.label_x = cell.x + 30;
  p.label_y = cell.y + 112;
  p.term = "GAIN";
  p.term_x = cell.x + 30;
  p.term_y = cell.y + 140;
  p.term_w = 44;
  p.term_h = 19;
  m.placements.push_back(p);
  m.rect = {cell.x - 30, cell.y - 200, 400, 500};
  m.header = {m.rect.x, m.rect.y, 400, 44};
  m.readout = {cell.x, cell.y - 120, 340, 84};
  return m;
}

Rgba pixel_at(const Canvas& c, float plate_x, float plate_y) {
  const auto x = static_cast<std::uint32_t>((plate_x - c.origin_x) * c.scale);
  const auto y = static_cast<std::uint32_t>((plate_y - c.origin_y) * c.scale);
  return c.at(x, y);
}

TEST(PlateTiles, ControlAndReadoutTilesFollowTheTileRule) {
  struct Case {
    const char* name;
    Rect cell;
    float scale;
    float origin_x, origin_y;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      // (60 - 12) / 2 = 24 → 48; (226 - 12) / 2 = 107 → 214; right 2 ceil(176 / 2) = 176, bottom 2 ceil(397 / 2) = 398.
      {"the worked cell at 1.5", {60, 226, 104, 159}, 1.5f, 48, 214, 192, 276},
      {"the same cell at 2", {60, 226, 104, 159}, 2.0f, 48, 214, 256, 368},
      {"near the plate's corner the origin is 0", {5, 3, 104, 159}, 1.0f, 0, 0, 122, 174},
      {"odd edges round outwards to even units", {61.5f, 227.25f, 104, 159}, 1.0f, 48, 214, 130, 186},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModuleLayout module = one_control_module(c.cell);
    const Canvas tile = render_control_tile(module, 0, absent_led_pattern(), {}, c.scale, 0.5);
    EXPECT_TRUE(same_bits(tile.origin_x, c.origin_x));
    EXPECT_TRUE(same_bits(tile.origin_y, c.origin_y));
    EXPECT_EQ(tile.width, c.width);
    EXPECT_EQ(tile.height, c.height);
    EXPECT_EQ(tile.snap, 1);
  }
  // The readout window's tile: (x - 12, y - 12) to (x + w + 12, y + h + 12) on even units.
  const ModuleLayout module = one_control_module({60, 226, 104, 159});
  const Canvas readout = render_readout(module, idle_readout("Test"), 1, 1.5f);
  EXPECT_TRUE(same_bits(readout.origin_x, 48));
  EXPECT_TRUE(same_bits(readout.origin_y, 94));
  EXPECT_EQ(readout.width, static_cast<std::uint32_t>((412 - 48) * 1.5f));
  EXPECT_EQ(readout.height, static_cast<std::uint32_t>((202 - 94) * 1.5f));
}

TEST(PlateTiles, HeaderTitles) {
  const struct {
    std::uint64_t number;
    const char* title;
    const char* expected;
  } cases[] = {
      {1, "Oscillators", "01 \u00b7 OSCILLATORS"},
      {13, "Sequencer", "13 \u00b7 SEQUENCER"},
      {7, "Mod matrix", "07 \u00b7 MOD MATRIX"},
      {100, "x", "100 \u00b7 X"},
      {5, "Stra\u00dfe", "05 \u00b7 STRASSE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(header_title(c.number, c.title), c.expected);
  }
}

TEST(PlateTiles, WhichModulesABandPaints) {
  // A band from 256 to 512 (origin 256): modules whose drop shadow can reach
  // into it are painted, the others skipped.
  const struct {
    const char* name;
    Rect module;
    bool painted;
  } cases[] = {
      {"ends at 200: 200 + 40 < 256", {30, 0, 400, 200}, false},
      {"ends at 220: 220 + 40 >= 256", {30, 20, 400, 200}, true},
      {"ends exactly 40 above the band", {30, 16, 400, 200}, true},
      {"inside the band", {30, 300, 400, 100}, true},
      {"starts 30 below the band's end", {30, 542, 400, 100}, true},
      {"starts more than 30 below", {30, 542.5f, 400, 100}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(band_paints_module(c.module, 256, 256, 512), c.painted);
  }
}

TEST(PlateTiles, BandCanvasAndItsPixels) {
  PlateLayout plate;
  plate.height = 700;
  ModuleLayout above;  // ends at 250: its drop shadow, 10 lower, reaches into the band
  above.id = "above";
  above.title = "Above";
  above.number = 1;
  above.rect = {30, 50, 400, 200};
  above.header = {30, 50, 400, 44};
  ModuleLayout gone = above;  // ends at 200: skipped
  gone.id = "gone";
  gone.rect = {630, 0, 400, 200};
  gone.header = {630, 0, 400, 44};
  plate.modules = {above, gone};

  const Canvas band = render_plate_band(plate, 1.0f, 256, 512);
  EXPECT_TRUE(same_bits(band.origin_x, 0));
  EXPECT_TRUE(same_bits(band.origin_y, 256));
  EXPECT_EQ(band.width, 1260u);
  EXPECT_EQ(band.height, 256u);
  const Rgba plate_colour = premultiply(palette::PLATE);
  // Far from every module: the plate colour, opaque.
  EXPECT_EQ(pixel_at(band, 1200, 400), plate_colour);
  // Under the skipped module: untouched plate.
  EXPECT_EQ(pixel_at(band, 830, 256), plate_colour);
  // Under the painted one: its soft drop shadow darkens the band's top rows.
  const Rgba shaded = pixel_at(band, 230, 256);
  EXPECT_LT(shaded.r, plate_colour.r * 0.9f);
  EXPECT_FLOAT_EQ(shaded.a, 1.0f);
  EXPECT_EQ(pixel_at(band, 230, 330), plate_colour);
}

// Two bands side by side are windows into one picture of the plate: their
// pixels are those of one band over both at the same scale (rows of the
// first, then rows of the second), module panels that cross the edge
// between them included. Where the edge falls on a whole pixel they are
// the same bytes. Where it does not, the second band's origin (its first
// row's plate position) is not exact in single precision, and a pixel's
// coverage may round to the neighbouring byte, never further.
TEST(PlateTiles, TwoBandsShowWhatOneBandOverBothShows) {
  const PlateLayout plate = layout_plate(TestStrip{});
  const struct {
    float scale;
    int most;  // the largest difference of a byte allowed
  } cases[] = {{1.0f, 0}, {1.5f, 0}, {2.0f, 0}, {0.75f, 0}, {1.25f, 0}, {1.05f, 1}, {1.1f, 1}, {0.55f, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    for (const float top : {0.0f, 256.0f, 512.0f}) {
      SCOPED_TRACE(top);
      const Canvas upper = render_plate_band(plate, c.scale, top, top + BAND_HEIGHT);
      const Canvas lower = render_plate_band(plate, c.scale, top + BAND_HEIGHT, top + 2 * BAND_HEIGHT);
      const Canvas both = render_plate_band(plate, c.scale, top, top + 2 * BAND_HEIGHT);
      ASSERT_EQ(upper.width, both.width);
      ASSERT_EQ(lower.width, both.width);
      ASSERT_EQ(upper.height + lower.height, both.height);
      const std::vector<std::uint8_t> a = canvas_to_rgba8(upper), b = canvas_to_rgba8(lower);
      const std::vector<std::uint8_t> whole = canvas_to_rgba8(both);
      const std::size_t row = std::size_t{both.width} * 4;
      int largest = 0;
      std::uint32_t at = 0;
      for (std::uint32_t y = 0; y < both.height; ++y) {
        const std::uint8_t* part = y < upper.height ? a.data() + y * row : b.data() + (y - upper.height) * row;
        for (std::size_t k = 0; k < row; ++k) {
          const int d = std::abs(int{part[k]} - int{whole[y * row + k]});
          if (d > largest) {
            largest = d;
            at = y;
          }
        }
      }
      EXPECT_LE(largest, c.most) << "at row " << at << " (the bands meet at row " << upper.height << ")";
    }
  }
}

TEST(PlateTiles, ModulePanelHeaderLampAndRuleProbes) {
  const PlateLayout plate = layout_plate(TestStrip{});
  const ModuleLayout& osc = plate.modules.front();
  const Canvas band = render_plate_band(plate, 2.0f, 0, 256);
  // The header's lamp is red: its middle at (x + 22.5, y + 22).
  const Rgba lamp = pixel_at(band, osc.header.x + 22.5f, osc.header.y + 22.0f);
  EXPECT_GT(lamp.r, lamp.g + 0.2f);
  // Inside the panel, away from everything on it: the panel colour, or the
  // panel colour with its faint brushing.
  const Rgba panel = pixel_at(band, osc.rect.x + 1100, osc.readout.y + 60);
  const Rgba expected = premultiply(palette::PANEL);
  EXPECT_NEAR(panel.r, expected.r, 3.5f / 255.0f);
  EXPECT_NEAR(panel.g, expected.g, 3.5f / 255.0f);
  EXPECT_FLOAT_EQ(panel.a, 1.0f);
  // The first group rule: a dark line on whole units and a faint light one below.
  const Rect rule = osc.rules.front();
  const float rule_y = std::floor(rule.y + 0.5f);
  const Rgba dark = pixel_at(band, rule.x + 100, rule_y + 0.25f);
  const Rgba light = pixel_at(band, rule.x + 100, rule_y + 1.25f);
  EXPECT_LT(dark.r, panel.r - 0.03f);
  EXPECT_GT(light.r, panel.r);
}

TEST(PlateTiles, TooltipCards) {
  FaceControl three_lines = knob("Brightness", "Cutoff");
  three_lines.tooltip =
      "The frequency where the filter starts to act. Lower it and the sound gets darker and rounder.";
  const struct {
    const char* name;
    FaceControl control;
    Rect cell;
    bool flip;
    float x, height, divider_y, tip_y;
    std::size_t tooltip_lines;
  } cases[] = {
      {"one line each: 69 + 20 + 16 + 16", knob("Drive", "Gain"), {60, 226, 104, 159}, false, 178, 121, 226 + 64, 226 + 64 + 27, 1},
      {"flipped left of the cell", knob("Drive", "Gain"), {60, 226, 104, 159}, true, -244, 121, 226 + 64, 226 + 64 + 27, 1},
      {"three tooltip lines", three_lines, {500, 10, 104, 159}, false, 618, 161, 10 + 104, 10 + 104 + 27, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TooltipCard card = tooltip_card(c.cell, c.control, c.flip);
    EXPECT_TRUE(same_bits(card.x, c.x));
    EXPECT_TRUE(same_bits(card.y, c.cell.y));
    EXPECT_TRUE(same_bits(card.width, 290));
    EXPECT_TRUE(same_bits(card.height, c.height));
    EXPECT_EQ(card.tooltip_lines.size(), c.tooltip_lines);
    EXPECT_EQ(card.range_lines, (std::vector<std::string>{"0% \u2013 100%"}));
    EXPECT_EQ(card.tip_lines, (std::vector<std::string>{"Tip."}));
    EXPECT_TRUE(same_bits(card.divider_y, c.divider_y));
    EXPECT_TRUE(same_bits(card.range_y, c.divider_y + 9));
    EXPECT_TRUE(same_bits(card.tip_y, c.tip_y));
    EXPECT_TRUE(same_bits(card.rows_x, c.x + 15 + 34.65625f + 12));
  }
  // The label ends at x + 275: BRIGHTNESS is (floor(10 × 7.56 × 64) + 1) / 64 wide.
  const TooltipCard card = tooltip_card({60, 226, 104, 159}, three_lines, false);
  EXPECT_TRUE(same_bits(card.label_x, 260 + (178 + 15) - 4839.0f / 64));
}

TEST(PlateTiles, TooltipFlipsWhereACardWouldNotFit) {
  const struct {
    Rect cell;
    bool flips;
  } cases[] = {
      {{60, 0, 104, 159}, false},
      {{846, 0, 104, 159}, false},  // 846 + 104 + 14 + 290 = 1254
      {{846.5f, 0, 104, 159}, true},
      {{1100, 0, 104, 159}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell.x);
    EXPECT_EQ(tooltip_flips(c.cell), c.flips);
  }
}

TEST(PlateTiles, TooltipTileOfAFlippedCardStartsAtTheLeftEdge) {
  const ModuleLayout module = one_control_module({60, 226, 104, 159});
  const Canvas tip = render_tooltip(module, 0, 1, 1.0f);
  // The card from -244 to 46 with a margin of 36: clamped to 0 on the left.
  EXPECT_TRUE(same_bits(tip.origin_x, 0));
  EXPECT_TRUE(same_bits(tip.origin_y, 190));
  EXPECT_EQ(tip.width, 82u);   // right edge 2 ceil((46 + 36) / 2) = 82
  EXPECT_EQ(tip.height, 194u);  // 190 .. 2 ceil((226 + 121 + 36) / 2) = 384
  const Canvas right = render_tooltip(module, 0, 0, 1.0f);
  EXPECT_TRUE(same_bits(right.origin_x, 142));
  EXPECT_EQ(right.width, 362u);  // 142 .. 504
  // The card's body is opaque card colour just inside its left edge, below the top row.
  const Rgba inside = pixel_at(right, 178 + 6, 226 + 100);
  EXPECT_FLOAT_EQ(inside.a, 1.0f);
  EXPECT_NEAR(inside.g, palette::CARD.g, 4.0f / 255.0f);
}

TEST(PlateTiles, ZoomButtonLooks) {
  using palette::alpha255;
  using palette::rgb255;
  using palette::with_alpha;
  const Rgba blue_grey = rgb255(62, 65, 88), grey = rgb255(115, 112, 120);
  const struct {
    const char* name;
    bool selected, hovered;
    ZoomButtonLook look;
  } cases[] = {
      {"selected", true, false, {with_alpha(palette::WARM, alpha255(31)), with_alpha(palette::WARM, 0.7f)}},
      {"not selected", false, false, {with_alpha(blue_grey, alpha255(51)), with_alpha(grey, 0.7f)}},
      {"selected and hovered", true, true,
       {{0.12692216f / (alpha255(31) * 0.943396211f + 0.0566037744f),
         0.10830088f / (alpha255(31) * 0.943396211f + 0.0566037744f),
         0.102033332f / (alpha255(31) * 0.943396211f + 0.0566037744f), alpha255(31) * 0.943396211f + 0.0566037744f},
        with_alpha(palette::WARM, 1.0f)}},
      {"hovered", false, true,
       {{0.0904920474f / (alpha255(51) * 0.943396211f + 0.0566037744f),
         0.0893821716f / (alpha255(51) * 0.943396211f + 0.0566037744f),
         0.104180545f / (alpha255(51) * 0.943396211f + 0.0566037744f), alpha255(51) * 0.943396211f + 0.0566037744f},
        with_alpha(grey, 1.0f)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zoom_button_look(c.selected, c.hovered), c.look);
  }
  // The stored numerators are the light tint mixed in at 0.0566: for the
  // blue-grey fill, 62/255 × 0.2 × 0.9434 + 201/255 × 0.0566.
  EXPECT_NEAR(0.0904920474, 62.0 / 255 * 0.2 * 0.943396211 + 201.0 / 255 * 0.0566037744, 1e-7);
  // The label is centred inside the box inset by 1: "100%" is
  // (floor(4 × 6.49 × 64) + 1) / 64 = 25.96875 wide, so it starts
  // (46 - 25.96875) / 2 = 10.015625 in.
  const Point at = zoom_label_origin({10, 20, 48, 24}, "100%");
  EXPECT_TRUE(same_bits(at.x, 10 + 1 + 10.015625f));
  EXPECT_TRUE(same_bits(at.y, 20 + 1 + 3));
}

TEST(PlateTiles, ZoomButtonsTileAndFills) {
  const PlateLayout plate = layout_plate(TestStrip{});
  // Buttons at x 1054, 1108, 1162, y 40: the tile from (1034, 20) to (1230, 84).
  const Canvas tile = render_zoom_buttons(plate, 1, 0, 0, 2.0f);
  EXPECT_TRUE(same_bits(tile.origin_x, 1034));
  EXPECT_TRUE(same_bits(tile.origin_y, 20));
  EXPECT_EQ(tile.width, 392u);
  EXPECT_EQ(tile.height, 128u);
  // Just inside the first button's left edge, below its lit top line, only
  // the fill lies on the transparent tile (the others lie partly in the
  // drop shadows of their neighbours): warm at 31/255 when it is the
  // selected one, blue-grey at 51/255 when not.
  const Rect& first = plate.zoom_buttons[0];
  const Canvas first_selected = render_zoom_buttons(plate, 0, 0, 0, 2.0f);
  const struct {
    const Canvas* tile;
    Rgba fill;
  } probes[] = {
      {&first_selected, premultiply(palette::with_alpha(palette::WARM, palette::alpha255(31)))},
      {&tile, premultiply(palette::with_alpha(palette::rgb255(62, 65, 88), palette::alpha255(51)))},
  };
  for (const auto& probe : probes) {
    const Rgba p = pixel_at(*probe.tile, first.x + 2.25f, first.y + 12.25f);
    EXPECT_FLOAT_EQ(p.a, probe.fill.a);
    EXPECT_FLOAT_EQ(p.r, probe.fill.r);
    EXPECT_FLOAT_EQ(p.b, probe.fill.b);
  }
  // Hovering lights the hovered button only while the pointer is over one.
  const Canvas hovered = render_zoom_buttons(plate, 1, 1, 2, 2.0f);
  const Rect& last = plate.zoom_buttons[2];
  EXPECT_GT(pixel_at(hovered, last.x + 2.25f, last.y + 12.25f).a, pixel_at(tile, last.x + 2.25f, last.y + 12.25f).a);
  const Canvas hover_off = render_zoom_buttons(plate, 1, 0, 2, 2.0f);
  EXPECT_EQ(hover_off.pixels, tile.pixels);
}

// A disabled zoom button looks as a disabled strip key does: its body, fill,
// border, shadows and label, composited at 0.38 opacity (DISABLED_OPACITY),
// and never lit by the pointer; the buttons away from it are as they were.
TEST(PlateTiles, DisabledZoomButtonsAreFaded) {
  const PlateLayout plate = layout_plate(TestStrip{});
  const Rect& first = plate.zoom_buttons[0];
  const Rect& last = plate.zoom_buttons[2];
  constexpr std::uint8_t LAST = 0b100;
  struct Case {
    const char* name;
    std::size_t selected;
    Rgba fill;  // straight
  };
  const Case cases[] = {
      {"not selected", 0, palette::with_alpha(palette::rgb255(62, 65, 88), palette::alpha255(51))},
      {"selected", 2, palette::with_alpha(palette::WARM, palette::alpha255(31))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Canvas enabled = render_zoom_buttons(plate, c.selected, 0, 0, 2.0f);
    const Canvas disabled = render_zoom_buttons(plate, c.selected, 0, 0, 2.0f, LAST);
    ASSERT_EQ(disabled.pixels.size(), enabled.pixels.size());
    // Just inside the last button's right edge only its fill lies on the
    // transparent tile (no neighbour's shadow reaches there): at full
    // strength enabled, at 0.38 of it disabled.
    const Rgba fill = premultiply(c.fill);
    const Rgba on = pixel_at(enabled, last.x + last.width - 2.25f, last.y + 12.25f);
    const Rgba off = pixel_at(disabled, last.x + last.width - 2.25f, last.y + 12.25f);
    EXPECT_FLOAT_EQ(on.a, fill.a);
    EXPECT_FLOAT_EQ(on.r, fill.r);
    EXPECT_FLOAT_EQ(off.a, DISABLED_OPACITY * fill.a);
    EXPECT_FLOAT_EQ(off.r, DISABLED_OPACITY * fill.r);
    EXPECT_FLOAT_EQ(off.b, DISABLED_OPACITY * fill.b);
    // Nothing of it is stronger than enabled, and its label, border and
    // shadows are fainter.
    std::size_t fainter = 0;
    for (std::size_t i = 0; i < enabled.pixels.size(); ++i) {
      EXPECT_LE(disabled.pixels[i].a, enabled.pixels[i].a + 1e-6f) << "pixel " << i;
      if (disabled.pixels[i].a < enabled.pixels[i].a - 0.01f) ++fainter;
    }
    const float button_pixels = last.width * last.height * 4;  // at 2 pixels per unit
    EXPECT_GT(static_cast<float>(fainter), button_pixels) << "the body and its shadows fade";
    // The first button is out of reach of the last one's shadows.
    EXPECT_EQ(pixel_at(disabled, first.x + 2.25f, first.y + 12.25f), pixel_at(enabled, first.x + 2.25f, first.y + 12.25f));
    // The pointer over it lights nothing.
    EXPECT_EQ(render_zoom_buttons(plate, c.selected, 1, 2, 2.0f, LAST).pixels, disabled.pixels);
  }
  // Each bit fades its own button: the middle of its top, inside the box.
  const Canvas enabled = render_zoom_buttons(plate, 0, 0, 0, 2.0f);
  for (std::size_t k = 0; k < plate.zoom_buttons.size(); ++k) {
    SCOPED_TRACE(k);
    const Rect& b = plate.zoom_buttons[k];
    const Canvas one = render_zoom_buttons(plate, 0, 0, 0, 2.0f, static_cast<std::uint8_t>(1u << k));
    EXPECT_LT(pixel_at(one, b.x + b.width / 2, b.y + 4.25f).a, pixel_at(enabled, b.x + b.width / 2, b.y + 4.25f).a);
  }
}

}  // namespace
}  // namespace drovmere
