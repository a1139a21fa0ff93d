/*
 * button_look turns a rectangle, a label, an optional lamp and the state flags into a ButtonLook
 * in canvas-local units: palette, hover and press changes, box, shadows and the centred
 * lamp-and-label block. paint_button_body paints such a look as given. draw_button builds the look
 * from the canvas's own origin, so callers pass plate rectangles. It then paints the body, into a
 * separate layer when disabled, and adds the focus ring on the canvas itself.
 */
#include "plugin/face/parts/button.hpp"

#include <cmath>

#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/paint/palette.hpp"
#include "plugin/face/parts/well.hpp"
#include "plugin/face/text/text_metrics.hpp"

namespace drovmere {
namespace {

using palette::alpha255;
using palette::BLACK;
using palette::LIGHT;
using palette::rgb255;
using palette::with_alpha;

constexpr float LABEL_SIZE = 12.0f;
constexpr float LABEL_LINE_HEIGHT = 16.0f;
constexpr float SPACED_LETTERS = 0.96f;
// How much of the light tint a hovered button's fill takes in.
constexpr float HOVER_LIGHT = 0.06f;

// The fill and the light tint at weight HOVER_LIGHT, normalised.
Rgba brightened(const Rgba& b) noexcept {
  // The fill at weight b.a and the light tint at weight HOVER_LIGHT are averaged, and the alpha is
  // divided by 1.06. For example, a fill of alpha 0.4 gives sum 0.46 and alpha 0.46 / 1.06 ≈
  // 0.434. Since a is positive exactly when sum is, the check below also guards the divisions by
  // sum.
  const float sum = b.a + HOVER_LIGHT;
  const float a = sum / (1.0f + HOVER_LIGHT);
  if (!(a > 0.0f)) return palette::TRANSPARENT;
  return {(b.r * b.a + HOVER_LIGHT * LIGHT.r) / sum, (b.g * b.a + HOVER_LIGHT * LIGHT.g) / sum,
          (b.b * b.a + HOVER_LIGHT * LIGHT.b) / sum, a};
}

}  // namespace

ButtonLook button_look(const Rect& rect, float origin_x, float origin_y, std::string_view text, LampKind lamp,
                       bool spaced, float gap, const Rgba& colour, const ButtonFlags& flags) {
  ButtonLook look;
  look.label = upper_text(text);
  const float spacing = spaced ? SPACED_LETTERS : 0.0f;
  look.label_style = TextStyle{engraved_shadows(), colour, LABEL_SIZE, LABEL_LINE_HEIGHT, spacing};
  // content is the label's width, plus the gap and the lamp when there is one; the centring below
  // relies on it.
  look.content = text_width(char_count(look.label), LABEL_SIZE, spacing);
  if (lamp != LampKind::none) look.content += gap + LAMP_SIZE;

  // Border colour A and fill B of the palette.
  Rgba border, fill;
  // The lit palette wins over key_palette when both are set.
  if (flags.on) {
    border = palette::WARM;
    fill = with_alpha(palette::WARM, alpha255(31));
  } else if (flags.key_palette) {
    border = rgb255(115, 112, 120);
    fill = with_alpha(rgb255(62, 65, 88), 0.2f);
  } else {
    border = rgb255(62, 65, 88);
    fill = with_alpha(rgb255(62, 65, 88), 0.4f);
  }
  // A disabled button never shows the hover or press look, whatever its other flags.
  const bool lively = flags.hovered && !flags.disabled;
  const bool sunk = flags.pressed && !flags.disabled;
  const float shift = sunk ? BUTTON_PRESS_DEPTH : 0.0f;

  const float x = rect.x - origin_x, y = rect.y - origin_y, w = rect.width, h = rect.height;
  BoxStyle& body = look.body;
  // A pressed button moves its whole box down by BUTTON_PRESS_DEPTH without changing its size.
  body.box = {x, y + shift, x + w, y + h + shift, capped_radius(w, h, 6.0f), 0};
  body.fills = {FillLayer{FillLayer::Solid{lively ? brightened(fill) : fill}}};
  // Apart from hover, the border is drawn at 70% of its alpha.
  body.border_colour = with_alpha(border, lively ? border.a : 0.7f * border.a);
  body.border_width = 1.0f;
  // The marked look wins over the pressed one; only an unmarked, unpressed button gets the deeper
  // resting shadows.
  if (flags.marked) {
    body.shadows = {{0, 0, 0, 1, LIGHT, 0}, {0, 2, 0, 0, BLACK, 0}};
  } else if (sunk) {
    body.shadows = {{0, 1, 0, 0, BLACK, 0}, {0, 1, 0, 0, with_alpha(LIGHT, alpha255(10)), 1}};
  } else {
    body.shadows = {{0, 3, 0, 0, BLACK, 0},
                    {0, 6, 14, 0, with_alpha(BLACK, 0.6f), 0},
                    {0, 1, 0, 0, with_alpha(LIGHT, alpha255(15)), 1}};
  }

  // Lamp and label centred as one block inside a 1-unit margin.
  const float cx = (x + 1.0f) + std::floor((w - 2.0f - look.content) / 2.0f * 64.0f) / 64.0f;
  // The block's left edge cx floors its centring offset to a step of 1/64 unit. For example, w =
  // 40 and content 20 give an offset of (40 - 2 - 20) / 2 = 9, so cx = x + 10.
  const float top = (y + 1.0f) + shift;
  look.lamp = lamp;
  look.label_x = cx;
  if (lamp != LampKind::none) {
    look.lamp_x = cx;
    look.lamp_y = top + (h - 2.0f - LAMP_SIZE) / 2.0f;
    // The label moves right by gap + LAMP_SIZE, the same amount added to content, so the block
    // stays centred.
    look.label_x = cx + gap + LAMP_SIZE;
  }
  // The label's vertical offset is floored to 1/64 unit, like cx.
  look.label_y = top + std::floor((h - 2.0f - LABEL_LINE_HEIGHT) / 2.0f * 64.0f) / 64.0f;
  look.disabled = flags.disabled;
  look.focused = flags.focused;
  return look;
}

void paint_button_body(Canvas& canvas, const ButtonLook& look) {
  draw_box(canvas, look.body);
  if (look.lamp != LampKind::none) draw_lamp(canvas, look.lamp, look.lamp_x, look.lamp_y);
  draw_text(canvas, look.label, look.label_style, look.label_x, look.label_y);
}

void draw_button(Canvas& canvas, const Rect& rect, std::string_view text, LampKind lamp, bool spaced, float gap,
                 const Rgba& colour, const ButtonFlags& flags) {
  const ButtonLook look =
      button_look(rect, canvas.origin_x, canvas.origin_y, text, lamp, spaced, gap, colour, flags);
  if (look.disabled) {
    // The body is painted into a layer so that paint_in_layer can fade it as one picture; the
    // focus ring below is drawn outside that layer.
    paint_in_layer(canvas, [&look](Canvas& layer) { paint_button_body(layer, look); });
  } else {
    paint_button_body(canvas, look);
  }
  // The ring fills the band between the box grown by 2 and the box grown by 4.
  if (look.focused) fill_ring(canvas, grow_box(look.body.box, 4.0f), grow_box(look.body.box, 2.0f), LIGHT);
}

}  // namespace drovmere
