#pragma once
// The faceplate's geometry: the modules packed on a 12-column grid, each with
// its header, readout window, caption lines and controls flowed into lines;
// the sequencer strip inside the sequencer module; the zoom buttons; the
// plate's height.
//
// Plate units in single precision, x to the right and y downwards from the
// plate's top left; every step is single precision in the order written, so
// one table gives the same layout bit for bit. The layout is a pure function
// of the controls table and the strip view and is only read once built, also
// by the tile workers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/face/geometry.hpp"
#include "plugin/face/strip/strip_layout.hpp"
#include "plugin/params/controls.hpp"
#include "plugin/params/face_control.hpp"

namespace drovmere {

// Margin 30 + 12 columns of 72.5 + 11 gutters of 30 + margin 30.
inline constexpr float PLATE_WIDTH = 1260.0f;
inline constexpr std::uint32_t GRID_COLUMNS = 12;
inline constexpr float COLUMN_WIDTH = 72.5f;
inline constexpr float COLUMN_PITCH = 102.5f;  // column plus gutter
inline constexpr float PLATE_MARGIN = 30.0f;   // around the grid, between rows, inside modules
inline constexpr float WIDE_MODULE_WIDTH = 640.0f;  // wider modules put the caption beside the readout
inline constexpr float HEADER_HEIGHT = 44.0f;
inline constexpr float READOUT_TOP = 64.0f;
inline constexpr float READOUT_HEIGHT = 84.0f;
inline constexpr float WIDE_READOUT_WIDTH = 340.0f;
inline constexpr float LABEL_ADVANCE = 7.15f;  // control labels: size 13
inline constexpr float TERM_ADVANCE = 6.93f;   // terms: size 11, spacing 0.88
inline constexpr float TERM_HEIGHT = 19.0f;
inline constexpr float ZOOM_BUTTON_WIDTH = 48.0f;
inline constexpr float ZOOM_BUTTON_HEIGHT = 24.0f;

// A control's cell size before placement.
struct ControlCell {
  float width = 0.0f;
  float height = 0.0f;
};

// Where one control is drawn.
struct ControlPlacement {
  float label_x = 0.0f;  // origin of the label, centred in the cell
  float label_y = 0.0f;
  std::string label;
  float term_x = 0.0f;  // top left of the term plate
  float term_y = 0.0f;
  float term_w = 0.0f;
  float term_h = 0.0f;  // always 19
  std::string term;     // upper-cased
  Rect cell;            // hit and tile area
  Rect body;            // the knob, fader or switch body
  std::optional<Rect> value_box;  // faders only
};

// One module of the table with its controls, as the plate lists it.
struct ModuleEntry {
  std::string id;
  std::string title;
  std::string caption;
  std::vector<FaceControl> face_controls;  // sorted by row, then column
  std::uint64_t number = 0;                // 1-based place among the table's modules
};

struct ModuleLayout {
  std::string id;
  std::string title;
  std::string caption;
  std::vector<FaceControl> face_controls;
  std::uint64_t number = 0;
  std::vector<PlacedText> caption_lines;
  std::vector<Rect> rules;  // one per control group, 1 tall along its top
  std::vector<ControlPlacement> placements;  // one per face control, same order
  Rect rect;     // the panel; as tall as its grid row
  Rect header;   // full width, 44 tall
  Rect readout;  // the readout window
  float content_bottom = 0.0f;  // below the last line of controls; the strip starts here
};

struct PlateLayout {
  std::vector<ModuleLayout> modules;  // table order, "sequencer" last
  StripLayout strip_layout;           // empty without a "sequencer" module
  std::array<Rect, 3> zoom_buttons;   // "100%", "150%", "200%"
  float width = PLATE_WIDTH;
  float height = 0.0f;
};

// A module's place on the grid.
struct GridPlace {
  std::size_t row = 0;
  std::uint32_t column = 0;
  std::uint32_t span = 0;
};

// The embedded table's modules in table order with "sequencer" moved last;
// ids without a module row are left out.
[[nodiscard]] std::vector<ModuleEntry> module_list();
[[nodiscard]] std::vector<ModuleEntry> module_list(const ControlsTable& table);

// How many grid columns a module spans (12 for ids without an entry).
[[nodiscard]] std::uint32_t module_span(std::string_view id) noexcept;

// First fit: each span in order takes the leftmost free run of columns in the
// topmost row that has one, or a new row. Spans are 1..12.
[[nodiscard]] std::vector<GridPlace> pack_modules(std::span<const std::uint32_t> spans);

// A control's cell: the kind's base size, widened for a long label or term.
[[nodiscard]] ControlCell control_cell(const FaceControl& control);

// Flows the controls at `indices` into lines inside the box at (x, y), `width`
// wide: writes their placements at the same indices, appends the group's rule
// and returns the height used (26 for no controls).
float layout_control_lines(const std::vector<FaceControl>& face_controls, std::span<const std::size_t> indices,
                           std::vector<std::optional<ControlPlacement>>& placements, float x, float y, float width,
                           std::vector<Rect>& rules);

// The placements of a module's controls, once every control has one; a
// control left without a placement is a fault of the grouping and stops the
// program with "every control placed".
[[nodiscard]] std::vector<ControlPlacement> placed_controls(std::vector<std::optional<ControlPlacement>> placements);

// The whole faceplate for the embedded controls table; the state only shapes
// the sequencer strip.
[[nodiscard]] PlateLayout layout_plate(const StripView& state);
[[nodiscard]] PlateLayout layout_plate(const ControlsTable& table, const StripView& state);

}  // namespace drovmere
