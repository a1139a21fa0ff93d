#pragma once
// The looks the plate's tiles share: text styles, the box recipes of panels,
// headers, wells, tooltip cards and zoom buttons, and the engraved line of
// group rules and the strip's dividers.
//
// Boxes are canvas-local plate units; colours straight. Pure; any thread.

#include "plugin/face/paint/box_painter.hpp"
#include "plugin/face/paint/canvas.hpp"
#include "plugin/face/paint/fill_layer.hpp"
#include "plugin/face/text/draw_text.hpp"

namespace drovmere {

// A text style with the engraved shadows, or with the glow of lit screen
// text in its own colour.
[[nodiscard]] TextStyle engraved_style(const Rgba& colour, float size, float line_height, float letter_spacing);
[[nodiscard]] TextStyle glow_style(const Rgba& colour, float size, float line_height, float letter_spacing);

// The plate's text styles.
[[nodiscard]] TextStyle header_title_style();   // module header titles: 12, light
[[nodiscard]] TextStyle caption_style();        // captions, strip help and inline texts: 11, brown, spacing 0.44
[[nodiscard]] TextStyle strip_caption_style();  // strip block captions and "CHAIN": 11, brown, spacing 0.88
[[nodiscard]] TextStyle readout_line1_style(bool idle);  // 20, glowing light (warm while idle)
[[nodiscard]] TextStyle readout_line2_style();           // 13, glowing readout blue
[[nodiscard]] TextStyle tooltip_term_style();   // 12, warm, spacing 0.96
[[nodiscard]] TextStyle tooltip_label_style();  // 12, brown, spacing 0.96
[[nodiscard]] TextStyle tooltip_text_style();   // 13, light
[[nodiscard]] TextStyle tooltip_row_name_style();  // "RANGE", "TIP": 11, brown, spacing 0.88
[[nodiscard]] TextStyle tooltip_row_text_style();  // 11, warm, spacing 0.44
[[nodiscard]] TextStyle zoom_label_style();        // 11, light, spacing 0.44

// A faint horizontal brushing over the bottom 3 units of the box, repeating
// every 3 units: a line of light at 3/255, then two clear units.
[[nodiscard]] FillLayer brushed_stripes(const RoundedBox& box);

// A module's panel (radius at most 12): brushed, lit top and left edges, a
// dark bottom edge, a hard drop of 2 and a soft one of 10.
[[nodiscard]] BoxStyle panel_style(const RoundedBox& box);
// A module's header: the top corners rounded (at most 12), brushed, a lit top
// edge, a dark bottom edge and a faint light line below.
[[nodiscard]] BoxStyle header_style(const RoundedBox& box);
// The well of readout windows and the strip's keys panel: the control well
// with its radius limited to 12.
[[nodiscard]] BoxStyle well_style(const RoundedBox& box);
// A tooltip card (radius at most 8): brushed card colour, lit edges, deep
// soft shadow.
[[nodiscard]] BoxStyle card_style(const RoundedBox& box);
// A zoom button (radius at most 6) in the given fill and border colours.
[[nodiscard]] BoxStyle zoom_button_style(const RoundedBox& box, const Rgba& fill, const Rgba& border);

// An engraved line: the box filled black at 166/255 and, 1 unit below it (or
// right of it when `vertical`), the same box in the light tint at 10/255.
// Plain filled rectangles, not snapped.
void draw_engraved_line(Canvas& canvas, const RoundedBox& box, bool vertical);

}  // namespace drovmere
