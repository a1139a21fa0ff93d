/*
 * Checks the readout helpers that turn a face control and its value into 15-column lines of text,
 * with widths counted in characters rather than bytes. Switch and knob controls are built by two
 * small builders or taken from the embedded set by id, and each helper's output is compared with
 * expected strings. The label that readout_label picks decides how control_readout_line splits a
 * line into label, gap and value, so several controls appear in both tests.
 */
#include "plugin/face/plate/readout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/face/text/text_metrics.hpp"

namespace drovmere {
namespace {

std::string spaces(std::size_t n) { return std::string(n, ' '); }

// Gives the switch one option per label, each filled with the same placeholder string, so option
// and label counts match; max is the last index, so three labels give max 2.
FaceControl switch_control(std::string term, std::vector<std::string> labels) {
  FaceControl c;
  c.kind = ControlKind::switch_;
  c.term = std::move(term);
  c.option_labels = std::move(labels);
  c.options.resize(c.option_labels.size(), "option");
  // The empty check keeps size() - 1 from wrapping around to a huge value when there are no
  // labels.
  c.max = static_cast<double>(c.options.empty() ? 0 : c.options.size() - 1);
  return c;
}

// Sets only kind, term, range and unit; every other field keeps its default.
FaceControl knob_control(std::string term, double min, double max, std::string unit) {
  FaceControl c;
  c.kind = ControlKind::knob;
  c.term = std::move(term);
  c.min = min;
  c.max = max;
  c.unit = std::move(unit);
  return c;
}

TEST(ReadoutChars, PadsAndCutsToFifteenCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"empty is fifteen spaces", "", spaces(15)},
      {"three letters padded", "abc", "abc" + spaces(12)},
      {"exactly fifteen kept", "123456789012345", "123456789012345"},
      {"twenty cut to the first fifteen", "abcdefghijklmnopqrst", "abcdefghijklmno"},
      {"multi-byte characters counted once", "\u2212" "12.0 st", "\u2212" "12.0 st" + spaces(7)},
      {"cut between multi-byte characters", std::string(10, 'x') + "\u2013\u2013\u2013\u2013\u2013\u2013",
       std::string(10, 'x') + "\u2013\u2013\u2013\u2013\u2013"},
      {"trailing spaces are kept as characters", "a" + spaces(20), "a" + spaces(14)},
      // A broken byte becomes one replacement character, so the line stays
      // valid text of 15 characters.
      {"malformed byte", std::string("\xFF") + "x", "\uFFFDx" + spaces(13)},
  };
  // SCOPED_TRACE puts the case's name into any failure message from this loop pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadoutLine line = readout_chars(c.text);
    EXPECT_EQ(line.text(), c.line);
    // Each result must be exactly READOUT_COLUMNS characters, including the cut, multi-byte and
    // malformed inputs.
    EXPECT_EQ(char_count(line.text()), READOUT_COLUMNS);
  }
}

TEST(ReadoutChars, DefaultLineIsBlank) { EXPECT_EQ(ReadoutLine().text(), spaces(15)); }

// Upper-casing can lengthen the text: "Straße" has 6 characters but gives the 7-character
// "STRASSE", which is then padded to 15.
TEST(IdleReadout, ShowsTheUpperCasedTitleOverABlankLine) {
  struct Case {
    const char* name;
    std::string title;
    std::string first;
  };
  const std::vector<Case> cases = {
      {"Filter", "Filter", "FILTER" + spaces(9)},
      {"sharp s becomes two letters", "Stra\u00DFe", "STRASSE" + spaces(8)},
      {"long title cut", "Modulation matrix", "MODULATION MATR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // idle_readout returns two lines, and the second is always expected blank here.
    const auto lines = idle_readout(c.title);
    EXPECT_EQ(lines[0].text(), c.first);
    EXPECT_EQ(lines[1].text(), spaces(15));
  }
}

TEST(ReadoutLabel, TriesTheWholeTermThenItsLastThenItsFirstPiece) {
  struct Case {
    const char* name;
    FaceControl control;
    std::string label;
  };
  // Each fit is judged against the widest value, not the one shown: "Triangle" is 8 wide, so "OSC
  // 1 WAVE" needs 10 + 1 + 8 = 19 columns and falls back to "WAVE".
  const std::vector<Case> cases = {
      // 10 + 1 + 8 = 19 columns for the whole term; WAVE needs 13.
      {"last piece", switch_control("Osc 1 wave", {"Sine", "Triangle", "Saw"}), "WAVE"},
      // Whole term 17, last piece 11, first piece 3 against values of 10.
      {"first piece", switch_control("Mod 1 destination", {"Pitch", "LFO 1 rate"}), "MOD"},
      // 10, 4 and 3 are all too long beside a 12-character value.
      {"none fits", switch_control("LFO 1 sync", {"Free", "1/16 triplet"}), ""},
      {"whole term fits", switch_control("Osc 1 wave", {"Sine"}), "OSC 1 WAVE"},
      {"no option labels leaves 14 columns", switch_control("Fourteen chars", {}), "FOURTEEN CHARS"},
      {"fifteen is too long even alone", switch_control("Fifteen chars!!", {}), "CHARS!!"},
      {"label widths counted in characters",
       switch_control("Ab cd", {"\u2013\u2013\u2013\u2013\u2013\u2013\u2013\u2013\u2013"}), "AB CD"},
      {"consecutive spaces give an empty last piece", switch_control("Long term  ", {"1234567890"}), ""},
      {"upper-casing may lengthen the term", switch_control("\u00DF\u00DF\u00DF\u00DF\u00DF", {"12345678"}),
       ""},
      // Knob ends "0%" and "100%": 4 columns of value, so up to 10 of label.
      {"knob measures both ends of its range", knob_control("Drive amount", 0.0, 1.0, ""), "AMOUNT"},
      {"knob with a short term", knob_control("Level", 0.0, 1.0, ""), "LEVEL"},
      // "−12.0 st" and "+12.0 st" are 8 characters.
      {"signed range", knob_control("Fine tune", -12.0, 12.0, "st"), "TUNE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // readout_label takes no value, so a control's label stays the same at every position.
    EXPECT_EQ(readout_label(c.control), c.label);
  }
}

TEST(ControlReadoutLine, FitsLabelGapAndValueIntoFifteenColumns) {
  struct Case {
    const char* name;
    FaceControl control;
    double value;
    std::string line;
  };
  // Each line is the label, a gap, then the value right-aligned: "WAVE" (4) and "TRIANGLE" (8)
  // leave a 3-space gap to fill 15 columns.
  const std::vector<Case> cases = {
      {"switch value upper-cased", switch_control("Osc 1 wave", {"Sine", "Triangle", "Saw"}), 1.0,
       "WAVE   TRIANGLE"},
      {"first piece and a two-space gap", switch_control("Mod 1 destination", {"Pitch", "LFO 1 rate"}), 1.0,
       "MOD  LFO 1 RATE"},
      {"empty label leaves the value right-aligned", switch_control("LFO 1 sync", {"Free", "1/16 triplet"}),
       1.0, "   1/16 TRIPLET"},
      {"short value padded", switch_control("LFO 1 sync", {"Free", "1/16 triplet"}), 0.0, spaces(11) + "FREE"},
      {"switch index past the labels shows no value", switch_control("Osc 1 wave", {"Sine", "Saw"}), 7.0,
       "OSC 1 WAVE" + spaces(5)},
      {"knob value is not upper-cased", knob_control("Decay", 0.0, 10.0, "s"), 0.25, "DECAY    250 ms"},
      {"signed knob value", knob_control("Fine tune", -12.0, 12.0, "st"), -3.0, "TUNE    \u22123.0 st"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A knob value is formatted with its unit, so 0.25 with unit "s" reads "250 ms".
    EXPECT_EQ(control_readout_line(c.control, c.value).text(), c.line);
  }
}

// A label and a value of 8 characters each (16 together) still get one space
// between them; the line is cut after 15 characters, losing the value's end.
TEST(ControlReadoutLine, KeepsOneSpaceAndCutsTheValueWhenTooLong) {
  // The ends read "0.0 st" and "9.0 st" (6 columns), so the 8-letter term
  // fits whole; values outside the range may read wider.
  const FaceControl knob = knob_control("Abcdefgh", 0.0, 9.0, "st");
  // ASSERT stops the test here, because every expected line below assumes this label.
  ASSERT_EQ(readout_label(knob), "ABCDEFGH");
  struct Case {
    const char* name;
    double value;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"14 columns get the one space exactly", 5.0, "ABCDEFGH 5.0 st"},
      {"16 columns keep one space and lose the unit's end", 999.5, "ABCDEFGH 999.5 "},
      {"much longer values are cut too", 12345.0, "ABCDEFGH 12345."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Values outside the range can be wider than the ends the label was fitted to, so only the
    // line's end is lost.
    EXPECT_EQ(control_readout_line(knob, c.value).text(), c.line);
  }
}

// These ids name embedded controls whose option lists differ from the hand-built ones: index 7 of
// mod1_dest reads "LFO 1 RATE".
TEST(ControlReadoutLine, EmbeddedSwitchesShowTheirLines) {
  struct Case {
    const char* id;
    double value;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"osc1_wave", 1.0, "WAVE   TRIANGLE"},
      {"mod1_dest", 7.0, "MOD  LFO 1 RATE"},
      {"lfo1_sync", 2.0, "   1/16 TRIPLET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The expected lines match the hand-built cases above, so the embedded controls get the same
    // label and gap choices.
    EXPECT_EQ(control_readout_line(control_by_id(c.id), c.value).text(), c.line);
  }
}

// A switch reports its option count, and zero options give "0 positions"; a knob joins its two
// formatted ends with an en dash.
TEST(RangeText, CountsPositionsOrJoinsTheEndsWithAnEnDash) {
  struct Case {
    const char* name;
    FaceControl control;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"switch of 5", switch_control("Wave", {"a", "b", "c", "d", "e"}), "5 positions"},
      {"switch of 17", control_by_id("lfo1_sync"), "17 positions"},
      {"switch without options", switch_control("Wave", {}), "0 positions"},
      {"plain amount", knob_control("Level", 0.0, 1.0, ""), "0% \u2013 100%"},
      {"seconds", knob_control("Decay", 0.001, 10.0, "s"), "1 ms \u2013 10.00 s"},
      {"signed", knob_control("Fine", -12.0, 12.0, "st"), "\u221212.0 st \u2013 +12.0 st"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ends use the knob's own value format, so 0.001 s reads "1 ms" and the signed ends carry
    // a minus or a plus sign.
    EXPECT_EQ(range_text(c.control), c.text);
  }
}

}  // namespace
}  // namespace drovmere
