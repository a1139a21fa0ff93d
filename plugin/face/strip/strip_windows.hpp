#pragma once
// The strip's own widgets: the dark glass window with lines of lit text
// (the head's status, the note badges), the chain window and the editable
// value field with its chooser mark.
//
// Each takes its rectangle in plate units and subtracts the canvas origin
// itself. Pure painters; any thread, each on its own canvas.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/seq/sequence.hpp"
#include "plugin/face/geometry.hpp"
#include "plugin/face/paint/canvas.hpp"
#include "plugin/face/strip/strip_layout.hpp"

namespace drovmere {

// One line of lit text in a text window.
struct WindowLine {
  std::string text;
  Rgba colour;  // straight; the glow takes it too
  float size = 0;
  float line_height = 0;
  bool cells = false;  // unlit character cells behind the line
  friend bool operator==(const WindowLine&, const WindowLine&) = default;
};

// A recessed window over `rect` with a glass pane `inset` inside it; the
// lines start at (inset + 1 + indent, inset + 5 + y_offset) inside the
// window, one under the other, each with a glow of its own colour.
void draw_text_window(Canvas& canvas, const Rect& rect, std::span<const WindowLine> lines, float inset, float indent,
                      float y_offset);

// draw_text_window in two steps: the window and its glass, then the lines
// and the glass's finish over them.
void draw_text_window_glass(Canvas& canvas, const Rect& rect, float inset);
void draw_text_window_lines(Canvas& canvas, const Rect& rect, std::span<const WindowLine> lines, float inset,
                            float indent, float y_offset);

// The plate rectangle of draw_text_window's lines in a window over `rect`:
// the window's width, from the first line's top to the last line's bottom
// (each line's whole line box, which holds its glyphs and its character
// cells).
[[nodiscard]] Rect text_window_lines_box(const Rect& rect, std::span<const WindowLine> lines, float inset,
                                         float y_offset) noexcept;

// The plate rectangle holding every pixel that draw_text_window's lines
// paint in a window over `rect` (their glyphs, glows and character cells),
// and the window itself; each line is taken to be at least `columns`
// characters long, so that lines of up to that many give the same area.
[[nodiscard]] Rect text_window_area(const Rect& rect, std::span<const WindowLine> lines, float inset, float indent,
                                    float y_offset, std::size_t columns);

// The plate rectangle holding every pixel that character `column` of line
// `line` paints in a window over `rect` (its glyph, its glow and its
// character cell), whatever glyph of the font it is; a column past the
// line's end paints nothing. It lies within the area text_window_area
// gives that line at more than `column` columns.
[[nodiscard]] Rect text_window_cell_area(const Rect& rect, std::span<const WindowLine> lines, float inset,
                                         float indent, float y_offset, std::size_t line, std::size_t column);

// The chain's letters: the pattern letter of each of its first n entries,
// n being the chain length limited to 1..16 (an entry beyond 7 reads as H).
[[nodiscard]] std::string chain_letters(const Sequence& sequence);

// Where chain letter k stands right of the first: two advances of size 14
// per entry, cut towards zero to 1/64 unit (15.390625 for k = 1, 231 for
// k = 15).
[[nodiscard]] float chain_letter_offset(std::size_t k) noexcept;

// The colour of chain letter k: readout blue while the sequencer plays that
// chain entry, warm otherwise.
[[nodiscard]] Rgba chain_letter_colour(std::int64_t playing, std::size_t k) noexcept;

// The chain window over `rect`: the chain's letters on glass, the playing
// entry lit blue.
void draw_chain_window(Canvas& canvas, const Rect& rect, const StripView& state);

// The plate rectangle holding every pixel that the chain's letters paint in
// a chain window over `rect`, and the window itself.
[[nodiscard]] Rect chain_window_area(const Rect& rect, const Sequence& sequence);

// The coverage of the chooser's chevron (a 1.5-unit stroke with a one-pixel
// soft edge, two segments meeting 2 below its centre (cx, cy)) at the pixel
// centre (px, py), all canvas-local units, at `scale` pixels per unit.
[[nodiscard]] float chevron_coverage(float px, float py, float cx, float cy, float scale) noexcept;

// A value field over `rect`: a sunken box with a red-brown line at its
// bottom, the text, the chevron of a choice field, and the focus ring.
// A text longer than the field has room for shows its end, clipped to the
// field inside its border.
void draw_strip_field(Canvas& canvas, const Rect& rect, std::string_view text, bool chooser, bool focused);

}  // namespace drovmere
