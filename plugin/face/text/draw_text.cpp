#include "plugin/face/text/draw_text.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Whether a w × h block of pixels at (left, top) meets the canvas's window.
bool meets_window(const Canvas& canvas, std::int64_t w, std::int64_t h, std::int64_t left, std::int64_t top) noexcept {
  const PixelRegion& win = canvas.window;
  return left < win.x1 && left + w > win.x0 && top < win.y1 && top + h > win.y0;
}

// Composites w × h coverage values (0..1) with a premultiplied colour, value
// (i, j) onto canvas pixel (left + i, top + j); pixels outside the canvas's
// window are skipped.
void composite_coverage(Canvas& canvas, const float* values, std::int64_t w, std::int64_t h, std::int64_t left,
                        std::int64_t top, const Rgba& colour) {
  const PixelRegion& win = canvas.window;
  const std::int64_t i0 = std::max<std::int64_t>(0, win.x0 - left), i1 = std::min<std::int64_t>(w, win.x1 - left);
  const std::int64_t j0 = std::max<std::int64_t>(0, win.y0 - top), j1 = std::min<std::int64_t>(h, win.y1 - top);
  for (std::int64_t j = j0; j < j1; ++j) {
    const float* row = values + j * w;
    Rgba* out = canvas.row(static_cast<std::uint32_t>(top + j));
    const std::int64_t first = left - win.x0;  // the window index of value i is first + i
    for (std::int64_t i = i0; i < i1; ++i) composite(out[first + i], row[i], colour);
  }
}

// Calls visit(character, cell) for every character of the text but spaces,
// in order: character n's pen at pixel x (x + n × advance) × scale, x in
// canvas-local plate units.
template <typename Visit>
void for_each_glyph_cell(std::string_view text, float size, float letter_spacing, float x, float scale,
                         const Visit& visit) {
  const float advance = FONT_ADVANCE_EM * size + letter_spacing;
  std::size_t n = 0;
  for (const char32_t c : decode_utf8(text)) {
    if (c != U' ') visit(c, (x + static_cast<float>(n) * advance) * scale);
    ++n;
  }
}

// A glyph as drawn at its place: its mask, and its coverage blurred with
// each shadow kernel it was blurred with, by the bits of the kernel's
// standard deviation (pixels); each buffer has the kernel's radius of room
// on every side.
struct PlacedGlyph {
  CoverageMask mask;
  std::vector<std::pair<std::uint32_t, std::vector<float>>> blurred;
};

// What places a glyph: the character, the pixel size, hinting, the pen's
// cell and baseline (pixels), as draw_glyph takes them.
struct GlyphPlace {
  char32_t character = 0;
  std::uint32_t pixel_size = 0, cell = 0, baseline = 0;  // float bits
  bool hinted = false;
  friend bool operator==(const GlyphPlace&, const GlyphPlace&) = default;
};
struct GlyphPlaceHash {
  std::size_t operator()(const GlyphPlace& p) const noexcept {
    std::uint64_t h = p.character;
    for (const std::uint64_t v : {std::uint64_t{p.pixel_size}, std::uint64_t{p.cell}, std::uint64_t{p.baseline},
                                  std::uint64_t{p.hinted}}) {
      h = splitmix64(h ^ v);
    }
    return static_cast<std::size_t>(h);
  }
};

// Glyphs by place (none for a glyph that draws nothing), with the bytes
// their masks and buffers hold.
struct GlyphStore {
  std::unordered_map<GlyphPlace, std::optional<PlacedGlyph>, GlyphPlaceHash> glyphs;
  std::size_t bytes = 0;
};

// The glyphs that the parts of tiles draw come back at the same places
// again and again (the status window's text around a new digit, step after
// step), so each thread keeps those it drew for parts, with their blurred
// buffers, up to this many bytes, and starts afresh beyond.
constexpr std::size_t KEPT_GLYPH_BYTES = std::size_t{2} << 20;

GlyphStore& kept_glyphs() {
  thread_local GlyphStore store;
  return store;
}

// The glyph's coverage blurred with the kernel, made once per kernel.
const std::vector<float>& blurred(GlyphStore& store, PlacedGlyph& glyph, const std::vector<float>& kernel,
                                  float sigma_px, std::int64_t r) {
  const auto sigma = std::bit_cast<std::uint32_t>(sigma_px);
  for (const auto& [bits, buffer] : glyph.blurred) {
    if (bits == sigma) return buffer;
  }
  const CoverageMask& m = glyph.mask;
  const std::int64_t w = m.width + 2 * r, h = m.height + 2 * r;
  std::vector<float> buffer(static_cast<std::size_t>(w * h), 0.0f);
  for (std::int64_t j = 0; j < m.height; ++j) {
    const std::uint8_t* src = m.bytes.data() + j * m.width;
    float* dst = buffer.data() + (j + r) * w + r;
    for (std::int64_t i = 0; i < m.width; ++i) dst[i] = static_cast<float>(src[i]) / 255.0f;
  }
  // With r pixels of zeros around the glyph, repeating the buffer's edge
  // is the same as reading zeros beyond it.
  gaussian_blur(buffer, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), kernel);
  store.bytes += buffer.size() * sizeof(float);
  glyph.blurred.emplace_back(sigma, std::move(buffer));
  return glyph.blurred.back().second;
}

// Paints one shadow of every glyph: each glyph's coverage is blurred by itself
// in a buffer with r pixels of room on every side, then laid down moved by
// (dx, dy) whole pixels.
void paint_text_shadow(Canvas& canvas, GlyphStore& store, const std::vector<PlacedGlyph*>& glyphs,
                       const TextShadow& shadow) {
  const Rgba colour = premultiply(shadow.colour);
  // A transparent shadow composites to nothing; spare the blur.
  if (!(colour.a > 0.0f)) return;
  const auto dx = saturate_cast<std::int32_t>(round_half_away(shadow.x_offset * canvas.scale));
  const auto dy = saturate_cast<std::int32_t>(round_half_away(shadow.y_offset * canvas.scale));
  const float sigma_px = shadow.blur * 0.5f * canvas.scale;
  const std::vector<float> kernel = gaussian_kernel(sigma_px);
  const std::int64_t r = kernel.empty() ? 0 : static_cast<std::int64_t>(kernel.size() / 2);
  for (PlacedGlyph* glyph : glyphs) {
    const CoverageMask& m = glyph->mask;
    const std::int64_t w = m.width + 2 * r, h = m.height + 2 * r;
    // A glyph whose shadow lies outside the canvas's window is spared its blur.
    if (!meets_window(canvas, w, h, std::int64_t{m.left} + dx - r, std::int64_t{m.top} + dy - r)) continue;
    const std::vector<float>& buffer = blurred(store, *glyph, kernel, sigma_px, r);
    composite_coverage(canvas, buffer.data(), w, h, std::int64_t{m.left} + dx - r, std::int64_t{m.top} + dy - r, colour);
  }
}

// Whether any pixel of `count` characters from pixel column `left_px` on, or
// of their shadows, may lie in the canvas's window; false only when none
// can. Glyphs are taken to reach a whole em left of their cell, two right
// of it, two above the baseline and one below: far more than any glyph of
// the font does. Each character counts as one advance.
bool may_reach_window(const Canvas& canvas, std::size_t count, const TextStyle& style, float left_px,
                      float baseline) noexcept {
  if (canvas.whole()) return true;
  const float s = canvas.scale;
  float reach = 0.0f;  // how far a shadow may reach beyond its glyphs, pixels
  for (const TextShadow& shadow : style.shadows) {
    reach = std::max(reach, (std::fabs(shadow.x_offset) + std::fabs(shadow.y_offset) + 1.5f * shadow.blur) * s + 2.0f);
  }
  const float em = style.size * s;
  const float advance = (FONT_ADVANCE_EM * style.size + std::fabs(style.letter_spacing)) * s;
  const float left = left_px - em - reach;
  const float right = left_px + static_cast<float>(count) * advance + 2.0f * em + reach;
  const float top = baseline - 2.0f * em - reach;
  const float bottom = baseline + em + reach;
  const PixelRegion& w = canvas.window;
  // Written so that a NaN edge leaves the text drawn.
  return !(right <= static_cast<float>(w.x0) || left >= static_cast<float>(w.x1) || bottom <= static_cast<float>(w.y0) ||
           top >= static_cast<float>(w.y1));
}

// The glyphs of `text` (their masks as glyph_masks makes them) that may
// paint in the canvas's window, in the text's order, from the store or
// made into it: a glyph none of whose pixels or shadows can reach the
// window is not rasterised, since it would paint nothing there (a part of a
// tile showing a few characters of a line spares the outlines of the rest).
std::vector<PlacedGlyph*> glyphs_for_window(const Canvas& canvas, GlyphStore& store, FontReader& font, bool hinted,
                                            std::string_view text, const TextStyle& style, float x, float baseline) {
  std::vector<PlacedGlyph*> glyphs;
  const float pixel_size = canvas.scale * style.size;
  for_each_glyph_cell(text, style.size, style.letter_spacing, x, canvas.scale, [&](char32_t c, float cell) {
    if (!may_reach_window(canvas, 1, style, cell, baseline)) return;
    const GlyphPlace place{c, std::bit_cast<std::uint32_t>(pixel_size), std::bit_cast<std::uint32_t>(cell),
                           std::bit_cast<std::uint32_t>(baseline), hinted};
    auto found = store.glyphs.find(place);
    if (found == store.glyphs.end()) {
      std::optional<PlacedGlyph> made;
      if (std::optional<CoverageMask> m = draw_glyph(font, hinted, c, pixel_size, cell, baseline)) {
        store.bytes += m->bytes.size();
        made = PlacedGlyph{std::move(*m), {}};
      }
      found = store.glyphs.emplace(place, std::move(made)).first;
    }
    if (found->second) glyphs.push_back(&*found->second);
  });
  return glyphs;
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
  const float pixel_size = scale * size;
  for_each_glyph_cell(text, size, letter_spacing, x, scale, [&](char32_t c, float cell) {
    if (std::optional<CoverageMask> m = draw_glyph(font, hinted, c, pixel_size, cell, baseline)) {
      masks.push_back(std::move(*m));
    }
  });
  return masks;
}

void draw_text(Canvas& canvas, std::string_view text, const TextStyle& style, float x, float y) {
  if (text.empty()) return;
  const float scale = canvas.scale;
  const float pixel_size = scale * style.size;
  if (!(pixel_size >= MIN_TEXT_PIXELS) || !(pixel_size <= MAX_TEXT_PIXELS)) return;
  const float baseline = scale * text_baseline(y, style.size, style.line_height);
  // A text's bytes are at least its characters.
  if (!may_reach_window(canvas, text.size(), style, x * scale, baseline)) return;
  FontReader& font = FontReader::this_thread();
  if (!font.is_open()) return;
  const bool hinted = font.prepare_hinting(pixel_size);
  // A whole canvas's glyphs are its own; a part's are kept for the next.
  GlyphStore own;
  GlyphStore& store = canvas.whole() ? own : kept_glyphs();
  if (store.bytes > KEPT_GLYPH_BYTES) store = GlyphStore{};
  const std::vector<PlacedGlyph*> glyphs = glyphs_for_window(canvas, store, font, hinted, text, style, x, baseline);
  if (glyphs.empty()) return;

  for (auto s = style.shadows.rbegin(); s != style.shadows.rend(); ++s) paint_text_shadow(canvas, store, glyphs, *s);

  const CoverageLut lut = coverage_lut(style.colour);
  const Rgba colour = premultiply(style.colour);
  if (!(colour.a > 0.0f)) return;
  std::vector<float> values;
  for (const PlacedGlyph* glyph : glyphs) {
    const CoverageMask& m = glyph->mask;
    if (!meets_window(canvas, m.width, m.height, m.left, m.top)) continue;
    values.resize(m.bytes.size());
    for (std::size_t i = 0; i < m.bytes.size(); ++i) values[i] = static_cast<float>(lut[m.bytes[i]]) / 255.0f;
    composite_coverage(canvas, values.data(), m.width, m.height, m.left, m.top, colour);
  }
}

}  // namespace drovmere
