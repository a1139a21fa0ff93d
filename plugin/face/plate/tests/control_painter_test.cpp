// The control painters by probes at known places: pointers, LEDs and lamps,
// the fader's parts, the pressed knob, the hover and press looks of labels
// and terms, and the focus rings.

#include "plugin/face/plate/control_painter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugin/face/paint/palette.hpp"
#include "plugin/face/plate/control_geometry.hpp"
#include "plugin/face/text/text_metrics.hpp"

namespace drovmere {
namespace {

constexpr float SCALE = 2.0f;

// A transparent snapping canvas of w × h units whose top-left corner is the
// plate point (ox, oy).
Canvas canvas(float w, float h, float ox = 0, float oy = 0) {
  return Canvas(static_cast<std::uint32_t>(w * SCALE), static_cast<std::uint32_t>(h * SCALE), SCALE, ox, oy, 1);
}

// The pixel under the canvas-local point (x, y).
Rgba at(const Canvas& c, float x, float y) {
  return c.at(static_cast<std::uint32_t>(x * c.scale), static_cast<std::uint32_t>(y * c.scale));
}

bool light(const Rgba& p) { return p.r > 0.5f && p.a > 0.9f; }
bool is_light_tint(const Rgba& p) { return p == premultiply(palette::LIGHT); }

// What colour of lamp lies under a point near its middle.
LampKind lamp_under(const Rgba& p) {
  if (p.r < 0.15f) return LampKind::unlit;
  if (p.b > p.r + 0.05f) return LampKind::blue;
  if (p.r - p.g > 0.2f) return LampKind::red;
  return LampKind::amber;
}

FaceControl control(ControlKind kind, double min, double max, double skew = 1.0) {
  FaceControl c;
  c.id = "probe";
  c.kind = kind;
  c.label = "Probe";
  c.term = "Probe term";
  c.min = min;
  c.max = max;
  c.skew = skew;
  c.unit = "%";
  return c;
}

FaceControl switch_of(std::vector<std::string> labels) {
  FaceControl c = control(ControlKind::switch_, 0, static_cast<double>(labels.size() - 1));
  c.options.assign(labels.size(), "o");
  c.option_labels = std::move(labels);
  return c;
}

// A placement with the body at (bx, by) (plate units) and the label and
// term plate below it.
ControlPlacement placement(float bx, float by, float body_w, float body_h, bool value_box = false) {
  ControlPlacement p;
  p.body = {bx, by, body_w, body_h};
  p.cell = {bx, by, body_w, body_h + 55};
  p.label = "Probe";
  p.label_x = bx + 10;
  p.label_y = by + body_h + 8 + (value_box ? 40 : 0);
  p.term = "PROBE TERM";
  p.term_w = advance_width(10, 6.93f) + 16;
  p.term_h = 19;
  p.term_x = bx;
  p.term_y = p.label_y + 28;
  if (value_box) p.value_box = Rect{bx - 8, by + 184, 76, 32};
  return p;
}

// A point `d` units from (cx, cy) in the direction `degrees` (0 up, clockwise).
Point along(float cx, float cy, float degrees, float d) {
  const float t = degrees * 0.017453292f;
  return {cx + d * std::sin(t), cy - d * std::cos(t)};
}

TEST(KnobPainter, PointerAndLedsFollowThePosition) {
  const struct {
    const char* name;
    FaceControl knob;
    double value;
    float angle;
    std::uint32_t lit;  // LEDs 0 .. lit are red
  } cases[] = {
      {"minimum: lower left, LED 0 only", control(ControlKind::knob, 0, 1), 0.0, -135, 0},
      {"maximum: lower right, all 21", control(ControlKind::knob, 0, 1), 1.0, 135, 20},
      {"skew 2 at 0.5: position 0.25", control(ControlKind::knob, 0, 1, 2.0), 0.5, -67.5f, 5},
      {"centre of a bipolar range", control(ControlKind::knob, -1, 1), 0.0, 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas k = canvas(200, 240, 40, 60);
    paint_control(k, c.knob, placement(60, 80, 104, 104), absent_led_pattern(), {}, c.value);
    // The body lies at (60, 80) - (40, 60) = (20, 20) on the canvas; centre (72, 72).
    const Point on = along(72, 72, c.angle, 15);
    const Point off = along(72, 72, c.angle + 180, 15);
    EXPECT_TRUE(light(at(k, on.x, on.y)));
    EXPECT_FALSE(light(at(k, off.x, off.y)));
    for (std::size_t i = 0; i < KNOB_LED_COUNT; ++i) {
      const Point led = knob_led_centre(i);
      EXPECT_EQ(lamp_under(at(k, 20 + led.x, 20 + led.y)), i <= c.lit ? LampKind::red : LampKind::unlit) << i;
    }
  }
}

TEST(KnobPainter, AGivenPatternIsDrawnEntryForEntry) {
  LedPattern leds;
  for (std::size_t i = 0; i < leds.size(); ++i) {
    leds[i] = static_cast<LampKind>(i % 4);  // unlit, red, blue, amber, ...
  }
  leds[0] = LampKind::red;  // entry 0 is not None: the pattern is present
  Canvas k = canvas(150, 150);
  draw_knob(k, leds, {}, 20, 20, 0.9f);
  for (std::size_t i = 0; i < leds.size(); ++i) {
    const Point led = knob_led_centre(i);
    EXPECT_EQ(lamp_under(at(k, 20 + led.x, 20 + led.y)), leds[i]) << i;
  }
  // The knob's own derivation applies only to an absent pattern.
  EXPECT_EQ(knob_leds(leds, 0.9f), leds);
  const LedPattern derived = knob_leds(absent_led_pattern(), 0.26f);  // round(5.2) = 5
  for (std::size_t i = 0; i < derived.size(); ++i) {
    EXPECT_EQ(derived[i], i <= 5 ? LampKind::red : LampKind::unlit) << i;
  }
}

TEST(KnobPainter, APressedCapAndPointerSinkOneUnitTheLedsStay) {
  Canvas resting = canvas(150, 150), pressed = canvas(150, 150);
  const LedPattern leds = knob_leds(absent_led_pattern(), 0.5f);
  draw_knob(resting, leds, {}, 20, 20, 0.5f);
  draw_knob(pressed, leds, {1, 1, 0}, 20, 20, 0.5f);
  // The pointer runs from 22 to 7 units above the centre (72, 72); pressed,
  // from 21 to 6.
  EXPECT_TRUE(light(at(resting, 72, 72 - 21.75f)));
  EXPECT_FALSE(light(at(pressed, 72, 72 - 21.75f)));
  EXPECT_TRUE(light(at(pressed, 72, 72 - 20.75f)));
  EXPECT_TRUE(light(at(pressed, 72, 72 - 6.25f)));
  EXPECT_FALSE(light(at(resting, 72, 72 - 6.25f)));
  EXPECT_FALSE(light(at(pressed, 72, 72 - 5.75f)));
  // Above the cap's shadows the LEDs are the same pixels.
  for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(34 * SCALE); ++y) {
    for (std::uint32_t x = 0; x < resting.width; ++x) ASSERT_EQ(resting.at(x, y), pressed.at(x, y)) << x << ", " << y;
  }
}

TEST(KnobPainter, FocusRingBetweenRadiiFiftyFourAndFiftySix) {
  Canvas focused = canvas(150, 150), plain = canvas(150, 150);
  const LedPattern leds = knob_leds(absent_led_pattern(), 0.5f);
  draw_knob(focused, leds, {0, 0, 1}, 20, 20, 0.5f);
  draw_knob(plain, leds, {}, 20, 20, 0.5f);
  for (const float angle : {90.0f, 180.0f, 270.0f}) {
    SCOPED_TRACE(angle);
    const Point ring = along(72, 72, angle, 55);
    EXPECT_TRUE(is_light_tint(at(focused, ring.x, ring.y)));
    EXPECT_FALSE(is_light_tint(at(plain, ring.x, ring.y)));
    const Point beyond = along(72, 72, angle, 57);
    EXPECT_FALSE(is_light_tint(at(focused, beyond.x, beyond.y)));
  }
}

TEST(FaderPainter, CapGripAndBarByPosition) {
  const struct {
    float position;
    float grip_y;    // the grip line's middle, units below the body's top
    bool bar_at_120; // whether the value bar fills the slot 120 below the top
  } cases[] = {
      {0.0f, 156, false},
      {0.5f, 88, true},
      {1.0f, 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    Canvas f = canvas(100, 200);
    draw_fader(f, {}, 20, 10, c.position);
    EXPECT_TRUE(light(at(f, 50, 10 + c.grip_y)));
    EXPECT_FALSE(light(at(f, 50, 10 + c.grip_y + 2.5f)));
    const Rgba slot = at(f, 50, 10 + 120);
    EXPECT_EQ(slot.r > 0.5f, c.bar_at_120);
  }
}

TEST(FaderPainter, TheBarsGlowStaysInsideTheSlot) {
  // Positions 1 and 0 leave the caps far from 100 below the top; there the
  // bar is lit only in the slot (27 to 33 across).
  Canvas full = canvas(100, 200), empty = canvas(100, 200);
  draw_fader(full, {}, 20, 10, 1.0f);
  draw_fader(empty, {}, 20, 10, 0.0f);
  for (const float x : {20 + 26.25f, 20 + 24.25f, 20 + 33.25f, 20 + 36.25f}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(at(full, x, 110), at(empty, x, 110));
  }
  EXPECT_GT(at(full, 20 + 27.25f, 110).r, at(empty, 20 + 27.25f, 110).r);
}

TEST(FaderPainter, FocusRingAroundTheBody) {
  Canvas f = canvas(100, 200);
  draw_fader(f, {0, 0, 1}, 20, 10, 0.3f);
  EXPECT_TRUE(is_light_tint(at(f, 20 - 3, 10 + 88)));
  EXPECT_TRUE(is_light_tint(at(f, 20 + 60 + 2.75f, 10 + 88)));
  EXPECT_FALSE(is_light_tint(at(f, 20 - 1, 10 + 88)));
}

TEST(SwitchPainter, LampsAndPointerOfTheSelectedPosition) {
  const struct {
    const char* name;
    std::uint32_t count, selected;
  } cases[] = {
      {"5 positions, position 3", 5, 3},
      {"3 positions, the middle", 3, 1},
      {"7 positions, the first", 7, 0},
      {"17 positions, the last", 17, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas s = canvas(200, 200);
    draw_switch(s, c.selected, c.count, {}, 10, 10);
    const SwitchFrame frame = switch_frame(c.count);
    const float cx = 10 + frame.centre.x, cy = 10 + frame.centre.y;
    const float angle = switch_angle(c.selected, c.count);
    EXPECT_TRUE(light(at(s, along(cx, cy, angle, 12).x, along(cx, cy, angle, 12).y)));
    EXPECT_FALSE(light(at(s, along(cx, cy, angle + 180, 12).x, along(cx, cy, angle + 180, 12).y)));
    for (std::uint32_t k = 0; k < c.count; ++k) {
      const Point lamp = switch_lamp_corner(k, c.count);
      EXPECT_EQ(lamp_under(at(s, 10 + lamp.x + 2.5f, 10 + lamp.y + 2.5f)),
                k == c.selected ? LampKind::red : LampKind::unlit)
          << k;
    }
  }
}

TEST(SwitchPainter, ValuesSelectTheirPositions) {
  // 2.5 selects position 3, a negative value 0, 9 the last.
  const FaceControl five = switch_of({"A", "B", "C", "D", "E"});
  for (const auto& [value, selected] : std::vector<std::pair<double, std::uint32_t>>{{2.5, 3}, {-4, 0}, {9, 4}}) {
    SCOPED_TRACE(value);
    Canvas a = canvas(240, 240), b = canvas(240, 240);
    paint_control(a, five, placement(20, 20, 176, 146), absent_led_pattern(), {}, value);
    draw_switch(b, selected, 5, {}, 20, 20);
    draw_switch_labels(b, five, selected, 5, {}, 20, 20);
    // The switch part of the control tile is the switch drawn at that position.
    for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(166 * SCALE); ++y) {
      for (std::uint32_t x = 0; x < a.width; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << ", " << y;
    }
  }
}

TEST(SwitchPainter, HoverLightsTheOtherLabelsOnly) {
  const FaceControl filter = switch_of({"Low-pass", "High-pass", "Band-pass", "Notch"});
  Canvas hovered = canvas(200, 200), resting = canvas(200, 200);
  draw_switch_labels(hovered, filter, 1, 4, {1, 0, 0}, 10, 10);
  draw_switch_labels(resting, filter, 1, 4, {}, 10, 10);
  const auto region_same = [&](std::uint32_t k) {
    const Point a = switch_label_anchor(k, 4);
    const float w = text_width(char_count(option_label_parts(filter, k)), 11, 0.44f);
    for (float y = 10 + a.y - 9; y < 10 + a.y + 9; y += 0.5f) {
      for (float x = 10 + a.x - w / 2 - 2; x < 10 + a.x + w / 2 + 2; x += 0.5f) {
        if (!(at(hovered, x, y) == at(resting, x, y))) return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(region_same(1));  // the selected label is light either way
  EXPECT_FALSE(region_same(0));
  EXPECT_FALSE(region_same(2));
  EXPECT_FALSE(region_same(3));
  // The short texts: LP, HP, BP, NOTCH.
  EXPECT_EQ(option_label_parts(filter, 0), "LP");
  EXPECT_EQ(option_label_parts(filter, 3), "NOTCH");
}

TEST(SwitchPainter, AWideSwitchShowsItsSelectionInABoxBelow) {
  FaceControl sync = switch_of({"Free", "1/32", "1/16", "1/8", "1/4", "Dotted 1/16", "1/2"});
  Canvas s = canvas(200, 200);
  draw_switch_labels(s, sync, 5, 7, {}, 10, 10);
  // The box (x, y + 137) to (x + 150, y + 170) is painted; nothing above it.
  EXPECT_FLOAT_EQ(at(s, 10 + 75, 10 + 153).a, 1.0f);
  for (std::uint32_t y = 0; y < static_cast<std::uint32_t>((10 + 130) * SCALE); ++y) {
    for (std::uint32_t x = 0; x < s.width; ++x) ASSERT_EQ(s.at(x, y).a, 0.0f) << x << ", " << y;
  }
}

TEST(SwitchPainter, FocusRingOfAWideSwitch) {
  // Body at (10, 10): the ring lies between (6, 6, 164, 184) with radius 16
  // and (8, 8, 162, 182) with radius 14.
  Canvas s = canvas(200, 200);
  draw_switch(s, 0, 7, {0, 0, 1}, 10, 10);
  EXPECT_TRUE(is_light_tint(at(s, 7, 95)));
  EXPECT_TRUE(is_light_tint(at(s, 163, 95)));
  EXPECT_TRUE(is_light_tint(at(s, 85, 183)));
  EXPECT_FALSE(is_light_tint(at(s, 9, 95)));
  EXPECT_FALSE(is_light_tint(at(s, 5, 95)));
}

TEST(ControlPainter, TermLightsWhenPressedOrFocusedNotWhenHovered) {
  const FaceControl knob = control(ControlKind::knob, 0, 1);
  const ControlPlacement place = placement(20, 20, 104, 104);
  const auto render = [&](const ControlFlags& flags) {
    Canvas c = canvas(200, 200);
    paint_control(c, knob, place, absent_led_pattern(), flags, 0.5);
    return c;
  };
  const Canvas resting = render({}), hovered = render({1, 0, 0}), pressed = render({1, 1, 0}),
               focused = render({0, 0, 1});
  const auto term_same = [&](const Canvas& a, const Canvas& b) {
    for (float y = place.term_y; y < place.term_y + place.term_h; y += 0.5f) {
      for (float x = place.term_x; x < place.term_x + place.term_w; x += 0.5f) {
        if (!(at(a, x, y) == at(b, x, y))) return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(term_same(resting, hovered));
  EXPECT_FALSE(term_same(resting, pressed));
  EXPECT_FALSE(term_same(resting, focused));
  EXPECT_TRUE(term_same(pressed, focused));
  // Hovering changes the cap's border: the cap's rim at the top differs.
  EXPECT_FALSE(at(resting, 72, 72 - 25.25f) == at(hovered, 72, 72 - 25.25f));
}

TEST(ControlPainter, FaderValueBoxRightAlignsItsText) {
  // "50%" and "100%" end at the same column: the box's rightmost lit text
  // pixels lie in the same place.
  FaceControl fader = control(ControlKind::fader, 0, 100);
  const ControlPlacement place = placement(28, 10, 60, 176, true);
  const auto rightmost_text = [&](double value) {
    Canvas c = canvas(120, 300);
    paint_control(c, fader, place, absent_led_pattern(), {}, value);
    // Text pixels: the light glyphs in the box's middle row band.
    float right = 0;
    for (float y = 10 + 184 + 10; y < 10 + 184 + 24; y += 0.5f) {
      for (float x = 20; x < 20 + 76; x += 0.5f) {
        if (at(c, x, y).r > 0.6f) right = std::max(right, x);
      }
    }
    return right;
  };
  EXPECT_GT(rightmost_text(50), 70.0f);
  EXPECT_FLOAT_EQ(rightmost_text(50), rightmost_text(100));
}

}  // namespace
}  // namespace drovmere
