// Boxes: every shadow kind on a light ground where the shapes read clearly,
// and the faceplate's box recipes on the plate.

#include <string>
#include <vector>

#include "plugin/face/parts/well.hpp"
#include "bench/contact_sheets/sheet.hpp"
#include "plugin/face/paint/box_painter.hpp"
#include "plugin/face/paint/palette.hpp"
#include "plugin/face/plate/control_painter.hpp"
#include "plugin/face/plate/plate_styles.hpp"
#include "plugin/face/plate/plate_tiles.hpp"

namespace drovmere::sheets {
namespace {

using palette::rgb255;
using palette::with_alpha;

constexpr Rgba INK = rgb255(40, 44, 44);  // the boxes on the light ground

struct ShadowCase {
  const char* label;
  std::vector<BoxShadow> shadows;
  float border = 0;
  std::uint8_t rounded_top_only = 0;
};

void paint_shadow_kinds(Canvas& c) {
  const Rgba black = palette::BLACK;
  const Rgba red = rgb255(200, 40, 30);
  const ShadowCase cases[] = {
      {"sharp drop 0,4", {{0, 4, 0, 0, black, 0}}},
      {"drop blur 12", {{0, 6, 12, 0, with_alpha(black, 0.8f), 0}}},
      {"drop blur 10 spread -3", {{0, 0, 10, -3, black, 0}}},
      {"drop spread 3, rim", {{0, 0, 0, 3, red, 0}}},
      {"drop glow blur 6", {{0, 0, 6, 1, with_alpha(red, 0.9f), 0}}},
      {"two drops, red on top", {{4, 4, 0, 0, red, 0}, {8, 8, 0, 0, black, 0}}},
      {"inner 0,3 blur 6", {{0, 3, 6, 0, black, 1}}},
      {"inner 0,4 blur 10 spread -3", {{0, 4, 10, -3, black, 1}}},
      {"inner sharp 1,1", {{1, 1, 0, 0, red, 1}}},
      {"inner spread 30 collapses", {{0, 0, 4, 30, with_alpha(red, 0.7f), 1}}},
      {"border 1 + inner", {{0, 2, 4, 0, black, 1}}, 1.0f},
      {"border 2.7 paints 2", {{0, 3, 8, 0, with_alpha(black, 0.6f), 0}}, 2.7f},
      {"top corners only", {{0, 4, 8, 0, black, 0}, {0, 2, 3, 0, red, 1}}, 0, 1},
      {"blur 28 card drop", {{0, 12, 28, 0, with_alpha(black, 0.8f), 0}}},
      {"drop blur 0.5", {{0, 3, 0.5f, 0, black, 0}}},
      {"no shadow", {}},
  };
  const float cw = 170, ch = 110;
  int k = 0;
  for (const ShadowCase& sc : cases) {
    const float x = 20 + static_cast<float>(k % 4) * cw, y = 14 + static_cast<float>(k / 4) * ch;
    BoxStyle s;
    s.box = {x + 30, y + 26, x + 120, y + 78, 10, sc.rounded_top_only};
    s.fills = {FillLayer{FillLayer::Solid{rgb255(210, 206, 200)}}};
    s.shadows = sc.shadows;
    s.border_width = sc.border;
    s.border_colour = INK;
    draw_box(c, s);
    caption(c, sc.label, x + 10, y + 86, true);
    ++k;
  }
}

const RegisterSheet shadow_kinds{{"box-shadows", 700, 460, rgb255(150, 150, 146), paint_shadow_kinds}};

void paint_recipes(Canvas& c) {
  // A module: panel with its header, a readout well, knob wells with caps,
  // a term plate, a fader slot; beside it a tooltip card and zoom buttons.
  draw_box(c, panel_style({20, 20, 420, 360, 12, 0}));
  draw_box(c, header_style({20, 20, 420, 52, 12, 1}));
  caption(c, "PANEL, HEADER", 34, 28);
  draw_box(c, body_recipe({40, 70, 380, 154, 12, 0}));
  caption(c, "WELL", 50, 160);
  for (int i = 0; i < 3; ++i) {
    const float cx = 90 + 110 * static_cast<float>(i), cy = 230;
    draw_box(c, body_recipe({cx - 32, cy - 32, cx + 32, cy + 32, 32, 0}));
    const float sink = i == 2 ? 1.0f : 0.0f;
    const ControlFlags flags{static_cast<std::uint8_t>(i == 1 ? 1 : 0), static_cast<std::uint8_t>(i == 2 ? 1 : 0), 0};
    draw_box(c, face_recipe({cx - 26, cy - 26 + sink, cx + 26, cy + 26 + sink, 26, 0}, flags));
    draw_box(c, term_plate_style({cx - 30, cy + 44, cx + 30, cy + 62, 3, 0}));
  }
  caption(c, "WELL, CAP, HOVERED, PRESSED, TERM PLATES", 40, 320);
  draw_fader(c, {}, 352, 176, 0.6f);
  draw_box(c, card_style({460, 40, 750, 220, 8, 0}));
  caption(c, "CARD", 476, 56);
  for (int k = 0; k < 3; ++k) {
    const ZoomButtonLook look = zoom_button_look(k == 1, k == 2);
    draw_box(c, zoom_button_style({470 + 70 * static_cast<float>(k), 280, 530 + 70 * static_cast<float>(k), 304, 6, 0},
                                  look.fill, look.border));
  }
  caption(c, "ZOOM BUTTONS: PLAIN, SELECTED, HOVERED", 470, 320);
}

const RegisterSheet recipes{{"box-recipes", 780, 380, palette::PLATE, paint_recipes}};

}  // namespace
}  // namespace drovmere::sheets
