// Buttons: the look a state gives (palette, border, shadows, where lamp and
// label go) as numbers, and the pixels of the states that move or fade.

#include "plugin/face/parts/button.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugin/face/paint/palette.hpp"
#include "plugin/face/text/text_metrics.hpp"
#include "plugin/face/tests/float_bits.hpp"

namespace drovmere {
namespace {

using palette::alpha255;
using palette::rgb255;
using palette::with_alpha;
using testing::same_bits;

constexpr Rect KEY{20, 30, 80, 44};

// Fixes the canvas origin at 0, the spacing, a gap of 8 and the light tint, so that between cases
// only the flags, the lamp and the text change.
ButtonLook look_of(ButtonFlags flags, LampKind lamp = LampKind::none, std::string_view text = "Move on") {
  return button_look(KEY, 0, 0, text, lamp, true, 8, palette::LIGHT, flags);
}

// The on state takes precedence over the key palette, and a disabled button shows no hover, though
// hovered is set.
TEST(ButtonLookTest, PaletteByState) {
  struct Case {
    std::string name;
    ButtonFlags flags;
    Rgba fill;
    Rgba border;
  };
  const Rgba grey_blue = rgb255(62, 65, 88);
  const Rgba key_border = rgb255(115, 112, 120);
  // The hovered default fill: the fill and the light tint at weight 0.06.
  const float a = 0.4f + 0.06f;
  // Worked through: a = 0.46, and each channel is the weighted mean of grey-blue (weight 0.4) and
  // the light tint (weight 0.06); alpha is 0.46 / 1.06, about 0.434.
  const Rgba hovered{(grey_blue.r * 0.4f + 0.06f * palette::LIGHT.r) / a,
                     (grey_blue.g * 0.4f + 0.06f * palette::LIGHT.g) / a,
                     (grey_blue.b * 0.4f + 0.06f * palette::LIGHT.b) / a, a / 1.06f};
  const Case cases[] = {
      {"default", {}, with_alpha(grey_blue, 0.4f), with_alpha(grey_blue, 0.7f)},
      {"on", {.on = 1}, with_alpha(palette::WARM, alpha255(31)), with_alpha(palette::WARM, 0.7f)},
      {"on beats the key palette", {.on = 1, .key_palette = 1}, with_alpha(palette::WARM, alpha255(31)),
       with_alpha(palette::WARM, 0.7f)},
      {"key palette", {.key_palette = 1}, with_alpha(grey_blue, 0.2f), with_alpha(key_border, 0.7f)},
      {"hovered", {.hovered = 1}, hovered, grey_blue},
      {"hovered but disabled", {.hovered = 1, .disabled = 1}, with_alpha(grey_blue, 0.4f),
       with_alpha(grey_blue, 0.7f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ButtonLook look = look_of(c.flags);
    // std::get throws if the layer holds anything but a solid fill, so a gradient here fails the
    // test instead of yielding wrong numbers.
    ASSERT_EQ(look.body.fills.size(), 1u);
    const Rgba fill = std::get<FillLayer::Solid>(look.body.fills[0].value).colour;
    // The channels are compared within a few ulps because the expected hover colour comes from
    // float arithmetic; the border is compared exactly.
    EXPECT_FLOAT_EQ(fill.r, c.fill.r);
    EXPECT_FLOAT_EQ(fill.g, c.fill.g);
    EXPECT_FLOAT_EQ(fill.b, c.fill.b);
    EXPECT_FLOAT_EQ(fill.a, c.fill.a);
    EXPECT_EQ(look.body.border_colour, c.border);
    EXPECT_EQ(look.body.border_width, 1.0f);
  }
}

TEST(ButtonLookTest, ShadowsAndSinking) {
  const Rgba light = palette::LIGHT, black = palette::BLACK;
  // Going by well.cpp's use of the same fields, a 1 in the last place marks an inner shadow, here
  // the faint light line along the top.
  const std::vector<BoxShadow> raised{{0, 3, 0, 0, black, 0},
                                      {0, 6, 14, 0, with_alpha(black, 0.6f), 0},
                                      {0, 1, 0, 0, with_alpha(light, alpha255(15)), 1}};
  const std::vector<BoxShadow> sunk{{0, 1, 0, 0, black, 0}, {0, 1, 0, 0, with_alpha(light, alpha255(10)), 1}};
  const std::vector<BoxShadow> marked{{0, 0, 0, 1, light, 0}, {0, 2, 0, 0, black, 0}};
  struct Case {
    std::string name;
    ButtonFlags flags;
    std::vector<BoxShadow> shadows;
    float shift;
  };
  // A press moves the box and the label down by 2 unless the button is disabled; the marked
  // outline replaces the raised or sunk shadows but does not stop the move.
  const Case cases[] = {
      {"raised", {}, raised, 0},
      {"pressed sinks by 2", {.pressed = 1}, sunk, 2},
      {"pressed but disabled stays", {.pressed = 1, .disabled = 1}, raised, 0},
      {"marked", {.marked = 1}, marked, 0},
      {"marked and pressed: outline wins, still sinks", {.pressed = 1, .marked = 1}, marked, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ButtonLook look = look_of(c.flags);
    EXPECT_EQ(look.body.shadows, c.shadows);
    // radius min(40, 6, 22)
    EXPECT_EQ(look.body.box, (RoundedBox{20, 30 + c.shift, 100, 74 + c.shift, 6, 0}));
    EXPECT_TRUE(same_bits(look.label_y, 31.0f + c.shift + 13.0f));  // (44 - 2 - 16) / 2
  }
}

// The content width is lamp (5) + gap + label width, and the lamp sits at the centred start with
// the label 13 units (5 + 8) after it.
TEST(ButtonLookTest, LampAndLabelCentredTogether) {
  struct Case {
    std::string name;
    Rect rect;
    std::string text;
    LampKind lamp;
    bool spaced;
    float gap;
    float content;
    float label_x;
    float lamp_x;
  };
  // Step key: (54 - 13.203125) / 2 = 20.3984375, x 64 = 1305.5, floored to 1305 / 64 = 20.390625,
  // plus 16 + 1. Unlit lamp: the label is 58.375 - 13 = 45.375 wide, and (82.375 - 58.375) / 2 =
  // 12 exactly, so the lamp is at 13 and the label at 26.
  const Case cases[] = {
      // 5 + 8 + 7.5625; cx = 1 + floor((78 - 20.5625) / 2 * 64) / 64 = 1 + 28.71875
      {"spaced, blue lamp, gap 8", {0, 0, 80, 44}, "a", LampKind::blue, true, 8, 20.5625f, 29.71875f + 13.0f,
       29.71875f},
      // No lamp: the label alone, 11 characters at 7.56; (118 - 83.171875) / 2
      // is 17.4140625, cut to 1/64.
      {"no lamp, gap 10", {0, 0, 120, 44}, "Remove last", LampKind::none, true, 10, 83.171875f, 1.0f + 17.40625f, 0},
      // Not spaced: 6.6 per character, "01" is 13.2 + 1/64.
      {"step key label", {16, 360, 56, 48}, "01", LampKind::none, false, 0, 13.203125f, 17.0f + 20.390625f, 0},
      // Unlit lamp counts as a lamp.
      {"unlit lamp, gap 8", {0, 0, 84.375f, 44}, "Record", LampKind::unlit, true, 8, 58.375f, 13.0f + 13.0f, 13.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ButtonLook look = button_look(c.rect, 0, 0, c.text, c.lamp, c.spaced, c.gap, palette::LIGHT, {});
    EXPECT_TRUE(same_bits(look.content, c.content));
    EXPECT_TRUE(same_bits(look.label_x, c.label_x));
    EXPECT_EQ(look.lamp, c.lamp);
    // Without a lamp the lamp's position is not checked.
    if (c.lamp != LampKind::none) {
      EXPECT_TRUE(same_bits(look.lamp_x, c.lamp_x));
      // Centred vertically, not rounded: (h - 2 - 5) / 2 below the margin.
      EXPECT_TRUE(same_bits(look.lamp_y, c.rect.y + 1.0f + (c.rect.height - 7.0f) / 2.0f));
    }
  }
  // The label is upper-cased, and "ß" turns into two letters, so the label grows by one character.
  const ButtonLook look = look_of({}, LampKind::red, "Straße");
  EXPECT_EQ(look.label, "STRASSE");
  EXPECT_EQ(look.label_style.size, 12.0f);
  EXPECT_EQ(look.label_style.line_height, 16.0f);
  EXPECT_EQ(look.label_style.letter_spacing, 0.96f);
  EXPECT_EQ(look.label_style.shadows, engraved_shadows());
}

// Shifting both the rectangle and the canvas origin by (100, 50) must leave every canvas-local
// number as it was.
TEST(ButtonLookTest, CanvasOriginIsSubtracted) {
  const ButtonLook at_zero = button_look({10, 10, 60, 44}, 0, 0, "Go", LampKind::red, true, 8, palette::LIGHT, {});
  const ButtonLook moved = button_look({110, 60, 60, 44}, 100, 50, "Go", LampKind::red, true, 8, palette::LIGHT, {});
  EXPECT_EQ(moved.body, at_zero.body);
  EXPECT_EQ(moved.label_x, at_zero.label_x);
  EXPECT_EQ(moved.label_y, at_zero.label_y);
  EXPECT_EQ(moved.lamp_x, at_zero.lamp_x);
  EXPECT_EQ(moved.lamp_y, at_zero.lamp_y);
}

// A 240 by 200 pixel canvas at scale 2 covers 120 by 100 plate units; adding the origin to the
// rectangle keeps the button at local (20, 30) whatever the origin.
Canvas button(ButtonFlags flags, float origin_x = 0, float origin_y = 0, LampKind lamp = LampKind::red) {
  Canvas c(120 * 2, 100 * 2, 2, origin_x, origin_y, 1);
  draw_button(c, {origin_x + 20, origin_y + 30, 80, 44}, "Record", lamp, true, 8, palette::LIGHT, flags);
  return c;
}

TEST(DrawButton, DisabledBodyIsTheEnabledBodyAtPoint38) {
  // On a transparent canvas the layer's composite is 0.38 x the body.
  const Canvas enabled = button({.hovered = 0});
  const Canvas disabled = button({.disabled = 1});
  // Hover and press are both ignored once disabled, so these pixels must equal those of the plain
  // disabled button.
  const Canvas disabled_hovered_pressed = button({.hovered = 1, .pressed = 1, .disabled = 1});
  std::size_t painted = 0;
  for (std::size_t i = 0; i < enabled.pixels.size(); ++i) {
    const Rgba e = enabled.pixels[i], d = disabled.pixels[i];
    ASSERT_NEAR(d.r, 0.38f * e.r, 1e-6f) << i;
    ASSERT_NEAR(d.g, 0.38f * e.g, 1e-6f) << i;
    ASSERT_NEAR(d.b, 0.38f * e.b, 1e-6f) << i;
    ASSERT_NEAR(d.a, 0.38f * e.a, 1e-6f) << i;
    painted += e.a > 0 ? 1 : 0;
    ASSERT_EQ(disabled_hovered_pressed.pixels[i], d) << i;  // no hover, no press
  }
  // At least 1000 painted pixels rule out a pass on an empty canvas, where 0.38 x 0 holds
  // trivially.
  EXPECT_GT(painted, 1000u);
}

TEST(DrawButton, FocusRingAtFullStrengthMovesWithThePress) {
  // The ring lies 2 to 4 units outside the box; at scale 2 the pixels of
  // its left side at x = 20 - 3 are fully covered: exactly the light tint.
  const Rgba light = premultiply(palette::LIGHT);
  // Plate x = 17 is pixel column 34, in the middle of the ring's left side (16 to 18); row 50 lies
  // inside the box's height, pressed or not.
  const auto ring_row = [&](const Canvas& c, float y) { return c.at(static_cast<std::uint32_t>(17 * 2), static_cast<std::uint32_t>(y * 2)); };
  // The ring keeps its full tint even when disabled, so it is not dimmed by the 0.38 layer, and a
  // press does not move its left side.
  for (const ButtonFlags flags : {ButtonFlags{.focused = 1}, ButtonFlags{.focused = 1, .disabled = 1},
                                  ButtonFlags{.pressed = 1, .focused = 1, .disabled = 1}}) {
    const Canvas c = button(flags);
    EXPECT_EQ(ring_row(c, 50), light);
  }
  // Top side of the ring: y from 26 to 28 unpressed, 28 to 30 pressed.
  const auto top = [](const Canvas& c, float y) { return c.at(60 * 2, static_cast<std::uint32_t>(y * 2)); };
  const Canvas up = button({.focused = 1});
  const Canvas down = button({.pressed = 1, .focused = 1});
  // y = 26.5 lies in the unpressed band (26 to 28); after the 2-unit press the band is 28 to 30,
  // so 26.5 misses it and 28.5 hits it.
  EXPECT_EQ(top(up, 26.5f), light);
  EXPECT_NE(top(down, 26.5f), light);
  EXPECT_EQ(top(down, 28.5f), light);
  EXPECT_NE(button({}).at(17 * 2, 50 * 2), light);  // no ring without focus
}

TEST(DrawButton, HoverBrightensTheBody) {
  // A body pixel away from the label and the lamp: right of "RECORD".
  const Rgba plain = button({}).at(95 * 2, 52 * 2), hovered = button({.hovered = 1}).at(95 * 2, 52 * 2);
  EXPECT_GT(hovered.r, plain.r);
  EXPECT_GT(hovered.a, plain.a);
}

TEST(DrawButton, PlacedByPlatePosition) {
  // The same button on canvases with different origins: identical pixels,
  // also through the disabled layer.
  for (const ButtonFlags flags : {ButtonFlags{}, ButtonFlags{.pressed = 1, .focused = 1}, ButtonFlags{.disabled = 1}}) {
    // Moving the canvas origin by (300, 140) moves the button with it; the pixels must match bit
    // for bit.
    const Canvas a = button(flags), b = button(flags, 300, 140);
    ASSERT_EQ(a.pixels, b.pixels);
  }
}

TEST(DrawButton, LabelAndLampShowWhereTheLookPutsThem) {
  const Canvas c = button({}, 0, 0, LampKind::amber);
  const ButtonLook look = button_look({20, 30, 80, 44}, 0, 0, "Record", LampKind::amber, true, 8, palette::LIGHT, {});
  // The lamp's centre is amber; somewhere on the label's line box a stroke
  // is bright.
  const Rgba lamp = c.at(static_cast<std::uint32_t>((look.lamp_x + 2.5f) * 2), static_cast<std::uint32_t>((look.lamp_y + 2.5f) * 2));
  EXPECT_GT(lamp.r, 0.7f);
  EXPECT_GT(lamp.r, lamp.b + 0.2f);
  float brightest = 0;
  // Half-unit steps visit each pixel at scale 2 over the 16-unit line box and the first 50 units
  // of the label.
  for (float y = look.label_y; y < look.label_y + 16; y += 0.5f) {
    for (float x = look.label_x; x < look.label_x + 50; x += 0.5f) {
      brightest = std::max(brightest, c.at(static_cast<std::uint32_t>(x * 2), static_cast<std::uint32_t>(y * 2)).r);
    }
  }
  EXPECT_GT(brightest, 0.6f);
}

}  // namespace
}  // namespace drovmere
