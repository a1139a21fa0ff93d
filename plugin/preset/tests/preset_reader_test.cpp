// The patch file reader: its three refusals, every repair and warning with
// its exact text, the order of warnings, and the sequence reader's repairs.

#include "plugin/preset/patch_reader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace drovmere {
namespace {

// The opening of a patch object with its format key but no closing brace, so each test appends its
// own fields and the final }.
const std::string HEAD = R"({"format": "drovmere-patch")";

// A base patch that differs from the default one in every part, so a kept
// value is told apart from a default.
Patch distinct_base() {
  Patch base;
  base.name = "Base";
  base.values[param_index("cutoff")] = 800.0f;
  base.values[param_index("osc1_wave")] = 1.0f;
  base.values[param_index("sustain")] = 0.9f;
  base.sequencer = 1;
  base.midi_in_mode = 1;
  // The sequence is edited through the base's own pointer, so tempo and seed differ from the demo
  // values as well.
  base.sequence->tempo = 99000;
  base.sequence->seed = 42;
  return base;
}

// Compares two patches by content; the sequences go through sequence_eq, so separate sequence
// objects with the same playing content pass.
void expect_same_patch(const Patch& a, const Patch& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.values, b.values);
  EXPECT_EQ(a.sequencer, b.sequencer);
  EXPECT_EQ(a.midi_in_mode, b.midi_in_mode);
  EXPECT_TRUE(sequence_eq(*a.sequence, *b.sequence));
}

// The size check, JSON parsing and the format key are the three ways to fail. Each refusal leaves
// result.ok() false, sets the exact error text and gives no warnings.
TEST(PatchReader, RefusesWhatIsNoPatch) {
  struct Case { const char* name; std::string text; std::string error; };
  const std::string not_a_patch = "it isn't a Drovmere patch (no \"format\": \"drovmere-patch\")";
  // HEAD plus } is 28 characters, so the trailing { is reported at column 29. In the cut-short
  // case the second line, "values": {, is 11 characters, so EOF falls at column 11. The over-1 MB
  // text is otherwise valid JSON followed by blanks, so only the size check refuses it. Format
  // matching is exact and case-sensitive, and a later duplicate key wins.
  const Case cases[] = {
      {"over 1 MB", HEAD + "}" + std::string(MAX_PATCH_BYTES, ' '), "the file is over 1 MB"},
      {"trailing document", HEAD + "}{}",
       "it isn't a complete JSON file (trailing characters at line 1 column 29)"},
      {"cut short", HEAD + ",\n\"values\": {",
       "it isn't a complete JSON file (EOF while parsing an object at line 2 column 11)"},
      {"too deep", HEAD + ", \"x\": " + std::string(200, '[') + "}",
       "it isn't a complete JSON file (recursion limit exceeded at line 1 column 162)"},
      {"empty object", "{}", not_a_patch},
      {"array", "[\"drovmere-patch\"]", not_a_patch},
      {"string", "\"drovmere-patch\"", not_a_patch},
      {"number", "5", not_a_patch},
      {"format in other case", R"({"format": "Drovmere-Patch"})", not_a_patch},
      {"format key in other case", R"({"Format": "drovmere-patch"})", not_a_patch},
      {"format not a string", R"({"format": 1})", not_a_patch},
      {"format with blank", R"({"format": "drovmere-patch "})", not_a_patch},
      {"later format counts", R"({"format": "drovmere-patch", "format": "other"})", not_a_patch},
  };
  const Patch base;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PatchReadResult result = read_patch_json(c.text, base);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error, c.error);
    EXPECT_TRUE(result.warnings.empty());
  }
}

// MAX_PATCH_BYTES is an inclusive limit. Padding with newlines, which JSON treats as whitespace,
// to exactly 1,000,000 bytes is read, and one more byte is refused.
TEST(PatchReader, AcceptsExactlyOneMegabyte) {
  std::string text = HEAD + ", \"name\": \"Big\"}";
  text += std::string(MAX_PATCH_BYTES - text.size(), '\n');
  ASSERT_EQ(text.size(), 1'000'000u);
  const PatchReadResult result = read_patch_json(text, Patch());
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.patch->name, "Big");

  text.push_back(' ');
  EXPECT_EQ(read_patch_json(text, Patch()).error, "the file is over 1 MB");
}

// When nothing besides the format is usable, the result equals the base. Unknown keys and a
// version are skipped, and a name, values or tempo of the wrong JSON type is ignored without a
// warning. The last text passes because its later format key wins.
TEST(PatchReader, FormatAloneGivesTheBaseBack) {
  const Patch base = distinct_base();
  for (const std::string& text : {HEAD + "}", HEAD + R"(, "version": 99, "unknown": [1, 2])" + "}",
                                 HEAD + R"(, "values": {}, "name": 5, "tempo": "fast"})",
                                 HEAD + R"(, "values": [1, 2], "name": null})",
                                 std::string(R"({"format": "other", "format": "drovmere-patch"})")}) {
    SCOPED_TRACE(text);
    const PatchReadResult result = read_patch_json(text, base);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_TRUE(result.warnings.empty());
    expect_same_patch(*result.patch, base);
    // The result must own a new sequence rather than share the base's.
    EXPECT_NE(result.patch->sequence.get(), base.sequence.get());
  }
}

// A values test row: the label, the JSON object placed under "values", the warnings expected in
// that order, and a check run on the read patch.
struct ValuesCase {
  const char* name;
  std::string values;  // the text of the "values" object
  std::vector<std::string> warnings;
  std::function<void(const Patch&)> check;
};

float value_of(const Patch& p, const char* id) { return p.values[param_index(id)]; }

TEST(PatchReader, ReadsValuesAndWarnsAboutWhatItCannotUse) {
  const Patch base = distinct_base();
  // Out-of-range numbers are clamped, and the warning names the control by its label and prints
  // the file's number in plain decimal (1e300 as 1 and 300 zeros, 1e-7 as 0.0000001). Non-numbers,
  // null included, keep the base value. Switch rows, sequencer and midi_in_mode take only their
  // exact option words and store the word's position. Numbers, labels, other letter case and
  // objects are refused with a warning quoting the value as JSON. A duplicate key takes its later
  // value.
  const ValuesCase cases[] = {
      {"in range, full precision", R"({"cutoff": 1234.5678, "res": 0.1})", {},
       [](const Patch& p) {
         // In-range numbers are kept at full float precision; the reader doesn't round them to
         // display precision.
         EXPECT_EQ(value_of(p, "cutoff"), 1234.5678f);
         EXPECT_EQ(value_of(p, "res"), 0.1f);
       }},
      {"above range", R"({"cutoff": 30000})", {"Brightness was 30000, outside its range, so it's now 20000."},
       [](const Patch& p) { EXPECT_EQ(value_of(p, "cutoff"), 20000.0f); }},
      {"below range", R"({"cutoff": -5.5})", {"Brightness was -5.5, outside its range, so it's now 20."},
       [](const Patch& p) { EXPECT_EQ(value_of(p, "cutoff"), 20.0f); }},
      {"far beyond the float range", R"({"res": 1e300})",
       {"Ring was 1" + std::string(300, '0') + ", outside its range, so it's now 16."},
       [](const Patch& p) { EXPECT_EQ(value_of(p, "res"), 16.0f); }},
      {"tiny number below a range", R"({"attack": 1e-7})",
       {"Fade in was 0.0000001, outside its range, so it's now 0.002."},
       [](const Patch& p) { EXPECT_EQ(value_of(p, "attack"), 0.002f); }},
      {"rounds onto the minimum as a float", R"({"vel_cutoff": -4.0000001})", {},
       [](const Patch& p) { EXPECT_EQ(value_of(p, "vel_cutoff"), -4.0f); }},
      {"not a number", R"({"sustain": "high"})", {"Hold wasn't a number, so it stays as it was."},
       [](const Patch& p) { EXPECT_EQ(value_of(p, "sustain"), 0.9f); }},
      {"null is not a number", R"({"mod3_amount": null})", {"Depth 3 wasn't a number, so it stays as it was."},
       [](const Patch& p) { EXPECT_EQ(value_of(p, "mod3_amount"), 0.0f); }},
      {"option word", R"({"osc1_wave": "custom", "filter_type": "notch", "lfo1_sync": "1/8d"})", {},
       [](const Patch& p) {
         // Option words become positions: custom is 4, notch is 3 and 1/8d is 8.
         EXPECT_EQ(value_of(p, "osc1_wave"), 4.0f);
         EXPECT_EQ(value_of(p, "filter_type"), 3.0f);
         EXPECT_EQ(value_of(p, "lfo1_sync"), 8.0f);
       }},
      {"numeral option word", R"({"unison_voices": "7"})", {},
       [](const Patch& p) { EXPECT_EQ(value_of(p, "unison_voices"), 6.0f); }},
      {"number for a switch", R"({"osc1_wave": 3})", {"Main shape: 3 isn't a position, so it stays as it was."},
       [](const Patch& p) { EXPECT_EQ(value_of(p, "osc1_wave"), 1.0f); }},
      {"label instead of word", R"({"osc1_wave": "Saw"})",
       {"Main shape: \"Saw\" isn't a position, so it stays as it was."},
       [](const Patch& p) { EXPECT_EQ(value_of(p, "osc1_wave"), 1.0f); }},
      {"word in other case", R"({"osc1_wave": "SAWTOOTH"})",
       {"Main shape: \"SAWTOOTH\" isn't a position, so it stays as it was."},
       [](const Patch& p) { EXPECT_EQ(value_of(p, "osc1_wave"), 1.0f); }},
      {"object for a switch", R"({"glide_mode": {"a": [1, "x\ty"]}})",
       {"Slide: {\"a\":[1,\"x\\ty\"]} isn't a position, so it stays as it was."}, [](const Patch&) {}},
      {"float for a switch", R"({"mod1_source": 2.0})",
       {"From 1: 2.0 isn't a position, so it stays as it was."}, [](const Patch&) {}},
      {"sequencer on", R"({"sequencer": "on"})", {}, [](const Patch& p) { EXPECT_EQ(p.sequencer, 1); }},
      {"sequencer off", R"({"sequencer": "off"})", {}, [](const Patch& p) { EXPECT_EQ(p.sequencer, 0); }},
      {"sequencer unknown word", R"({"sequencer": true})", {"Steps: true isn't a position, so it stays as it was."},
       [](const Patch& p) { EXPECT_EQ(p.sequencer, 1); }},
      {"midi-in ignore", R"({"midi_in_mode": "ignore"})", {}, [](const Patch& p) { EXPECT_EQ(p.midi_in_mode, 2); }},
      {"midi-in transpose", R"({"midi_in_mode": "transpose"})", {},
       [](const Patch& p) { EXPECT_EQ(p.midi_in_mode, 0); }},
      {"midi-in by number", R"({"midi_in_mode": 2})", {"Keys do: 2 isn't a position, so it stays as it was."},
       [](const Patch& p) { EXPECT_EQ(p.midi_in_mode, 1); }},
      {"later duplicate counts", R"({"cutoff": 30000, "cutoff": 500})", {},
       [](const Patch& p) { EXPECT_EQ(value_of(p, "cutoff"), 500.0f); }},
      {"unknown keys ignored", R"({"Cutoff": 5, "reference": "pattern", "wave": 1})", {},
       [](const Patch& p) { EXPECT_EQ(value_of(p, "cutoff"), 800.0f); }},
      {"warnings in controls-table order",
       R"({"volume": 5, "cutoff": 30000, "midi_in_mode": "x", "osc1_wave": 9, "sustain": [], "harmonic_2": -1})",
       {"Main shape: 9 isn't a position, so it stays as it was.",
        "Octave was -1, outside its range, so it's now 0.",
        "Brightness was 30000, outside its range, so it's now 20000.",
        "Hold wasn't a number, so it stays as it was.",
        "Loudness was 5, outside its range, so it's now 1.",
        "Keys do: \"x\" isn't a position, so it stays as it was."},
       [](const Patch& p) {
         // Warnings follow the controls table, not the key order in the file nor the row index.
         // Cutoff is row 0, yet its warning comes third, after the shape and octave warnings.
         EXPECT_EQ(value_of(p, "volume"), 1.0f);
         EXPECT_EQ(value_of(p, "harmonic_2"), 0.0f);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case wraps its values object in a complete patch, read on top of the distinct base.
    const PatchReadResult result = read_patch_json(HEAD + ", \"values\": " + c.values + "}", base);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.warnings, c.warnings);
    c.check(*result.patch);
    // Everything the case does not name keeps the base value.
    EXPECT_EQ(result.patch->name, "Base");
    EXPECT_TRUE(sequence_eq(*result.patch->sequence, *base.sequence));
  }
}

// Rows the file names replace base values, and every other row keeps the base value rather than a
// table default. sequencer and midi_in_mode also keep the base's settings.
TEST(PatchReader, ValuesFromADefaultBaseStayAtBaseWhenMissing) {
  const Patch base = distinct_base();
  const PatchReadResult result = read_patch_json(HEAD + R"(, "values": {"drive": 0.5}})", base);
  ASSERT_TRUE(result.ok());
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    SCOPED_TRACE(PARAM_SPECS[i].id);
    EXPECT_EQ(result.patch->values[i], i == param_index("drive") ? 0.5f : base.values[i]);
  }
  EXPECT_EQ(result.patch->sequencer, 1);
  EXPECT_EQ(result.patch->midi_in_mode, 1);
}

// Names are decoded from JSON escapes and cut to 200 code points, not bytes. A non-string name
// keeps the base name without a warning.
TEST(PatchReader, ReadsTheName) {
  struct Case { const char* name; std::string json; std::string expected; };
  const std::string e_acute = "\xC3\xA9";
  std::string two_hundred_e;
  // Each e_acute is two bytes but one code point, so 200 of them make 400 bytes and are all kept,
  // while the zz after them is cut.
  for (int i = 0; i < 200; ++i) two_hundred_e += e_acute;
  const Case cases[] = {
      {"plain", "\"Bass\"", "Bass"},
      {"escapes", R"("a\"b\\c\tcaf\u00e9")", "a\"b\\c\tcaf" + e_acute},
      {"empty", "\"\"", ""},
      {"250 letters cut to 200", "\"" + std::string(250, 'x') + "\"", std::string(200, 'x')},
      {"exactly 200", "\"" + std::string(200, 'y') + "\"", std::string(200, 'y')},
      {"cut by code points", "\"" + two_hundred_e + "zz\"", two_hundred_e},
      {"not a string keeps the base name", "[\"x\"]", "Base"},
  };
  const Patch base = distinct_base();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PatchReadResult result = read_patch_json(HEAD + ", \"name\": " + c.json + "}", base);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(result.patch->name, c.expected);
  }
}

// Tempo is stored as the file's number times 1000, rounded to the nearest whole value and clamped
// to 20000..400000. For example, 60.0006 gives 60000.6 and so 60001, while 10 and -5 rise to
// 20000. Strings and null keep the base's 99000, and no tempo value gives a warning.
TEST(PatchReader, ReadsTheTempo) {
  struct Case { const char* json; std::uint32_t tempo; };
  const Case cases[] = {
      {"128.5", 128500}, {"10", 20000}, {"1000", 400000}, {"\"fast\"", 99000}, {"-5", 20000},
      {"1e300", 400000}, {"120", 120000}, {"120.0004", 120000}, {"60.0006", 60001}, {"null", 99000},
  };
  const Patch base = distinct_base();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const PatchReadResult result = read_patch_json(HEAD + ", \"tempo\": " + c.json + "}", base);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(result.patch->sequence->tempo, c.tempo);
    // Without "sequence" the base sequence stays, with the new tempo.
    Sequence expected = *base.sequence;
    expected.tempo = c.tempo;
    EXPECT_TRUE(sequence_eq(*result.patch->sequence, expected));
  }
}

// A sequence test row: the label, the JSON under "sequence", the single warning expected if any,
// and the edits that turn a fresh sequence into the expected result.
struct SequenceCase {
  const char* name;
  std::string sequence;  // the text of the "sequence" value
  std::string warning;   // empty: none
  std::function<void(Sequence&)> expected;  // changes to a fresh sequence (seed 0)
};

// A default-constructed Sequence, not the demo, with only tempo and seed set; this is what the
// sequence reader starts from.
Sequence fresh_sequence(std::uint32_t tempo, std::uint64_t seed) {
  Sequence s;
  s.tempo = tempo;
  s.seed = seed;
  return s;
}

// Every part the sequence reader can't use adds to one counted warning, worded for one part or for
// several. A sequence that isn't an object, or has no patterns array, counts as one part and is
// dropped whole, getting INITIAL_SEED instead of the file's seed. An empty patterns array gives no
// warning.
TEST(PatchReader, ReadsTheSequenceAndCountsWhatItDrops) {
  const std::string one = "1 part of the file's step patterns couldn't be read and were left out.";
  const auto parts = [](int n) {
    return std::to_string(n) + " parts of the file's step patterns couldn't be read and were left out.";
  };
  const std::string d = R"("division": 16)";  // a pattern needs a division to count nothing
  // Seeds are taken only as non-negative integers up to the largest 64-bit value. Each of the
  // first eight array elements sets the pattern at its position, and non-objects are skipped
  // without being counted. A pattern without an integer division that the reader accepts counts as
  // one part, yet its other fields are still read; 7, 0, 512, 16.0 and 3840 are all refused.
  // Length is clamped to 1..64, swing is capped at 750, and a negative swing is left as it was.
  const SequenceCase cases[] = {
      {"not an object", "5", one, [](Sequence& s) { s.seed = INITIAL_SEED; }},
      {"empty object", "{}", one, [](Sequence& s) { s.seed = INITIAL_SEED; }},
      {"no patterns", R"({"seed": 9, "chain": [1]})", one, [](Sequence& s) { s.seed = INITIAL_SEED; }},
      {"patterns not an array", R"({"patterns": {}, "seed": 9})", one,
       [](Sequence& s) { s.seed = INITIAL_SEED; }},
      {"no patterns at all", R"({"patterns": []})", "", [](Sequence&) {}},
      {"seed", R"({"patterns": [], "seed": 7})", "", [](Sequence& s) { s.seed = 7; }},
      {"negative seed", R"({"patterns": [], "seed": -7})", "", [](Sequence&) {}},
      {"fraction seed", R"({"patterns": [], "seed": 7.5})", "", [](Sequence&) {}},
      {"largest seed", R"({"patterns": [], "seed": 18446744073709551615})", "",
       [](Sequence& s) { s.seed = 18446744073709551615ull; }},
      {"pattern without division", R"({"patterns": [{}]})", one, [](Sequence&) {}},
      {"two patterns without division and a bad row",
       R"({"patterns": [{"steps": [[70, 100]]}, {"length": 3}]})", parts(3),
       [](Sequence& s) { s.patterns[1].length = 3; }},
      {"pattern fields", R"({"patterns": [{"length": 12, "division": 48, "swing": 300}]})", "",
       [](Sequence& s) {
         s.patterns[0].length = 12;
         s.patterns[0].division = 48;
         s.patterns[0].swing = 300;
       }},
      {"length 0, swing too large", R"({"patterns": [{"length": 0, "division": 1, "swing": 751}]})", "",
       [](Sequence& s) {
         s.patterns[0].length = 1;
         s.patterns[0].division = 1;
         s.patterns[0].swing = 750;
       }},
      {"length too large, bad swing", R"({"patterns": [{"length": 65, "division": 256, "swing": -1}]})", "",
       [](Sequence& s) {
         s.patterns[0].length = 64;
         s.patterns[0].division = 256;
       }},
      {"length not an integer", R"({"patterns": [{"length": 8.0, "division": 240}]})", "",
       [](Sequence& s) { s.patterns[0].division = 240; }},
      {"divisions that do not divide 3840",
       R"({"patterns": [{"division": 7}, {"division": 0}, {"division": 512}, {"division": 16.0}, {"division": 3840}]})",
       parts(5), [](Sequence&) {}},
      {"elements that are no object are skipped", R"({"patterns": [5, {"division": 12}, null]})", "",
       [](Sequence& s) { s.patterns[1].division = 12; }},
      {"elements after the eighth are ignored",
       R"({"patterns": [5, 5, 5, 5, 5, 5, 5, {"division": 3}, {"division": 7}]})", "",
       [](Sequence& s) { s.patterns[7].division = 3; }},
      {"steps not an array", "{\"patterns\": [{" + d + R"(, "steps": {"0": [1]}}]})", "", [](Sequence&) {}},
      {"bad step rows", "{\"patterns\": [{" + d + R"(, "steps": [[70, 100], [], 3, [-1], [5.0], ["1"], [64]]}]})",
       parts(7), [](Sequence&) {}},
      {"bare step row", "{\"patterns\": [{" + d + R"(, "steps": [[5]]}]})", "", [](Sequence&) {}},
      {"step settings", "{\"patterns\": [{" + d + R"(, "steps": [[5, 150, 0, 3], [6, 40, 12, 0], [7, "x", 2.0, 1.0]]}]})",
       "",
       [](Sequence& s) {
         // Step rows read [step, probability, ratchets, random hits]. The step must be an integer
         // from 0 to 63, or the row counts as a part. Probability is capped at 100, ratchets are
         // kept within 1..8, the random flag is capped at 1, and non-integer settings are left
         // alone. A step past the pattern length is still stored, and a bare [step] row changes
         // nothing.
         s.patterns[0].steps[5].probability = 100;
         s.patterns[0].steps[5].ratchets = 1;
         s.patterns[0].steps[5].random_ratchets = 1;
         s.patterns[0].steps[6].probability = 40;
         s.patterns[0].steps[6].ratchets = 8;
       }},
      {"step beyond the length", "{\"patterns\": [{" + d + R"(, "length": 2, "steps": [[63, 10]]}]})", "",
       [](Sequence& s) {
         s.patterns[0].length = 2;
         s.patterns[0].steps[63].probability = 10;
       }},
      {"note rows", "{\"patterns\": [{" + d + R"(, "steps": [[0, 100, 1, 0, [[60.5, 2], [-3, -1], [200, 0.5, 0, 0, 7, 1], [60, 0.25, 600, 2000, 0, 0], [1.4999, 0.5, 2.0, 3.5, 1.0, -1]]]]}]})",
       "",
       [](Sequence& s) {
         // Pitch rounds halves away from zero and is clamped to 0..127, so 60.5 gives 61 and 200
         // gives 127; velocity is clamped to 0..1. In the third and fourth positions, 600 becomes
         // 512, 2000 becomes 1000 and 0 becomes 1, while non-integers leave the note's default. A
         // note row that isn't an array, has fewer than two entries, or has a non-number in its
         // first two positions counts as a part. A notes value that isn't an array is ignored.
         Step& st = s.patterns[0].steps[0];
         st.note_count = 5;
         st.notes[0].pitch = 61;
         st.notes[0].velocity = 1.0f;
         st.notes[1].pitch = 0;
         st.notes[1].velocity = 0.0f;
         st.notes[2] = StepNote{0.5f, 1, 1, 127, 1, 1};
         st.notes[3] = StepNote{0.25f, 512, 1000, 60, 0, 0};
         st.notes[4] = StepNote{0.5f, 1, 500, 1, 0, 0};
       }},
      {"bad note rows", "{\"patterns\": [{" + d + R"(, "steps": [[0, 100, 1, 0, [[60], ["60", 1], [60, null], 5, []]]]}]})",
       parts(5), [](Sequence&) {}},
      {"notes list not an array", "{\"patterns\": [{" + d + R"(, "steps": [[0, 100, 1, 0, {"a": [60, 1]}]]}]})", "",
       [](Sequence&) {}},
      {"rows for one step add up their notes",
       "{\"patterns\": [{" + d + R"(, "steps": [[2, 50, 3, 1, [[60, 1], [61, 1], [62, 1]]], [2, 70, 2, 0, [[63, 1], [64, 1], [65, 1], [66, 1], [67, 1], [68, 1], [69, 1]]]]}]})",
       parts(2),
       [](Sequence& s) {
         // Rows naming the same step append their notes up to eight, and the two notes past that
         // count as parts. The later row's probability, ratchets and random flag replace the
         // earlier ones.
         Step& st = s.patterns[0].steps[2];
         st.note_count = 8;
         for (std::uint8_t n = 0; n < 8; ++n) {
           st.notes[n].pitch = static_cast<std::uint8_t>(60 + n);
           st.notes[n].velocity = 1.0f;
         }
         st.probability = 70;
         st.ratchets = 2;
         st.random_ratchets = 0;
       }},
      {"chain", R"({"patterns": [], "chain": [9, 2, "x", 3]})", "",
       [](Sequence& s) {
         // Chain entries must be integers naming a pattern from 0 to 7. Other entries are skipped
         // and the rest close up, at most 16 are kept, and a chain with no usable entry leaves the
         // fresh chain; none of this warns.
         s.chain[0] = 2;
         s.chain[1] = 3;
         s.chain_length = 2;
       }},
      {"chain with nothing usable", R"({"patterns": [], "chain": [8, -1, 1.0]})", "", [](Sequence&) {}},
      {"chain not an array", R"({"patterns": [], "chain": 3})", "", [](Sequence&) {}},
      {"chain longer than 16", R"({"patterns": [], "chain": [1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,2,2]})", "",
       [](Sequence& s) {
         s.chain.fill(1);
         s.chain_length = 16;
       }},
      {"meter", R"({"patterns": [], "meter": [7, 8]})", "",
       [](Sequence& s) {
         // Meter is read as [beats, unit], with at most 32 beats and a unit that is a power of
         // two, and extra elements are ignored. An invalid or short meter, 260 beats included,
         // leaves the fresh meter without a warning.
         s.meter_beats = 7;
         s.meter_unit = 8;
       }},
      {"meter edges", R"({"patterns": [], "meter": [32, 32, 5]})", "",
       [](Sequence& s) {
         s.meter_beats = 32;
         s.meter_unit = 32;
       }},
      {"meter unit not a power of two", R"({"patterns": [], "meter": [7, 6]})", "", [](Sequence&) {}},
      {"meter too many beats", R"({"patterns": [], "meter": [33, 4]})", "", [](Sequence&) {}},
      {"meter capped beats", R"({"patterns": [], "meter": [260, 4]})", "", [](Sequence&) {}},
      {"meter without unit", R"({"patterns": [], "meter": [3]})", "", [](Sequence&) {}},
      {"meter not an array", R"({"patterns": [], "meter": "3/4"})", "", [](Sequence&) {}},
  };
  const Patch base = distinct_base();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PatchReadResult result =
        read_patch_json(HEAD + R"(, "tempo": 140, "sequence": )" + c.sequence + "}", base);
    ASSERT_TRUE(result.ok()) << result.error;
    const std::vector<std::string> warnings =
        c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning};
    EXPECT_EQ(result.warnings, warnings);
    // The expected result starts fresh rather than from the base, because a read sequence replaces
    // the base's completely; only the tempo comes from the top-level key.
    Sequence expected = fresh_sequence(140000, 0);
    c.expected(expected);
    EXPECT_TRUE(sequence_eq(*result.patch->sequence, expected));
    // The reader also leaves no stray content in unused note slots or chain entries.
    EXPECT_TRUE(*result.patch->sequence == expected);
  }
}

// read_sequence fills its output from scratch, so nothing of the demo survives. It takes the tempo
// from its caller and returns the number of dropped parts, here zero.
TEST(PatchReader, ReadSequenceStartsFresh) {
  const JsonParseResult parsed = parse_json(R"({"patterns": [{"division": 8}], "seed": 3})");
  ASSERT_TRUE(parsed.ok());
  Sequence out = default_sequence();
  EXPECT_EQ(read_sequence(*parsed.value, 77000, out), 0u);
  Sequence expected = fresh_sequence(77000, 3);
  expected.patterns[0].division = 8;
  EXPECT_TRUE(out == expected);
}

// Warnings come values first and the sequence count second, whatever the key order in the file;
// tempo 1 is clamped to 20000 silently.
TEST(PatchReader, WarningsComeInOrderValuesThenSequence) {
  const std::string text = HEAD +
                           R"(, "sequence": {"patterns": [{}]}, "values": {"cutoff": 1e5}, "tempo": 1, "name": "N"})";
  const PatchReadResult result = read_patch_json(text, Patch());
  ASSERT_TRUE(result.ok());
  const std::vector<std::string> expected = {
      "Brightness was 100000, outside its range, so it's now 20000.",
      "1 part of the file's step patterns couldn't be read and were left out.",
  };
  EXPECT_EQ(result.warnings, expected);
  EXPECT_EQ(result.patch->sequence->tempo, 20000u);
  EXPECT_EQ(result.patch->name, "N");
}

}  // namespace
}  // namespace drovmere
