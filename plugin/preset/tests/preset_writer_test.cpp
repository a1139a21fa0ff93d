// The patch file writer: the exact text of the default patch, the layout of
// printed trees, and the forms of names, values, tempo, chain and steps.

#include "plugin/preset/json.hpp"
#include "plugin/preset/patch_writer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#ifndef DROVMERE_PRESET_TEST_DATA
#error "DROVMERE_PRESET_TEST_DATA must name the folder of the golden files"
#endif

namespace drovmere {
namespace {

// Binary mode keeps the bytes as they are on disk; a missing file reads as an empty string, which
// the caller's ASSERT_FALSE catches.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The golden text comes from a separate script (derive_default_patch.py
// beside it) that writes the default patch from its own copy of the controls'
// defaults and the demo sequence, so it shares no code with this writer.
TEST(PatchWriter, DefaultPatchMatchesGoldenFileByteForByte) {
  const std::string golden = read_file(std::string(DROVMERE_PRESET_TEST_DATA) + "/default_patch.json");
  ASSERT_FALSE(golden.empty());
  const std::string written = write_patch_json(Patch());
  // Sizes are checked first, so a length mismatch shows as two numbers before the long text
  // comparison.
  EXPECT_EQ(written.size(), golden.size());
  EXPECT_EQ(written, golden);
  EXPECT_EQ(written.back(), '}');  // no line feed at the end
}

TEST(PatchWriter, PrintsTreesWithOneSpacePerLevel) {
  // depth is the level the tree sits at: children are indented depth + 1 spaces and the closing
  // bracket depth spaces, while the first bracket gets none because the caller has already placed
  // it. At depth 2, an array of 1 prints "[", "   1", "  ]".
  struct Case { const char* name; PatchTree tree; std::size_t depth; std::string text; };
  const Case cases[] = {
      {"raw", PatchTree::raw("-0.5"), 0, "-0.5"},
      {"string", PatchTree::string("a\"b"), 3, "\"a\\\"b\""},
      {"empty array", PatchTree::array(), 2, "[]"},
      {"empty object", PatchTree::object(), 0, "{}"},
      {"array", PatchTree::array().push(PatchTree::raw("1")).push(PatchTree::raw("2")), 0, "[\n 1,\n 2\n]"},
      {"array at depth 2", PatchTree::array().push(PatchTree::raw("1")), 2, "[\n   1\n  ]"},
      {"object with nested empties",
       PatchTree::object().add("a", PatchTree::array()).add("b\n", PatchTree::object().add("c", PatchTree::raw("0"))),
       0, "{\n \"a\": [],\n \"b\\n\": {\n  \"c\": 0\n }\n}"},
      {"array of arrays", PatchTree::array().push(PatchTree::array().push(PatchTree::string("x"))), 1,
       "[\n  [\n   \"x\"\n  ]\n ]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The ">" prefix checks that print_json appends to out rather than replacing it.
    std::string out = ">";
    print_json(c.tree, out, c.depth);
    EXPECT_EQ(out, ">" + c.text);
  }
}

// Parses written text back with the JSON reader to look at single values.
JsonValue written_document(const Patch& patch) {
  // A parse failure is reported and gives an empty value, so the calling test fails on its lookups
  // without crashing.
  JsonParseResult parsed = parse_json(write_patch_json(patch));
  EXPECT_TRUE(parsed.ok()) << parsed.error.message();
  return parsed.ok() ? std::move(*parsed.value) : JsonValue{};
}

TEST(PatchWriter, WritesValuesInControlsTableOrderWithOptionWords) {
  Patch patch;
  patch.values[param_index("osc1_wave")] = 4.0f;
  patch.values[param_index("lfo1_sync")] = 8.0f;
  patch.values[param_index("filter_type")] = 3.0f;
  patch.values[param_index("mod2_dest")] = 20.0f;  // past the last option: its last word
  patch.values[param_index("glide_mode")] = -1.0f;  // negative: the first word
  patch.values[param_index("cutoff")] = 1234.6f;
  patch.values[param_index("pan")] = -0.25f;
  patch.sequencer = 1;
  patch.midi_in_mode = 7;  // outside the invariant: the last word all the same
  const JsonValue doc = written_document(patch);
  const JsonValue* values = doc.find("values");
  ASSERT_NE(values, nullptr);
  // 79 members are the 77 control values followed by sequencer and midi_in_mode, which take the
  // last two places.
  ASSERT_EQ(values->members.size(), 79u);
  EXPECT_EQ(values->members.front().key, "osc1_wave");
  // filter_type at 18 and cutoff right after it pin the controls table order in the middle of the
  // list.
  EXPECT_EQ(values->members[18].key, "filter_type");
  EXPECT_EQ(values->members[19].key, "cutoff");
  EXPECT_EQ(values->members[77].key, "sequencer");
  EXPECT_EQ(values->members.back().key, "midi_in_mode");

  struct Case { const char* id; std::string compact; };
  // Entries never set above check the defaults. Option controls come out as words, unison_voices
  // included ("1" as a string), and other controls as the shortest decimal that gives the float
  // back: 1234.6f prints as 1234.6.
  const Case cases[] = {
      {"osc1_wave", "\"custom\""}, {"osc2_wave", "\"triangle\""}, {"lfo1_sync", "\"1/8d\""},
      {"filter_type", "\"notch\""}, {"mod2_dest", "\"lfo2_rate\""}, {"glide_mode", "\"slides\""},
      {"unison_voices", "\"1\""}, {"cutoff", "1234.6"}, {"pan", "-0.25"}, {"volume", "0.45"},
      {"osc2_detune", "7"}, {"sequencer", "\"on\""}, {"midi_in_mode", "\"ignore\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const JsonValue* v = values->find(c.id);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(compact_json(*v), c.compact);
  }
}

// NaN is expected at the low end of a control's range (cutoff 20, the first option word, velocity
// 0), and each infinity at its matching end.
TEST(PatchWriter, WritesNonFiniteValuesAsTheEngineWouldTakeThem) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Patch patch;
  patch.values[param_index("cutoff")] = nan;
  patch.values[param_index("volume")] = inf;
  patch.values[param_index("pan")] = -inf;
  patch.values[param_index("osc1_wave")] = nan;
  patch.sequence->patterns[0].steps[0].notes[0].velocity = nan;
  patch.sequence->patterns[0].steps[1].notes[0].velocity = inf;
  const JsonValue doc = written_document(patch);  // readable JSON
  const JsonValue* values = doc.find("values");
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(compact_json(*values->find("cutoff")), "20");
  EXPECT_EQ(compact_json(*values->find("volume")), "1");
  EXPECT_EQ(compact_json(*values->find("pan")), "-1");
  EXPECT_EQ(compact_json(*values->find("osc1_wave")), "\"sine\"");
  // A step row is [index, probability, ratchets, random ratchets, notes] and a note row is [pitch,
  // velocity, length, gate, accent, slide], so items[4].items[0].items[1] is the first note's
  // velocity.
  const JsonValue& steps = *doc.find("sequence")->find("patterns")->items[0].find("steps");
  EXPECT_EQ(compact_json(steps.items[0].items[4].items[0].items[1]), "0");
  EXPECT_EQ(compact_json(steps.items[1].items[4].items[0].items[1]), "1");
}

TEST(PatchWriter, WritesTempoAsBeatsPerMinute) {
  struct Case { std::uint32_t tempo; const char* text; };
  // Thousandths become the shortest decimal: 128500 gives 128.5, 120001 gives 120.001 and 99990
  // gives 99.99 with no trailing zero.
  const Case cases[] = {
      {120000, "\"tempo\": 120,"}, {128500, "\"tempo\": 128.5,"}, {400000, "\"tempo\": 400,"},
      {120001, "\"tempo\": 120.001,"}, {20000, "\"tempo\": 20,"}, {99990, "\"tempo\": 99.99,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tempo);
    Patch patch;
    patch.sequence->tempo = c.tempo;
    // The leading "\n " and the trailing comma and line feed anchor the tempo as a whole member
    // one level deep, not as part of another number.
    EXPECT_NE(write_patch_json(patch).find(std::string("\n ") + c.text + "\n"), std::string::npos);
  }
}

TEST(PatchWriter, EscapesTheNameAndKeepsNonAsciiLetters) {
  Patch patch;
  patch.name = "Say \"hi\"\\\tcaf\xC3\xA9\x01/";
  const std::string text = write_patch_json(patch);
  EXPECT_NE(text.find("\n \"name\": \"Say \\\"hi\\\"\\\\\\tcaf\xC3\xA9\\u0001/\",\n"), std::string::npos);
}

TEST(PatchWriter, WritesOnlyTheUsedChainEntries) {
  Patch patch;
  // With chain_length 1 only the 3 is written; none of the 7s may show up.
  patch.sequence->chain = {3, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  patch.sequence->chain_length = 1;
  patch.sequence->meter_beats = 7;
  patch.sequence->meter_unit = 8;
  // The largest 64-bit seed has to come out as an exact integer, not a rounded float.
  patch.sequence->seed = 18446744073709551615ull;
  const std::string text = write_patch_json(patch);
  EXPECT_NE(text.find("\n  \"chain\": [\n   3\n  ],\n  \"meter\": [\n   7,\n   8\n  ],\n"
                      "  \"seed\": 18446744073709551615,\n"),
            std::string::npos);
}

TEST(PatchWriter, WritesStepRows) {
  Patch patch;
  Sequence& s = *patch.sequence;
  // An empty sequence replaces the default one, so every pattern other than pattern 3 writes as
  // empty_pattern.
  s = Sequence{};
  Pattern& p = s.patterns[3];
  p.length = 4;
  p.division = 48;
  p.swing = 750;
  p.steps[5].probability = 50;                   // no notes, but not a default step
  p.steps[9].notes[0] = StepNote{};              // a used slot ...
  p.steps[9].notes[1].pitch = 99;                // ... and an unused one, not written
  p.steps[9].note_count = 1;
  p.steps[9].notes[0].pitch = 60;
  p.steps[9].notes[0].velocity = 1.0f;
  p.steps[60].note_count = 2;                    // beyond the length, written anyway
  p.steps[60].notes[0].velocity = 0.0f;
  p.steps[60].notes[0].accent = 1;
  p.steps[60].notes[1].velocity = 0.8f;
  p.steps[60].notes[1].length = 512;
  p.steps[60].notes[1].gate = 1000;
  p.steps[60].notes[1].slide = 1;
  p.steps[60].ratchets = 8;
  p.steps[60].random_ratchets = 1;
  p.steps[61].notes[4].pitch = 1;  // only an unused slot differs: left out
  const std::string text = write_patch_json(patch);

  // A pattern with only default steps writes "steps": [].
  const std::string empty_pattern = "   {\n    \"length\": 16,\n    \"division\": 16,\n    \"swing\": 0,\n    \"steps\": []\n   }";
  // Only non-default steps get rows, in index order, each with note_count notes. Step 9's note
  // shows the StepNote defaults besides its pitch and velocity: length 1, gate 500, no accent, no
  // slide.
  const std::string expected =
      "   {\n    \"length\": 4,\n    \"division\": 48,\n    \"swing\": 750,\n    \"steps\": [\n"
      "     [\n      5,\n      50,\n      1,\n      0,\n      []\n     ],\n"
      "     [\n      9,\n      100,\n      1,\n      0,\n      [\n       [\n        60,\n        1,\n"
      "        1,\n        500,\n        0,\n        0\n       ]\n      ]\n     ],\n"
      "     [\n      60,\n      100,\n      8,\n      1,\n      [\n"
      "       [\n        0,\n        0,\n        1,\n        500,\n        1,\n        0\n       ],\n"
      "       [\n        0,\n        0.8,\n        512,\n        1000,\n        0,\n        1\n       ]\n"
      "      ]\n     ]\n    ]\n   }";
  // Pattern 3 is the fourth of eight. patterns is the sequence's last member, and the sequence is
  // the document's last, so the text closes with " }\n}".
  const std::string patterns = "  \"patterns\": [\n" + empty_pattern + ",\n" + empty_pattern + ",\n" +
                               empty_pattern + ",\n" + expected + ",\n" + empty_pattern + ",\n" +
                               empty_pattern + ",\n" + empty_pattern + ",\n" + empty_pattern + "\n  ]\n }\n}";
  // The size check comes first so that substr is never called with a start past the end.
  ASSERT_GE(text.size(), patterns.size());
  EXPECT_EQ(text.substr(text.size() - patterns.size()), patterns);
}

}  // namespace
}  // namespace drovmere
