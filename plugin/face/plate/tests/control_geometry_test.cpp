/*
 * Checks the control geometry functions against tables of expected numbers: travel positions, knob
 * angles and lit LED counts, switch selection and angles, LED centres, switch frames, lamps and
 * label anchors, fader parts, short option labels and padded fader texts. Each case is scoped with
 * SCOPED_TRACE so a failure names the row that broke.
 */
#include "plugin/face/plate/control_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace drovmere {
namespace {

// Sets only the range and skew. The kind stays at the FaceControl default.
FaceControl ranged(double min, double max, double skew) {
  FaceControl c;
  c.min = min;
  c.max = max;
  c.skew = skew;
  return c;
}

// Gives the switch one option per label, so the option count and the label count agree.
FaceControl switch_with_labels(std::vector<std::string> labels) {
  FaceControl c;
  c.kind = ControlKind::switch_;
  c.options.assign(labels.size(), "o");
  c.option_labels = std::move(labels);
  return c;
}

TEST(ControlGeometry, TravelPositions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    FaceControl control;
    double value;
    float expected;
  } cases[] = {
      {"linear middle", ranged(0, 1, 1), 0.5, 0.5f},
      {"skew 2 at the middle", ranged(0, 1, 2), 0.5, 0.25f},
      {"below the range", ranged(-1, 1, 1), -3, 0.0f},
      {"above the range", ranged(-1, 1, 1), 3, 1.0f},
      {"bipolar centre", ranged(-1, 1, 1), 0, 0.5f},
      {"cutoff at 3500 Hz", ranged(20, 20000, 0.25), 3500, static_cast<float>(std::pow(3480.0 / 19980.0, 0.25))},
      {"an empty range", ranged(1, 1, 1), 1, 0.0f},
      {"a NaN value", ranged(0, 1, 1), nan, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Exact float equality: each expected value is computed the same way as the function under
    // test.
    EXPECT_EQ(travel_position(c.control, c.value), c.expected);
  }
}

TEST(ControlGeometry, KnobAnglesAndLitLeds) {
  const struct {
    float position;
    float angle;
    std::uint32_t lit;
  } cases[] = {
      {0.0f, -135.0f, 0}, {1.0f, 135.0f, 20}, {0.25f, -67.5f, 5}, {0.5f, 0.0f, 10},
      {0.51f, 2.7f, 10},  {2.0f, 135.0f, 20}, {-1.0f, -135.0f, 0}, {0.975f, 128.25f, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_NEAR(knob_angle(c.position), c.angle, 1e-4);
    EXPECT_EQ(knob_lit_count(c.position), c.lit);
  }
}

TEST(ControlGeometry, SelectedSwitchPositions) {
  const struct {
    double value;
    std::uint32_t count;
    std::uint32_t expected;
  } cases[] = {
      {2.5, 5, 3}, {2.49, 5, 2}, {-1.0, 5, 0}, {9.0, 5, 4}, {std::nan(""), 5, 0}, {0.0, 1, 0}, {3.0, 0, 0}, {1e30, 17, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " of " << c.count);
    EXPECT_EQ(selected_position(c.value, c.count), c.expected);
  }
  // A default FaceControl counts as a one-position switch.
  EXPECT_EQ(switch_positions(FaceControl{}), 1u);
  EXPECT_EQ(switch_positions(switch_with_labels({"a", "b", "c"})), 3u);
}

TEST(ControlGeometry, SwitchAngles) {
  const struct {
    std::uint32_t count;
    std::vector<float> angles;
  } cases[] = {
      {1, {0}},
      {2, {-15, 15}},
      {3, {-45, 0, 45}},
      {4, {-45, -15, 15, 45}},
      {5, {-60, -30, 0, 30, 60}},
      {6, {-135, -81, -27, 27, 81, 135}},
      {7, {-135, -90, -45, 0, 45, 90, 135}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    for (std::uint32_t k = 0; k < c.count; ++k) EXPECT_FLOAT_EQ(switch_angle(k, c.count), c.angles[k]) << k;
  }
  for (std::uint32_t k = 0; k < 17; ++k) EXPECT_FLOAT_EQ(switch_angle(k, 17), -135.0f + 16.875f * k) << k;
}

TEST(ControlGeometry, KnobLedCentres) {
  const struct {
    std::size_t i;
    Point centre;
  } cases[] = {
      {0, {20.89f, 83.11f}}, {5, {11.35f, 35.16f}}, {10, {52.0f, 8.0f}}, {15, {92.65f, 35.16f}}, {20, {83.11f, 83.11f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.i);
    const Point p = knob_led_centre(c.i);
    EXPECT_FLOAT_EQ(p.x, c.centre.x);
    EXPECT_FLOAT_EQ(p.y, c.centre.y);
  }
  // Mirror images left and right of the top LED.
  for (std::size_t i = 0; i < 10; ++i) {
    // The x values of each mirrored pair sum to 104, so the ring is symmetric about x = 52.
    EXPECT_NEAR(knob_led_centre(i).x + knob_led_centre(20 - i).x, 104.0f, 1e-4) << i;
    EXPECT_FLOAT_EQ(knob_led_centre(i).y, knob_led_centre(20 - i).y) << i;
  }
}

TEST(ControlGeometry, SwitchFramesLampsAndLabelAnchors) {
  EXPECT_FALSE(switch_frame(5).wide);
  // Five positions use the narrow 176 × 146 frame, and six switch to the wide frame.
  EXPECT_EQ(switch_frame(5).width, 176.0f);
  EXPECT_EQ(switch_frame(5).height, 146.0f);
  EXPECT_TRUE(switch_frame(6).wide);
  EXPECT_EQ(switch_frame(6).centre, (Point{75, 76}));
  const struct {
    const char* name;
    std::uint32_t k, count;
    Point lamp;
  } lamps[] = {
      {"narrow, straight up", 2, 5, {85.5f, 44.5f}},
      {"wide, straight up", 3, 7, {72.5f, 31.5f}},
      {"wide, lower left", 0, 7, {42.8f, 103.2f}},
      {"wide, lower right", 6, 7, {102.2f, 103.2f}},
      {"two positions, left", 0, 2, {74.4f, 46.0f}},
  };
  for (const auto& c : lamps) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(switch_lamp_corner(c.k, c.count).x, c.lamp.x);
    EXPECT_FLOAT_EQ(switch_lamp_corner(c.k, c.count).y, c.lamp.y);
  }
  const struct {
    std::uint32_t k, count;
    Point anchor;
  } anchors[] = {
      {1, 3, {88.0f, 26.0f}},
      {0, 4, {2732.0f / 64, 2860.0f / 64}},  // r(42.745) = 42.7, r(44.745) = 44.7, down to 1/64
      {3, 4, {8531.0f / 64, 2860.0f / 64}},  // r(133.255) = 133.3
  };
  for (const auto& c : anchors) {
    SCOPED_TRACE(::testing::Message() << c.k << " of " << c.count);
    EXPECT_EQ(switch_label_anchor(c.k, c.count), c.anchor);
  }
}

TEST(ControlGeometry, FaderParts) {
  const struct {
    float position;
    float bar_length;
    bool bar;
    float cap_top, cap_bottom, grip_top, grip_bottom;
  } cases[] = {
      {0.0f, 0, false, 142, 170, 155, 157},
      {0.5f, 68, true, 74, 102, 87, 89},
      {1.0f, 136, true, 6, 34, 19, 21},
      {1.5f, 136, true, 6, 34, 19, 21},
      {-0.5f, 0, false, 142, 170, 155, 157},
      {std::nanf(""), 0, false, 142, 170, 155, 157},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    const FaderParts f = fader_parts(10, 20, c.position);
    EXPECT_EQ(f.bar_length, c.bar_length);
    ASSERT_EQ(f.bar.has_value(), c.bar);
    if (c.bar) {
      // The bar's bottom, 176, is the body top 20 plus 156: the bar grows upward from there.
      EXPECT_EQ(*f.bar, (RoundedBox{38, 176 - c.bar_length, 42, 176, 2, 0}));
    }
    EXPECT_EQ(f.cap, (RoundedBox{17, 20 + c.cap_top, 63, 20 + c.cap_bottom, 4, 0}));
    EXPECT_EQ(f.grip, (RoundedBox{23.5f, 20 + c.grip_top, 56.5f, 20 + c.grip_bottom, 1, 0}));
  }
  // A bar shorter than 4 units has a radius of half its length.
  EXPECT_FLOAT_EQ(fader_parts(0, 0, 3.0f / 136.0f).bar->radius, 1.5f);
}

TEST(ControlGeometry, OptionLabelParts) {
  const FaceControl c = switch_with_labels({"Low-pass", "High-pass", "Band-pass", "Notch", "Square", "Triangle",
                                            "Filter envelope", "Mod wheel", "Aftertouch", "-a--b-", "\u00e9t\u00e9-x",
                                            "LFO 1 rate", "Stra\u00dfe"});
  // The expected texts show "-pass" labels reduced to initials, with empty pieces of "-a--b-"
  // skipped. Multi-word labels keep their first word, and long single words are cut to three
  // letters ("TRI", "AFT").
  const char* expected[] = {"LP", "HP", "BP", "NOTCH", "SQUARE", "TRI", "FILTER", "MOD", "AFT", "AB",
                            "\u00c9X", "LFO", "STRASSE"};
  for (std::uint32_t k = 0; k < std::size(expected); ++k) {
    SCOPED_TRACE(c.option_labels[k]);
    // STRASSE has 7 characters and no space: its first three.
    EXPECT_EQ(option_label_parts(c, k), k == 12 ? std::string("STR") : std::string(expected[k]));
  }
  // An index past the labels gives an empty text.
  EXPECT_EQ(option_label_parts(c, 99), "");
}

TEST(ControlGeometry, FaderValueTextsArePaddedToSevenCharacters) {
  FaceControl percent = ranged(0, 100, 1);
  percent.kind = ControlKind::fader;
  percent.unit = "%";
  // Texts are padded on the left to seven characters: "50%" gains four spaces.
  EXPECT_EQ(fader_value_text(percent, 50), "    50%");
  EXPECT_EQ(fader_value_text(percent, 100), "   100%");
  FaceControl db = ranged(-60, 6, 1);
  db.kind = ControlKind::fader;
  db.unit = "dB";
  // "−12.0 dB" is 8 characters (the minus sign is one): unpadded.
  EXPECT_EQ(fader_value_text(db, -12), "\u221212.0 dB");
  EXPECT_EQ(fader_value_text(db, 0), " 0.0 dB");
}

}  // namespace
}  // namespace drovmere
