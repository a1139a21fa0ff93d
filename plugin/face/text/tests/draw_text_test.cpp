// Text: the line box, placement by character count, the pen origin's
// rounding, hinting, shadows (sharp, ordered, blurred per glyph against a
// direct convolution), the coverage table, text that draws nothing, and the
// same pixels from every thread whatever it drew before.

#include "plugin/face/text/draw_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>

#include "plugin/face/paint/gaussian_blur.hpp"
#include "plugin/face/text/coverage_lut.hpp"
#include "plugin/face/text/font_reader.hpp"
#include "plugin/face/text/text_metrics.hpp"

namespace drovmere {
namespace {

// Opaque primaries and white; RED and BLUE mark which shadow layer ends up visible.
constexpr Rgba RED{1, 0, 0, 1}, BLUE{0, 0, 1, 1}, WHITE{1, 1, 1, 1};

// Braces fill TextStyle in declaration order (shadows, colour, size, line height, spacing);
// shadows default to none and colour to opaque white.
TextStyle style(float size, float line_height, float spacing = 0, Rgba colour = WHITE, std::vector<TextShadow> shadows = {}) {
  return {std::move(shadows), colour, size, line_height, spacing};
}

// The masks of a text as draw_text makes them.
std::vector<CoverageMask> masks_of(std::string_view text, float size, float spacing, float x, float baseline_px,
                                   float scale) {
  // The reader belongs to the thread, so these helpers use the same reader that draw_text uses on
  // this thread.
  FontReader& font = FontReader::this_thread();
  // Hinting is prepared at the pixel size scale × size; when that fails, hinted is false and the
  // glyphs are taken unhinted.
  const bool hinted = font.prepare_hinting(scale * size);
  return glyph_masks(font, hinted, text, size, spacing, x, baseline_px, scale);
}

// One character at a pixel size, with hinting prepared for exactly that size: the reference that
// the placement tests compare against.
std::optional<CoverageMask> glyph(char32_t c, float pixel_size, float x, float baseline) {
  FontReader& font = FontReader::this_thread();
  const bool hinted = font.prepare_hinting(pixel_size);
  return draw_glyph(font, hinted, c, pixel_size, x, baseline);
}

TEST(TextBaseline, LineBoxes) {
  struct Case {
    const char* name;
    float y, size, line_height, want;
  };
  // Worked case: size 13 gives round(12.025) = 12 and round(3.575) = 4, so 0 + 12 + floor((18 − 12
  // − 4) / 2) = 13; at size 20 in 10, (10 − 19 − 6) / 2 = −7.5 floors to −8, giving 11.
  const Case cases[] = {
      {"size 13 in 18: ascent 12, descent 4", 0, 13, 18, 13},
      {"size 15 in 25", 0, 15, 25, 17},
      {"size 11 in 16", 0, 11, 16, 11},
      {"size 20 in 28, from y 17", 17, 20, 28, 17 + 19 + 1},
      {"a line box smaller than the text: negative leading", 0, 20, 10, 19 - 8},
      {"size 10 in 12", 5, 10, 12, 5 + 9 + 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exact equality holds because, with whole y, every term is rounded or floored to a whole
    // unit.
    EXPECT_EQ(text_baseline(c.y, c.size, c.line_height), c.want);
  }
}

TEST(TextShadows, EngravedAndGlowLists) {
  // The list function is checked for length only; the values are read from ENGRAVED_SHADOWS
  // itself.
  ASSERT_EQ(engraved_shadows().size(), 3u);
  const TextShadow& a = ENGRAVED_SHADOWS[0];
  const TextShadow& b = ENGRAVED_SHADOWS[1];
  const TextShadow& c = ENGRAVED_SHADOWS[2];
  // Offsets, blur and alpha are compared bit for bit with the byte fractions 242/255 and 166/255;
  // the NEAR checks pin their rounded decimals.
  EXPECT_EQ((std::array{a.colour.r, a.colour.a, a.x_offset, a.y_offset, a.blur}), (std::array{0.0f, 242 / 255.0f, 0.0f, -1.0f, 1.0f}));
  EXPECT_NEAR(a.colour.a, 0.949f, 1e-3f);
  EXPECT_EQ((std::array{b.colour.g, b.colour.a, b.x_offset, b.y_offset, b.blur}), (std::array{0.0f, 166 / 255.0f, -1.0f, -1.0f, 1.0f}));
  EXPECT_NEAR(b.colour.a, 0.651f, 1e-3f);
  EXPECT_EQ((std::array{c.colour.r, c.colour.g, c.colour.b}), (std::array{201 / 255.0f, 186 / 255.0f, 176 / 255.0f}));
  EXPECT_NEAR(c.colour.a, 0.3216f, 1e-4f);
  EXPECT_EQ((std::array{c.x_offset, c.y_offset, c.blur}), (std::array{0.0f, 1.0f, 0.0f}));
  const Rgba blue{158 / 255.0f, 163 / 255.0f, 200 / 255.0f, 1};
  const std::vector<TextShadow> glow = glow_shadows(blue);
  ASSERT_EQ(glow.size(), 2u);
  EXPECT_EQ(glow[0], (TextShadow{blue, 0, 0, 1}));
  // The halo's alpha is 0.38 times the colour's alpha, which is 1 here, while the sharp glow keeps
  // the colour unchanged.
  EXPECT_EQ(glow[1], (TextShadow{{blue.r, blue.g, blue.b, 0.38f}, 0, 0, 6}));
}

TEST(DrawText, TextThatCannotBeDrawnPaintsNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::string text;
    float size;
  };
  // At the canvas's scale 2, size 600 asks for 1200 pixels, above MAX_TEXT_PIXELS of 1024, and
  // size 0.005 asks for 0.01 pixels, below 1/64 ≈ 0.0156; NaN and infinity fail the range checks.
  const Case cases[] = {
      {"empty text", "", 13},
      {"spaces only", "    ", 13},
      {"characters the font lacks", "\u00e9\n\t\u00a0\U0001F600\xff", 13},
      {"size 0", "LEVEL", 0},
      {"negative size", "LEVEL", -13},
      {"NaN size", "LEVEL", nan},
      {"infinite size", "LEVEL", inf},
      {"a size beyond the largest pixel size", "LEVEL", 600},
      {"a size below a 64th of a pixel", "LEVEL", 0.005f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(120, 60, 2);
    // A uniform opaque fill, so the comparison catches any paint laid over it.
    for (Rgba& p : canvas.pixels) p = {0.1f, 0.2f, 0.3f, 1};
    const Canvas before = canvas;
    // Both shadow styles are run, so the shadow and blur passes must also draw nothing, not only
    // the glyph pass.
    draw_text(canvas, c.text, style(c.size, 20, 0, WHITE, engraved_shadows()), 4, 4);
    draw_text(canvas, c.text, style(c.size, 20, 0, WHITE, glow_shadows(RED)), 4, 4);
    EXPECT_EQ(canvas.pixels, before.pixels);
  }
}

TEST(GlyphMasks, PlacesCharactersByCount) {
  const float size = 20, scale = 1.5f, x = 3.2f, baseline = 30;
  // Each character cell is 0.55 em wide: 11 plate units at size 20, before letter spacing.
  const float advance = 0.55f * size;  // 11 units
  // In "A B" the B is two advances right of the A; a space yields nothing.
  const std::vector<CoverageMask> ab = masks_of("A B", size, 0, x, baseline, scale);
  ASSERT_EQ(ab.size(), 2u);
  // Pixel positions are plate positions times the scale: A starts at 3.2 × 1.5 = 4.8 pixels, and
  // B, two cells on, at (3.2 + 22) × 1.5 = 37.8.
  EXPECT_EQ(ab[0], *glyph(U'A', scale * size, x * scale, baseline));
  EXPECT_EQ(ab[1], *glyph(U'B', scale * size, (x + 2 * advance) * scale, baseline));
  // A character the font lacks draws nothing but takes its place.
  const std::vector<CoverageMask> eb = masks_of("\u00e9B", size, 0, x, baseline, scale);
  ASSERT_EQ(eb.size(), 1u);
  EXPECT_EQ(eb[0], *glyph(U'B', scale * size, (x + advance) * scale, baseline));
  // A multi-byte character is one place.
  const std::vector<CoverageMask> mb = masks_of("\u2212B", size, 0, x, baseline, scale);
  ASSERT_EQ(mb.size(), 2u);
  EXPECT_EQ(mb[0], *glyph(U'\u2212', scale * size, x * scale, baseline));
  EXPECT_EQ(mb[1], eb[0]);
  // Letter spacing adds to every advance.
  const std::vector<CoverageMask> spaced = masks_of("AAB", size, 0.88f, x, baseline, scale);
  ASSERT_EQ(spaced.size(), 3u);
  // Each advance grows to 11.88 units, so the third character starts at (3.2 + 23.76) × 1.5 =
  // 40.44 pixels.
  EXPECT_EQ(spaced[2], *glyph(U'B', scale * size, (x + 2 * (advance + 0.88f)) * scale, baseline));
}

TEST(DrawGlyph, PenOriginSnapsToQuarterPixelsAcrossAndWholePixelsDown) {
  const float px = 26;
  // The reference mask, with the origin on a quarter pixel and a whole-pixel baseline.
  const CoverageMask at = *glyph(U'R', px, 10.25f, 13);
  // A cell at 10.3 pixels takes the origin 10.25; a baseline at 12.5 is drawn at 13.
  EXPECT_EQ(*glyph(U'R', px, 10.3f, 12.5f), at);
  // 10.374 lies just below 10.375, the midpoint between two quarters, and 13.4 rounds to 13, so
  // the mask is unchanged.
  EXPECT_EQ(*glyph(U'R', px, 10.374f, 13.4f), at);
  // Past the midpoint the origin becomes 10.5, and a baseline of 13.5 no longer rounds to 13;
  // either change makes a different mask.
  EXPECT_NE(*glyph(U'R', px, 10.376f, 13), at);
  EXPECT_NE(*glyph(U'R', px, 10.25f, 13.5f), at);
  // Whole pixels move the mask and change no byte.
  CoverageMask moved = *glyph(U'R', px, 13.25f, 18);
  // From x 10.25 to 13.25 and from baseline 13 to 18 the quarter-pixel phase stays the same, so
  // only left and top shift, by 3 and 5.
  EXPECT_EQ(moved.left, at.left + 3);
  EXPECT_EQ(moved.top, at.top + 5);
  EXPECT_EQ(moved.bytes, at.bytes);
  // Characters without a glyph or without an outline give nothing.
  EXPECT_FALSE(glyph(U'\u00e9', px, 10, 13).has_value());
  // The first character has no glyph and the space has no visible outline, so both come back
  // empty.
  EXPECT_FALSE(glyph(U' ', px, 10, 13).has_value());
}

// The font's glyph box holds every glyph of the font, and each of its edges
// is reached by some glyph (a looser box would make the parts of tiles that
// hold text larger than they need be): at 1000 pixels to the em, unhinted, each mask
// lies within the box (a pixel of room for the coverage's edge), and the
// masks together reach within two pixels of each side.
TEST(DrawGlyph, EveryGlyphLiesInTheFontsBox) {
  FontReader& font = FontReader::this_thread();
  const float em = 1000.0f;
  // The box constants are in ems; left and above are negated because they extend left of and above
  // the origin, and y grows downward on the canvas.
  const float left = -FONT_BOX_LEFT_EM * em, right = FONT_BOX_RIGHT_EM * em;
  const float top = -FONT_BOX_ABOVE_EM * em, bottom = FONT_BOX_BELOW_EM * em;
  float reached_left = 0, reached_right = 0, reached_top = 0, reached_bottom = 0;
  std::size_t glyphs = 0;
  // Scans the code points below U+3000, skipping those the character map lacks.
  for (char32_t c = 0x21; c < 0x3000; ++c) {
    if (font.glyph_index(c) == 0) continue;
    // Unhinted at 1000 pixels to the em with the origin at (0, 0), so mask edges read directly as
    // thousandths of an em.
    const std::optional<CoverageMask> m = draw_glyph(font, false, c, em, 0, 0);
    if (!m) continue;
    ++glyphs;
    SCOPED_TRACE("character " + std::to_string(static_cast<std::uint32_t>(c)));
    const float l = static_cast<float>(m->left), t = static_cast<float>(m->top);
    const float r = l + static_cast<float>(m->width), b = t + static_cast<float>(m->height);
    // One pixel of slack on each side for anti-aliased coverage that spreads past the exact
    // outline.
    EXPECT_GE(l, left - 1);
    EXPECT_LE(r, right + 1);
    EXPECT_GE(t, top - 1);
    EXPECT_LE(b, bottom + 1);
    reached_left = std::min(reached_left, l);
    reached_right = std::max(reached_right, r);
    reached_top = std::min(reached_top, t);
    reached_bottom = std::max(reached_bottom, b);
  }
  // Guards against a font that failed to open or a map that holds almost nothing, either of which
  // would leave the loop with nothing to check.
  EXPECT_GT(glyphs, 100u);
  // Tightness: the union of the masks comes within two pixels of each edge, so the box is no
  // larger than the glyphs need.
  EXPECT_LE(reached_left, left + 2);
  EXPECT_GE(reached_right, right - 2);
  EXPECT_LE(reached_top, top + 2);
  EXPECT_GE(reached_bottom, bottom - 2);
}

// The coverage in a glyph's topmost row.
int top_row_ink(const CoverageMask& m) {
  int ink = 0;
  // Bytes are row-major with a stride of width, so the first width bytes are the top row.
  for (std::int32_t i = 0; i < m.width; ++i) ink += m.bytes[static_cast<std::size_t>(i)];
  return ink;
}

TEST(DrawGlyph, LightHintingSnapsHeightsAndLeavesWidths) {
  // At 19.5 pixels the T's bar (cap height 0.65 em = 12.7 pixels) lies across
  // two pixel rows; the hinter lifts it to 13 pixels, into the top row.
  FontReader& font = FontReader::this_thread();
  // 0.65 × 19.5 = 12.675 pixels, so before hinting the bar's top edge falls partway into a pixel
  // row.
  ASSERT_TRUE(font.prepare_hinting(19.5f));
  const CoverageMask hinted = *draw_glyph(font, true, U'T', 19.5f, 4, 30);
  const CoverageMask plain = *draw_glyph(font, false, U'T', 19.5f, 4, 30);
  // The margin of 300 is summed coverage bytes across the row, a little over one fully covered
  // pixel's worth above the plain mask.
  EXPECT_GT(top_row_ink(hinted), top_row_ink(plain) + 300);
  // Light hinting moves nothing sideways.
  EXPECT_EQ(hinted.left, plain.left);
  EXPECT_EQ(hinted.width, plain.width);
  // 0 is below MIN_TEXT_PIXELS, NaN fails both comparisons, and 5000 exceeds MAX_TEXT_PIXELS.
  EXPECT_FALSE(font.prepare_hinting(0));
  EXPECT_FALSE(font.prepare_hinting(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(font.prepare_hinting(5000));
}

// Composites the masks' bytes / 255 with a colour moved by (dx, dy) pixels.
Canvas sharp_copy(Canvas canvas, const std::vector<CoverageMask>& masks, const Rgba& colour, int dx, int dy) {
  // The canvas is taken by value, so the caller's canvas is left as it was and a painted copy is
  // returned.
  for (const CoverageMask& m : masks)
    for (std::int32_t j = 0; j < m.height; ++j)
      for (std::int32_t i = 0; i < m.width; ++i) {
        // 64-bit sums, so mask position plus offset cannot overflow before the bounds test, which
        // drops pixels off the canvas.
        const std::int64_t x = m.left + i + dx, y = m.top + j + dy;
        if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) continue;
        // Raw mask coverage with no coverage table: the test below expects the sharp shadow to use
        // the bytes as they are.
        composite(canvas.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)),
                  m.bytes[static_cast<std::size_t>(j * m.width + i)] / 255.0f, premultiply(colour));
      }
  return canvas;
}

TEST(DrawText, SharpShadowIsACopyMovedByTheRoundedOffset) {
  struct Case {
    const char* name;
    float scale, x_offset, y_offset, blur;
    int dx, dy;
  };
  // Offsets are scaled to pixels and rounded half away from zero: 1 × 1.5 = 1.5 → 2, −1.5 → −2,
  // 0.3 → 0; blur 0.0099 at scale 2 is 0.0198 pixels, under 0.02, so the shadow is drawn sharp.
  const Case cases[] = {
      {"(0, 1) at scale 1", 1.0f, 0, 1, 0, 0, 1},
      {"(0, 1) at scale 1.5 is 2 pixels", 1.5f, 0, 1, 0, 0, 2},
      {"(-1, -1) at scale 1.5 is -2 pixels", 1.5f, -1, -1, 0, -2, -2},
      {"(0.3, 0) at scale 1 is no move", 1.0f, 0.3f, 0, 0, 0, 0},
      {"a blur below 0.02 / scale is no blur", 2.0f, 0, 1, 0.0099f, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Transparent text: only the shadow shows.
    Canvas canvas(200, 60, c.scale);
    // The text's colour has alpha 0, so only the red shadow paints; the space in the text
    // exercises a cell that draws nothing.
    draw_text(canvas, "GAIN 12", style(13, 20, 0, {1, 1, 1, 0}, {{RED, c.x_offset, c.y_offset, c.blur}}), 5, 5);
    // The baseline in pixels is text_baseline(5, 13, 20) = 19 times the scale, which is 28.5 at
    // scale 1.5.
    const std::vector<CoverageMask> masks = masks_of("GAIN 12", 13, 0, 5, c.scale * text_baseline(5, 13, 20), c.scale);
    EXPECT_EQ(canvas.pixels, sharp_copy(Canvas(200, 60, c.scale), masks, RED, c.dx, c.dy).pixels);
  }
}

TEST(DrawText, SecondShadowUnderFirstAndTextOverBoth) {
  const float scale = 2;
  // Neither shadow is blurred or moved, and RED is listed first, so it must end up on top of BLUE.
  const std::vector<TextShadow> two{{RED, 0, 0, 0}, {BLUE, 0, 0, 0}};
  Canvas shadows_only(200, 80, scale);
  // Transparent text here shows only the stacked shadows; the second draw adds opaque white text
  // over them.
  draw_text(shadows_only, "MIX", style(20, 28, 0, {1, 1, 1, 0}, two), 4, 4);
  Canvas with_text(200, 80, scale);
  draw_text(with_text, "MIX", style(20, 28, 0, WHITE, two), 4, 4);
  const std::vector<CoverageMask> masks = masks_of("MIX", 20, 0, 4, scale * text_baseline(4, 20, 28), scale);
  int full = 0;
  for (const CoverageMask& m : masks)
    for (std::int32_t j = 0; j < m.height; ++j)
      for (std::int32_t i = 0; i < m.width; ++i) {
        // Only fully covered pixels count: there an opaque layer at full coverage hides everything
        // under it, so the top layer's colour must show exactly.
        if (m.bytes[static_cast<std::size_t>(j * m.width + i)] != 255) continue;
        const auto x = static_cast<std::uint32_t>(m.left + i), y = static_cast<std::uint32_t>(m.top + j);
        EXPECT_EQ(shadows_only.at(x, y), RED);
        EXPECT_EQ(with_text.at(x, y), WHITE);
        ++full;
      }
  // Makes sure the check ran over a real number of solid pixels rather than passing with none.
  EXPECT_GT(full, 50);
}

TEST(DrawText, TextCoverageGoesThroughTheTable) {
  const Rgba light{201 / 255.0f, 186 / 255.0f, 176 / 255.0f, 1};
  // Opaque text in the engraved light edge's colour, with no shadows, on a fresh canvas.
  Canvas canvas(200, 60, 1.5f);
  draw_text(canvas, "Cutoff 1.2 kHz", style(13, 20, 0, light), 3, 3);
  const CoverageLut lut = coverage_lut(light);
  int partial = 0;
  for (const CoverageMask& m : masks_of("Cutoff 1.2 kHz", 13, 0, 3, 1.5f * text_baseline(3, 13, 20), 1.5f))
    for (std::int32_t j = 0; j < m.height; ++j)
      for (std::int32_t i = 0; i < m.width; ++i) {
        const std::uint8_t b = m.bytes[static_cast<std::size_t>(j * m.width + i)];
        const Rgba& p = canvas.at(static_cast<std::uint32_t>(m.left + i), static_cast<std::uint32_t>(m.top + j));
        // On the fresh canvas the pixel's alpha is exactly the table entry for the mask byte, and
        // its red is the premultiplied share of that entry.
        ASSERT_EQ(p.a, lut[b] / 255.0f);
        ASSERT_NEAR(p.r, lut[b] / 255.0f * light.r, 1e-6f);
        // Counts partial pixels that the table actually changed, so the test cannot pass with an
        // identity table.
        partial += b > 0 && b < 255 && lut[b] != b;
      }
  EXPECT_GT(partial, 20);
}

// Each glyph's coverage blurred by a direct two-dimensional convolution in
// double precision, zeros beyond the glyph, composited per glyph.
Canvas direct_blurred_shadow(Canvas canvas, const std::vector<CoverageMask>& masks, const TextShadow& s) {
  // The standard deviation is blur / 2 in plate units, times the scale for pixels: blur 6 at scale
  // 2 gives a kernel for σ = 6 pixels.
  const std::vector<float> k = gaussian_kernel(s.blur * 0.5f * canvas.scale);
  // The kernel is taken as odd in length and centred, so r is its radius in pixels.
  const int r = static_cast<int>(k.size() / 2);
  const int dx = static_cast<int>(std::round(s.x_offset * canvas.scale)), dy = static_cast<int>(std::round(s.y_offset * canvas.scale));
  for (const CoverageMask& m : masks) {
    // The output reaches r pixels beyond each side of the mask, where the blur spreads the glyph's
    // coverage.
    for (int y = -r; y < m.height + r; ++y) {
      for (int x = -r; x < m.width + r; ++x) {
        double acc = 0;
        for (int j = -r; j <= r; ++j)
          for (int i = -r; i <= r; ++i) {
            const int sx = x + i, sy = y + j;
            if (sx < 0 || sy < 0 || sx >= m.width || sy >= m.height) continue;
            // The two-dimensional weight is the product of the one-dimensional weights, summed in
            // double as the precise reference.
            acc += double{k[static_cast<std::size_t>(i + r)]} * k[static_cast<std::size_t>(j + r)] *
                   (m.bytes[static_cast<std::size_t>(sy * m.width + sx)] / 255.0);
          }
        // Each glyph is composited on its own, so overlapping halos, as in the WW case, stack
        // rather than merge.
        const std::int64_t cx = m.left + x + dx, cy = m.top + y + dy;
        if (cx < 0 || cy < 0 || cx >= canvas.width || cy >= canvas.height) continue;
        composite(canvas.at(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy)), static_cast<float>(acc),
                  premultiply(s.colour));
      }
    }
  }
  return canvas;
}

TEST(DrawText, BlurredShadowsMatchADirectConvolutionPerGlyph) {
  struct Case {
    const char* name;
    std::string text;
    float scale;
    TextShadow shadow;
  };
  // Blur 1 at scale 1 is σ 0.5 pixel; the glow's σ is 6 pixels, wide enough for the two W halos to
  // overlap.
  const Case cases[] = {
      {"engraved blur at scale 1", "LFO", 1.0f, {{0, 0, 0, 0.949f}, 0, -1, 1}},
      {"glow halo at scale 2, glyphs' shadows overlapping", "WW", 2.0f, {{0.6f, 0.6f, 0.8f, 0.38f}, 0, 0, 6}},
      {"offset and blur at scale 1.5", "Q7", 1.5f, {{0.2f, 0.1f, 0, 0.7f}, -1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(140, 70, c.scale);
    // Transparent text with spacing 0.5, so only the shadow is compared, with glyphs spaced the
    // way masks_of reproduces them.
    draw_text(canvas, c.text, style(15, 22, 0.5f, {1, 1, 1, 0}, {c.shadow}), 6, 8);
    const std::vector<CoverageMask> masks = masks_of(c.text, 15, 0.5f, 6, c.scale * text_baseline(8, 15, 22), c.scale);
    const Canvas want = direct_blurred_shadow(Canvas(140, 70, c.scale), masks, c.shadow);
    for (std::size_t i = 0; i < want.pixels.size(); ++i) {
      // 2e-6 allows for the float blur against the double reference; alpha and red are checked at
      // every pixel.
      ASSERT_NEAR(canvas.pixels[i].a, want.pixels[i].a, 2e-6f) << "pixel " << i;
      ASSERT_NEAR(canvas.pixels[i].r, want.pixels[i].r, 2e-6f) << "pixel " << i;
    }
  }
}

TEST(DrawText, PositionsThatAreNoNumberPaintNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Non-finite positions, and 1e30, which stays finite when scaled but lies far off any canvas.
  for (const auto& [x, y] : {std::pair{nan, 4.0f}, std::pair{4.0f, nan}, std::pair{inf, 4.0f}, std::pair{4.0f, -inf},
                             std::pair{1e30f, 1e30f}}) {
    Canvas canvas(100, 40, 2);
    draw_text(canvas, "EDGE", style(13, 20, 0, WHITE, glow_shadows(RED)), x, y);
    // Compared with a fresh canvas of the same size, so nothing may be painted at all.
    EXPECT_EQ(canvas.pixels, Canvas(100, 40, 2).pixels);
  }
}

TEST(DrawText, ClipsAtTheCanvasEdges) {
  // At scale 2 the 100-pixel canvas is 50 units wide: these x values put the text off the left,
  // across the canvas and past the right edge, and y −8 cuts into the top.
  for (const float x : {-30.0f, -4.0f, 50.0f, 95.0f}) {
    Canvas canvas(100, 30, 2);
    draw_text(canvas, "EDGE CASES 0-9", style(20, 28, 0, WHITE, glow_shadows(RED)), x, -8);
    // Only the values' sanity is checked: finite colour, and alpha not above 1 beyond rounding
    // slack.
    for (const Rgba& p : canvas.pixels) ASSERT_TRUE(std::isfinite(p.r) && p.a <= 1.0001f);
  }
}

// Every mapped character at several sizes, hinted, drawn into masks.
std::vector<CoverageMask> sample_masks() {
  std::vector<CoverageMask> out;
  std::string all;
  // The 94 printable ASCII characters from 0x21 to 0x7E, leaving out the space.
  for (char c = 0x21; c < 0x7F; ++c) all.push_back(c);
  // Nineteen signs outside ASCII, each with an outline in the font.
  all += "\u00b0\u00b1\u00b5\u00b7\u00d7\u2013\u2014\u2018\u2019\u201c\u201d\u2022\u2026\u2190\u2191\u2192\u2193\u2212\u221e";
  for (const float scale : {1.0f, 1.5f, 2.0f})
    for (const float size : {10.0f, 13.0f, 20.0f}) {
      // Letter spacing 0.44 and x 2.3 give fractional origins; the baseline is 30 plate units
      // times the scale.
      std::vector<CoverageMask> m = masks_of(all, size, 0.44f, 2.3f, scale * 30.0f, scale);
      out.insert(out.end(), m.begin(), m.end());
    }
  return out;
}

TEST(DrawText, EveryThreadDrawsTheSamePixelsWhateverItDrewBefore) {
  const std::vector<CoverageMask> here = sample_masks();
  // 94 printable ASCII characters and 19 signs, each with an outline.
  EXPECT_EQ(here.size(), 9u * 113u);
  for (const CoverageMask& m : here) {
    int peak = 0;
    for (std::uint8_t b : m.bytes) peak = std::max<int>(peak, b);
    // Each mask must reach a peak byte above 40, so none is an empty or nearly empty box.
    EXPECT_GT(peak, 40);
  }
  std::vector<CoverageMask> fresh, warmed;
  {
    // A new thread opens its own reader on first use, with no hinting prepared.
    std::jthread a([&] { fresh = sample_masks(); });
    std::jthread b([&] {
      // Other sizes and unhinted glyphs first.
      FontReader& font = FontReader::this_thread();
      // Leaves the reader hinted at another size with another glyph loaded, which the later masks
      // must not depend on.
      for (const float px : {7.0f, 55.5f, 31.0f}) {
        font.prepare_hinting(px);
        (void)draw_glyph(font, false, U'g', px, 1, 40);
        (void)draw_glyph(font, true, U'@', px, 1, 40);
      }
      warmed = sample_masks();
    });
  }
  // Both threads must reproduce the main thread's masks exactly, byte for byte and position for
  // position.
  EXPECT_TRUE(fresh == here);
  EXPECT_TRUE(warmed == here);
}

// A canvas holding part of its pixels draws with the glyphs (masks and
// blurred shadows) its thread kept from earlier parts: after parts of other
// texts, shadows and scales, and after more glyphs than the thread keeps,
// each part of each text equals the same pixels of the whole canvas, the
// first time and again.
TEST(DrawText, PartsDrawnWithKeptGlyphsEqualTheWholeCanvas) {
  struct Case {
    const char* name;
    std::string text;
    TextStyle style;
    float scale;
    float x = 6.0f;
  };
  const Rgba blue{0.4f, 0.6f, 1.0f, 1.0f};
  // A glowing style built positionally: shadows, colour, size 13, line height 18, no spacing.
  const TextStyle glow{glow_shadows(blue), blue, 13.0f, 18.0f, 0.0f};
  // Each case's x defaults to 6; the last two shift the repeated text by a quarter pixel (6.25)
  // and by a whole pixel (7) at scale 1.
  const std::vector<Case> cases = {
      {"glowing status line", "PLAYING C 07", glow, 1.0f},
      {"glowing, 150 %", "PLAYING C 08", glow, 1.5f},
      {"engraved caption", "KEYS \u221212 @g", {engraved_shadows(), RED, 11.0f, 16.0f, 0.44f}, 2.0f},
      {"no shadows", "Wj|_M", {{}, RED, 20.0f, 24.0f, 0.0f}, 2.0f},
      {"characters again and again", "00 0A0 AA", glow, 1.0f},
      {"the same a quarter pixel on", "00 0A0 AA", glow, 1.0f, 6.25f},
      {"the same a pixel on", "00 0A0 AA", glow, 1.0f, 7.0f},
  };
  const auto draw = [](const Case& c, const std::optional<PixelRegion>& window) {
    // With a window the canvas holds only that part of its 260 × 80 pixels; without one it holds
    // them all.
    Canvas canvas = window ? Canvas(260, 80, c.scale, 0, 0, 1, *window) : Canvas(260, 80, c.scale);
    draw_text(canvas, c.text, c.style, c.x, 8.0f);
    return canvas;
  };
  // Regions as x0, y0, x1, y1 in pixels: a vertical strip, a narrow block through the middle, and
  // the lower right.
  const std::vector<PixelRegion> windows = {{30, 0, 70, 80}, {50, 10, 58, 40}, {100, 20, 260, 80}};
  // Round 0 draws with nothing kept, round 1 repeats it, and round 2 first floods the thread with
  // other glyphs.
  for (int round = 0; round < 3; ++round) {
    if (round == 2) {
      // More glyphs than a thread keeps, in parts.
      for (int i = 0; i < 400; ++i) {
        // A window one column short of the full width, so each filler is drawn as a part, at scale
        // 2.
        Canvas filler(260, 80, 2.0f, 0, 0, 1, {0, 0, 259, 80});
        // Texts such as A0, B1 and on, at sizes 13 to 19: four hundred distinct strings, each with
        // its glow.
        draw_text(filler, std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i),
                  {glow_shadows(blue), blue, 13.0f + static_cast<float>(i % 7), 18.0f, 0.0f}, 6.0f, 8.0f);
      }
    }
    for (const Case& c : cases) {
      // The whole canvas is redrawn for each case and round as the reference for every window.
      const Canvas whole = draw(c, std::nullopt);
      for (const PixelRegion& w : windows) {
        SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round) + ", window from " +
                     std::to_string(w.x0) + ", " + std::to_string(w.y0));
        const Canvas part = draw(c, w);
        std::size_t differing = 0;
        for (std::uint32_t y = part.window.y0; y < part.window.y1; ++y) {
          for (std::uint32_t x = part.window.x0; x < part.window.x1; ++x) {
            // memcmp compares bits, so differences too small for a float comparison, or in the
            // sign of zero, still count.
            if (std::memcmp(&part.at(x, y), &whole.at(x, y), sizeof(Rgba)) != 0) ++differing;
          }
        }
        EXPECT_EQ(differing, 0u);
      }
    }
  }
}

}  // namespace
}  // namespace drovmere
