// The screen glass in its uses (a readout window, a value box, a narrow
// pane), its layers one by one, and knob and switch pointers.

#include <string>

#include "bench/contact_sheets/sample_recipes.hpp"
#include "plugin/face/parts/value_box.hpp"
#include "plugin/face/parts/well.hpp"
#include "bench/contact_sheets/sheet.hpp"
#include "plugin/face/paint/palette.hpp"
#include "plugin/face/paint/screen_glass.hpp"
#include "plugin/face/paint/soft_shape.hpp"

namespace drovmere::sheets {
namespace {

// The readout window as the plate draws it: frame, glass, cells, two lines of
// text, then the lift and the sheen.
void readout(Canvas& c, float x, float y, float w, float h, int layers) {
  draw_box(c, body_recipe({x, y, x + w, y + h, 12, 0}));
  if (layers >= 1) draw_box(c, screen_style({x + 6, y + 6, x + w - 6, y + h - 6, 8, 0}));
  const float x1 = x + 6 + 1 + 14, y1 = y + 6 + 1 + 10;
  if (layers >= 2) {
    paint_char_cells(c, 15, x1, y1, 20, 28);
    paint_char_cells(c, 15, x1, y1 + 30, 13, 20);
  }
  if (layers >= 3) {
    draw_text(c, "DECAY    640 ms", {glow_shadows(palette::LIGHT), palette::LIGHT, 20, 28, 0}, x1, y1);
    draw_text(c, "1 ms \u2013 10 s", {glow_shadows(palette::READOUT_BLUE), palette::READOUT_BLUE, 13, 20, 0}, x1, y1 + 30);
  }
  const RoundedBox glass{x + 9, y + 9, x + w - 9, y + h - 9, 7, 0};
  if (layers >= 4) filter_box(c, glass);
  if (layers >= 5) paint_sheen(c, glass);
}

void paint_glass(Canvas& c) {
  readout(c, 20, 20, 340, 84, 5);
  caption(c, "READOUT WINDOW", 24, 108);
  const char* steps[] = {"WELL", "+ GLASS", "+ CELLS", "+ TEXT", "+ LIFT"};
  for (int i = 0; i < 5; ++i) {
    readout(c, 20, 140 + 110 * static_cast<float>(i), 340, 84, i);
    caption(c, steps[i], 24, 228 + 110 * static_cast<float>(i));
  }
  // A value box and a narrow pane (its inner box has no width).
  draw_value_box(c, {400, 20, 520, 50, 12, 0}, " 440 Hz", VALUE_RIGHT, 4, 2, 4, 12);
  caption(c, "VALUE BOX", 400, 64);
  draw_box(c, screen_style({540, 20, 541.5f, 60, 0.5f, 0}));
  paint_sheen(c, {540, 20, 541.5f, 60, 0.5f, 0});
  caption(c, "1.5 WIDE", 548, 36);

  // Knob pointers over their caps at the ends and middle of their travel,
  // a pressed cap, and switch pointers.
  const float angles[] = {-135, -67.5f, 0, 67.5f, 135};
  for (int i = 0; i < 5; ++i) {
    const float cx = 430 + 80 * static_cast<float>(i % 3), cy = 150 + 90 * static_cast<float>(i / 3);
    draw_box(c, body_recipe({cx - 32, cy - 32, cx + 32, cy + 32, 32, 0}));
    draw_box(c, knob_cap_style({cx - 26, cy - 26, cx + 26, cy + 26, 26, 0}, false));
    soft_shape(c, cx - 26, cy - 26, 4, 15, angles[i]);
  }
  caption(c, "KNOB: -135, -67.5, 0, 67.5, 135", 400, 290);
  for (int i = 0; i < 3; ++i) {
    const float cx = 430 + 80 * static_cast<float>(i), cy = 360;
    draw_box(c, body_recipe({cx - 32, cy - 32, cx + 32, cy + 32, 32, 0}));
    draw_box(c, knob_cap_style({cx - 26, cy - 26, cx + 26, cy + 26, 26, 0}, false));
    soft_shape(c, cx - 26, cy - 26, 3, 22, -90.0f + 60.0f * static_cast<float>(i));
  }
  caption(c, "SWITCH: -90, -30, 30", 400, 400);
}

const RegisterSheet glass{{"glass", 660, 700, palette::PANEL, paint_glass}};

}  // namespace
}  // namespace drovmere::sheets
