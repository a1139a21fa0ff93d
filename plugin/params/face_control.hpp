#pragma once
// Display records of the controls table and the value texts that every
// display of a value uses (faceplate, readout windows, host parameters):
// `format_value` (plain value to text) and `parse_value` (typed text to plain
// value). Pure functions of the parsed table; any thread, never the audio
// thread (they allocate).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/params/controls.hpp"

namespace drovmere {

// What the displays need of one control, as an owned copy.
struct FaceControl {
  std::string id;
  std::string label;
  std::string term;
  std::string unit;                        // may be empty
  std::vector<std::string> options;        // empty for knobs and faders
  std::vector<std::string> option_labels;  // empty for knobs and faders
  std::string tooltip;
  std::string tip;
  double min = 0.0;
  double max = 0.0;
  double skew = 1.0;
  // A number default as written; an option word as its index among the
  // options (0 when it is not among them).
  double default_value = 0.0;
  std::uint32_t row = 0;  // the control's row in its module
  ControlKind kind = ControlKind::knob;

  // An independent deep copy, for each holder that keeps its own record.
  [[nodiscard]] FaceControl clone() const { return *this; }
};

// One module with its controls, ordered by row, then column (equal positions
// keep their table order).
struct FaceModule {
  std::string title;
  std::string caption;
  std::vector<FaceControl> controls;
  std::size_t number = 0;  // the module's place in the table's module list, from 1
};

// The display record of one table row.
[[nodiscard]] FaceControl face_control(const Control& control);

// The module with this id and its controls, or none when no module has it.
[[nodiscard]] std::optional<FaceModule> module_controls(const ControlsTable& table,
                                                        std::string_view module_id);

// The display record of the control with this id in the embedded table
// (parsed first when needed). A missing control or module is a fault of the
// program's own tables and stops the program.
[[nodiscard]] FaceControl control_by_id(std::string_view id);
// The same lookup in a given table.
[[nodiscard]] FaceControl control_by_id(const ControlsTable& table, std::string_view id);

// The display text of a plain value. Never fails.
[[nodiscard]] std::string format_value(const FaceControl& control, double value);

// The plain value of a typed text, limited to [min, max]; none when the text
// does not start with a number.
[[nodiscard]] std::optional<double> parse_value(const FaceControl& control, std::string_view text);

}  // namespace drovmere
