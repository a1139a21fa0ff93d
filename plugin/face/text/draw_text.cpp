#include "plugin/face/text/draw_text.hpp"

#include <cmath>

#include "core/base/numeric.hpp"
#include "plugin/face/paint/gaussian_blur.hpp"
#include "plugin/face/scan/fill_path.hpp"
#include "plugin/face/text/coverage_lut.hpp"
#include "plugin/face/text/font_reader.hpp"
#include "plugin/face/text/glyph_pen.hpp"
#include "plugin/face/text/text_metrics.hpp"
#include "framework/text/utf8.hpp"

namespace drovmere {
namespace {

// A glow's outer halo is this share of the text colour's alpha.
constexpr float GLOW_HALO_ALPHA = 0.38f;

// Composites w × h coverage values (0..1) with a premultiplied colour, value
// (i, j) onto canvas pixel (left + i, top + j); pixels off the canvas are
// skipped.
void composite_coverage(Canvas& canvas, const float* values, std::int64_t w, std::int64_t h, std::int64_t left,
                        std::int64_t top, const Rgba& colour) {
  const std::int64_t i0 = std::max<std::int64_t>(0, -left), i1 = std::min<std::int64_t>(w, canvas.width - left);
  const std::int64_t j0 = std::max<std::int64_t>(0, -top), j1 = std::min<std::int64_t>(h, canvas.height - top);
  for (std::int64_t j = j0; j < j1; ++j) {
    const float* row = values + j * w;
    const std::int64_t start = (top + j) * std::int64_t{canvas.width} + left;
    for (std::int64_t i = i0; i < i1; ++i) composite(canvas.pixels[static_cast<std::size_t>(start + i)], row[i], colour);
  }
}

// Paints one shadow of every glyph: each glyph's coverage is blurred by itself
// in a buffer with r pixels of room on every side, then laid down moved by
// (dx, dy) whole pixels.
void paint_text_shadow(Canvas& canvas, const std::vector<CoverageMask>& masks, const TextShadow& shadow) {
  const Rgba colour = premultiply(shadow.colour);
  // A transparent shadow composites to nothing; spare the blur.
  if (!(colour.a > 0.0f)) return;
  const auto dx = saturate_cast<std::int32_t>(round_half_away(shadow.x_offset * canvas.scale));
  const auto dy = saturate_cast<std::int32_t>(round_half_away(shadow.y_offset * canvas.scale));
  const std::vector<float> kernel = gaussian_kernel(shadow.blur * 0.5f * canvas.scale);
  const std::int64_t r = kernel.empty() ? 0 : static_cast<std::int64_t>(kernel.size() / 2);
  std::vector<float> buffer;
  for (const CoverageMask& m : masks) {
    const std::int64_t w = m.width + 2 * r, h = m.height + 2 * r;
    buffer.assign(static_cast<std::size_t>(w * h), 0.0f);
    for (std::int64_t j = 0; j < m.height; ++j) {
      const std::uint8_t* src = m.bytes.data() + j * m.width;
      float* dst = buffer.data() + (j + r) * w + r;
      for (std::int64_t i = 0; i < m.width; ++i) dst[i] = static_cast<float>(src[i]) / 255.0f;
    }
    // With r pixels of zeros around the glyph, repeating the buffer's edge
    // is the same as reading zeros beyond it.
    gaussian_blur(buffer, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), kernel);
    composite_coverage(canvas, buffer.data(), w, h, std::int64_t{m.left} + dx - r, std::int64_t{m.top} + dy - r, colour);
  }
}

}  // namespace

std::vector<TextShadow> engraved_shadows() { return {ENGRAVED_SHADOWS.begin(), ENGRAVED_SHADOWS.end()}; }

std::vector<TextShadow> glow_shadows(const Rgba& colour) {
  return {{colour, 0.0f, 0.0f, 1.0f},
          {{colour.r, colour.g, colour.b, colour.a * GLOW_HALO_ALPHA}, 0.0f, 0.0f, 6.0f}};
}

float text_baseline(float y, float size, float line_height) noexcept {
  const float ascent = round_half_away(FONT_ASCENT_EM * size);
  const float descent = round_half_away(FONT_DESCENT_EM * size);
  const float half_leading = std::floor((line_height - (ascent + descent)) / 2.0f);
  return y + ascent + half_leading;
}

std::optional<CoverageMask> draw_glyph(FontReader& font, bool hinted, char32_t character, float pixel_size, float x,
                                       float baseline) {
  const std::uint32_t glyph = font.glyph_index(character);
  if (glyph == 0) return std::nullopt;
  GlyphPen pen;
  // Quarter-pixel steps across keep the spacing even; whole pixels down keep
  // the hinted heights on the pixel grid.
  pen.origin = {std::floor(4.0f * x + 0.5f) / 4.0f, round_half_away(baseline)};
  if (!font.walk_outline(glyph, pixel_size, hinted, pen) || pen.segments.empty()) return std::nullopt;
  CoverageMask mask = fill_path(pen.path());
  if (mask.empty()) return std::nullopt;
  return mask;
}

std::vector<CoverageMask> glyph_masks(FontReader& font, bool hinted, std::string_view text, float size,
                                      float letter_spacing, float x, float baseline, float scale) {
  std::vector<CoverageMask> masks;
  const float advance = FONT_ADVANCE_EM * size + letter_spacing;
  const float pixel_size = scale * size;
  std::size_t n = 0;
  for (const char32_t c : decode_utf8(text)) {
    if (c != U' ') {
      const float cell = (x + static_cast<float>(n) * advance) * scale;
      if (std::optional<CoverageMask> m = draw_glyph(font, hinted, c, pixel_size, cell, baseline)) {
        masks.push_back(std::move(*m));
      }
    }
    ++n;
  }
  return masks;
}

void draw_text(Canvas& canvas, std::string_view text, const TextStyle& style, float x, float y) {
  if (text.empty()) return;
  const float scale = canvas.scale;
  const float pixel_size = scale * style.size;
  if (!(pixel_size >= MIN_TEXT_PIXELS) || !(pixel_size <= MAX_TEXT_PIXELS)) return;
  FontReader& font = FontReader::this_thread();
  if (!font.is_open()) return;
  const bool hinted = font.prepare_hinting(pixel_size);
  const float baseline = scale * text_baseline(y, style.size, style.line_height);
  const std::vector<CoverageMask> masks =
      glyph_masks(font, hinted, text, style.size, style.letter_spacing, x, baseline, scale);
  if (masks.empty()) return;

  for (auto s = style.shadows.rbegin(); s != style.shadows.rend(); ++s) paint_text_shadow(canvas, masks, *s);

  const CoverageLut lut = coverage_lut(style.colour);
  const Rgba colour = premultiply(style.colour);
  if (!(colour.a > 0.0f)) return;
  std::vector<float> values;
  for (const CoverageMask& m : masks) {
    values.resize(m.bytes.size());
    for (std::size_t i = 0; i < m.bytes.size(); ++i) values[i] = static_cast<float>(lut[m.bytes[i]]) / 255.0f;
    composite_coverage(canvas, values.data(), m.width, m.height, m.left, m.top, colour);
  }
}

}  // namespace drovmere
