#pragma once
// Box recipes of the faceplate's elements for the contact sheets: the panel,
// header, card, zoom button, term plate, knob cap and fader parts (the well
// is the real body_recipe).
// Stand-ins written from the element painters' descriptions so the sheets
// show the box painter as the faceplate will use it; the sheets switch to the
// element painters' own recipes once those exist.

#include "plugin/face/paint/box_painter.hpp"
#include "plugin/face/paint/palette.hpp"

namespace drovmere::sheets {

// Faint horizontal brushing over the bottom 3 units of the box, repeating.
FillLayer brushed_stripes(const RoundedBox& box);

BoxStyle panel_style(const RoundedBox& box);   // a module's panel
BoxStyle header_style(const RoundedBox& box);  // a module's header, top corners rounded
BoxStyle card_style(const RoundedBox& box);    // a tooltip card
BoxStyle zoom_button_style(const RoundedBox& box);
BoxStyle term_plate_style(const RoundedBox& box);
BoxStyle knob_cap_style(const RoundedBox& box, bool pressed);
BoxStyle fader_slot_style(const RoundedBox& box);

}  // namespace drovmere::sheets
