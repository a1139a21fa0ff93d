#include "plugin/face/strip/strip_windows.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/base/check.hpp"
#include "plugin/face/paint/box_painter.hpp"
#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/paint/palette.hpp"
#include "plugin/face/paint/screen_glass.hpp"
#include "plugin/face/parts/well.hpp"
#include "plugin/face/text/draw_text.hpp"
#include "plugin/face/text/text_metrics.hpp"

namespace drovmere {
namespace {

using palette::alpha255;
using palette::BLACK;
using palette::LIGHT;
using palette::with_alpha;

// A rectangle shrunk by k on every side, as a box with its radius capped.
RoundedBox inset_box(const Rect& r, float k, float cap) noexcept {
  return capped_box({r.x + k, r.y + k, r.width - 2.0f * k, r.height - 2.0f * k}, cap);
}

Rect local_rect(const Canvas& canvas, const Rect& rect) noexcept {
  return {rect.x - canvas.origin_x, rect.y - canvas.origin_y, rect.width, rect.height};
}

// The recessed frame and the glass of a window; the sheen comes last.
void window_glass(Canvas& canvas, const Rect& r, float inset) {
  draw_box(canvas, body_recipe(capped_box(r, 12.0f)));
  draw_box(canvas, screen_style(inset_box(r, inset, 8.0f)));
}

void window_finish(Canvas& canvas, const Rect& r, float inset) {
  const RoundedBox finish = inset_box(r, inset + 3.0f, 7.0f);
  filter_box(canvas, finish);
  paint_sheen(canvas, finish);
}

constexpr float CHAIN_INSET = 4.0f;
constexpr float CHAIN_SIZE = 14.0f;
constexpr float CHAIN_LINE_HEIGHT = 20.0f;
// The advance of a chain letter at size 14 (0.55 em).
constexpr float CHAIN_ADVANCE = 7.7f;

// How far beyond a line of text its painting reaches, plate units: glyphs
// stay within an em of the line's box (the em is added by the caller), and
// the wider glow blurs with a Gaussian of standard deviation 3 cut at three
// of them (9), and a unit of room.
constexpr float TEXT_GLOW_REACH = 10.0f;

// How far one character's painting reaches beyond the font's glyph box,
// plate units: the wider glow blurs with a Gaussian of standard deviation 3
// cut at three of them (9; the kernel's last pixel rounds up), and 2 more
// for the pen's rounding to the pixel grid and hinting.
constexpr float CELL_GLOW_REACH = 11.0f;
// How far a character cell's painting reaches beyond the pen's advance: the
// run of cells starts at the pen rounded to a whole unit and ends at its
// width cut to a whole unit, and antialiasing takes a pixel more.
constexpr float CELL_ROOM = 2.5f;

// Where a text window over `rect` starts its first line: the pen's x and the
// line box's top.
Point first_line_pen(const Rect& rect, float inset, float indent, float y_offset) noexcept {
  return {((rect.x + inset) + 1.0f) + indent, ((rect.y + inset) + 5.0f) + y_offset};
}

// The plate rectangle of a line of n characters at (x, y), grown by an em
// and the glow's reach on every side.
Rect line_area(float x, float y, std::size_t n, float size, float line_height) noexcept {
  const float grow = size + TEXT_GLOW_REACH;
  return {x - grow, y - grow, static_cast<float>(n) * FONT_ADVANCE_EM * size + 2.0f * grow, line_height + 2.0f * grow};
}

Rect bounding(const Rect& a, const Rect& b) noexcept {
  const float left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  return {left, top, std::max(a.x + a.width, b.x + b.width) - left, std::max(a.y + a.height, b.y + b.height) - top};
}

// Half the chevron's stroke width, in units.
constexpr float CHEVRON_HALF_WIDTH = 0.75f;

float segment_distance(float px, float py, float ax, float ay, float bx, float by) noexcept {
  const float dx = bx - ax, dy = by - ay;
  const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  const float qx = ax + t * dx - px, qy = ay + t * dy - py;
  return std::sqrt(qx * qx + qy * qy);
}

void paint_chevron(Canvas& canvas, float cx, float cy) {
  const float s = canvas.scale;
  // Limited to the canvas's window.
  const auto clamp_to = [](float v, std::uint32_t lo, std::uint32_t hi) {
    return static_cast<std::int64_t>(std::clamp(v, static_cast<float>(lo), static_cast<float>(hi)));
  };
  const PixelRegion& w = canvas.window;
  const std::int64_t x0 = clamp_to(std::floor((cx - 7.0f) * s), w.x0, w.x1);
  const std::int64_t x1 = clamp_to(std::ceil((cx + 7.0f) * s), w.x0, w.x1);
  const std::int64_t y0 = clamp_to(std::floor((cy - 5.0f) * s), w.y0, w.y1);
  const std::int64_t y1 = clamp_to(std::ceil((cy + 5.0f) * s), w.y0, w.y1);
  const Rgba light = premultiply(LIGHT);
  for (std::int64_t y = y0; y < y1; ++y) {
    const float py = (static_cast<float>(y) + 0.5f) / s;
    for (std::int64_t x = x0; x < x1; ++x) {
      const float px = (static_cast<float>(x) + 0.5f) / s;
      const float k = chevron_coverage(px, py, cx, cy, s);
      if (!(k > 0.0f)) continue;
      Rgba& p = canvas.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      p = {p.r * (1.0f - k) + k * light.r, p.g * (1.0f - k) + k * light.g, p.b * (1.0f - k) + k * light.b,
           p.a * (1.0f - k) + k * light.a};
    }
  }
}

// A field's text: size 15 in a line box of 25, 13 in from the field's left
// edge, with room up to 13 before its right edge (33 beside a chooser's
// chevron, which takes the next 20).
constexpr float FIELD_TEXT_SIZE = 15.0f;
constexpr float FIELD_TEXT_LINE = 25.0f;
constexpr float FIELD_TEXT_INSET = 13.0f;
constexpr float FIELD_CHEVRON_ROOM = 20.0f;

// Paints `body` as if on the canvas, but only inside `clip` (canvas-local
// units): into a scratch canvas holding the clip's pixels, composited back
// through the clip's coverage.
void paint_clipped(Canvas& canvas, const RoundedBox& clip, const std::function<void(Canvas&)>& body) {
  // The pixels the clip touches, within the canvas's window.
  const auto pixel = [](float v, std::uint32_t lo, std::uint32_t hi) {
    return static_cast<std::uint32_t>(std::clamp(v, static_cast<float>(lo), static_cast<float>(hi)));
  };
  const float s = canvas.scale;
  const PixelRegion& w = canvas.window;
  const PixelRegion pixels{pixel(std::floor(clip.left * s), w.x0, w.x1), pixel(std::floor(clip.top * s), w.y0, w.y1),
                           pixel(std::ceil(clip.right * s), w.x0, w.x1), pixel(std::ceil(clip.bottom * s), w.y0, w.y1)};
  if (pixels.empty()) return;
  Canvas scratch(canvas.width, canvas.height, canvas.scale, canvas.origin_x, canvas.origin_y, canvas.snap, pixels);
  body(scratch);
  const CoverageMask mask = box_mask(canvas, clip, pixels);
  for (std::uint32_t y = pixels.y0; y < pixels.y1; ++y) {
    for (std::uint32_t x = pixels.x0; x < pixels.x1; ++x) {
      composite(canvas.at(x, y), COVERAGE.fraction[mask.at(x, y)], scratch.at(x, y));
    }
  }
}

// The field's text (r and box canvas-local): from its inset on; a text
// longer than the room moves left so that its end shows at the room's
// right edge, and is clipped to the field inside its border, so that what
// was typed last is seen and nothing runs over the neighbours.
void draw_field_text(Canvas& canvas, const Rect& r, const RoundedBox& inside, std::string_view text, bool chooser,
                     float y) {
  const TextStyle style{{}, LIGHT, FIELD_TEXT_SIZE, FIELD_TEXT_LINE, 0.0f};
  const float left = r.x + FIELD_TEXT_INSET;
  const float right = (r.x + r.width) - (chooser ? FIELD_TEXT_INSET + FIELD_CHEVRON_ROOM : FIELD_TEXT_INSET);
  // Every glyph lies within its advance (FONT_BOX_RIGHT_EM is below
  // FONT_ADVANCE_EM), so n advances hold the whole text.
  const float width = static_cast<float>(char_count(text)) * (FONT_ADVANCE_EM * FIELD_TEXT_SIZE);
  if (left + width <= right) {
    draw_text(canvas, text, style, left, y);
    return;
  }
  paint_clipped(canvas, inside, [&](Canvas& clipped) { draw_text(clipped, text, style, right - width, y); });
}

BoxStyle field_style(const RoundedBox& box) {
  BoxStyle style;
  style.box = box;
  style.fills = {FillLayer{FillLayer::Solid{palette::WELL}}};
  style.border_colour = BLACK;
  style.border_width = 1.0f;
  style.shadows = {{0, 3, 6, -2, with_alpha(BLACK, alpha255(230)), 1},
                   {0, 1, 0, 0, BLACK, 1},
                   {0, 1, 0, 0, with_alpha(LIGHT, alpha255(15)), 0}};
  return style;
}

}  // namespace

void draw_text_window(Canvas& canvas, const Rect& rect, std::span<const WindowLine> lines, float inset, float indent,
                      float y_offset) {
  draw_text_window_glass(canvas, rect, inset);
  draw_text_window_lines(canvas, rect, lines, inset, indent, y_offset);
}

void draw_text_window_glass(Canvas& canvas, const Rect& rect, float inset) {
  window_glass(canvas, local_rect(canvas, rect), inset);
}

void draw_text_window_lines(Canvas& canvas, const Rect& rect, std::span<const WindowLine> lines, float inset,
                            float indent, float y_offset) {
  const Rect r = local_rect(canvas, rect);
  auto [x, y] = first_line_pen(r, inset, indent, y_offset);
  for (const WindowLine& line : lines) {
    if (line.cells) {
      paint_char_cells(canvas, static_cast<std::uint32_t>(char_count(line.text)), x, y, line.size, line.line_height);
    }
    draw_text(canvas, line.text, {glow_shadows(line.colour), line.colour, line.size, line.line_height, 0.0f}, x, y);
    y += line.line_height;
  }
  window_finish(canvas, r, inset);
}

Rect text_window_lines_box(const Rect& rect, std::span<const WindowLine> lines, float inset,
                           float y_offset) noexcept {
  // As draw_text_window places the lines, in plate units.
  const float top = first_line_pen(rect, inset, 0.0f, y_offset).y;
  float bottom = top;
  for (const WindowLine& line : lines) bottom += line.line_height;
  return {rect.x, top, rect.width, bottom - top};
}

Rect text_window_area(const Rect& rect, std::span<const WindowLine> lines, float inset, float indent,
                      float y_offset, std::size_t columns) {
  // As draw_text_window places the lines, in plate units.
  auto [x, y] = first_line_pen(rect, inset, indent, y_offset);
  Rect area = rect;
  for (const WindowLine& line : lines) {
    area = bounding(area, line_area(x, y, std::max(char_count(line.text), columns), line.size, line.line_height));
    y += line.line_height;
  }
  return area;
}

Rect text_window_cell_area(const Rect& rect, std::span<const WindowLine> lines, float inset, float indent,
                           float y_offset, std::size_t line, std::size_t column) {
  if (line >= lines.size()) fatal_stop("text window line beyond its lines");
  // As draw_text_window places the lines, in plate units; the column's cell
  // starts where the glyph pen puts it.
  auto [x, y] = first_line_pen(rect, inset, indent, y_offset);
  for (std::size_t l = 0; l < line; ++l) y += lines[l].line_height;
  const WindowLine& at = lines[line];
  const float pen = x + static_cast<float>(column) * (FONT_ADVANCE_EM * at.size);
  const float baseline = text_baseline(y, at.size, at.line_height);
  // Any glyph of the font with its glow, and the column's character cell
  // (a cell of the line's run of cells, whose end may fall on it, within a
  // unit and a half of the pen's advance and within the line's height).
  const Rect glyph{pen - FONT_BOX_LEFT_EM * at.size - CELL_GLOW_REACH,
                   baseline - FONT_BOX_ABOVE_EM * at.size - CELL_GLOW_REACH,
                   (FONT_BOX_LEFT_EM + FONT_BOX_RIGHT_EM) * at.size + 2.0f * CELL_GLOW_REACH,
                   (FONT_BOX_ABOVE_EM + FONT_BOX_BELOW_EM) * at.size + 2.0f * CELL_GLOW_REACH};
  const Rect cell{pen - CELL_ROOM, y, FONT_ADVANCE_EM * at.size + 2.0f * CELL_ROOM, at.line_height};
  return bounding(glyph, cell);
}

Rect chain_window_area(const Rect& rect, const Sequence& sequence) {
  // As draw_chain_window places the letters, in plate units.
  const std::size_t n = chain_letters(sequence).size();
  const float x0 = ((rect.x + CHAIN_INSET) + 1.0f) + 10.0f;
  const float y = (((rect.y + CHAIN_INSET) + 1.0f) + 3.0f) + 3.0f;
  // The letters with the spaces between them, from the first.
  return bounding(rect, line_area(x0, y, 2 * n - 1, CHAIN_SIZE, CHAIN_LINE_HEIGHT));
}

std::string chain_letters(const Sequence& sequence) {
  const std::size_t n = static_cast<std::size_t>(std::clamp<std::uint64_t>(sequence.chain_length, 1, CHAIN_CAPACITY));
  std::string letters;
  for (std::size_t k = 0; k < n; ++k) {
    letters += static_cast<char>('A' + std::min<int>(sequence.chain[k], PATTERN_COUNT - 1));
  }
  return letters;
}

float chain_letter_offset(std::size_t k) noexcept {
  return std::trunc(64.0f * static_cast<float>(k) * 2.0f * CHAIN_ADVANCE) / 64.0f;
}

Rgba chain_letter_colour(std::int64_t playing, std::size_t k) noexcept {
  const bool lit = playing >= 0 && static_cast<std::uint64_t>(playing >> 16) == k;
  return lit ? palette::READOUT_BLUE : palette::WARM;
}

void draw_chain_window(Canvas& canvas, const Rect& rect, const StripView& state) {
  const Rect r = local_rect(canvas, rect);
  window_glass(canvas, r, CHAIN_INSET);
  const std::string letters = chain_letters(state.sequence);
  const float x0 = ((r.x + CHAIN_INSET) + 1.0f) + 10.0f;
  const float y = (((r.y + CHAIN_INSET) + 1.0f) + 3.0f) + 3.0f;
  // The cells of the letters joined by single spaces.
  paint_char_cells(canvas, static_cast<std::uint32_t>(2 * letters.size() - 1), x0, y, CHAIN_SIZE, CHAIN_LINE_HEIGHT);
  for (std::size_t k = 0; k < letters.size(); ++k) {
    const Rgba colour = chain_letter_colour(state.playing, k);
    draw_text(canvas, std::string_view(&letters[k], 1),
              {glow_shadows(colour), colour, CHAIN_SIZE, CHAIN_LINE_HEIGHT, 0.0f}, x0 + chain_letter_offset(k), y);
  }
  window_finish(canvas, r, CHAIN_INSET);
}

float chevron_coverage(float px, float py, float cx, float cy, float scale) noexcept {
  const float d = std::min(segment_distance(px, py, cx - 4.0f, cy - 2.0f, cx, cy + 2.0f),
                           segment_distance(px, py, cx, cy + 2.0f, cx + 4.0f, cy - 2.0f));
  return std::clamp((CHEVRON_HALF_WIDTH + 0.5f / scale - d) * scale, 0.0f, 1.0f);
}

void draw_strip_field(Canvas& canvas, const Rect& rect, std::string_view text, bool chooser, bool focused) {
  const Rect r = local_rect(canvas, rect);
  const RoundedBox box = capped_box(r, 6.0f);
  const BoxStyle style = field_style(box);
  draw_box(canvas, style);
  // The red-brown line along the bottom, inside the field's rounded shape.
  const CoverageMask field_mask = box_mask(canvas, box);
  paint_layer(canvas, box_mask(canvas, {r.x, r.y + r.height - 1.0f, r.x + r.width, r.y + r.height, 0.0f, 0}),
              FillLayer{FillLayer::Solid{palette::RULE_RED}}, &field_mask);
  const float text_y = chooser ? (r.y + 1.0f) + 8.5f : (r.y + 1.0f) + 9.0f;
  draw_field_text(canvas, r, inner_box(style), text, chooser, text_y);
  if (chooser) paint_chevron(canvas, (r.x + r.width) - 17.5f, r.y + r.height / 2.0f);
  if (focused) fill_ring(canvas, grow_box(box, 4.0f), grow_box(box, 2.0f), LIGHT);
}

}  // namespace drovmere
