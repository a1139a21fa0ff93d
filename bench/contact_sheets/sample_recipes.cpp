#include "bench/contact_sheets/sample_recipes.hpp"

#include <algorithm>
#include <cmath>

namespace drovmere::sheets {

using palette::alpha255;
using palette::BLACK;
using palette::LIGHT;
using palette::rgb255;
using palette::TRANSPARENT;
using palette::with_alpha;

namespace {

FillLayer solid(const Rgba& c) { return FillLayer{FillLayer::Solid{c}}; }

float corner_distance(float cx, float cy, const RoundedBox& b) {
  const float dx = std::max(b.right - cx, cx - b.left), dy = std::max(b.bottom - cy, cy - b.top);
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

FillLayer brushed_stripes(const RoundedBox& box) {
  FillLayer::Linear g;
  g.stops = {{0, with_alpha(LIGHT, alpha255(3))}, {1, with_alpha(LIGHT, alpha255(3))}, {1, TRANSPARENT}, {3, TRANSPARENT}};
  g.repeat = 1;
  g.period = 3;
  g.left = box.left;
  g.top = box.bottom - 3;
  g.right = box.right;
  g.bottom = box.bottom;
  g.angle = 0;
  return FillLayer{g};
}

namespace {

// A brushed plate raised off the faceplate: lit top and left edges, a dark
// bottom edge, a hard shadow of 2 below and a soft one of the given depth.
BoxStyle raised_plate(const RoundedBox& box, const Rgba& colour, int top_light, float drop, float blur, float drop_alpha) {
  BoxStyle s;
  s.box = box;
  s.fills = {brushed_stripes(box), solid(colour)};
  s.shadows = {{0, 1, 0, 0, with_alpha(LIGHT, alpha255(top_light)), 1},
               {1, 0, 0, 0, with_alpha(LIGHT, alpha255(10)), 1},
               {0, -1, 0, 0, with_alpha(BLACK, 0.6f), 1},
               {0, 2, 0, 0, BLACK, 0},
               {0, drop, blur, 0, with_alpha(BLACK, drop_alpha), 0}};
  return s;
}

}  // namespace

BoxStyle panel_style(const RoundedBox& box) { return raised_plate(box, palette::PANEL, 20, 10, 24, alpha255(128)); }

BoxStyle header_style(const RoundedBox& box) {
  BoxStyle s;
  s.box = box;
  s.box.rounded_top_only = 1;
  s.fills = {brushed_stripes(box), solid(palette::PANEL)};
  s.shadows = {{0, 1, 0, 0, with_alpha(LIGHT, alpha255(20)), 1},
               {0, -1, 0, 0, BLACK, 1},
               {0, 1, 0, 0, with_alpha(LIGHT, alpha255(10)), 0}};
  return s;
}

BoxStyle card_style(const RoundedBox& box) { return raised_plate(box, palette::CARD, 31, 12, 28, 0.8f); }

BoxStyle zoom_button_style(const RoundedBox& box) {
  BoxStyle s;
  s.box = box;
  s.fills = {solid(rgb255(32, 35, 35))};
  s.border_colour = rgb255(60, 58, 60);
  s.border_width = 1;
  s.shadows = {{0, 3, 0, 0, BLACK, 0}, {0, 6, 14, 0, with_alpha(BLACK, 0.6f), 0}, {0, 1, 0, 0, with_alpha(LIGHT, alpha255(15)), 1}};
  return s;
}

BoxStyle term_plate_style(const RoundedBox& box) {
  BoxStyle s;
  s.box = box;
  s.fills = {solid(palette::WELL)};
  s.shadows = {{0, 1, 2, 0, BLACK, 1},
               {0, -1, 0, 0, with_alpha(palette::RULE_RED, alpha255(170)), 1},
               {0, 1, 0, 0, with_alpha(LIGHT, alpha255(15)), 0}};
  return s;
}

BoxStyle knob_cap_style(const RoundedBox& box, bool pressed) {
  BoxStyle s;
  s.box = box;
  s.border_width = 1.5f;
  s.border_colour = pressed ? rgb255(164, 111, 103) : with_alpha(rgb255(115, 112, 120), alpha255(179));
  const RoundedBox i = shrink_box(box, 1.5f);
  const float hx = i.left + (i.right - i.left) * 0.36f, hy = i.top + (i.bottom - i.top) * 0.28f;
  const float mx = (i.left + i.right) * 0.5f, my = (i.top + i.bottom) * 0.5f;
  const float r1 = corner_distance(hx, hy, i), r2 = corner_distance(mx, my, i);
  s.fills = {
      FillLayer{FillLayer::Radial{{{0, with_alpha(LIGHT, alpha255(28))}, {0.46f * r1, TRANSPARENT}}, 0, 0, hx, hy}},
      FillLayer{FillLayer::Radial{{{0, with_alpha(LIGHT, alpha255(5))}, {1, with_alpha(LIGHT, alpha255(5))}, {1, TRANSPARENT}, {3, TRANSPARENT}},
                                  1, 3, mx, my}},
      FillLayer{FillLayer::Radial{{{0, rgb255(29, 32, 32)}, {0.62f * r2, rgb255(24, 26, 26)}, {r2, rgb255(18, 20, 20)}}, 0, 0, mx, my}},
  };
  if (pressed) {
    s.shadows = {{0, 1, 0, 0, BLACK, 0},
                 {0, 3, 6, 0, with_alpha(BLACK, alpha255(192)), 0},
                 {0, 1, 0, 0, with_alpha(LIGHT, alpha255(28)), 1},
                 {0, -2, 3, 0, with_alpha(BLACK, 0.6f), 1},
                 {0, 0, 0, 3, with_alpha(rgb255(164, 111, 103), alpha255(38)), 0}};
  } else {
    s.shadows = {{0, 2, 0, 0, BLACK, 0},
                 {0, 5, 9, 0, with_alpha(BLACK, alpha255(192)), 0},
                 {0, 1, 0, 0, with_alpha(LIGHT, alpha255(48)), 1},
                 {1, 0, 0, 0, with_alpha(LIGHT, alpha255(18)), 1},
                 {0, -2, 3, 0, with_alpha(BLACK, 0.6f), 1}};
  }
  return s;
}

BoxStyle fader_slot_style(const RoundedBox& box) {
  BoxStyle s;
  s.box = box;
  s.fills = {solid(rgb255(5, 6, 6))};
  s.shadows = {{0, 2, 3, 0, BLACK, 1}, {0, -1, 0, 0, palette::RULE_RED, 1}, {0, 1, 0, 0, with_alpha(LIGHT, alpha255(15)), 0}};
  return s;
}

}  // namespace drovmere::sheets
