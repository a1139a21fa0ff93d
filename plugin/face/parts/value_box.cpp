/*
 * Lays out and paints a value box. value_box_layout turns the outer box, the character count, the
 * alignment and the paddings into the screen, the text origin, the strip of unlit cells and the
 * finish box. draw_value_box counts the text's characters, takes that layout and paints in a fixed
 * order: the well (only with an inset), the glass, the cells, the glowing text, then the filter
 * and sheen over the finish box. Each step paints over the ones before it, so the text lies above
 * the cells and the sheen above the text.
 */
#include "plugin/face/parts/value_box.hpp"

#include <cmath>

#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/paint/palette.hpp"
#include "plugin/face/paint/screen_glass.hpp"
#include "plugin/face/parts/well.hpp"
#include "plugin/face/text/draw_text.hpp"
#include "plugin/face/text/text_metrics.hpp"

namespace drovmere {
namespace {

// The strip of unlit cells of an 18-unit line box, as paint_char_cells lays
// it: from (18 - 0.78 x 18) x 0.55 below the line's top, 0.78 x 18 high.
constexpr float CELLS_TOP = 2.178f;
// Worked through: 0.78 x 18 = 14.04 high, (18 - 14.04) x 0.55 = 2.178 down, so the strip ends at
// 2.178 + 14.04 = 16.218.
constexpr float CELLS_BOTTOM = 16.218f;

}  // namespace

ValueBoxLayout value_box_layout(const RoundedBox& box, std::size_t chars, std::uint8_t align, float inset,
                                float pad_y, float pad_x, float size) noexcept {
  ValueBoxLayout v;
  RoundedBox& s = v.screen;
  s = {box.left + inset, box.top + inset, box.right - inset, box.bottom - inset, 0.0f, 0};
  s.radius = capped_radius(s.right - s.left, s.bottom - s.top, 8.0f);
  // One unit of frame and pad_x on each side come off the screen's width; for the fader box, 68 -
  // 2 - 8 = 58.
  v.avail = (s.right - s.left) - 2.0f - 2.0f * pad_x;
  // The offset goes negative when the text is wider than avail, so the text then starts left of
  // the padding; 9 characters at size 12 give -1.40625.
  float off = v.avail - text_width(chars, size, 0.0f);
  if (align == VALUE_CENTRE) off = off * 0.5f;
  const float left = s.left + 1.0f + pad_x;
  // Flooring to 1/64 keeps the text origin on a 1/64 grid; a centred offset of 21.8671875 becomes
  // 21.859375.
  v.text_x = left + std::floor(off * 64.0f) / 64.0f;
  v.text_y = s.top + 1.0f + pad_y;
  // A bare screen has no room for a top padding of 1: the text's baseline
  // sits on the screen's 18-unit line instead (17 = 18 - the 1 above).
  if (inset == 0.0f) v.text_y += 17.0f - text_baseline(0.0f, size, VALUE_LINE_HEIGHT);
  v.row_cells = inset > 0.0f;
  if (v.row_cells) {
    // The cells' edges are rounded to whole units, so the fader's strip runs from 19 to 77.
    const float x0 = std::floor(left + 0.5f);
    const float x1 = std::floor(left + v.avail + 0.5f);
    v.cells = {x0, v.text_y + CELLS_TOP, x1, v.text_y + CELLS_BOTTOM, 0.0f, 0};
  }
  v.finish = {s.left + 3.0f, s.top + 3.0f, s.right - 3.0f, s.bottom - 3.0f, 0.0f, 0};
  v.finish.radius = capped_radius(v.finish.right - v.finish.left, v.finish.bottom - v.finish.top, 7.0f);
  return v;
}

void draw_value_box(Canvas& canvas, const RoundedBox& box, std::string_view text, std::uint8_t align, float inset,
                    float pad_y, float pad_x, float size) {
  const std::size_t n = char_count(text);
  const ValueBoxLayout v = value_box_layout(box, n, align, inset, pad_y, pad_x, size);
  if (inset > 0.0f) draw_box(canvas, body_recipe(box));
  draw_box(canvas, screen_style(v.screen));
  if (v.row_cells) {
    const float advance = FONT_ADVANCE_EM * size;
    paint_layer(canvas, box_mask(canvas, v.cells), char_cells_layer(v.cells.left, v.cells.top, v.cells.bottom, advance));
  } else {
    paint_char_cells(canvas, static_cast<std::uint32_t>(n), v.text_x, v.text_y, size, VALUE_LINE_HEIGHT);
  }
  const TextStyle style{glow_shadows(palette::LIGHT), palette::LIGHT, size, VALUE_LINE_HEIGHT, 0.0f};
  draw_text(canvas, text, style, v.text_x, v.text_y);
  filter_box(canvas, v.finish);
  paint_sheen(canvas, v.finish);
}

}  // namespace drovmere
