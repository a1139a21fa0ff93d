// Display records and value texts: formatting and parsing with the embedded
// table's controls, module grouping and lookup.

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "plugin/params/face_control.hpp"

namespace drovmere {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// U+2212 MINUS SIGN, which the formatter writes for negative values and which the parser accepts
// in typed text.
const std::string MINUS = "\u2212";

// Hz values switch to kHz only when they reach 1000 at one decimal: 999.5 and 999.6 stay as "1000
// Hz", while 999.95 becomes "1.0 kHz". Times under a second print as whole milliseconds. Signed
// ranges add + or U+2212, but a value that rounds to zero gets no sign. NaN prints as text, with
// U+2212 on signed ranges.
TEST(FormatValue, TextsOfTheEmbeddedControls) {
  struct Case {
    const char* control;
    double value;
    std::string text;
  };
  const Case cases[] = {
      {"cutoff", 3500.0, "3.5 kHz"},
      {"cutoff", 440.0, "440 Hz"},
      {"cutoff", 999.5, "1000 Hz"},
      {"cutoff", 999.6, "1000 Hz"},
      {"cutoff", 999.95, "1.0 kHz"},
      {"cutoff", 20.0, "20 Hz"},
      {"attack", 0.015, "15 ms"},
      {"attack", 0.0025, "3 ms"},  // halves round away from zero
      {"attack", 4.0, "4.00 s"},
      {"attack", 0.9995, "1.00 s"},
      {"attack", static_cast<double>(0.9995f), "999 ms"},  // just below 0.9995 in 32 bits
      {"glide_time", 0.0, "0 ms"},
      {"osc2_detune", 7.0, "+7.0 ct"},
      {"osc2_detune", -3.0, MINUS + "3.0 ct"},
      {"osc2_detune", 0.0, "0.0 ct"},
      {"osc2_detune", -0.04, "0.0 ct"},
      {"vel_cutoff", 1.25, "+1.3 oct"},
      {"filter_env_amount", 1800.0, "+1.8 kHz"},
      {"filter_env_amount", -1500.0, MINUS + "1.5 kHz"},
      {"filter_env_amount", 0.0, "0 Hz"},
      {"pan", 0.5, "+0.5"},
      {"pan", 0.04, "0.0"},
      {"pan", -0.5, MINUS + "0.5"},
      {"pan", NaN, MINUS + "NaN"},
      {"volume", 0.45, "45%"},
      {"volume", -0.2, "20%"},  // no sign when the range starts at zero
      {"mod1_amount", -25.0, MINUS + "25%"},
      {"mod1_amount", 25.0, "+25%"},
      {"mod1_amount", 0.0, "0%"},
      {"res", 1.0, "1.0"},
      {"fm_ratio", 2.0, "2.0 \u00d7"},
      {"cutoff", NaN, "NaN Hz"},
      {"osc1_wave", 2.0, "Saw"},
      {"osc1_wave", 1.5, "Saw"},
      {"osc1_wave", 2.5, "Square"},
      {"osc1_wave", -1.0, "Sine"},
      {"osc1_wave", NaN, "Sine"},
      {"osc1_wave", 4.0, "Custom"},
      {"osc1_wave", 7.0, ""},
      {"lfo1_sync", 0.0, "Free"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + std::to_string(c.value));
    // control_by_id builds the display record from the embedded table; format_value reads only
    // that record and the value.
    EXPECT_EQ(format_value(control_by_id(c.control), c.value), c.text);
  }
}

// Frequencies below 10 Hz keep decimals, so a slow LFO never reads as "0 Hz".
TEST(FormatValue, SmallFrequenciesKeepDecimals) {
  // Below 1 Hz, values get two decimals; from 1 to 10 Hz, one decimal; from 10 Hz up, none. A
  // value that still rounds to zero at two decimals, such as 0.004, reads "0 Hz" with no sign.
  struct Case {
    const char* control;
    double value;
    std::string text;
  };
  const Case cases[] = {
      {"lfo1_rate", 0.4, "0.40 Hz"},
      {"lfo1_rate", 0.05, "0.05 Hz"},
      {"lfo1_rate", 2.5, "2.5 Hz"},
      {"lfo1_rate", 3.0, "3.0 Hz"},
      {"lfo1_rate", 12.0, "12 Hz"},
      {"lfo2_rate", 0.994, "0.99 Hz"},
      {"lfo1_cutoff", 0.004, "0 Hz"},
      {"filter_env_amount", -0.4, MINUS + "0.40 Hz"},
      {"filter_env_amount", 0.4, "+0.40 Hz"},
      {"filter_env_amount", -2.5, MINUS + "2.5 Hz"},
      {"filter_env_amount", -0.004, "0 Hz"},
      {"filter_env_amount", 0.004, "0 Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + std::to_string(c.value));
    EXPECT_EQ(format_value(control_by_id(c.control), c.value), c.text);
  }
}

// White space, including Unicode spaces, is dropped anywhere, and suffixes match without regard to
// case. "k" multiplies by 1000 and "ms" divides by 1000. The result is then clamped, so cutoff
// "30000" comes back as 20000. An unrecognised suffix leaves the number as read, so "2.5 kHz!"
// gives 2.5, which clamps to 20.
TEST(ParseValue, TypedTextsOfTheEmbeddedControls) {
  struct Case {
    const char* control;
    std::string text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"cutoff", "2.5 kHz", 2500.0},
      {"cutoff", "1.5k", 1500.0},
      {"cutoff", "440 Hz", 440.0},
      {"cutoff", "30000", 20000.0},
      {"cutoff", "2.5 KHZ", 2500.0},
      {"cutoff", " 2 . 5  k ", 2500.0},
      {"cutoff", "\u00a02.5\u2003k\u3000", 2500.0},  // Unicode white space anywhere
      {"cutoff", "2.5 \u212ahz", 2500.0},            // the Kelvin sign lower-cases to k
      {"cutoff", "2.5 kHz!", 20.0},                  // unknown suffix: number unchanged, then clamped
      {"attack", "15 ms", 0.015},
      {"attack", "15 MS", 0.015},
      {"osc2_detune", MINUS + "3.0 ct", -3.0},
      {"osc2_detune", "-3", -3.0},
      {"osc2_detune", "+7", 7.0},
      {"osc2_detune", "1e3", 1.0},
      {"osc2_detune", "1,5", 1.0},
      {"osc2_detune", ".5", 0.5},
      {"osc2_detune", "5.", 5.0},
      {"osc2_detune", "1.2.3", std::nullopt},
      {"osc2_detune", "-", std::nullopt},
      {"osc2_detune", ".", std::nullopt},
      {"osc2_detune", "+-5", std::nullopt},
      {"osc2_detune", "5-", std::nullopt},
      {"osc2_detune", "", std::nullopt},
      {"osc2_detune", "   ", std::nullopt},
      {"osc2_detune", "abc", std::nullopt},
      {"volume", "45%", 0.45},
      {"volume", "45", 1.0},
      {"pan", "50%", 0.5},
      {"pan", MINUS + "50 %", -0.5},
      {"res", "50%", 16.0},
      {"mod1_amount", MINUS + "25%", -25.0},
      {"fm_ratio", "3.5 \u00d7", 3.5},
      {"delay_time", "250ms", 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " [" + c.text + "]");
    const std::optional<double> value = parse_value(control_by_id(c.control), c.text);
    // The presence check comes first, so a value is only dereferenced when both sides hold one.
    ASSERT_EQ(value.has_value(), c.value.has_value());
    if (value) {
      // DOUBLE_EQ is used because scaled results such as 0.015 come out of division by 1000.
      EXPECT_DOUBLE_EQ(*value, *c.value);
    }
  }
}

// Whatever is typed, a number comes back inside the control's range.
TEST(ParseValue, AlwaysInsideTheRange) {
  // Each text is chosen to overshoot or undershoot: huge magnitudes, negative zero, a kilo or
  // milli suffix, and a negative percent.
  const char* const texts[] = {"-1e9", "99999999999", "-0", "7k", "0.000001ms", "-50%"};
  // This runs over every control in the embedded table, and each text must both parse and land
  // within [min, max].
  for (const Control& control : controls().controls) {
    const FaceControl face = control_by_id(control.id);
    for (const char* text : texts) {
      SCOPED_TRACE(control.id + " [" + text + "]");
      const std::optional<double> value = parse_value(face, text);
      ASSERT_TRUE(value.has_value());
      EXPECT_GE(*value, face.min);
      EXPECT_LE(*value, face.max);
    }
  }
}

// For switches, the default is an option index (osc1_wave defaults to 2) and the unit is empty.
// For knobs and faders, the default is the plain value.
TEST(FaceControls, RecordsOfTheEmbeddedTable) {
  struct Case {
    const char* id;
    double default_value;
    std::uint32_t row;
    ControlKind kind;
    const char* label;
    const char* unit;
  };
  const Case cases[] = {
      {"osc1_wave", 2.0, 1, ControlKind::switch_, "Main shape", ""},
      {"unison_voices", 0.0, 3, ControlKind::switch_, "Crowd", ""},
      {"mod3_dest", 1.0, 3, ControlKind::switch_, "To 3", ""},
      {"cutoff", 3500.0, 1, ControlKind::knob, "Brightness", "Hz"},
      {"vel_cutoff", 0.0, 2, ControlKind::knob, "Touch brightness", "oct"},
      {"volume", 0.45, 1, ControlKind::fader, "Loudness", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const FaceControl face = control_by_id(c.id);
    EXPECT_EQ(face.id, c.id);
    EXPECT_EQ(face.default_value, c.default_value);
    EXPECT_EQ(face.row, c.row);
    EXPECT_EQ(face.kind, c.kind);
    EXPECT_EQ(face.label, c.label);
    EXPECT_EQ(face.unit, c.unit);
  }
}

TEST(FaceControls, CloneIsIndependent) {
  const FaceControl original = control_by_id("lfo1_sync");
  // Edits to the copy's labels and term must not reach the original.
  FaceControl copy = original.clone();
  copy.option_labels[0] = "changed";
  copy.term = "changed";
  EXPECT_EQ(original.option_labels[0], "Free");
  EXPECT_EQ(original.term, "LFO 1 sync");
}

// Modules are found by exact, case-sensitive name, and an unknown name gives nullopt. number is
// the module's position as this table reports it, and controls come back in face order.
TEST(ModuleControls, ModulesOfTheEmbeddedTable) {
  struct Case {
    const char* module;
    std::size_t number;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"sequencer", 13, {"sequencer", "midi_in_mode"}},
      {"mixer", 2, {"osc2_level", "sub_level", "noise_level"}},
      {"lfo2", 6, {"lfo2_rate", "lfo2_shape", "lfo2_sync"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    const std::optional<FaceModule> module = module_controls(controls(), c.module);
    ASSERT_TRUE(module.has_value());
    EXPECT_EQ(module->number, c.number);
    std::vector<std::string> ids;
    for (const FaceControl& face : module->controls) ids.push_back(face.id);
    EXPECT_EQ(ids, c.ids);
  }
  EXPECT_FALSE(module_controls(controls(), "nowhere").has_value());
  EXPECT_FALSE(module_controls(controls(), "Sequencer").has_value());
  EXPECT_EQ(module_controls(controls(), "mod_matrix")->controls.size(), 24u);
}

// Controls of module "b" are sorted numerically by row and then by column, so row 10 follows row
// 2. Ties keep their table order, and controls of other modules are left out. The module's number
// is its 1-based position in table.modules.
TEST(ModuleControls, OrdersByRowThenColumnKeepingTableOrder) {
  ControlsTable table;
  table.modules = {{"a", "A", "first"}, {"b", "B", "second"}};
  auto control = [](std::string id, std::string module, std::uint32_t row, std::uint32_t column) {
    Control c;
    c.id = std::move(id);
    c.module = std::move(module);
    c.position = {row, column};
    c.options = {"x", "y"};
    c.default_value = std::string("y");
    return c;
  };
  table.controls = {control("r2c1", "b", 2, 1), control("r1c2", "b", 1, 2), control("other", "a", 1, 1),
                    control("r1c1-first", "b", 1, 1), control("r1c1-second", "b", 1, 1),
                    control("r10c1", "b", 10, 1)};
  table.controls[4].default_value = std::string("missing");
  const std::optional<FaceModule> module = module_controls(table, "b");
  ASSERT_TRUE(module.has_value());
  EXPECT_EQ(module->number, 2u);
  EXPECT_EQ(module->title, "B");
  EXPECT_EQ(module->caption, "second");
  std::vector<std::string> ids;
  for (const FaceControl& face : module->controls) ids.push_back(face.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"r1c1-first", "r1c1-second", "r1c2", "r2c1", "r10c1"}));
  // A default given as a word is turned into that word's option index. A word that is not among
  // the options falls back to index 0.
  EXPECT_EQ(module->controls[0].default_value, 1.0);  // "y" is option 1
  EXPECT_EQ(module->controls[1].default_value, 0.0);  // a word not among the options
}

TEST(ControlByIdDeathTest, MissingControlStops) {
  // An unknown id ends the process with a message naming controls.toml. A control whose module is
  // not listed in the table's modules ends it too.
  EXPECT_DEATH((void)control_by_id("nonexistent"), "controls\\.toml has no nonexistent");
  ControlsTable table;
  Control orphan;
  orphan.id = "orphan";
  orphan.module = "gone";
  table.controls.push_back(orphan);
  EXPECT_DEATH((void)control_by_id(table, "orphan"), "controls\\.toml has no its module");
}

}  // namespace
}  // namespace drovmere
