// The embedded controls table: its shape, its option sets, its quoted texts,
// and the parameter table checked against it row by row.

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "core/params/param_table.hpp"
#include "plugin/params/controls.hpp"

namespace drovmere {
namespace {

// Checks the table returned by controls(), which is read from controls_document(), against fixed
// expectations: module order and captions, counts of kinds and curves, the grid order of
// positions, switch option sets, number ranges and quoted texts. One test reparses the raw text
// with toml++ to see whether each number was written as an integer or a float. find_control is a
// linear search by id that returns nullptr when the id is absent, and every caller asserts against
// that before dereferencing. The last two tests tie the table to PARAM_SPECS: fernhook keys must
// match, and each parameter row must agree with its control on range, smoothing and default.
const Control* find_control(std::string_view id) {
  for (const Control& control : controls().controls) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

using Words = std::vector<std::string>;

// The modules must appear in exactly this order. The size check comes first so the index loop
// stays within cases.
TEST(ControlsTable, ModulesInOrder) {
  struct Case {
    const char* id;
    const char* title;
    const char* caption;
  };
  const Case cases[] = {
      {"oscillators", "Oscillators", "Two tones and the harmonic recipe for the custom shape."},
      {"mixer", "Mixer", "How much of each source reaches the filter."},
      {"filter", "Filter", "Which frequencies get through, and how that moves on each note."},
      {"envelopes", "Envelopes", "How a note arrives, settles, stays and leaves."},
      {"lfo", "LFO", "A slow wiggle that moves pitch, brightness or volume for you."},
      {"lfo2", "LFO 2", "A second wiggle, free to go wherever the mod matrix sends it."},
      {"mod_matrix", "Mod matrix", "Eight patch cords: pick what moves, what it moves, and how far."},
      {"fm_pitch", "FM and pitch", "Fast shaking for metal tones, and a swoop into each note."},
      {"drive", "Drive", "Grit, before the echoes and the room."},
      {"delay", "Delay", "Echoes."},
      {"reverb", "Reverb", "The room around the sound."},
      {"master", "Master", "Where the sound sits, and how loud it leaves."},
      {"sequencer", "Sequencer", "The step patterns, and what your keys do to them."},
  };
  const std::vector<Module>& modules = controls().modules;
  ASSERT_EQ(modules.size(), std::size(cases));
  for (std::size_t i = 0; i < modules.size(); ++i) {
    SCOPED_TRACE(cases[i].id);
    EXPECT_EQ(modules[i].id, cases[i].id);
    EXPECT_EQ(modules[i].title, cases[i].title);
    EXPECT_EQ(modules[i].caption, cases[i].caption);
  }
}

// The kinds sum to 35 + 16 + 28 = 79 and the curve groups to 65 + 6 + 8 = 79. So every linear
// control has skew 1.0, every exp control has skew 0.25 or 0.5, and no control uses the log curve.
TEST(ControlsTable, CountsOfKindsAndCurves) {
  const std::vector<Control>& all = controls().controls;
  ASSERT_EQ(all.size(), 79u);
  std::map<ControlKind, int> kinds;
  std::map<std::pair<ControlCurve, double>, int> curves;
  for (const Control& control : all) {
    ++kinds[control.kind];
    ++curves[{control.curve, control.skew}];
  }
  EXPECT_EQ(kinds[ControlKind::knob], 35);
  EXPECT_EQ(kinds[ControlKind::fader], 16);
  EXPECT_EQ(kinds[ControlKind::switch_], 28);
  const std::map<std::pair<ControlCurve, double>, int> expected = {
      {{ControlCurve::linear, 1.0}, 65}, {{ControlCurve::exp, 0.25}, 6}, {{ControlCurve::exp, 0.5}, 8}};
  EXPECT_EQ(curves, expected);
}

// Controls must come grouped by module, in module order. module_at moves forward by exactly one on
// each change, so a module cannot be skipped or returned to. Reaching the last module, checked at
// the end, therefore means every module has at least one control.
TEST(ControlsTable, ControlsFollowModulesRowByRow) {
  const ControlsTable& table = controls();
  std::set<std::string> ids;
  std::size_t module_at = 0;
  std::array<std::uint32_t, 2> last{0, 0};
  for (const Control& control : table.controls) {
    SCOPED_TRACE(control.id);
    // insert().second is false when the id is already in the set.
    EXPECT_TRUE(ids.insert(control.id).second) << "duplicate id";
    if (control.module != table.modules[module_at].id) {
      ++module_at;
      ASSERT_LT(module_at, table.modules.size());
      ASSERT_EQ(control.module, table.modules[module_at].id);
      // After this reset to {1, 0}, a module's first control passes only at [1, 1] (next column)
      // or [2, 1] (next row). For the first module, `last` starts at {0, 0}, so [1, 1] passes as
      // the next row. Positions therefore run row by row, with columns counted from 1 and no gaps.
      last = {1, 0};
    }
    // Next column of the same row, or the first column of the next row.
    const bool next_column = control.position[0] == last[0] && control.position[1] == last[1] + 1;
    const bool next_row = control.position[0] == last[0] + 1 && control.position[1] == 1;
    EXPECT_TRUE(next_column || next_row) << control.position[0] << ", " << control.position[1];
    last = control.position;
  }
  EXPECT_EQ(module_at, table.modules.size() - 1);
}

// The 12 listed switches plus 16 mod-matrix rows make 28, the same number of switches counted
// above. A switch's range runs from 0 to its option count minus 1 in steps of 1; for example, sync
// has 17 options, so its max is 16.
TEST(ControlsTable, SwitchOptionSets) {
  const Words oscillator = {"sine", "triangle", "sawtooth", "square", "custom"};
  const Words oscillator_labels = {"Sine", "Triangle", "Saw", "Square", "Custom"};
  const Words lfo = {"sine", "triangle", "saw", "square", "sample_hold", "smooth_random"};
  const Words lfo_labels = {"Sine", "Triangle", "Saw", "Square", "Sample and hold", "Smooth random"};
  const Words sync = {"off", "1/32", "1/16t", "1/16", "1/8t", "1/16d", "1/8", "1/4t", "1/8d",
                      "1/4", "1/2t", "1/4d", "1/2", "1/2d", "1/1", "2/1", "4/1"};
  const Words sync_labels = {"Free", "1/32", "1/16 triplet", "1/16", "1/8 triplet", "Dotted 1/16",
                             "1/8", "1/4 triplet", "Dotted 1/8", "1/4", "1/2 triplet", "Dotted 1/4",
                             "1/2", "Dotted 1/2", "1 bar", "2 bars", "4 bars"};
  const Words sources = {"off", "lfo1", "lfo2", "filter_env", "amp_env", "velocity", "key", "mod_wheel", "aftertouch"};
  const Words source_labels = {"Off", "LFO 1", "LFO 2", "Filter envelope", "Amp envelope",
                               "Velocity", "Key", "Mod wheel", "Aftertouch"};
  const Words dests = {"pitch", "cutoff", "resonance", "osc_mix", "pan", "amp", "fm_amount", "lfo1_rate", "lfo2_rate"};
  const Words dest_labels = {"Pitch", "Cutoff", "Resonance", "Osc mix", "Pan", "Amp", "FM amount", "LFO 1 rate", "LFO 2 rate"};
  struct Case {
    std::string id;
    Words options;
    Words labels;
    std::string default_word;
  };
  std::vector<Case> cases = {
      {"osc1_wave", oscillator, oscillator_labels, "sawtooth"},
      {"osc2_wave", oscillator, oscillator_labels, "triangle"},
      {"unison_voices", {"1", "2", "3", "4", "5", "6", "7"},
       {"1 voice", "2 voices", "3 voices", "4 voices", "5 voices", "6 voices", "7 voices"}, "1"},
      {"filter_type", {"lowpass", "highpass", "bandpass", "notch"}, {"Low-pass", "High-pass", "Band-pass", "Notch"}, "lowpass"},
      {"lfo1_shape", lfo, lfo_labels, "sine"},
      {"lfo1_sync", sync, sync_labels, "off"},
      {"lfo2_shape", lfo, lfo_labels, "sine"},
      {"lfo2_sync", sync, sync_labels, "off"},
      {"glide_mode", {"slides", "legato", "always"}, {"Slides only", "Legato", "Always"}, "slides"},
      {"delay_sync", sync, sync_labels, "off"},
      {"sequencer", {"off", "on"}, {"Off", "On"}, "off"},
      {"midi_in_mode", {"transpose", "retrigger", "ignore"}, {"Transpose", "Retrigger", "Ignore"}, "transpose"},
  };
  // In each of the 8 mod rows, the source defaults to "off" and the destination to "cutoff".
  for (int n = 1; n <= 8; ++n) {
    cases.push_back({"mod" + std::to_string(n) + "_source", sources, source_labels, "off"});
    cases.push_back({"mod" + std::to_string(n) + "_dest", dests, dest_labels, "cutoff"});
  }
  ASSERT_EQ(cases.size(), 28u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Control* control = find_control(c.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->kind, ControlKind::switch_);
    EXPECT_EQ(control->options, c.options);
    EXPECT_EQ(control->option_labels, c.labels);
    EXPECT_EQ(control->default_value, Value(c.default_word));
    EXPECT_EQ(control->min, 0.0);
    EXPECT_EQ(control->max, static_cast<double>(c.options.size() - 1));
    EXPECT_EQ(control->step, 1.0);
    EXPECT_EQ(control->unit, "");
    EXPECT_EQ(control->curve, ControlCurve::linear);
    EXPECT_EQ(control->skew, 1.0);
  }
}

// Every knob and fader has a numeric default inside [min, max], a min strictly below its max, and
// no options. The last check makes a linear curve equivalent to a skew of exactly 1.0.
TEST(ControlsTable, KnobsAndFadersHoldNumbers) {
  for (const Control& control : controls().controls) {
    if (control.kind == ControlKind::switch_) continue;
    SCOPED_TRACE(control.id);
    ASSERT_TRUE(std::holds_alternative<double>(control.default_value));
    const double d = std::get<double>(control.default_value);
    EXPECT_LT(control.min, control.max);
    EXPECT_LE(control.min, d);
    EXPECT_LE(d, control.max);
    EXPECT_TRUE(control.options.empty());
    EXPECT_TRUE(control.option_labels.empty());
    EXPECT_EQ(control.curve == ControlCurve::linear, control.skew == 1.0);
  }
}

// These spot checks compare doubles exactly, so each expected value must read identically from its
// decimal text. A unit may be a non-ASCII character, as with fm_ratio.
TEST(ControlsTable, SelectedRows) {
  struct Case {
    const char* id;
    double min, max, step, skew;
    const char* unit;
  };
  const Case cases[] = {
      {"cutoff", 20.0, 20000.0, 1.0, 0.25, "Hz"},
      {"res", 0.1, 16.0, 0.1, 0.5, ""},
      {"filter_env_amount", -8000.0, 12000.0, 10.0, 1.0, "Hz"},
      {"attack", 0.002, 4.0, 0.002, 0.25, "s"},
      {"glide_time", 0.0, 2.0, 0.001, 0.5, "s"},
      {"fm_ratio", 0.1, 12.0, 0.01, 0.5, "\u00d7"},
      {"vel_cutoff", -4.0, 4.0, 0.05, 1.0, "oct"},
      {"pan", -1.0, 1.0, 0.01, 1.0, ""},
      {"mod8_amount", -100.0, 100.0, 1.0, 1.0, "%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Control* control = find_control(c.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->min, c.min);
    EXPECT_EQ(control->max, c.max);
    EXPECT_EQ(control->step, c.step);
    EXPECT_EQ(control->skew, c.skew);
    EXPECT_EQ(control->unit, c.unit);
  }
}

// The texts must match exactly, including the U+2212 minus sign in the tooltip of pan. The loop at
// the end requires a non-empty tooltip and tip for every control, and a tip on one line; tooltips
// are not checked for line breaks.
TEST(ControlsTable, QuotedTooltipsAndTips) {
  struct Case {
    std::string id;
    std::string tooltip;
    std::string tip;
  };
  std::vector<Case> cases = {
      {"osc1_wave",
       "The shape of the main tone. Sine is round, triangle soft, saw buzzy and square hollow; custom plays the "
       "harmonic recipe on the row below.",
       "Saw is the usual place to start for leads and basses."},
      {"res",
       "Boosts the frequencies right at the cutoff, so the filter sings or whistles. This is the filter's Q: about "
       "0.7 is flat, and higher rings more.",
       "Past 10 it whistles on its own. Mind your ears."},
      {"noise_level",
       "Mixes in white noise for breath, grit and the body of percussion. It also turns the main tone down to make "
       "room, to 15% at full noise.",
       "All the way up with a very short envelope is a hi-hat."},
      {"pan", "Places the sound between the speakers: \u22121 is hard left, 0 the center and +1 hard right.",
       "Small moves, around 0.2, leave room for a second part."},
      {"sequencer",
       "Plays the step patterns: in a DAW in time with the song while its transport runs, and on the web from step "
       "1 when you turn it on. Off, your keys play Drovmere as a plain polyphonic synth.",
       "Leave it off to play Drovmere from a keyboard or a MIDI clip."},
      {"midi_in_mode",
       "What a key does while the sequencer runs. Transpose shifts the pattern by the key's distance from middle C, "
       "retrigger restarts it from step 1, and ignore lets it play on.",
       "Transpose with one hand to walk a bass line through the chord changes."},
  };
  for (int n = 1; n <= 8; ++n) {
    const std::string row = std::to_string(n);
    cases.push_back({"mod" + row + "_source",
                     "What does the moving in this row. Envelopes, velocity, the mod wheel and aftertouch run 0 to 1; "
                     "the LFOs and key swing both ways.",
                     "Aftertouch to cutoff lets a held note open up as you press."});
    cases.push_back({"mod" + row + "_dest",
                     "What this row moves. Each note is moved on its own, so velocity and key can differ per note.",
                     "Pan and amp from an LFO give a slow stereo drift."});
    cases.push_back({"mod" + row + "_amount",
                     "How far the source moves the target; negative turns it upside down. At 100% it moves pitch 12 "
                     "semitones, cutoff 5 octaves and an LFO's rate 4 octaves, and the other targets their whole "
                     "range.",
                     "Small amounts on pitch, around 2%, read as vibrato rather than a siren."});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Control* control = find_control(c.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->tooltip, c.tooltip);
    EXPECT_EQ(control->tip, c.tip);
  }
  for (const Control& control : controls().controls) {
    SCOPED_TRACE(control.id);
    EXPECT_FALSE(control.tooltip.empty());
    EXPECT_FALSE(control.tip.empty());
    EXPECT_EQ(control.tip.find('\n'), std::string::npos);
  }
}

// Walks the raw UTF-8 text. A byte of 0x80 or above starts a character, and the following bytes
// whose top two bits are 10 continue it, so each whole character is counted once. The expected map
// allows one × and one minus sign, the same two characters the tests above find in fm_ratio's unit
// and pan's tooltip.
TEST(ControlsTable, OnlyTwoCharactersBeyondAscii) {
  std::map<std::string, int> found;
  const std::string_view text = controls_document();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) < 0x80) continue;
    std::size_t end = i + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    ++found[std::string(text.substr(i, end - i))];
    // Setting i to end - 1 makes the loop's ++i land on the start of the next character.
    i = end - 1;
  }
  const std::map<std::string, int> expected = {{"\u00d7", 1}, {"\u2212", 1}};
  EXPECT_EQ(found, expected);
}

// Switches write min, max and step as integers; every other number is a float.
TEST(ControlsTable, NumberFormsInTheDocument) {
  // The reader turns integers into doubles, so the way a number was written is visible only in the
  // raw TOML. Each element of `control` is dereferenced as a table without a check.
  const toml::table document = toml::parse(controls_document());
  const toml::array* sections = document["control"].as_array();
  ASSERT_NE(sections, nullptr);
  for (const toml::node& node : *sections) {
    const toml::table& section = *node.as_table();
    const std::string id = section["id"].value_or(std::string());
    SCOPED_TRACE(id);
    const bool is_switch = section["kind"].value_or(std::string()) == "switch";
    for (const char* key : {"min", "max", "step"}) {
      SCOPED_TRACE(key);
      // Switches must write min, max and step as integers. Knobs and faders must write them as
      // floats, and default as a float, whereas a switch's default is a word.
      EXPECT_EQ(section[key].is_integer(), is_switch);
      EXPECT_EQ(section[key].is_floating_point(), !is_switch);
    }
    EXPECT_TRUE(section["skew"].is_floating_point());
    EXPECT_EQ(section["default"].is_floating_point(), !is_switch);
    EXPECT_EQ(section["default"].is_string(), is_switch);
  }
}

// A control that has a fernhook must map to a parameter row below index 39 that carries the same
// key, and exactly 39 controls have one. A control without a fernhook but with a row must have an
// empty fernhook in that row. Indices at or above PARAM_COUNT are skipped.
TEST(ControlsTable, FernhookKeysMatchTheParameterTable) {
  int with_key = 0;
  for (const Control& control : controls().controls) {
    SCOPED_TRACE(control.id);
    const std::size_t index = param_index(control.id);
    if (control.fernhook) {
      ++with_key;
      ASSERT_LT(index, 39u);
      EXPECT_EQ(*control.fernhook, PARAM_SPECS[index].fernhook);
    } else if (index < PARAM_COUNT) {
      EXPECT_TRUE(PARAM_SPECS[index].fernhook.empty());
    }
  }
  EXPECT_EQ(with_key, 39);
}

// Each parameter row needs a control with the same id. Min and max are compared after narrowing to
// float, and stepped smoothing must coincide with the switch kind. A word default becomes its
// index among the options; for example, osc1_wave's "sawtooth" is option 2, so the row's default
// is 2.0f. Erasing each row's id leaves only sequencer and midi_in_mode, the two controls without
// a parameter row.
TEST(ControlsTable, ParameterTableAgreesWithEveryControl) {
  std::set<std::string_view> table_ids;
  for (const Control& control : controls().controls) table_ids.insert(control.id);
  for (const ParamSpec& row : PARAM_SPECS) {
    SCOPED_TRACE(std::string(row.id));
    const Control* control = find_control(row.id);
    ASSERT_NE(control, nullptr);
    table_ids.erase(row.id);
    EXPECT_EQ(row.min, static_cast<float>(control->min));
    EXPECT_EQ(row.max, static_cast<float>(control->max));
    EXPECT_EQ(row.smoothing == SmoothingMode::stepped, control->kind == ControlKind::switch_);
    if (const double* number = std::get_if<double>(&control->default_value)) {
      EXPECT_EQ(row.default_value, static_cast<float>(*number));
    } else {
      const std::string& word = std::get<std::string>(control->default_value);
      const auto at = std::find(control->options.begin(), control->options.end(), word);
      ASSERT_NE(at, control->options.end());
      EXPECT_EQ(row.default_value, static_cast<float>(at - control->options.begin()));
    }
  }
  EXPECT_EQ(table_ids, (std::set<std::string_view>{"sequencer", "midi_in_mode"}));
}

}  // namespace
}  // namespace drovmere
