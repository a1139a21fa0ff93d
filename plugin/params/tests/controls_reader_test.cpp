// The controls-table reader: one faulty document per message, the edge cases
// that must still read, and the stop on a faulty embedded document.

#include <string>

#include <gtest/gtest.h>

#include "plugin/params/controls.hpp"

namespace drovmere {
namespace {

// Feeds small TOML documents to parse_controls and checks the ControlsParse it returns: on a fault
// the table is empty, message holds the bare reason, and error holds that reason, with line and
// column when the fault has a place in the text. MODULE and CONTROL_KEYS together form one valid
// module and one valid control. document() and without() build faulty or edge-case variants from
// them by replacing, dropping or adding lines. The cases cover unknown keys, wrong types, enum
// words, array lengths, positional records and the untagged Value of `default`, and also what the
// reader accepts without further checks. A death test checks that parse_controls_or_stop ends the
// process and quotes the escaped message.
const std::string MODULE = R"([[module]]
id = "m"
title = "M"
caption = "C"
)";

// A complete control, one key per line, so cases can drop or replace lines.
const std::string CONTROL_KEYS[] = {
    R"(id = "c")",         R"(module = "m")", R"(kind = "knob")", R"(position = [1, 2])",
    R"(label = "L")",      R"(term = "T")",   R"(tooltip = "Tt")", R"(tip = "Tp")",
    R"(min = 0)",          R"(max = 4)",      R"(default = 1.5)", R"(step = 0.5)",
    R"(unit = "Hz")",      R"(curve = "exp")", R"(skew = 0.5)",
};

// A document with one module and one control whose key `replace` (the part
// before " =") is replaced by `with` (dropped when empty); `extra` lines are
// added to the control.
std::string document(const std::string& replace = "", const std::string& with = "",
                     const std::string& extra = "") {
  // The module comes first, then a single `[[control]]` header, so every key line after it belongs
  // to that one control.
  std::string text = MODULE + "\n[[control]]\n";
  for (const std::string& line : CONTROL_KEYS) {
    // rfind(x, 0) == 0 is a prefix test. The " =" suffix keeps a short key from matching a longer
    // one: with replace "tip" the prefix is "tip =", so "tooltip = ..." is kept and only "tip =
    // ..." is replaced.
    if (!replace.empty() && line.rfind(replace + " =", 0) == 0) {
      // An empty `with` drops the line. For example, document("term") yields a control without
      // `term`, which the reader reports as a missing field.
      if (!with.empty()) text += with + "\n";
    } else {
      text += line + "\n";
    }
  }
  // `extra` comes after the last key of the control, so its lines are read as further keys of that
  // control.
  return text + extra;
}

// Removes only the first match. If the line is absent, the text comes back unchanged.
std::string without(std::string text, const std::string& line) {
  const std::size_t at = text.find(line);
  if (at != std::string::npos) text.erase(at, line.size());
  return text;
}

// The reader's expected-field list in declared order. It includes fernhook, options and
// option_labels, which CONTROL_KEYS leaves out. Its 18 names match the "struct Control with 18
// elements" of the positional cases.
const std::string CONTROL_FIELDS_TEXT =
    "one of `id`, `fernhook`, `module`, `kind`, `position`, `label`, `term`, `tooltip`, `tip`, "
    "`min`, `max`, `default`, `step`, `unit`, `curve`, `skew`, `options`, `option_labels`";

// Each case holds exactly one fault. message must equal the reason, and error must contain it,
// possibly after a placement header.
TEST(ControlsReader, ReportsEachFault) {
  struct Case {
    const char* name;
    std::string document;
    std::string message;
  };
  // The empty document shows that `module` is reported before `control`. The two ordering cases
  // differ: unknown keys are reported in document order (zeta before alpha), but missing fields in
  // declared order (label before tip, although both are absent).
  const Case cases[] = {
      {"top-level key not allowed", "extra = 1\n" + document(),
       "unknown field `extra`, expected `module` or `control`"},
      {"no control section", MODULE, "missing field `control`"},
      {"no module section", document().substr(MODULE.size()), "missing field `module`"},
      {"empty document reports module first", "", "missing field `module`"},
      {"single module table", "[module]\nid = \"m\"\n", "invalid type: map, expected a sequence"},
      {"module list is a number", "module = 5\n", "invalid type: integer `5`, expected a sequence"},
      {"module element is a number", "module = [1]\n", "invalid type: integer `1`, expected struct Module"},
      {"control element is a text", "control = [\"x\"]\n" + MODULE,
       "invalid type: string \"x\", expected struct Control"},
      {"module element is a boolean", "module = [true]\n",
       "invalid type: boolean `true`, expected struct Module"},
      {"module element is a date", "module = [1979-05-27]\n",
       "unknown field `$__toml_private_datetime`, expected one of `id`, `title`, `caption`"},
      {"module key not allowed", MODULE + "colour = \"red\"\n",
       "unknown field `colour`, expected one of `id`, `title`, `caption`"},
      {"control key not allowed", document("", "", "colour = \"red\"\n"),
       "unknown field `colour`, expected " + CONTROL_FIELDS_TEXT},
      {"first unknown key in document order", document("", "", "zeta = 1\nalpha = 2\n"),
       "unknown field `zeta`, expected " + CONTROL_FIELDS_TEXT},
      {"module field missing", "[[module]]\nid = \"m\"\ntitle = \"M\"\n", "missing field `caption`"},
      {"control field missing", document("term"), "missing field `term`"},
      {"first missing field in declared order", without(document("tip"), "label = \"L\"\n"),
       "missing field `label`"},
      {"text field holds a number", document("label", "label = 3"),
       "invalid type: integer `3`, expected a string"},
      {"text field holds a float", document("label", "label = 2.0"),
       "invalid type: floating point `2.0`, expected a string"},
      {"fernhook holds a number", document("", "", "fernhook = 7\n"),
       "invalid type: integer `7`, expected a string"},
      {"number field holds a text", document("min", "min = \"0\""),
       "invalid type: string \"0\", expected f64"},
      {"kind with a capital", document("kind", "kind = \"Knob\""),
       "unknown variant `Knob`, expected one of `knob`, `fader`, `switch`"},
      {"kind is a number", document("kind", "kind = 1"),
       "invalid type: integer `1`, expected enum ControlKind"},
      {"curve not a curve word", document("curve", "curve = \"cubic\""),
       "unknown variant `cubic`, expected one of `linear`, `log`, `exp`"},
      {"position with one element", document("position", "position = [1]"),
       "invalid length 1, expected an array of length 2"},
      {"position with a negative row", document("position", "position = [-1, 2]"),
       "invalid value: integer `-1`, expected u32"},
      {"position beyond 32 bits", document("position", "position = [4294967296, 2]"),
       "invalid value: integer `4294967296`, expected u32"},
      {"position with a fraction", document("position", "position = [1.5, 2]"),
       "invalid type: floating point `1.5`, expected u32"},
      {"position is a text", document("position", "position = \"1,2\""),
       "invalid type: string \"1,2\", expected an array of length 2"},
      {"default is a boolean", document("default", "default = true"),
       "data did not match any variant of untagged enum Value"},
      {"default is an array", document("default", "default = [1]"),
       "data did not match any variant of untagged enum Value"},
      {"options is a text", document("", "", "options = \"a\"\n"),
       "invalid type: string \"a\", expected a sequence"},
      {"option label is a number", document("", "", "option_labels = [\"a\", 1]\n"),
       "invalid type: integer `1`, expected a string"},
      {"positional module too short", "module = [[\"m\", \"M\"]]\n",
       "invalid length 2, expected struct Module with 3 elements"},
      {"positional control with its id only", "control = [[\"c\"]]\n" + MODULE,
       "invalid length 2, expected struct Control with 18 elements"},
      {"positional control up to its kind", "control = [[\"c\", \"f\", \"m\", \"knob\"]]\n" + MODULE,
       "invalid length 4, expected struct Control with 18 elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ControlsParse result = parse_controls(c.document);
    // A fault never leaves a partial table.
    EXPECT_FALSE(result.table.has_value());
    EXPECT_EQ(result.message, c.message);
    // The stream output prints the whole error when the reason is not found in it.
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
  }
}

// A placed error has a header with line and column, a gutter line, the offending source line, a
// caret under the column, and then the reason. In "title = 5" the value starts at column 9,
// because "title = " is 8 characters. A missing top-level key has no place, so its error is the
// bare reason.
TEST(ControlsReader, PlacesFaultsInTheDocument) {
  struct Case {
    const char* name;
    std::string document;
    std::string error;
  };
  const Case cases[] = {
      {"unknown module key", MODULE + "colour = \"red\"\n",
       "TOML parse error at line 5, column 1\n"
       "  |\n"
       "5 | colour = \"red\"\n"
       "  | ^\n"
       "unknown field `colour`, expected one of `id`, `title`, `caption`"},
      {"wrong value type", "[[module]]\nid = \"m\"\ntitle = 5\ncaption = \"C\"\n",
       "TOML parse error at line 3, column 9\n"
       "  |\n"
       "3 | title = 5\n"
       "  |         ^\n"
       "invalid type: integer `5`, expected a string"},
      {"missing top-level key has no place", MODULE, "missing field `control`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_controls(c.document).error, c.error);
  }
}

TEST(ControlsReader, SyntaxErrorsCarryTheirLine) {
  struct Case {
    const char* name;
    std::string document;
    std::string place;
  };
  const Case cases[] = {
      {"unterminated array", MODULE + "x = [1, 2\n", "line 5"},
      {"key written twice", "[[module]]\nid = \"a\"\nid = \"b\"\n", "line 3"},
      {"bare word value", "[[module]]\nid = tru\n", "line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ControlsParse result = parse_controls(c.document);
    EXPECT_FALSE(result.table.has_value());
    EXPECT_FALSE(result.message.empty());
    EXPECT_NE(result.error.find("TOML parse error at " + c.place + ","), std::string::npos) << result.error;
  }
}

// Absent optional keys read as an empty fernhook and empty options and option_labels. position
// becomes two u32 values, and default becomes a Value holding the double 1.5.
TEST(ControlsReader, ReadsFieldsAndDefaults) {
  const ControlsParse plain = parse_controls(document());
  ASSERT_TRUE(plain.table.has_value()) << plain.error;
  ASSERT_EQ(plain.table->modules.size(), 1u);
  EXPECT_EQ(plain.table->modules[0].caption, "C");
  ASSERT_EQ(plain.table->controls.size(), 1u);
  const Control& c = plain.table->controls[0];
  EXPECT_FALSE(c.fernhook.has_value());
  EXPECT_TRUE(c.options.empty());
  EXPECT_TRUE(c.option_labels.empty());
  EXPECT_EQ(c.kind, ControlKind::knob);
  EXPECT_EQ(c.curve, ControlCurve::exp);
  EXPECT_EQ(c.position, (std::array<std::uint32_t, 2>{1, 2}));
  EXPECT_EQ(c.min, 0.0);
  EXPECT_EQ(c.max, 4.0);
  EXPECT_EQ(c.default_value, Value(1.5));
  EXPECT_EQ(c.skew, 0.5);

  // options and option_labels keep document order ("b" before "a"); they are not sorted.
  const ControlsParse full = parse_controls(
      document("", "", "fernhook = \"k\"\noptions = [\"b\", \"a\"]\noption_labels = [\"B\", \"A\"]\n"));
  ASSERT_TRUE(full.table.has_value()) << full.error;
  const Control& f = full.table->controls[0];
  EXPECT_EQ(f.fernhook, std::optional<std::string>("k"));
  EXPECT_EQ(f.options, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(f.option_labels, (std::vector<std::string>{"B", "A"}));
}

// The variant of Value follows the TOML type. A quoted "1" stays a string, while the bare integer
// 1 becomes the double 1.0.
TEST(ControlsReader, ReadsValueForms) {
  struct Case {
    const char* name;
    std::string line;
    Value expected;
  };
  const Case cases[] = {
      {"quoted numeral stays a text", "default = \"1\"", Value(std::string("1"))},
      {"bare integer is a number", "default = 1", Value(1.0)},
      {"float", "default = 7.0", Value(7.0)},
      {"word", "default = \"sawtooth\"", Value(std::string("sawtooth"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ControlsParse result = parse_controls(document("default", c.line));
    ASSERT_TRUE(result.table.has_value()) << result.error;
    EXPECT_EQ(result.table->controls[0].default_value, c.expected);
  }
}

// The reader checks shape and types only. It does not resolve a control's module id against the
// modules, and it does not check a default word against options. Inline tables and an empty
// control array are accepted.
TEST(ControlsReader, ChecksNothingBeyondTheSchema) {
  struct Case {
    const char* name;
    std::string document;
  };
  const Case cases[] = {
      {"three-element position", document("position", "position = [3, 4, 5]")},
      {"unknown module", document("module", "module = \"nowhere\"")},
      {"default word not among options",
       document("default", "default = \"zz\"", "options = [\"a\"]\noption_labels = [\"A\"]\n")},
      {"log curve", document("curve", "curve = \"log\"")},
      {"inline tables", "module = [{id = \"m\", title = \"M\", caption = \"C\"}]\ncontrol = []\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ControlsParse result = parse_controls(c.document);
    EXPECT_TRUE(result.table.has_value()) << result.error;
    // A successful read leaves error empty.
    EXPECT_TRUE(result.error.empty());
  }
  // A position with three elements is accepted and keeps its first two, so [3, 4, 5] reads as {3,
  // 4}. A single element, by contrast, is rejected above.
  const ControlsParse three = parse_controls(cases[0].document);
  ASSERT_TRUE(three.table.has_value());
  EXPECT_EQ(three.table->controls[0].position, (std::array<std::uint32_t, 2>{3, 4}));
}

// Records may be arrays whose elements follow the declared field order: id, fernhook, module,
// kind, position, label, term, tooltip, tip, min, max, default, step, unit, curve, skew, options,
// option_labels. The first control omits both trailing lists and gets empty ones. The second
// control omits option_labels. The module's fourth element, "ignored", is skipped.
TEST(ControlsReader, ReadsRecordsByPosition) {
  const std::string positional = R"(module = [["m", "M", "C", "ignored"]]
control = [["c", "f", "m", "switch", [2, 1], "L", "T", "Tt", "Tp", 0, 2, "b", 1, "", "linear", 1.0],
           ["d", "g", "m", "fader", [1, 1], "L", "T", "Tt", "Tp", 0, 1, 0.5, 0.01, "", "linear", 1.0, ["x"]]]
)";
  const ControlsParse result = parse_controls(positional);
  ASSERT_TRUE(result.table.has_value()) << result.error;
  EXPECT_EQ(result.table->modules[0].caption, "C");
  ASSERT_EQ(result.table->controls.size(), 2u);
  const Control& c = result.table->controls[0];
  EXPECT_EQ(c.fernhook, std::optional<std::string>("f"));
  EXPECT_EQ(c.kind, ControlKind::switch_);
  EXPECT_EQ(c.position, (std::array<std::uint32_t, 2>{2, 1}));
  EXPECT_EQ(c.default_value, Value(std::string("b")));
  EXPECT_TRUE(c.options.empty());
  EXPECT_EQ(result.table->controls[1].options, (std::vector<std::string>{"x"}));
  EXPECT_TRUE(result.table->controls[1].option_labels.empty());
}

// The stop message is "controls.toml parses: " followed by the reason in double quotes. In the
// patterns, "\\." matches a literal dot and "\\|" matches a literal pipe. "\\\\n" matches a
// backslash followed by n, which is how each line break of the placed error appears once escaped.
TEST(ControlsReaderDeathTest, FaultyDocumentStopsWithTheReadersMessage) {
  EXPECT_DEATH((void)parse_controls_or_stop(""), "controls\\.toml parses: \"missing field `module`\"");
  // Line breaks and quotes of the message are escaped inside the quotes.
  EXPECT_DEATH((void)parse_controls_or_stop("[[module]]\nid = 5\n"),
               "controls\\.toml parses: \"TOML parse error at line 2, column 6\\\\n  \\|\\\\n2 \\| id = 5"
               "\\\\n.*invalid type: integer `5`, expected a string\"");
}

}  // namespace
}  // namespace drovmere
