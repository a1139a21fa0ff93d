// The host parameter set: its list, index map, parameter kinds and ranges,
// normalised values, texts, and the persisted "patch-file" field.

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "plugin/params/controls.hpp"
#include "plugin/params/synth_params.hpp"

namespace drovmere {
namespace {

// One set for the whole file: building it is the expensive part, and every
// test below restores what it changes.
SynthParams& shared_params() {
  // A function-local static, so it is built on the first call and then reused by every test that
  // asks for it.
  static SynthParams params;
  return params;
}

// The host list has 80 entries. The first 79 follow the controls table, and reference comes last
// with an empty group. Entries such as filter_type, sequencer and midi_in_mode point at the
// dedicated enum members, not at table-built params.
TEST(SynthParams, ParamListOrderAndGroups) {
  SynthParams& params = shared_params();
  const std::vector<ParamListEntry> list = params.param_list();
  // This is a fatal assert, so the fixed positions indexed below can never run past the end.
  ASSERT_EQ(list.size(), 80u);
  struct Case {
    std::size_t position;
    const char* id;
    const char* group;
    const Param* param;
  };
  const Case cases[] = {
      {0, "osc1_wave", "Oscillators", params.param_by_id("osc1_wave")},
      {18, "filter_type", "Filter", &params.filter_type()},
      {19, "cutoff", "Filter", params.param_by_id("cutoff")},
      {39, "mod1_source", "Mod matrix", params.param_by_id("mod1_source")},
      {77, "sequencer", "Sequencer", &params.sequencer()},
      {78, "midi_in_mode", "Sequencer", &params.midi_in_mode()},
      {79, "reference", "", &params.reference()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(list[c.position].id, c.id);
    EXPECT_EQ(list[c.position].group, c.group);
    EXPECT_EQ(list[c.position].param, c.param);
  }
  // The first 79 follow the controls table.
  const std::vector<Control>& table = controls().controls;
  // Only the first table.size() entries are compared, which leaves the trailing reference entry to
  // the fixed cases above.
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].id);
    EXPECT_EQ(list[i].id, table[i].id);
    EXPECT_EQ(list[i].param, params.param_by_id(table[i].id));
    // Each row's param must exist. A null here would also have made the equality just above pass
    // vacuously.
    ASSERT_NE(list[i].param, nullptr);
  }
}

// params() holds only the 76 table-built entries. index_map translates a spec row number into a
// position in that vector: row 3 lands at position 0, and row 18 maps to NO_PARAM because
// filter_type lives outside the vector.
TEST(SynthParams, IndexMapPointsAtEachRow) {
  const SynthParams& params = shared_params();
  ASSERT_EQ(params.params().size(), 76u);
  EXPECT_EQ(params.index_map()[18], NO_PARAM);
  EXPECT_EQ(params.index_map()[3], 0u);
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    // Row 18 is the one spec row without a TableParam, so it is checked separately below.
    if (i == 18) continue;
    SCOPED_TRACE(std::string(PARAM_SPECS[i].id));
    const std::size_t position = params.index_map()[i];
    ASSERT_LT(position, params.params().size());
    const TableParam& entry = params.params()[position];
    EXPECT_EQ(entry.index, i);
    EXPECT_EQ(entry.id, PARAM_SPECS[i].id);
    EXPECT_EQ(&params.row_param(i), entry.param.get());
    // This needs every param still at its spec default, which holds only because the other tests
    // on the shared set reset what they change.
    EXPECT_EQ(params.plain_value(i), PARAM_SPECS[i].default_value);
  }
  // row_param still resolves row 18, sending it to the filter_type enum member.
  EXPECT_EQ(&params.row_param(18), &params.filter_type());
  // Plain value 0 is the index of the first filter option, lowpass.
  EXPECT_EQ(params.plain_value(18), 0.0f);
}

// Counting both kinds over params() gives 51 + 25 = 76, the full vector, so every entry there is
// either floating or integer.
TEST(SynthParams, KindsRangesAndDefaults) {
  SynthParams& params = shared_params();
  int floats = 0;
  int integers = 0;
  for (const TableParam& entry : params.params()) {
    (entry.param->kind() == ParamKind::floating ? floats : integers) += 1;
  }
  EXPECT_EQ(floats, 51);
  EXPECT_EQ(integers, 25);

  struct IntCase {
    const char* id;
    const char* name;
    std::int32_t max;
    std::int32_t default_value;
  };
  const IntCase int_cases[] = {
      {"osc1_wave", "Osc 1 wave", 4, 2},
      {"unison_voices", "Unison voices", 6, 0},
      {"lfo1_sync", "LFO 1 sync", 16, 0},
      {"mod2_dest", "Mod 2 destination", 8, 1},
  };
  for (const IntCase& c : int_cases) {
    SCOPED_TRACE(c.id);
    // dynamic_cast returns null unless the param really is an IntParam, so the assert below also
    // checks the kind.
    const auto* param = dynamic_cast<const IntParam*>(params.param_by_id(c.id));
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->name(), c.name);
    // Every integer case starts at 0, so max alone sets the number of steps.
    EXPECT_EQ(param->min(), 0);
    EXPECT_EQ(param->max(), c.max);
    EXPECT_EQ(param->value(), c.default_value);
  }

  struct FloatCase {
    const char* id;
    const char* name;
    float min, max, default_value;
    ParamRange::Mapping mapping;
    float factor;
  };
  // For skewed ranges, the factor acts as an exponent, as the next test traces: normalised n maps
  // to min + (max - min) * n^(1/factor). Linear ranges carry factor 1.
  const FloatCase float_cases[] = {
      {"cutoff", "Cutoff", 20.0f, 20000.0f, 3500.0f, ParamRange::Mapping::skewed, 0.25f},
      {"res", "Resonance", 0.1f, 16.0f, 1.0f, ParamRange::Mapping::skewed, 0.5f},
      {"glide_time", "Glide time", 0.0f, 2.0f, 0.06f, ParamRange::Mapping::skewed, 0.5f},
      {"volume", "Output level", 0.0f, 1.0f, 0.45f, ParamRange::Mapping::linear, 1.0f},
      {"mod8_amount", "Mod 8 amount", -100.0f, 100.0f, 0.0f, ParamRange::Mapping::linear, 1.0f},
  };
  for (const FloatCase& c : float_cases) {
    SCOPED_TRACE(c.id);
    const auto* param = dynamic_cast<const FloatParam*>(params.param_by_id(c.id));
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->name(), c.name);
    EXPECT_EQ(param->range().min(), c.min);
    EXPECT_EQ(param->range().max(), c.max);
    EXPECT_EQ(param->value(), c.default_value);
    EXPECT_EQ(param->range().mapping(), c.mapping);
    EXPECT_EQ(param->range().factor(), c.factor);
  }

  struct EnumCase {
    const EnumParam* param;
    const char* name;
    std::vector<std::string> ids;
    std::vector<std::string> names;
  };
  const EnumCase enum_cases[] = {
      {&params.reference(), "Play reference", {"off", "pattern", "performance"}, {"Off", "Pattern", "Performance"}},
      {&params.filter_type(), "Filter type", {"lowpass", "highpass", "bandpass", "notch"},
       {"Low-pass", "High-pass", "Band-pass", "Notch"}},
      {&params.sequencer(), "Sequencer", {"off", "on"}, {"Off", "On"}},
      {&params.midi_in_mode(), "MIDI-in mode", {"transpose", "retrigger", "ignore"},
       {"Transpose", "Retrigger", "Ignore"}},
  };
  // Every enum starts at option index 0, and its ids and display names must line up position by
  // position.
  for (const EnumCase& c : enum_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.param->name(), c.name);
    EXPECT_EQ(c.param->index(), 0u);
    ASSERT_EQ(c.param->options().size(), c.ids.size());
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
      EXPECT_EQ(c.param->options()[i].id, c.ids[i]);
      EXPECT_EQ(c.param->options()[i].name, c.names[i]);
    }
  }
  // The typed accessors must agree with index 0 of each enum: off, lowpass, sequencer off, and
  // transpose.
  EXPECT_EQ(params.play_reference(), PlayReference::off);
  EXPECT_EQ(params.filter_type_value(), FilterType::lowpass);
  EXPECT_FALSE(params.sequencer_on());
  EXPECT_EQ(params.midi_in_mode_value(), MidiInMode::transpose);
}

// Each case writes a normalised value and reads back the plain one. For cutoff, with factor 0.25,
// n = 0.5 gives 20 + 19980 * 0.5^4 = 1268.75. Integer and enum params scale by max (or option
// count - 1) and round to the nearest value, halves up: osc1_wave at 0.6 gives 2.4, so 2, and at
// 0.625 gives 2.5, so 3. The two-option sequencer at 0.5 gives 1.
TEST(SynthParams, NormalisedMapping) {
  SynthParams& params = shared_params();
  struct Case {
    const char* name;
    const char* id;
    float normalised;
    float plain;
  };
  const Case cases[] = {
      {"cutoff start", "cutoff", 0.0f, 20.0f},
      {"cutoff half", "cutoff", 0.5f, 20.0f + 19980.0f * 0.0625f},
      {"cutoff end", "cutoff", 1.0f, 20000.0f},
      {"res half", "res", 0.5f, 0.1f + 15.9f * 0.25f},
      {"volume linear", "volume", 0.45f, 0.45f},
      {"pan middle", "pan", 0.5f, 0.0f},
      {"osc1_wave half", "osc1_wave", 0.5f, 2.0f},
      {"osc1_wave rounds down", "osc1_wave", 0.6f, 2.0f},
      {"osc1_wave half step up", "osc1_wave", 0.625f, 3.0f},
      {"lfo1_sync end", "lfo1_sync", 1.0f, 16.0f},
      {"filter_type third", "filter_type", 1.0f / 3.0f, 1.0f},
      {"reference half", "reference", 0.5f, 1.0f},
      {"sequencer half rounds up", "sequencer", 0.5f, 1.0f},
      {"midi_in_mode end", "midi_in_mode", 1.0f, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Param* param = params.param_by_id(c.id);
    ASSERT_NE(param, nullptr);
    param->set_normalised(c.normalised);
    EXPECT_FLOAT_EQ(param->plain(), c.plain);
    // The set is shared, so each case must put its param back before the next test reads defaults.
    param->reset_to_default();
  }
  struct ForwardCase {
    const char* id;
    float plain;
    float normalised;
  };
  // normalise runs the other way: ((plain - min) / span)^factor. Plain values outside the range
  // clamp, so cutoff 5 gives 0, 1e6 gives 1, and osc1_wave 9 gives 1. Integer and enum values
  // divide by max or by the option count - 1, so osc1_wave 1 gives 1/4 and midi_in_mode 1 gives
  // 1/2.
  const ForwardCase forward[] = {
      {"cutoff", 3500.0f, std::pow((3500.0f - 20.0f) / 19980.0f, 0.25f)},
      {"cutoff", 5.0f, 0.0f},
      {"cutoff", 1e6f, 1.0f},
      {"res", 4.075f, 0.5f},
      {"osc1_wave", 1.0f, 0.25f},
      {"osc1_wave", 9.0f, 1.0f},
      {"midi_in_mode", 1.0f, 0.5f},
  };
  for (const ForwardCase& c : forward) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.plain));
    // EXPECT_FLOAT_EQ allows a few ULPs, since the skewed cases go through pow.
    EXPECT_FLOAT_EQ(params.param_by_id(c.id)->normalise(c.plain), c.normalised);
  }
}

TEST(SynthParams, ValueTextsAndTypedValues) {
  SynthParams& params = shared_params();
  struct TextCase {
    const char* id;
    float plain;
    const char* text;
  };
  // For osc1_wave, a value below the range clamps to the first name ("Sine"), but a value above
  // max (5) yields an empty text. Negative detune is written with U+2212, not an ASCII hyphen.
  const TextCase texts[] = {
      {"cutoff", 3500.0f, "3.5 kHz"},
      {"volume", 0.45f, "45%"},
      {"osc2_detune", -3.0f, "\u22123.0 ct"},
      {"osc1_wave", -3.0f, "Sine"},
      {"osc1_wave", 4.0f, "Custom"},
      {"osc1_wave", 5.0f, ""},
      {"lfo1_sync", 8.0f, "Dotted 1/8"},
      {"filter_type", 1.0f, "High-pass"},
      {"reference", 2.0f, "Performance"},
      {"midi_in_mode", 1.0f, "Retrigger"},
  };
  for (const TextCase& c : texts) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.plain));
    EXPECT_EQ(params.param_by_id(c.id)->text_for(c.plain), c.text);
  }
  struct ParseCase {
    const char* id;
    std::string text;
    std::optional<float> plain;
  };
  // Typed texts for integer and enum params are trimmed of Unicode white space and matched
  // case-insensitively against option names or ids. A bare index is also accepted, with an
  // optional leading plus. Indices out of range, negative numbers, decimals, a lone sign, numbers
  // too large to fit and unknown words all give nullopt.
  const ParseCase parses[] = {
      {"cutoff", "2.5 kHz", 2500.0f},
      {"cutoff", "abc", std::nullopt},
      {"delay_mix", "0.3", 0.3f},  // narrowed to the nearest 32-bit float
      {"lfo1_sync", "  dOTTED 1/8 ", 8.0f},
      {"lfo1_sync", "\u2003Dotted 1/8\u00a0", 8.0f},
      {"lfo1_sync", "8", 8.0f},
      {"lfo1_sync", "+8", 8.0f},
      {"lfo1_sync", "Free", 0.0f},
      {"lfo1_sync", "17", std::nullopt},
      {"lfo1_sync", "-1", std::nullopt},
      {"lfo1_sync", "1.0", std::nullopt},
      {"lfo1_sync", "+", std::nullopt},
      {"lfo1_sync", "99999999999", std::nullopt},
      {"lfo1_sync", "dotted eighth", std::nullopt},
      {"filter_type", "NOTCH", 3.0f},
      {"filter_type", "2", 2.0f},
      {"filter_type", "4", std::nullopt},
      {"sequencer", " on ", 1.0f},
      {"reference", "pattern", 1.0f},
  };
  for (const ParseCase& c : parses) {
    SCOPED_TRACE(std::string(c.id) + " [" + c.text + "]");
    // Expected values are std::optional<float>, so the comparison runs on 32-bit values, which is
    // why "0.3" for delay_mix can match exactly.
    EXPECT_EQ(params.param_by_id(c.id)->plain_from_text(c.text), c.plain);
  }
}

// Lookup is exact and case-sensitive: "Cutoff" and the empty id both miss and return null.
TEST(SynthParams, LookupById) {
  SynthParams& params = shared_params();
  EXPECT_EQ(params.param_by_id("reference"), &params.reference());
  EXPECT_EQ(params.param_by_id("filter_type"), &params.filter_type());
  EXPECT_EQ(params.param_by_id("cutoff")->kind(), ParamKind::floating);
  EXPECT_EQ(params.param_by_id("mod1_source")->kind(), ParamKind::integer);
  EXPECT_EQ(params.param_by_id("nothing"), nullptr);
  EXPECT_EQ(params.param_by_id(""), nullptr);
  EXPECT_EQ(params.param_by_id("Cutoff"), nullptr);
}

// patch_text takes the guard as its proof that the lock is held. The returned string is copied out
// before the guard's destructor runs at the end of the return.
std::string current_text(SynthParams& params) {
  NamedMutex::Guard held = params.patch_file_lock().lock();
  return params.patch_text(held);
}

// This uses its own fresh set, so editing the patch text cannot leak into the shared one.
// save_patch_field overwrites only "patch-file", writing it as a JSON string literal (an empty
// text becomes two quote marks), and leaves other keys alone.
TEST(PatchField, SaveAndLoad) {
  SynthParams params;
  EXPECT_EQ(current_text(params), "");
  PersistedFields fields = {{"patch-file", "old"}, {"other", "kept"}};
  params.save_patch_field(fields);
  EXPECT_EQ(fields.at("patch-file"), "\"\"");
  EXPECT_EQ(fields.at("other"), "kept");

  struct Case {
    const char* name;
    PersistedFields fields;
    std::string after;
  };
  // The cases run in order on the same set. Only a field that decodes as a JSON string replaces
  // the text, with its escapes decoded, as in "\n" becoming a newline. A number, an unterminated
  // string or a missing key leaves the previous "a\nb" in place.
  const Case cases[] = {
      {"a string", {{"patch-file", "\"a\\nb\""}}, "a\nb"},
      {"a number leaves it", {{"patch-file", "5"}}, "a\nb"},
      {"unterminated leaves it", {{"patch-file", "\"abc"}}, "a\nb"},
      {"absent leaves it", {{"patch", "\"x\""}}, "a\nb"},
      {"other keys ignored", {{"patch-file", "\"{}\""}, {"zzz", "\"y\""}}, "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params.load_patch_field(c.fields);
    EXPECT_EQ(current_text(params), c.after);
  }

  {
    // The guard is released at the closing brace, before saving, which takes the same lock again.
    NamedMutex::Guard held = params.patch_file_lock().lock();
    params.patch_text(held) = "{\"name\": \"Init\"}\n";
  }
  PersistedFields saved;
  params.save_persisted_fields(saved);
  // The whole text is stored as one JSON string, with inner quotes and the newline escaped.
  EXPECT_EQ(saved.at("patch-file"), "\"{\\\"name\\\": \\\"Init\\\"}\\n\"");
  // Loading into a brand-new set proves the saved field alone carries the text back.
  SynthParams restored;
  restored.load_persisted_fields(saved);
  EXPECT_EQ(current_text(restored), "{\"name\": \"Init\"}\n");
}

// The guard is still alive when the exception leaves the block. Unwinding through it is what
// leaves the lock marked poisoned.
void poison(SynthParams& params) {
  try {
    NamedMutex::Guard held = params.patch_file_lock().lock();
    throw std::runtime_error("failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(params.patch_file_lock().poisoned());
}

TEST(PatchFieldDeathTest, PoisonedLockStops) {
  SynthParams params;
  poison(params);
  PersistedFields fields;
  // On a poisoned lock, both saving and loading a decodable field must end the process with a
  // message starting "Poisoned Mutex".
  EXPECT_DEATH(params.save_patch_field(fields), "^Poisoned Mutex");
  EXPECT_DEATH(params.load_patch_field({{"patch-file", "\"x\""}}), "^Poisoned Mutex");
  // A field that does not decode is ignored before the lock is taken.
  params.load_patch_field({{"patch-file", "not json"}});
  // An empty map has no "patch-file" key at all, so this load also returns without touching the
  // poisoned lock.
  params.load_patch_field({});
}

}  // namespace
}  // namespace drovmere
