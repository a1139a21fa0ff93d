/*
 * Turns a control's value and state flags into paint on one canvas. paint_control converts the
 * placement's plate positions to canvas-local units, then dispatches by kind to draw_knob,
 * draw_fader, or draw_switch plus draw_switch_labels, and finishes with the label, term plate and
 * term. Each draw function paints its boxes in a fixed order: well or body, cap, pointer or moving
 * parts, lamps, and focus ring last. Every position and angle comes from the geometry functions.
 * Only the fader's value bar goes through a scratch canvas, so that its glow can be clipped to the
 * slot.
 */
#include "plugin/face/plate/control_painter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/paint/palette.hpp"
#include "plugin/face/paint/soft_shape.hpp"
#include "plugin/face/parts/value_box.hpp"
#include "plugin/face/parts/well.hpp"
#include "plugin/face/plate/control_geometry.hpp"
#include "plugin/face/plate/plate_styles.hpp"
#include "plugin/face/text/text_metrics.hpp"

namespace drovmere {
namespace {

using palette::alpha255;
using palette::BLACK;
using palette::LIGHT;
using palette::rgb255;
using palette::TRANSPARENT;
using palette::with_alpha;

// The cap borders by state: pressed, hovered, resting.
constexpr Rgba PRESSED_BORDER = rgb255(164, 111, 103);
// The resting border is a grey at alpha 179/255, about 70 %. PRESSED_BORDER is the same red that
// reappears, faint, in the pressed shadow lists.
constexpr Rgba RESTING_BORDER = with_alpha(rgb255(115, 112, 120), alpha255(179));
// CAP_BORDER is both the drawn border width and the amount the gradient boxes are shrunk by, so
// the fills start just inside the border.
constexpr float CAP_BORDER = 1.5f;
// A cap of radius 26 inside a well of radius 32 leaves a 6-unit rim of well showing around it on
// knobs and switches.
constexpr float CAP_RADIUS = 26.0f;
constexpr float WELL_RADIUS = 32.0f;


// Pressed wins over hovered: flags with both bytes set give PRESSED_BORDER. Any nonzero byte
// counts as set, not only 1.
Rgba cap_border(const ControlFlags& flags) {
  if (flags.pressed != 0) return PRESSED_BORDER;
  return flags.hovered != 0 ? palette::WARM : RESTING_BORDER;
}

// The distance from (cx, cy) to the box's farthest corner.
float farthest_corner(const RoundedBox& b, float cx, float cy) {
  // Example: a box spanning 0..52 on both axes with (cx, cy) = (26, 26) gives dx = dy = 26 and a
  // distance of about 36.77. An off-centre point takes the larger side on each axis.
  const float dx = std::max(b.right - cx, cx - b.left);
  const float dy = std::max(b.bottom - cy, cy - b.top);
  return std::sqrt(dx * dx + dy * dy);
}

// The disc is a square rounded box whose corner radius equals its half side. disc(52, 52, 26)
// spans 26..78 on both axes.
RoundedBox disc(float cx, float cy, float radius) { return {cx - radius, cy - radius, cx + radius, cy + radius, radius, 0}; }

// The light focus ring 2 to 4 units outside the base.
void draw_focus_ring(Canvas& canvas, const RoundedBox& base) {
  // The ring lies between the box grown by 2 and the box grown by 4, leaving a 2-unit gap between
  // the body's edge and the ring.
  fill_ring(canvas, grow_box(base, 4), grow_box(base, 2), LIGHT);
}

// The fader's fixed parts: the scale ticks, a black line every 13.5 units
// with a faint light line under it, in two columns beside the slot.
void draw_fader_ticks(Canvas& canvas, float x, float y) {
  // The two tick columns are 9 units wide, at x + 9 and x + 42. They flank the slot, which spans x
  // + 27..x + 33.
  for (const float left : {x + 9.0f, x + 42.0f}) {
    FillLayer::Linear ticks;
    // One period is 13.5 units: a black unit, then a faint light unit, then transparent up to
    // 13.5. With angle 180 and the box starting at y + 20, tick tops fall at y + 20, 33.5, …, 155.
    ticks.stops = {{0, BLACK},
                   {1, BLACK},
                   {1, with_alpha(LIGHT, alpha255(26))},
                   {2, with_alpha(LIGHT, alpha255(26))},
                   {2, TRANSPARENT},
                   {13.5f, TRANSPARENT}};
    ticks.repeat = 1;
    ticks.period = 13.5f;
    ticks.left = left;
    ticks.top = y + 20;
    ticks.right = left + 9;
    ticks.bottom = y + 33.5f;
    ticks.angle = 180;
    // The mask stops the repeated gradient at y + 156, the slot's bottom, so the last tick's light
    // line is cut off there.
    paint_layer(canvas, box_mask(canvas, {left, y + 20, left + 9, y + 156, 0, 0}), FillLayer{ticks});
  }
}

// The slot is near-black with three shadows, one of them in the palette's RULE_RED. The last field
// of each shadow differs between entries (1, 1, 0), as it does in the other shadow lists.
BoxStyle fader_slot_style(const RoundedBox& box) {
  BoxStyle s;
  s.box = box;
  s.fills = {solid(rgb255(5, 6, 6))};
  s.shadows = {{0, 2, 3, 0, BLACK, 1},
               {0, -1, 0, 0, palette::RULE_RED, 1},
               {0, 1, 0, 0, with_alpha(LIGHT, alpha255(15)), 0}};
  return s;
}

// The value bar with its glow, painted on a scratch canvas and laid onto the
// canvas through the slot's coverage m: pixel = (1 − s.a × m) × pixel + m × s,
// so the glow stays inside the slot.
void draw_fader_bar(Canvas& canvas, const RoundedBox& bar, const RoundedBox& slot) {
  constexpr Rgba BAR = rgb255(177, 154, 152);
  BoxStyle style;
  style.box = bar;
  style.fills = {solid(BAR)};
  style.shadows = {{0, 0, 6, 0, with_alpha(BAR, 0.4f), 0}};
  // The scratch canvas copies the target's size, scale, origin and window, so pixel (ux, uy) means
  // the same place on both and can be read across directly.
  Canvas scratch(canvas.width, canvas.height, canvas.scale, canvas.origin_x, canvas.origin_y, 1, canvas.window);
  draw_box(scratch, style);
  // m is 0 outside its rectangle, where nothing changes; the rectangle lies
  // within the canvas's window.
  const CoverageMask m = box_mask(canvas, slot);
  // The bounds are widened to 64 bits before adding, so left + width cannot wrap in 32-bit
  // arithmetic.
  const std::int64_t x0 = m.left, x1 = std::int64_t{m.left} + m.width;
  const std::int64_t y0 = m.top, y1 = std::int64_t{m.top} + m.height;
  for (std::int64_t py = y0; py < y1; ++py) {
    for (std::int64_t px = x0; px < x1; ++px) {
      const auto ux = static_cast<std::uint32_t>(px), uy = static_cast<std::uint32_t>(py);
      const Rgba& s = scratch.at(ux, uy);
      // Pixels the bar and its glow did not reach, or whose alpha is NaN, are skipped, and the
      // canvas keeps them.
      if (!(s.a > 0.0f)) continue;
      // k is the slot coverage, 0..255 scaled to 0..1.
      const float k = static_cast<float>(m.at(ux, uy)) / 255.0f;
      Rgba& p = canvas.at(ux, uy);
      // Example: full coverage (k = 1) and a glow pixel of alpha 0.4 keep 60 % of the canvas pixel
      // and add the premultiplied source. With k = 0 the pixel is left exactly as it was.
      const float keep = 1.0f - s.a * k;
      p = {keep * p.r + k * s.r, keep * p.g + k * s.g, keep * p.b + k * s.b, keep * p.a + k * s.a};
    }
  }
}

// The fader cap: dark with a groove across its middle.
BoxStyle fader_cap_style(const RoundedBox& cap, const ControlFlags& flags) {
  // The gradient is laid over the area inside the border, so its stops are measured from the inner
  // box's top.
  const RoundedBox i = shrink_box(cap, CAP_BORDER);
  const float d = gradient_line_length(180, i.right - i.left, i.bottom - i.top);
  FillLayer::Linear groove;
  // The stops are proportional to the gradient length d. Colour darkens towards the middle (44 %
  // to 50 %) and lightens again by 56 %, which forms the groove across the cap's centre.
  groove.stops = {{0, rgb255(42, 45, 45)},
                  {0.44f * d, rgb255(29, 32, 32)},
                  {0.5f * d, rgb255(18, 20, 20)},
                  {0.56f * d, rgb255(26, 28, 28)},
                  {d, rgb255(21, 23, 23)}};
  groove.left = i.left;
  groove.top = i.top;
  groove.right = i.right;
  groove.bottom = i.bottom;
  groove.angle = 180;
  BoxStyle s;
  s.box = cap;
  s.fills = {FillLayer{groove}};
  s.border_width = CAP_BORDER;
  s.border_colour = cap_border(flags);
  // Pressed and resting lists have the same shape but smaller values in their first two shadows.
  // Pressed swaps the last shadow for a faint PRESSED_BORDER entry.
  if (flags.pressed != 0) {
    s.shadows = {{0, 1, 0, 0, BLACK, 0},
                 {0, 3, 6, 0, with_alpha(BLACK, alpha255(192)), 0},
                 {0, 1, 0, 0, with_alpha(LIGHT, alpha255(28)), 1},
                 {0, 0, 0, 3, with_alpha(PRESSED_BORDER, alpha255(38)), 0}};
  } else {
    s.shadows = {{0, 3, 0, 0, BLACK, 0},
                 {0, 7, 12, 0, with_alpha(BLACK, alpha255(192)), 0},
                 {0, 1, 0, 0, with_alpha(LIGHT, alpha255(48)), 1},
                 {1, 0, 0, 0, with_alpha(LIGHT, alpha255(18)), 1}};
  }
  return s;
}

BoxStyle fader_grip_style(const RoundedBox& grip) {
  BoxStyle s;
  s.box = grip;
  s.fills = {solid(LIGHT)};
  s.shadows = {{0, 0, 0, 1, with_alpha(BLACK, 0.6f), 0}, {0, 0, 4, 0, with_alpha(LIGHT, 0.2f), 0}};
  return s;
}

}  // namespace

// The cap is shared by knobs and switches. All gradient centres and radii are measured on the box
// inside the border.
BoxStyle face_recipe(const RoundedBox& box, const ControlFlags& flags) {
  BoxStyle s;
  s.box = box;
  s.border_width = CAP_BORDER;
  s.border_colour = cap_border(flags);
  const RoundedBox i = shrink_box(box, CAP_BORDER);
  // The highlight centre sits 36 % across and 28 % down the inner box, up and left of the middle.
  const float hx = i.left + (i.right - i.left) * 0.36f;
  const float hy = i.top + (i.bottom - i.top) * 0.28f;
  const float mx = (i.left + i.right) * 0.5f;
  const float my = (i.top + i.bottom) * 0.5f;
  // r1 is taken from the highlight point to the farthest corner, so the spot fades out at 46 % of
  // that reach whatever the box size.
  const float r1 = farthest_corner(i, hx, hy);
  const float r2 = farthest_corner(i, mx, my);  // every corner is as far from the centre
  // There are three radial layers: the highlight spot, the faint 1-in-3-unit rings about the
  // centre, and the dark base whose last stop falls at r2, the corner distance.
  s.fills = {
      FillLayer{FillLayer::Radial{{{0, with_alpha(LIGHT, alpha255(28))}, {0.46f * r1, TRANSPARENT}}, 0, 0, hx, hy}},
      FillLayer{FillLayer::Radial{{{0, with_alpha(LIGHT, alpha255(5))},
                                   {1, with_alpha(LIGHT, alpha255(5))},
                                   {1, TRANSPARENT},
                                   {3, TRANSPARENT}},
                                  1,
                                  3,
                                  mx,
                                  my}},
      FillLayer{FillLayer::Radial{
          {{0, rgb255(29, 32, 32)}, {0.62f * r2, rgb255(24, 26, 26)}, {r2, rgb255(18, 20, 20)}}, 0, 0, mx, my}},
  };
  if (flags.pressed != 0) {
    s.shadows = {{0, 1, 0, 0, BLACK, 0},
                 {0, 3, 6, 0, with_alpha(BLACK, alpha255(192)), 0},
                 {0, 1, 0, 0, with_alpha(LIGHT, alpha255(28)), 1},
                 {0, -2, 3, 0, with_alpha(BLACK, 0.6f), 1},
                 {0, 0, 0, 3, with_alpha(PRESSED_BORDER, alpha255(38)), 0}};
  } else {
    s.shadows = {{0, 2, 0, 0, BLACK, 0},
                 {0, 5, 9, 0, with_alpha(BLACK, alpha255(192)), 0},
                 {0, 1, 0, 0, with_alpha(LIGHT, alpha255(48)), 1},
                 {1, 0, 0, 0, with_alpha(LIGHT, alpha255(18)), 1},
                 {0, -2, 3, 0, with_alpha(BLACK, 0.6f), 1}};
  }
  return s;
}

// The plate behind a control's term: the palette's WELL fill with a faint RULE_RED shadow entry,
// like the fader slot's but at alpha 170/255.
BoxStyle term_plate_style(const RoundedBox& box) {
  BoxStyle s;
  s.box = box;
  s.fills = {solid(palette::WELL)};
  s.shadows = {{0, 1, 2, 0, BLACK, 1},
               {0, -1, 0, 0, with_alpha(palette::RULE_RED, alpha255(170)), 1},
               {0, 1, 0, 0, with_alpha(LIGHT, alpha255(15)), 0}};
  return s;
}

LedPattern knob_leds(const LedPattern& given, float position) noexcept {
  // A pattern supplied by the caller (for example from a modulation ring) is returned untouched.
  // Only an absent one is filled in from the position.
  if (!is_absent(given)) return given;
  const std::uint32_t lit = knob_lit_count(position);
  LedPattern leds{};
  // The comparison is <=, so entry 0 is always red. Example: position 0.5 gives lit = 10, so
  // entries 0..10 (eleven LEDs) are red.
  for (std::size_t i = 0; i < leds.size(); ++i) leds[i] = i <= lit ? LampKind::red : LampKind::unlit;
  return leds;
}

void draw_knob(Canvas& canvas, const LedPattern& leds, const ControlFlags& flags, float x, float y, float position) {
  const float cx = x + KNOB_BODY_SIZE / 2, cy = y + KNOB_BODY_SIZE / 2;
  // Pressing shifts only the cap and its pointer down by one unit. The well, LEDs and focus ring
  // stay put.
  const float sink = flags.pressed != 0 ? 1.0f : 0.0f;
  draw_box(canvas, body_recipe(disc(cx, cy, WELL_RADIUS)));
  draw_box(canvas, face_recipe(disc(cx, cy + sink, CAP_RADIUS), flags));
  soft_shape(canvas, cx - CAP_RADIUS, cy - CAP_RADIUS + sink, 4, 15, knob_angle(position));
  // LED centres are relative to the body's corner, and LAMP_HALF converts each centre to the
  // lamp's top-left corner.
  for (std::size_t i = 0; i < leds.size(); ++i) {
    const Point c = knob_led_centre(i);
    draw_lamp(canvas, leds[i], x + c.x - LAMP_HALF, y + c.y - LAMP_HALF);
  }
  if (flags.focused != 0) {
    // The square body with a corner radius of half its side is a circle, so the knob's focus ring
    // is round.
    draw_focus_ring(canvas, {x, y, x + KNOB_BODY_SIZE, y + KNOB_BODY_SIZE, KNOB_BODY_SIZE / 2, 0});
  }
}

void draw_fader(Canvas& canvas, const ControlFlags& flags, float x, float y, float position) {
  // fader_parts clamps the position, so NaN or out-of-range input still yields a cap within the
  // travel.
  const FaderParts parts = fader_parts(x, y, position);
  draw_box(canvas, body_recipe({x, y, x + FADER_BODY_WIDTH, y + FADER_BODY_HEIGHT, 12, 0}));
  draw_fader_ticks(canvas, x, y);
  // This slot rectangle also serves as the clip for the bar's glow and matches the span the tick
  // mask covers.
  const RoundedBox slot{x + 27, y + 20, x + 33, y + 156, 3, 0};
  draw_box(canvas, fader_slot_style(slot));
  // At position 0 there is no bar, so nothing is drawn in the slot beyond its own style.
  if (parts.bar) draw_fader_bar(canvas, *parts.bar, slot);
  draw_box(canvas, fader_cap_style(parts.cap, flags));
  draw_box(canvas, fader_grip_style(parts.grip));
  if (flags.focused != 0) draw_focus_ring(canvas, {x, y, x + FADER_BODY_WIDTH, y + FADER_BODY_HEIGHT, 12, 0});
}

void draw_switch(Canvas& canvas, std::uint32_t selected, std::uint32_t count, const ControlFlags& flags, float x,
                 float y) {
  const SwitchFrame frame = switch_frame(count);
  // The frame's centre is the cap centre for this position count, which gives (88, 90) narrow and
  // (75, 76) wide.
  const float cx = x + frame.centre.x, cy = y + frame.centre.y;
  draw_box(canvas, body_recipe(disc(cx, cy, WELL_RADIUS)));
  draw_box(canvas, face_recipe(disc(cx, cy, CAP_RADIUS), flags));
  // Unlike the knob, the switch cap never sinks when pressed, so the pointer is drawn at the
  // unshifted cap corner.
  soft_shape(canvas, cx - CAP_RADIUS, cy - CAP_RADIUS, 3, 22, switch_angle(selected, count));
  for (std::uint32_t k = 0; k < count; ++k) {
    const Point corner = switch_lamp_corner(k, count);
    // Only the selected lamp is red. A selected index at or past count lights none.
    draw_lamp(canvas, k == selected ? LampKind::red : LampKind::unlit, x + corner.x, y + corner.y);
  }
  if (flags.focused != 0) draw_focus_ring(canvas, {x, y, x + frame.width, y + frame.height, 12, 0});
}

void draw_switch_labels(Canvas& canvas, const FaceControl& control, std::uint32_t selected, std::uint32_t count,
                        const ControlFlags& flags, float x, float y) {
  // Six or more positions get one box under the wide body, spanning its full 150 width from y +
  // 137 to y + 170, the body's bottom.
  if (count >= WIDE_SWITCH_POSITIONS) {
    // An option without a label shows an empty box rather than failing.
    const std::string text =
        selected < control.option_labels.size() ? upper_text(control.option_labels[selected]) : std::string();
    draw_value_box(canvas, {x, y + 137, x + 150, y + 170, 8, 0}, text, VALUE_CENTRE, 0, 3, 6, 11);
    return;
  }
  // Hover changes only the unselected labels; the selected one stays light.
  const Rgba unselected = flags.hovered != 0 ? palette::WARM : palette::BROWN;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::string text = option_label_parts(control, k);
    // The text is centred on the anchor using its estimated width, and the y offset of −7 is half
    // the 14-unit line height given to engraved_style.
    const float w = text_width(char_count(text), 11, 0.44f);
    const Point anchor = switch_label_anchor(k, count);
    draw_text(canvas, text, engraved_style(k == selected ? LIGHT : unselected, 11, 14, 0.44f), x + anchor.x - w / 2,
              y + anchor.y - 7);
  }
}

void paint_control(Canvas& canvas, const FaceControl& control, const ControlPlacement& placement,
                   const LedPattern& leds, const ControlFlags& flags, double value) {
  const float ox = canvas.origin_x, oy = canvas.origin_y;
  // Plate positions minus the canvas origin give canvas-local units, which is what every draw
  // function here expects.
  const float bx = placement.body.x - ox, by = placement.body.y - oy;
  switch (control.kind) {
    case ControlKind::knob: {
      // The knob uses the same single-precision position for both its computed LEDs and its
      // pointer, so the two always agree.
      const float p = travel_position(control, value);
      draw_knob(canvas, knob_leds(leds, p), flags, bx, by, p);
      break;
    }
    case ControlKind::fader:
      draw_fader(canvas, flags, bx, by, travel_position(control, value));
      // The value box is optional in the placement. The text is right-aligned and padded to 7
      // characters by fader_value_text.
      if (placement.value_box) {
        draw_value_box(canvas, local_box(canvas, *placement.value_box, 12), fader_value_text(control, value),
                       VALUE_RIGHT, 4, 2, 4, 12);
      }
      break;
    // Every other kind falls through to a switch, with the selection rounded and limited to count
    // − 1.
    default: {
      const std::uint32_t count = switch_positions(control);
      const std::uint32_t selected = selected_position(value, count);
      draw_switch(canvas, selected, count, flags, bx, by);
      draw_switch_labels(canvas, control, selected, count, flags, bx, by);
      break;
    }
  }
  // The label and term are drawn after the body, so they paint over anything the body spilled onto
  // them.
  draw_text(canvas, placement.label, engraved_style(LIGHT, 13, 20, 0), placement.label_x - ox, placement.label_y - oy);
  draw_box(canvas, term_plate_style(local_box(
                       canvas, {placement.term_x, placement.term_y, placement.term_w, placement.term_h}, 3)));
  // The term lights only when pressed or focused; hover alone leaves it brown.
  const bool lit = flags.pressed != 0 || flags.focused != 0;
  draw_text(canvas, placement.term, engraved_style(lit ? LIGHT : palette::BROWN, 11, 16, 0.88f),
            placement.term_x + 8 - ox, placement.term_y + 2 - oy);
}

}  // namespace drovmere
