// The small parts: lamps of every kind, LED rings with and without a
// modulation ring, value boxes, and buttons in every state.

#include <cmath>
#include <optional>
#include <string>

#include "bench/contact_sheets/sample_recipes.hpp"
#include "bench/contact_sheets/sheet.hpp"
#include "plugin/face/paint/palette.hpp"
#include "plugin/face/parts/button.hpp"
#include "plugin/face/parts/lamps.hpp"
#include "plugin/face/parts/value_box.hpp"
#include "plugin/face/parts/well.hpp"

namespace drovmere::sheets {
namespace {

// 21 LEDs on a radius of 44 around a knob's well, as a knob places them.
void led_ring(Canvas& c, const LedPattern& leds, float cx, float cy) {
  draw_box(c, body_recipe({cx - 32, cy - 32, cx + 32, cy + 32, 32, 0}));
  draw_box(c, knob_cap_style({cx - 26, cy - 26, cx + 26, cy + 26, 26, 0}, false));
  for (std::size_t i = 0; i < LED_COUNT; ++i) {
    const float theta = (static_cast<float>(i) * 270.0f / 20.0f - 135.0f) * 0.017453292f;
    const float x = std::round((cx + 44.0f * std::sin(theta)) * 100.0f) / 100.0f;
    const float y = std::round((cy - 44.0f * std::cos(theta)) * 100.0f) / 100.0f;
    draw_lamp(c, leds[i], x - 2.5f, y - 2.5f);
  }
}

void paint_parts(Canvas& c) {
  // Lamps: every kind, on the panel and in a row on a well.
  const char* names[] = {"UNLIT", "RED", "BLUE", "AMBER", "KIND 7"};
  const int kinds[] = {0, 1, 2, 3, 7};
  for (int i = 0; i < 5; ++i) {
    const float x = 30 + 80 * static_cast<float>(i);
    draw_lamp(c, static_cast<LampKind>(kinds[i]), x, 30);
    caption(c, names[i], x - 6, 44);
  }
  draw_box(c, body_recipe({450, 18, 650, 50, 12, 0}));
  for (int i = 0; i < 12; ++i) {
    draw_lamp(c, static_cast<LampKind>(i % 4), 464 + 15 * static_cast<float>(i), 31.5f);
  }
  caption(c, "LAMPS 0-3 ON A WELL", 460, 54);

  // LED rings.
  struct Ring {
    const char* label;
    std::optional<RingRange> ring;
    double position;
  };
  const Ring rings[] = {
      {"AT 0", std::nullopt, 0.0},
      {"AT 0.51", std::nullopt, 0.51},
      {"AT 1", std::nullopt, 1.0},
      {"0.3-0.6 AT 0.2", RingRange{0.3, 0.6}, 0.2},
      {"0-1 AT 0.5", RingRange{0.0, 1.0}, 0.5},
      {"0.6-0.9 AT 0.75", RingRange{0.6, 0.9}, 0.75},
  };
  for (int i = 0; i < 6; ++i) {
    const float cx = 80 + 130 * static_cast<float>(i), cy = 140;
    led_ring(c, led_pattern(rings[i].ring, rings[i].position), cx, cy);
    caption(c, rings[i].label, cx - 50, 196);
  }

  // Value boxes: a fader's (right-aligned in a well, padded to 7) and a
  // switch's selection (a bare centred screen).
  const char* values[] = {" 440 Hz", "  -12.5", "1234567890", ""};
  for (int i = 0; i < 4; ++i) {
    const float x = 30 + 90 * static_cast<float>(i);
    draw_value_box(c, {x, 230, x + 76, 260, 12, 0}, values[i], VALUE_RIGHT, 4, 2, 4, 12);
  }
  caption(c, "FADER BOXES: 7 CHARS, 7, 10 (RUNS OVER), EMPTY", 30, 266);
  const char* choices[] = {"PULSE WIDTH", ""};
  for (int i = 0; i < 2; ++i) {
    const float x = 400 + 170 * static_cast<float>(i);
    draw_value_box(c, {x, 226, x + 150, 259, 8, 0}, choices[i], VALUE_CENTRE, 0, 3, 6, 11);
  }
  caption(c, "SWITCH BOXES, CENTRED, INSET 0", 400, 266);

  // Buttons in every state.
  struct State {
    const char* label;
    ButtonFlags flags;
  };
  const State states[] = {
      {"PLAIN", {}},
      {"ON", {.on = 1}},
      {"HOVERED", {.hovered = 1}},
      {"ON HOVERED", {.on = 1, .hovered = 1}},
      {"PRESSED", {.pressed = 1}},
      {"FOCUSED", {.focused = 1}},
      {"PRESSED FOCUSED", {.pressed = 1, .focused = 1}},
      {"DISABLED", {.disabled = 1}},
      {"DISABLED ON", {.on = 1, .disabled = 1}},
      {"DIS. PRESS FOCUS", {.hovered = 1, .pressed = 1, .focused = 1, .disabled = 1}},
      {"MARKED", {.marked = 1}},
      {"MARKED PRESSED", {.pressed = 1, .marked = 1}},
  };
  const LampKind lamps[] = {LampKind::red, LampKind::none, LampKind::amber, LampKind::unlit};
  for (int i = 0; i < 12; ++i) {
    const float x = 30 + 130 * static_cast<float>(i % 6), y = 300 + 90 * static_cast<float>(i / 6);
    draw_button(c, {x, y, 104, 44}, "Record", lamps[i % 4], true, 8, palette::LIGHT, states[i].flags);
    caption(c, states[i].label, x, y + 56);
  }

  // Step keys: the grey-blue palette, warm on the first of a group.
  const State keys[] = {
      {"", {.key_palette = 1}},
      {"", {.on = 1, .key_palette = 1}},
      {"", {.marked = 1, .key_palette = 1}},
      {"", {.on = 1, .hovered = 1, .marked = 1, .key_palette = 1}},
      {"", {.pressed = 1, .key_palette = 1}},
      {"", {.focused = 1, .key_palette = 1}},
      {"", {.disabled = 1, .key_palette = 1}},
      {"", {.hovered = 1, .key_palette = 1}},
  };
  for (int i = 0; i < 8; ++i) {
    const float x = 30 + 62 * static_cast<float>(i);
    const std::string label = (i < 9 ? "0" : "") + std::to_string(i + 1);
    draw_button(c, {x, 500, 56, 48}, label, LampKind::none, false, 0, i % 4 == 0 ? palette::WARM : palette::LIGHT,
                keys[i].flags);
  }
  caption(c, "STEP KEYS: PLAIN, ON, MARKED, ON+HOVER+MARKED, PRESSED, FOCUSED, DISABLED, HOVERED", 30, 560);

  // Buttons with each lamp, spaced and plain, wide and narrow.
  const LampKind each[] = {LampKind::unlit, LampKind::red, LampKind::blue, LampKind::amber};
  for (int i = 0; i < 4; ++i) {
    const float x = 30 + 90 * static_cast<float>(i);
    draw_button(c, {x, 590, 68, 44}, "17\u201332", each[i], false, 8, palette::LIGHT, {.on = i == 1});
  }
  draw_button(c, {400, 590, 155.40625f, 44}, "Empty pattern A", LampKind::none, true, 10, palette::LIGHT, {});
  draw_button(c, {575, 590, 52, 44}, "A", LampKind::blue, true, 8, palette::LIGHT, {.on = 1});
  draw_button(c, {640, 590, 52, 44}, "H", LampKind::unlit, true, 8, palette::LIGHT, {});
  caption(c, "PAGE KEYS WITH EACH LAMP, A WIDE KEY, PATTERN KEYS", 30, 646);
}

const RegisterSheet parts{{"parts", 800, 680, palette::PANEL, paint_parts}};

}  // namespace
}  // namespace drovmere::sheets
