/*
 * Renders each plate tile into its own canvas, made by tile_canvas over the tile's plate
 * rectangle; plate coordinates become canvas-local by subtracting the canvas origin. A band fills
 * the plate colour, then paints every module band_paints_module admits: panel, header, lamp,
 * numbered title, caption lines, snapped group rules and, in the sequencer module, the strip's
 * fixed background. Readout windows stack well, screen, character cells, two text lines, glass
 * filter and sheen; tooltip cards are sized by tooltip_card before painting; the three zoom
 * buttons share one canvas. The pure helpers give the numbers that both these renderers and their
 * callers use.
 */
#include "plugin/face/plate/plate_tiles.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "core/base/check.hpp"
#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/paint/palette.hpp"
#include "plugin/face/paint/screen_glass.hpp"
#include "plugin/face/paint/tile_canvas.hpp"
#include "plugin/face/parts/well.hpp"
#include "plugin/face/plate/control_painter.hpp"
#include "plugin/face/plate/plate_styles.hpp"
#include "plugin/face/strip/strip_layout.hpp"
#include "plugin/face/text/text_metrics.hpp"

namespace drovmere {
namespace {

using palette::alpha255;
using palette::LIGHT;
using palette::rgb255;
using palette::with_alpha;

// Rounds to whole plate units, halves up: where group rules are drawn.
float whole_unit(float v) noexcept { return std::floor(v + 0.5f); }

// A rect at x 130, 40 wide, on a canvas whose origin x is 118 gives left 12 and right 52; the last
// two fields are zero.
RoundedBox local(const Canvas& canvas, const Rect& r) noexcept {
  return {r.x - canvas.origin_x, r.y - canvas.origin_y, r.x - canvas.origin_x + r.width,
          r.y - canvas.origin_y + r.height, 0, 0};
}

void draw_text_at(Canvas& canvas, std::string_view text, const TextStyle& style, float x, float y) {
  draw_text(canvas, text, style, x - canvas.origin_x, y - canvas.origin_y);
}

// Painted back to front: panel, header over its top, the red lamp 20 in and 19.5 down from the
// header's corner, the title 40 in and 14 down, captions, rules, then the strip.
void paint_module(Canvas& canvas, const ModuleLayout& module, const StripLayout& strip) {
  draw_box(canvas, panel_style(local(canvas, module.rect)));
  draw_box(canvas, header_style(local(canvas, module.header)));
  draw_lamp(canvas, LampKind::red, module.header.x + 20 - canvas.origin_x, module.header.y + 19.5f - canvas.origin_y);
  draw_text_at(canvas, header_title(module.number, module.title), header_title_style(), module.header.x + 40,
               module.header.y + 14);
  const TextStyle caption = caption_style();
  for (const PlacedText& line : module.caption_lines) draw_text_at(canvas, line.text, caption, line.x, line.y);
  for (const Rect& rule : module.rules) {
    // Each edge is rounded on its own, not the width: a rule at x 30.4, 200.3 wide, runs from 30
    // to 231 (230.7 rounds up), so it is 201 wide.
    const Rect whole{whole_unit(rule.x), whole_unit(rule.y), 0, 0};
    const float right = whole_unit(rule.x + rule.width), bottom = whole_unit(rule.y + rule.height);
    draw_engraved_line(canvas, local(canvas, {whole.x, whole.y, right - whole.x, bottom - whole.y}), false);
  }
  if (module.id == "sequencer") draw_strip_background(canvas, strip);
}

// Where render_readout starts a readout window's text: inside the glass's
// frame, 14 in and 10 down.
Point readout_text_origin(const Rect& window) noexcept { return {window.x + 6 + 1 + 14, window.y + 6 + 1 + 10}; }

// How far below the first readout line's top the second starts: the first
// line's 28 and a gap of 2.
constexpr float READOUT_LINE2_DOWN = 30.0f;

// How far a readout line's painting reaches beyond its glyphs, plate units:
// the wider glow blurs with a Gaussian of standard deviation 3 cut at three
// of them (9; the kernel's last pixel rounds up), and 2 more for the pen's
// rounding to the pixel grid and hinting.
constexpr float READOUT_GLOW_REACH = 11.0f;

// The tile of a card, for its rectangle.
Rect card_rect(const TooltipCard& card) noexcept { return {card.x, card.y, card.width, card.height}; }

}  // namespace

// %02 pads to at least two digits, so 7 gives "07" and 123 stays "123"; 24 bytes hold any 64-bit
// number. The whole string is upper-cased after joining.
std::string header_title(std::uint64_t number, std::string_view title) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%02" PRIu64, number);
  return upper_text(std::string(digits) + " \u00b7 " + std::string(title));
}

// With a band canvas at origin_y 256 over y0 256 to y1 512, a module starting at 542 still paints
// and one at 543 is skipped; one ending at 216 paints (216 + 40 is not below 256) and one ending
// at 215 does not.
bool band_paints_module(const Rect& module_rect, float origin_y, float y0, float y1) noexcept {
  // A panel's soft drop shadow reaches below its bottom edge, so a module
  // ending up to 40 above the band still paints into it.
  if (module_rect.y > (y1 - y0) + origin_y + 30.0f) return false;
  return !(module_rect.y + module_rect.height + 40.0f < origin_y);
}

Canvas render_plate_band(const PlateLayout& plate, float scale, float y0, float y1,
                         const std::optional<PixelRegion>& part) {
  Canvas canvas = tile_canvas(plate_band_rect(y0, y1), 0, scale, part);
  // The plate colour fills from the canvas origin across the full width and 4 units past the
  // band's height.
  paint_layer(canvas, box_mask(canvas, {0, 0, PLATE_WIDTH, (y1 - y0) + 4, 0, 0}),
              FillLayer{FillLayer::Solid{palette::PLATE}});
  for (const ModuleLayout& module : plate.modules) {
    if (band_paints_module(module.rect, canvas.origin_y, y0, y1)) paint_module(canvas, module, plate.strip_layout);
  }
  return canvas;
}

// Back to front: rule, settings texts (each in the inline or block caption style its flag picks),
// "CHAIN", the keys panel well, beat dividers over the well, help lines, then the step editor's
// flat card panel, a solid fill with no shadows.
void draw_strip_background(Canvas& canvas, const StripLayout& strip) {
  draw_engraved_line(canvas, local(canvas, {strip.x, strip.rule_y, strip.width, 1}), false);
  const TextStyle block_caption = strip_caption_style();
  const TextStyle inline_text = caption_style();
  for (const StripText& t : strip.settings_texts) {
    draw_text_at(canvas, t.text, t.inline_ ? inline_text : block_caption, t.x, t.y);
  }
  draw_text_at(canvas, "CHAIN", block_caption, strip.chain_caption.x, strip.chain_caption.y);
  draw_box(canvas, well_style(local(canvas, strip.keys_panel)));
  // The dividers run from 14 below the panel's top, 138 long (the step keys' height).
  for (const float x : strip.beat_dividers) {
    draw_engraved_line(canvas, local(canvas, {x, strip.keys_panel.y + 14, 1, 138}), true);
  }
  for (const PlacedText& line : strip.help_lines) draw_text_at(canvas, line.text, inline_text, line.x, line.y);
  BoxStyle flat;
  flat.box = local_box(canvas, strip.editor_rect, 12);
  flat.fills = {FillLayer{FillLayer::Solid{palette::CARD}}};
  draw_box(canvas, flat);
}

Canvas render_control_tile(const ModuleLayout& module, std::size_t index, const LedPattern& leds,
                           const ControlFlags& flags, float scale, double value,
                           const std::optional<PixelRegion>& part) {
  // `index` must be below both the control count and the placement count.
  DROVMERE_CHECK(index < module.face_controls.size() && index < module.placements.size());
  const ControlPlacement& placement = module.placements[index];
  Canvas canvas = tile_canvas(placement.cell, TILE_MARGIN, scale, part);
  paint_control(canvas, module.face_controls[index], placement, leds, flags, value);
  return canvas;
}

// Uses the non-idle style since idle changes only colour. Left is the first pen less the font
// box's left extent and the glow reach; right is the last column's pen, READOUT_COLUMNS - 1
// advances on, plus the box's right extent and the reach; top and bottom lie around the baseline
// the same way.
Rect readout_line1_area(const ModuleLayout& module) noexcept {
  const TextStyle style = readout_line1_style(false);
  const Point at = readout_text_origin(module.readout);
  const float baseline = text_baseline(at.y, style.size, style.line_height);
  const float advance = FONT_ADVANCE_EM * style.size + style.letter_spacing;
  const float last_pen = at.x + static_cast<float>(READOUT_COLUMNS - 1) * advance;
  const float left = at.x - FONT_BOX_LEFT_EM * style.size - READOUT_GLOW_REACH;
  const float top = baseline - FONT_BOX_ABOVE_EM * style.size - READOUT_GLOW_REACH;
  const float right = last_pen + FONT_BOX_RIGHT_EM * style.size + READOUT_GLOW_REACH;
  const float bottom = baseline + FONT_BOX_BELOW_EM * style.size + READOUT_GLOW_REACH;
  return {left, top, right - left, bottom - top};
}

Rect readout_lines_box(const Rect& window) noexcept {
  const float top = readout_text_origin(window).y;
  const float bottom = std::max(top + readout_line1_style(false).line_height,
                                (top + READOUT_LINE2_DOWN) + readout_line2_style().line_height);
  return {window.x, top, window.width, bottom - top};
}

// Everything is canvas-local. For a 340 by 84 window the screen is inset 6, 328 by 72 with radius
// min(164, 8, 36) = 8, and the glass inset 9, 322 by 66 with radius 7; character cells go under
// each line before its text, and the glass filter and sheen come last, over the text.
Canvas render_readout(const ModuleLayout& module, const std::array<ReadoutLine, 2>& lines, std::uint8_t idle,
                      float scale, const std::optional<PixelRegion>& part) {
  Canvas canvas = tile_canvas(module.readout, TILE_MARGIN, scale, part);
  const float x = module.readout.x - canvas.origin_x, y = module.readout.y - canvas.origin_y;
  const float w = module.readout.width, h = module.readout.height;
  draw_box(canvas, well_style({x, y, x + w, y + h, 0, 0}));
  draw_box(canvas, screen_style({x + 6, y + 6, x + 6 + (w - 12), y + 6 + (h - 12),
                                 capped_radius(w - 12, h - 12, 8), 0}));
  const Point text = readout_text_origin({x, y, w, h});
  const float x1 = text.x, y1 = text.y;
  paint_char_cells(canvas, READOUT_COLUMNS, x1, y1, 20, 28);
  paint_char_cells(canvas, READOUT_COLUMNS, x1, y1 + READOUT_LINE2_DOWN, 13, 20);
  draw_text(canvas, lines[0].text(), readout_line1_style(idle != 0), x1, y1);
  draw_text(canvas, lines[1].text(), readout_line2_style(), x1, y1 + READOUT_LINE2_DOWN);
  const RoundedBox glass{x + 9, y + 9, x + 9 + (w - 18), y + 9 + (h - 18), capped_radius(w - 18, h - 18, 7), 0};
  filter_box(canvas, glass);
  paint_sheen(canvas, glass);
  return canvas;
}

// A card opens 14 right of the cell or, flipped, ends 14 left of it: a cell at x 1000, 80 wide,
// gives x 1094, or 696 flipped, and tooltip_flips picks flipped since 1094 + 290 passes 1254.
// Height is 69 + 20 per tooltip line + 16 per range and tip line, so 2, 1 and 1 lines give 141.
TooltipCard tooltip_card(const Rect& cell, const FaceControl& control, bool flip) {
  TooltipCard card;
  card.x = flip ? cell.x - TOOLTIP_GAP - TOOLTIP_WIDTH : cell.x + cell.width + TOOLTIP_GAP;
  card.y = cell.y;
  card.tooltip_lines = wrap_text(control.tooltip, 13, 0, 260);
  // The row texts' width: 260 less the row name's column ("RANGE" and a gap).
  constexpr float ROW_TEXT_WIDTH = 213.34375f;
  card.range_lines = wrap_text(range_text(control), 11, 0.44f, ROW_TEXT_WIDTH);
  card.tip_lines = wrap_text(control.tip, 11, 0.44f, ROW_TEXT_WIDTH);
  const auto n = static_cast<float>(card.tooltip_lines.size());
  const auto r = static_cast<float>(card.range_lines.size());
  const auto t = static_cast<float>(card.tip_lines.size());
  card.height = 20 * n + 34 + 10 + 1 + 8 + 16 * r + 2 + 16 * t + 14;
  const std::size_t label_chars = char_count(upper_text(control.label));
  card.label_x = 260 + (card.x + 15) - advance_width(label_chars, BOLD_KEY_LABEL_ADVANCE);
  // The tooltip lines start 34 below the top, 20 apart; the red divider lies 10 below the last
  // one, range_y 9 below the divider, and tip_y after 16 per range line and 2 more.
  card.divider_y = card.y + 34 + 20 * n + 10;
  // "RANGE" is 34.65625 wide at the row names' advance; the texts start 12 after it.
  card.rows_x = card.x + 15 + advance_width(5, CAPTION_ADVANCE) + 12;
  card.range_y = card.divider_y + 9;
  card.tip_y = card.divider_y + 9 + 16 * r + 2;
  return card;
}

bool tooltip_flips(const Rect& cell) noexcept {
  return cell.x + cell.width + TOOLTIP_GAP + TOOLTIP_WIDTH > TOOLTIP_RIGHT_LIMIT;
}

Canvas render_tooltip(const ModuleLayout& module, std::size_t index, std::uint8_t flip, float scale) {
  DROVMERE_CHECK(index < module.face_controls.size() && index < module.placements.size());
  const FaceControl& control = module.face_controls[index];
  const TooltipCard card = tooltip_card(module.placements[index].cell, control, flip != 0);
  Canvas canvas = tile_canvas(card_rect(card), TOOLTIP_TILE_MARGIN, scale);
  draw_box(canvas, card_style(local(canvas, card_rect(card))));
  draw_text_at(canvas, upper_text(control.term), tooltip_term_style(), card.x + 15, card.y + 12);
  draw_text_at(canvas, upper_text(control.label), tooltip_label_style(), card.label_x, card.y + 12);
  const TextStyle text = tooltip_text_style();
  for (std::size_t i = 0; i < card.tooltip_lines.size(); ++i) {
    draw_text_at(canvas, card.tooltip_lines[i], text, card.x + 15, card.y + 12 + 22 + 20 * static_cast<float>(i));
  }
  paint_layer(canvas, box_mask(canvas, local(canvas, {card.x + 15, card.divider_y, 260, 1})),
              FillLayer{FillLayer::Solid{palette::RULE_RED}});
  const TextStyle row_name = tooltip_row_name_style();
  const TextStyle row_text = tooltip_row_text_style();
  draw_text_at(canvas, "RANGE", row_name, card.x + 15, card.range_y);
  for (std::size_t i = 0; i < card.range_lines.size(); ++i) {
    draw_text_at(canvas, card.range_lines[i], row_text, card.rows_x, card.range_y + 16 * static_cast<float>(i));
  }
  draw_text_at(canvas, "TIP", row_name, card.x + 15, card.tip_y);
  for (std::size_t i = 0; i < card.tip_lines.size(); ++i) {
    draw_text_at(canvas, card.tip_lines[i], row_text, card.rows_x, card.tip_y + 16 * static_cast<float>(i));
  }
  return canvas;
}

// Selected buttons are warm with fill at 31/255, others grey-blue at 51/255 with a grey border;
// hover raises the border's alpha from 0.7 to 1 and replaces the fill. The hovered alpha is about
// 0.1713 when selected (0.1216 × 0.9434 + 0.0566) and 0.2453 otherwise.
ZoomButtonLook zoom_button_look(bool selected, bool hovered) noexcept {
  const Rgba base = selected ? palette::WARM : rgb255(62, 65, 88);
  const float fill_alpha = selected ? alpha255(31) : alpha255(51);
  ZoomButtonLook look{with_alpha(base, fill_alpha),
                      with_alpha(selected ? palette::WARM : rgb255(115, 112, 120), hovered ? 1.0f : 0.7f)};
  if (hovered) {
    // The fill mixed with the light tint at weight 0.06 and renormalised:
    // alpha' = 0.9434 a + 0.0566; colour' = (0.9434 a c + 0.0566 light) / alpha'.
    // The numerators are kept as computed once, so every build agrees.
    const float a = fill_alpha * 0.943396211f + 0.0566037744f;
    const std::array<float, 3> numerators = selected ? std::array<float, 3>{0.12692216f, 0.10830088f, 0.102033332f}
                                                     : std::array<float, 3>{0.0904920474f, 0.0893821716f, 0.104180545f};
    look.fill = {numerators[0] / a, numerators[1] / a, numerators[2] / a, a};
  }
  return look;
}

// The 16 is the label's line height: in a 24-tall button the label starts 1 + (22 - 16) / 2 = 4
// below the top; x is the centring offset floored to a multiple of 1/64.
Point zoom_label_origin(const Rect& rect, std::string_view label) noexcept {
  const float text = advance_width(char_count(label), INLINE_TEXT_ADVANCE);
  return {rect.x + 1 + std::floor((rect.width - 2 - text) / 2 * 64) / 64, rect.y + 1 + (rect.height - 2 - 16) / 2};
}

void draw_zoom_button(Canvas& canvas, const Rect& rect, std::string_view label, bool selected, bool hovered,
                      bool disabled) {
  // A disabled button never shows hover; box and label are drawn by one lambda, so a disabled one
  // goes through paint_in_layer as a whole.
  const ZoomButtonLook look = zoom_button_look(selected, hovered && !disabled);
  const auto body = [&](Canvas& target) {
    draw_box(target, zoom_button_style({rect.x, rect.y, rect.x + rect.width, rect.y + rect.height, 0, 0}, look.fill,
                                       look.border));
    const Point at = zoom_label_origin(rect, label);
    draw_text(target, label, zoom_label_style(), at.x, at.y);
  };
  if (disabled) {
    paint_in_layer(canvas, body);
  } else {
    body(canvas);
  }
}

Canvas render_zoom_buttons(const PlateLayout& plate, std::size_t selected, std::uint8_t hover_on, std::size_t hovered,
                           float scale, std::uint8_t disabled) {
  const Rect& first = plate.zoom_buttons[0];
  const Rect& last = plate.zoom_buttons[2];
  // One tile spans from button 0's top left to button 2's bottom right with a margin of 20, so
  // this needs button 0 first and button 2 last.
  Canvas canvas = tile_canvas({first.x, first.y, (last.x + last.width) - first.x, (last.y + last.height) - first.y},
                              ZOOM_TILE_MARGIN, scale);
  for (std::size_t k = 0; k < plate.zoom_buttons.size(); ++k) {
    const Rect& b = plate.zoom_buttons[k];
    // Each button is shifted to canvas-local; `>>` binds before `&`, so bit k of `disabled`
    // disables button k: 5 (binary 101) disables "100%" and "200%".
    draw_zoom_button(canvas, {b.x - canvas.origin_x, b.y - canvas.origin_y, b.width, b.height}, ZOOM_LABELS[k],
                     k == selected, hover_on != 0 && k == hovered, (disabled >> k & 1u) != 0);
  }
  return canvas;
}

}  // namespace drovmere
