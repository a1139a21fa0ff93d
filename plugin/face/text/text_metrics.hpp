#pragma once
// Measuring text without the font. The embedded font is monospaced, so the
// layouts count characters (Unicode scalar values) and multiply by the
// advance; every width is rounded down to 1/64 unit and 1/64 added, so a
// text never measures narrower than it draws. Pure; any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace drovmere {

// The embedded font's metrics as factors of the text size. They are fixed
// here rather than read from the font: every layout measures with them.
inline constexpr float FONT_ADVANCE_EM = 0.55f;
inline constexpr float FONT_ASCENT_EM = 0.925f;
inline constexpr float FONT_DESCENT_EM = 0.275f;
// The box that every glyph outline of the embedded font lies in, from the
// pen position: this far left of it and right of it, above the baseline and
// below it (measured over all its glyphs; the header's box is the whole
// font's, before the subset, and much larger).
inline constexpr float FONT_BOX_LEFT_EM = 0.0f;
inline constexpr float FONT_BOX_RIGHT_EM = 0.535f;
inline constexpr float FONT_BOX_ABOVE_EM = 0.8f;
inline constexpr float FONT_BOX_BELOW_EM = 0.2f;

// The number of characters (Unicode scalar values) of UTF-8 text; a byte that
// starts no valid sequence counts as one character.
[[nodiscard]] std::size_t char_count(std::string_view text);

// UTF-8 text fully upper-cased (U+00DF becomes "SS"); labels and captions are
// drawn and measured this way.
[[nodiscard]] std::string upper_text(std::string_view text);

// The estimated width of n characters at `advance` units per character:
// (floor(64 * (advance * n)) + 1) / 64, in single precision.
[[nodiscard]] float advance_width(std::size_t n, float advance) noexcept;

// The measured width of n characters drawn at `size` with `letter_spacing`:
// the advance is 0.55 * size + letter_spacing.
[[nodiscard]] float text_width(std::size_t n, float size, float letter_spacing) noexcept;

// Greedy word wrap at single spaces: words are joined while the line's
// text_width stays within `max_width`; a word wider than that stands alone on
// its line and is never broken. Consecutive spaces give empty words, which
// keep their spaces. An empty text gives no line.
[[nodiscard]] std::vector<std::string> wrap_text(std::string_view text, float size, float letter_spacing,
                                                 float max_width);

}  // namespace drovmere
