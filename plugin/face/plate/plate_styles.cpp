/*
 * Builds the plate's shared looks from three local helpers: a radius cap, a raised brushed plate
 * and a plain solid fill. Text styles differ only in their shadow set (engraved, or a glow built
 * from the text's own colour) and in colour, size, line height and spacing. Panels and tooltip
 * cards both go through raised_plate with their own colour and shadow depths, while headers, wells
 * and zoom buttons cap their radii at 12 or 6. Nothing here keeps state between calls.
 */
#include "plugin/face/plate/plate_styles.hpp"

#include <algorithm>

#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/paint/palette.hpp"
#include "plugin/face/parts/well.hpp"

namespace drovmere {
namespace {

using palette::alpha255;
using palette::BLACK;
using palette::LIGHT;
using palette::with_alpha;

// The box with its radius replaced by min(width / 2, cap, height / 2).
RoundedBox with_capped_radius(RoundedBox box, float cap) {
  // Width and height come from the box's edges; for a box 100 wide and 20 tall with cap 12 the
  // radius becomes 10, half the height.
  box.radius = capped_radius(box.right - box.left, box.bottom - box.top, cap);
  return box;
}

// A brushed plate raised off the faceplate: lit top and left edges, a dark
// bottom edge, a hard shadow of 2 below and a soft one of the given depth.
BoxStyle raised_plate(const RoundedBox& box, const Rgba& colour, int top_light, float drop, float blur,
                      float drop_alpha) {
  BoxStyle s;
  s.box = box;
  // The stripes are built from this same box, so they lie on the plate's own bottom 3 units.
  s.fills = {brushed_stripes(box), solid(colour)};
  // The first three shadows are unblurred 1-unit offsets marked 1 in the last field: light 1 down
  // at top_light/255, light 1 right at 10/255 and black at 0.6 one up. The last two, marked 0, are
  // the hard black drop of 2 and the soft drop of `drop` blurred by `blur`.
  s.shadows = {{0, 1, 0, 0, with_alpha(LIGHT, alpha255(top_light)), 1},
               {1, 0, 0, 0, with_alpha(LIGHT, alpha255(10)), 1},
               {0, -1, 0, 0, with_alpha(BLACK, 0.6f), 1},
               {0, 2, 0, 0, BLACK, 0},
               {0, drop, blur, 0, with_alpha(BLACK, drop_alpha), 0}};
  return s;
}

void fill_plain(Canvas& canvas, const RoundedBox& box, const Rgba& colour) {
  paint_layer(canvas, box_mask(canvas, box), solid(colour));
}

}  // namespace

TextStyle engraved_style(const Rgba& colour, float size, float line_height, float letter_spacing) {
  return {engraved_shadows(), colour, size, line_height, letter_spacing};
}

TextStyle glow_style(const Rgba& colour, float size, float line_height, float letter_spacing) {
  return {glow_shadows(colour), colour, size, line_height, letter_spacing};
}

TextStyle header_title_style() { return engraved_style(LIGHT, 12, 16, 0.96f); }
TextStyle caption_style() { return engraved_style(palette::BROWN, 11, 16, 0.44f); }
TextStyle strip_caption_style() { return engraved_style(palette::BROWN, 11, 16, 0.88f); }
// `idle` changes only the colour; size 20 and line height 28 stay, so the readout's geometry never
// depends on it.
TextStyle readout_line1_style(bool idle) { return glow_style(idle ? palette::WARM : LIGHT, 20, 28, 0); }
TextStyle readout_line2_style() { return glow_style(palette::READOUT_BLUE, 13, 20, 0); }
TextStyle tooltip_term_style() { return engraved_style(palette::WARM, 12, 16, 0.96f); }
TextStyle tooltip_label_style() { return engraved_style(palette::BROWN, 12, 16, 0.96f); }
TextStyle tooltip_text_style() { return engraved_style(LIGHT, 13, 20, 0); }
TextStyle tooltip_row_name_style() { return engraved_style(palette::BROWN, 11, 16, 0.88f); }
TextStyle tooltip_row_text_style() { return engraved_style(palette::WARM, 11, 16, 0.44f); }
TextStyle zoom_label_style() { return engraved_style(LIGHT, 11, 16, 0.44f); }

FillLayer brushed_stripes(const RoundedBox& box) {
  // The two stops at offset 1 make a hard edge: units 0 to 1 lit, 1 to 3 clear, repeated by the
  // period of 3.
  FillLayer::Linear g;
  g.stops = {{0, with_alpha(LIGHT, alpha255(3))},
             {1, with_alpha(LIGHT, alpha255(3))},
             {1, palette::TRANSPARENT},
             {3, palette::TRANSPARENT}};
  g.repeat = 1;
  g.period = 3;
  g.left = box.left;
  g.top = box.bottom - 3;
  g.right = box.right;
  g.bottom = box.bottom;
  g.angle = 0;
  return FillLayer{g};
}

BoxStyle panel_style(const RoundedBox& box) {
  return raised_plate(with_capped_radius(box, 12), palette::PANEL, 20, 10, 24, alpha255(128));
}

BoxStyle header_style(const RoundedBox& box) {
  BoxStyle s;
  s.box = with_capped_radius(box, 12);
  // Set on the capped copy that the stripes below are also built from, so fills and shadows use
  // one box.
  s.box.rounded_top_only = 1;
  s.fills = {brushed_stripes(s.box), solid(palette::PANEL)};
  s.shadows = {{0, 1, 0, 0, with_alpha(LIGHT, alpha255(20)), 1},
               {0, -1, 0, 0, BLACK, 1},
               {0, 1, 0, 0, with_alpha(LIGHT, alpha255(10)), 0}};
  return s;
}

BoxStyle well_style(const RoundedBox& box) { return body_recipe(with_capped_radius(box, 12)); }

BoxStyle card_style(const RoundedBox& box) {
  RoundedBox b = box;
  // Only the height limits the card's radius: the card is always 290 wide.
  b.radius = std::max(0.0f, std::min((b.bottom - b.top) / 2.0f, 8.0f));
  // Deeper than a panel: top light 31/255 and a drop of 12 blurred by 28 at 0.8 black, against the
  // panel's 20/255, 10, 24 and 128/255.
  return raised_plate(b, palette::CARD, 31, 12, 28, 0.8f);
}

BoxStyle zoom_button_style(const RoundedBox& box, const Rgba& fill, const Rgba& border) {
  BoxStyle s;
  s.box = with_capped_radius(box, 6);
  s.fills = {solid(fill)};
  s.border_colour = border;
  s.border_width = 1;
  // A hard black drop of 3, a soft one of 6 blurred by 14 at 0.6, and light 1 down at 15/255
  // marked 1 in the last field; the border is 1 unit in `border`.
  s.shadows = {{0, 3, 0, 0, BLACK, 0},
               {0, 6, 14, 0, with_alpha(BLACK, 0.6f), 0},
               {0, 1, 0, 0, with_alpha(LIGHT, alpha255(15)), 1}};
  return s;
}

void draw_engraved_line(Canvas& canvas, const RoundedBox& box, bool vertical) {
  fill_plain(canvas, box, with_alpha(BLACK, alpha255(166)));
  // For a 1-tall horizontal line at y 100 the dark fill covers 100 to 101 and the light copy 101
  // to 102.
  fill_plain(canvas, vertical ? move_box(box, 1, 0) : move_box(box, 0, 1), with_alpha(LIGHT, alpha255(10)));
}

}  // namespace drovmere
