#pragma once
// The controls table: the embedded TOML document that describes every
// faceplate module and control, its strict reader, and the process-wide
// parsed table.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace drovmere {

// A control's kind. `switch` is a C++ keyword, hence the trailing underscore.
enum class ControlKind : std::uint8_t { knob = 0, fader = 1, switch_ = 2 };

// The controls table's word for a control's travel mapping, kept for reading
// and describing a control; the `skew` number alone decides the mapping.
enum class ControlCurve : std::uint8_t { linear = 0, log = 1, exp = 2 };

// A control's default: a number (knobs, faders) or an option word (switches).
// A quoted numeral stays a text.
using Value = std::variant<double, std::string>;

struct Module {
  std::string id;
  std::string title;    // panel heading, and the group of its host parameters
  std::string caption;  // one sentence shown with the title
};

struct Control {
  std::string id;
  std::optional<std::string> fernhook;  // the earlier synthesiser's patch key; read by nothing
  std::string module;                   // id of the module holding the control
  ControlKind kind = ControlKind::knob;
  std::array<std::uint32_t, 2> position{};  // [row, column] in its module, from 1
  std::string label;
  std::string term;
  std::string tooltip;
  std::string tip;
  double min = 0.0;
  double max = 0.0;
  Value default_value;
  double step = 0.0;
  std::string unit;  // empty for plain amounts
  ControlCurve curve = ControlCurve::linear;
  double skew = 1.0;  // travel exponent: position = ((v - min) / (max - min)) ^ skew
  std::vector<std::string> options;        // a switch's option words, in detent order
  std::vector<std::string> option_labels;  // the words shown for them
};

struct ControlsTable {
  std::vector<Module> modules;    // document order
  std::vector<Control> controls;  // document order
};

// What parse_controls returns: the table, or the first fault it met.
struct ControlsParse {
  std::optional<ControlsTable> table;
  // On failure: the fault with its place in the document (line, column and
  // the quoted line) in front, when the place is known.
  std::string error;
  // On failure: the fault alone, without its place.
  std::string message;
};

// Reads a complete document. Checks syntax, keys, types and required fields
// only, not what the contents mean. Any thread.
[[nodiscard]] ControlsParse parse_controls(std::string_view document);

// The embedded document's parsed table, parsed by the first call from any
// thread (concurrent first callers wait and share it) and kept for the whole
// run. Read-only; never on the audio thread.
[[nodiscard]] const ControlsTable& controls();

// The text of the embedded document.
[[nodiscard]] std::string_view controls_document() noexcept;

// Parses `document`; a failure stops the program with "controls.toml parses:
// " and the reader's message in double quotes. What `controls` does with the
// embedded document.
[[nodiscard]] ControlsTable parse_controls_or_stop(std::string_view document);

}  // namespace drovmere
