#pragma once
// Text on the faceplate: one line of UTF-8 from the embedded font, glyph by
// glyph through the renderer's own pen and scan converter, after the style's
// blurred shadows and through the coverage correction table.
//
// Monospaced placement: the n-th character (every Unicode scalar value counts,
// spaces and characters the font lacks included) starts at
// x + n × (0.55 × size + letter spacing). Nothing is kept between calls
// except this thread's font reader; any thread may draw on its own canvas.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "plugin/face/paint/canvas.hpp"
#include "plugin/face/paint/palette.hpp"
#include "plugin/face/scan/coverage_mask.hpp"

namespace drovmere {

class FontReader;

// One shadow of a text run, like a style sheet's text shadow.
struct TextShadow {
  Rgba colour;         // straight
  float x_offset = 0;  // plate units, y grows downwards
  float y_offset = 0;
  float blur = 0;      // plate units; the Gaussian's standard deviation is blur / 2
  friend bool operator==(const TextShadow&, const TextShadow&) = default;
};

struct TextStyle {
  std::vector<TextShadow> shadows;  // the first is drawn on top (painted last)
  Rgba colour;                      // straight
  float size = 0;                   // the font's em size, plate units
  float line_height = 0;            // the line box's height, plate units
  float letter_spacing = 0;         // added to every character's advance
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// The engraved look of the faceplate's labels: two dark shadows above and to
// the upper left, a faint light edge below.
inline constexpr std::array<TextShadow, 3> ENGRAVED_SHADOWS{{
    {palette::with_alpha(palette::BLACK, palette::alpha255(242)), 0.0f, -1.0f, 1.0f},
    {palette::with_alpha(palette::BLACK, palette::alpha255(166)), -1.0f, -1.0f, 1.0f},
    {palette::with_alpha(palette::LIGHT, palette::alpha255(82)), 0.0f, 1.0f, 0.0f},
}};

// ENGRAVED_SHADOWS as a style's list.
[[nodiscard]] std::vector<TextShadow> engraved_shadows();

// The glow of lit screen text: the text's colour at its alpha with blur 1,
// then at 0.38 of its alpha with blur 6, both centred.
[[nodiscard]] std::vector<TextShadow> glow_shadows(const Rgba& colour);

// The baseline of a line box whose top is y, in plate units:
// y + round(0.925 size) + floor((line height − round(0.925 size) − round(0.275 size)) / 2).
[[nodiscard]] float text_baseline(float y, float size, float line_height) noexcept;

// One character's coverage with the pen at x (canvas pixels; the origin is
// rounded to a quarter pixel) on the baseline (rounded to a whole pixel);
// nothing when the font has no glyph for it or its outline is empty. Hinted
// needs font.prepare_hinting(pixel_size) to have succeeded.
[[nodiscard]] std::optional<CoverageMask> draw_glyph(FontReader& font, bool hinted, char32_t character,
                                                     float pixel_size, float x, float baseline);

// The masks of every character of the text that has a visible outline, each
// in place: character n at pixel x (x + n × advance) × scale; x is canvas-local
// plate units, baseline canvas pixels. Spaces yield nothing.
[[nodiscard]] std::vector<CoverageMask> glyph_masks(FontReader& font, bool hinted, std::string_view text,
                                                    float size, float letter_spacing, float x, float baseline,
                                                    float scale);

// Draws one line of text whose first character cell starts at x and whose
// line box starts at y (canvas-local plate units). There are no line breaks:
// a newline is a character the font lacks. Characters the font lacks, an
// empty text and a size that gives no visible pixel size (0, negative, NaN,
// or beyond MAX_TEXT_PIXELS) draw nothing; pixels off the canvas are skipped.
void draw_text(Canvas& canvas, std::string_view text, const TextStyle& style, float x, float y);

}  // namespace drovmere
