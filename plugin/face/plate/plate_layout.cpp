/*
 * Lays out the whole faceplate in plate units. It lists the modules with the sequencer last and
 * packs them into grid rows first-fit by column span. Each module is then laid out with its top at
 * y 0: header, readout window, caption, and control groups wrapped into lines of cells. The rows
 * are stacked, and each module (and the sequencer's strip) is moved down to its row's top; every
 * module in a row gets the height of that row's tallest. The zoom buttons are placed last, off the
 * first module's header.
 */
#include "plugin/face/plate/plate_layout.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/check.hpp"
#include "plugin/face/strip/strip_rows.hpp"
#include "plugin/face/text/text_metrics.hpp"

namespace drovmere {

namespace {

constexpr std::string_view SEQUENCER_ID = "sequencer";
constexpr float WIDE_CONTROLS_TOP = 173.0f;  // below the readout window and its caption
constexpr float CAPTION_LINE_HEIGHT = 16.0f;
constexpr float CAPTION_MAX_WIDTH = 420.0f;
constexpr float GROUP_GAP = 30.0f;  // between groups side by side
constexpr float LINE_INSET = 30.0f;  // controls start this far into their group
constexpr float CELL_GAP = 26.0f;    // between the cells of a line
constexpr float LINE_GAP = 22.0f;    // between lines
constexpr float FIRST_LINE_TOP = 1.0f + 25.0f;  // the rule, then room for the first line
// A module with 8 controls or fewer keeps them in one group in table order. With 9 or more, it
// gets one group per distinct table row.
constexpr std::size_t MAX_UNGROUPED_CONTROLS = 8;  // more are grouped by their table row

// Rounded down to 1/64 unit: centring offsets stay on the grid the widths use.
float floor_64th(float v) { return std::floor(v * 64.0f) / 64.0f; }

// Size of a control kind's cell and body.
struct KindGeometry {
  float cell_width;
  float cell_height;
  float body_width;
  float body_height;
};

constexpr float FADER_TRACK_HEIGHT = 176.0f;
constexpr float VALUE_BOX_WIDTH = 76.0f;
constexpr float VALUE_BOX_HEIGHT = 32.0f;
constexpr float VALUE_BOX_ROOM = 40.0f;  // the fader's value box and its gap

// A switch's geometry depends on its option count, so the same kind can give two cell sizes. A
// cell is only a minimum: control_cell widens it for a long label or term.
KindGeometry kind_geometry(const FaceControl& control) {
  switch (control.kind) {
    case ControlKind::knob: return {104.0f, 159.0f, 104.0f, 104.0f};
    case ControlKind::fader: return {76.0f, 271.0f, 60.0f, FADER_TRACK_HEIGHT};
    case ControlKind::switch_: break;
  }
  // A switch with many positions stacks its labels in a narrower, taller body.
  if (control.options.size() <= 5) return {176.0f, 201.0f, 176.0f, 146.0f};
  return {150.0f, 225.0f, 150.0f, 170.0f};
}

float label_width(const FaceControl& control) { return advance_width(char_count(control.label), LABEL_ADVANCE); }

float term_plate_width(const std::string& upper_term) {
  return advance_width(char_count(upper_term), TERM_ADVANCE) + 16.0f;
}

// Places the body, label and term plate centred horizontally in the given cell, top-aligned at cy.
// Each centring offset is floored to 1/64 unit, so a cell wider than the body puts the body at
// most 1/64 left of true centre.
ControlPlacement place_control(const FaceControl& control, float cx, float cy, float cw, float ch) {
  const KindGeometry kind = kind_geometry(control);
  ControlPlacement placement;
  placement.cell = {cx, cy, cw, ch};
  placement.body = {cx + floor_64th((cw - kind.body_width) * 0.5f), cy, kind.body_width, kind.body_height};
  placement.label = control.label;
  placement.label_x = cx + floor_64th((cw - label_width(control)) * 0.5f);
  // A knob's label sits at cy + 104 + 8 = cy + 112 and its term plate 28 lower, at cy + 140. A
  // fader's label skips its track and the value box's room: cy + 176 + 8 + 40 = cy + 224.
  placement.label_y = control.kind == ControlKind::fader ? ((cy + FADER_TRACK_HEIGHT) + 8.0f) + VALUE_BOX_ROOM
                                                         : (cy + kind.body_height) + 8.0f;
  placement.term = upper_text(control.term);
  placement.term_w = term_plate_width(placement.term);
  placement.term_h = TERM_HEIGHT;
  placement.term_x = cx + floor_64th((cw - placement.term_w) * 0.5f);
  placement.term_y = placement.label_y + 28.0f;
  if (control.kind == ControlKind::fader) {
    // The value box sits 8 units under the fader track, inside the 40 units kept free above the
    // label.
    placement.value_box = Rect{cx + floor_64th((cw - VALUE_BOX_WIDTH) * 0.5f), (cy + FADER_TRACK_HEIGHT) + 8.0f,
                               VALUE_BOX_WIDTH, VALUE_BOX_HEIGHT};
  }
  return placement;
}

// Shifts every y in the module by dy; heights and x positions stay. rect.height and the strip are
// not touched here; layout_plate sets and moves those itself.
void move_down(ModuleLayout& module, float dy) {
  module.rect.y += dy;
  module.header.y += dy;
  module.readout.y += dy;
  module.content_bottom += dy;
  for (PlacedText& line : module.caption_lines) line.y += dy;
  for (Rect& rule : module.rules) rule.y += dy;
  for (ControlPlacement& p : module.placements) {
    p.label_y += dy;
    p.term_y += dy;
    p.cell.y += dy;
    p.body.y += dy;
    if (p.value_box) p.value_box->y += dy;
  }
}

// One module's layout with its top at y 0: header, readout, caption, control
// groups. The grid row's height and top are filled in afterwards.
ModuleLayout layout_module(ModuleEntry entry, const GridPlace& place) {
  ModuleLayout module;
  // A module spanning n columns is n column widths plus 30 for each of the n − 1 gaps, so it lines
  // up with column pitch across the grid. The inner area drops 60 from the width.
  const float x = static_cast<float>(place.column) * COLUMN_PITCH + PLATE_MARGIN;
  const float width = static_cast<float>(place.span - 1) * 30.0f + static_cast<float>(place.span) * COLUMN_WIDTH;
  const float inner_left = x + PLATE_MARGIN;
  const float inner_width = width - 60.0f;
  module.header = {x, 0.0f, width, HEADER_HEIGHT};
  module.rect = {x, 0.0f, width, 0.0f};

  float controls_top = 0.0f;
  // Wide modules keep a fixed-width readout and a fixed controls top of 173, whatever the
  // caption's length.
  if (width > WIDE_MODULE_WIDTH) {
    // The caption stands beside the readout window, centred on it.
    const float max_width = std::min((inner_width - WIDE_READOUT_WIDTH) - 30.0f, CAPTION_MAX_WIDTH);
    const std::vector<std::string> lines = wrap_text(entry.caption, 11.0f, 0.44f, max_width);
    const float line_x = ((x + 30.0f) + WIDE_READOUT_WIDTH) + 30.0f;
    const float n = static_cast<float>(lines.size());
    // Vertically centres the caption block on the readout. Three lines take 48 units, so they
    // start (READOUT_HEIGHT − 48) / 2 below READOUT_TOP, floored to 1/64.
    const float first_y = READOUT_TOP + floor_64th((READOUT_HEIGHT - CAPTION_LINE_HEIGHT * n) * 0.5f);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      module.caption_lines.push_back({line_x, first_y + CAPTION_LINE_HEIGHT * static_cast<float>(k), lines[k]});
    }
    module.readout = {inner_left, READOUT_TOP, WIDE_READOUT_WIDTH, READOUT_HEIGHT};
    controls_top = WIDE_CONTROLS_TOP;
  } else {
    // The caption goes under the readout window.
    const float max_width = std::min(inner_width, CAPTION_MAX_WIDTH);
    const std::vector<std::string> lines = wrap_text(entry.caption, 11.0f, 0.44f, max_width);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      module.caption_lines.push_back({inner_left, 160.0f + CAPTION_LINE_HEIGHT * static_cast<float>(k), lines[k]});
    }
    module.readout = {inner_left, READOUT_TOP, inner_width, READOUT_HEIGHT};
    // In a narrow module the controls start under the caption: 16 per line plus 185. Two caption
    // lines give 217; an empty caption gives 185.
    controls_top = ((CAPTION_LINE_HEIGHT * static_cast<float>(lines.size()) + 96.0f) + 64.0f) + 25.0f;
  }

  // Control groups: one for a small module, else one per table row.
  const std::vector<FaceControl>& controls = entry.face_controls;
  std::vector<std::vector<std::size_t>> groups;
  if (controls.size() <= MAX_UNGROUPED_CONTROLS) {
    groups.emplace_back();
    for (std::size_t i = 0; i < controls.size(); ++i) groups.back().push_back(i);
  } else {
    // Groups are created in the order their rows first appear. A control joins its row's group
    // even when other rows' controls came between, so a group's indices need not be contiguous.
    std::vector<std::uint32_t> group_rows;
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const auto found = std::find(group_rows.begin(), group_rows.end(), controls[i].row);
      const std::size_t g = static_cast<std::size_t>(found - group_rows.begin());
      if (found == group_rows.end()) {
        group_rows.push_back(controls[i].row);
        groups.emplace_back();
      }
      groups[g].push_back(i);
    }
  }
  // The mod matrix shows its cords two to a line; other modules one group a line.
  const std::size_t per_line = entry.id == "mod_matrix" && controls.size() > MAX_UNGROUPED_CONTROLS ? 2 : 1;
  const float group_width =
      (inner_width - GROUP_GAP * static_cast<float>(per_line - 1)) / static_cast<float>(per_line);
  std::vector<std::optional<ControlPlacement>> placements(controls.size());
  float y = controls_top;
  // Each batch of per_line groups starts at the same y. The next batch starts below the tallest
  // group in this batch, with no extra gap beyond what layout_control_lines returns.
  for (std::size_t first = 0; first < groups.size(); first += per_line) {
    float batch_height = 0.0f;
    for (std::size_t k = 0; k < per_line && first + k < groups.size(); ++k) {
      const float group_x = static_cast<float>(k) * (group_width + GROUP_GAP) + inner_left;
      const float used = layout_control_lines(controls, groups[first + k], placements, group_x, y, group_width,
                                              module.rules);
      batch_height = std::max(batch_height, used);
    }
    y = y + batch_height;
  }
  module.content_bottom = y;
  // Every index is in exactly one group, so every optional has been filled before this call.
  module.placements = placed_controls(std::move(placements));

  module.id = std::move(entry.id);
  module.title = std::move(entry.title);
  module.caption = std::move(entry.caption);
  module.face_controls = std::move(entry.face_controls);
  module.number = entry.number;
  return module;
}

}  // namespace

// Keeps the table's module order but moves the sequencer to the end, so its strip is laid out
// last. Modules for which module_controls finds nothing are left out.
std::vector<ModuleEntry> module_list(const ControlsTable& table) {
  std::vector<ModuleEntry> entries;
  const auto add = [&](std::string_view id) {
    std::optional<FaceModule> found = module_controls(table, id);
    if (!found) return;
    entries.push_back(ModuleEntry{std::string(id), std::move(found->title), std::move(found->caption),
                                  std::move(found->controls), found->number});
  };
  for (const Module& module : table.modules) {
    if (module.id != SEQUENCER_ID) add(module.id);
  }
  add(SEQUENCER_ID);
  return entries;
}

std::vector<ModuleEntry> module_list() { return module_list(controls()); }

std::uint32_t module_span(std::string_view id) noexcept {
  struct Span {
    std::string_view id;
    std::uint32_t span;
  };
  static constexpr std::array<Span, 9> SPANS{{
      {"lfo", 6}, {"lfo2", 6}, {"delay", 6}, {"drive", 4}, {"mixer", 5},
      {"reverb", 3}, {"master", 3}, {"fm_pitch", 8}, {"envelopes", 7},
  }};
  for (const Span& s : SPANS) {
    if (s.id == id) return s.span;
  }
  // Any module not in the list takes the full grid width.
  return GRID_COLUMNS;
}

// First-fit: each span takes the leftmost free run in the topmost row that has one, and only then
// opens a new row at column 0. A later narrow module can fill a gap in an earlier row, so places
// do not come out in row order. A span outside 1..GRID_COLUMNS fails the check.
std::vector<GridPlace> pack_modules(std::span<const std::uint32_t> spans) {
  std::vector<std::array<bool, GRID_COLUMNS>> rows;
  std::vector<GridPlace> places;
  for (const std::uint32_t span : spans) {
    DROVMERE_CHECK(span >= 1 && span <= GRID_COLUMNS);
    std::optional<GridPlace> place;
    for (std::size_t r = 0; r < rows.size() && !place; ++r) {
      for (std::uint32_t c = 0; c + span <= GRID_COLUMNS && !place; ++c) {
        if (std::none_of(rows[r].begin() + c, rows[r].begin() + c + span, [](bool taken) { return taken; })) {
          place = GridPlace{r, c, span};
        }
      }
    }
    if (!place) {
      rows.emplace_back();
      rows.back().fill(false);
      place = GridPlace{rows.size() - 1, 0, span};
    }
    std::fill(rows[place->row].begin() + place->column, rows[place->row].begin() + place->column + span, true);
    places.push_back(*place);
  }
  return places;
}

// Unwraps one placement per control, in control order. A missing one stops the program, since a
// module's placements must line up index for index with its face_controls.
std::vector<ControlPlacement> placed_controls(std::vector<std::optional<ControlPlacement>> placements) {
  std::vector<ControlPlacement> placed;
  placed.reserve(placements.size());
  for (std::optional<ControlPlacement>& placement : placements) {
    if (!placement) fatal_stop("every control placed");
    placed.push_back(std::move(*placement));
  }
  return placed;
}

// Width is the largest of the kind's cell width, the label's advance and the term plate's width;
// height is the kind's alone.
ControlCell control_cell(const FaceControl& control) {
  const KindGeometry kind = kind_geometry(control);
  const float width = std::max({kind.cell_width, label_width(control), term_plate_width(upper_text(control.term))});
  return {width, kind.cell_height};
}

float layout_control_lines(const std::vector<FaceControl>& face_controls, std::span<const std::size_t> indices,
                           std::vector<std::optional<ControlPlacement>>& placements, float x, float y, float width,
                           std::vector<Rect>& rules) {
  // Each group begins with a 1-unit rule across its full width at its top; the first line of cells
  // starts 26 units below it.
  rules.push_back({x, y, width, 1.0f});

  // Lines as lists of (control index, cell).
  struct Entry {
    std::size_t index;
    ControlCell cell;
  };
  std::vector<std::vector<Entry>> lines(1);
  // Cells fit within the width minus 30 of inset on each side. The 0.001 slack lets a line whose
  // widths sum exactly to that still fit despite float rounding.
  const float capacity = (width - 60.0f) + 0.001f;
  float cursor = 0.0f;
  for (const std::size_t index : indices) {
    DROVMERE_CHECK(index < face_controls.size() && index < placements.size());
    const ControlCell cell = control_cell(face_controls[index]);
    // A new line opens only when the current one already holds a cell, so a cell wider than the
    // capacity still gets a line to itself rather than an empty line before it.
    if (!lines.back().empty() && (cursor + CELL_GAP) + cell.width > capacity) {
      lines.emplace_back();
      cursor = cell.width;
    } else {
      cursor = lines.back().empty() ? cursor + cell.width : cursor + (cell.width + CELL_GAP);
    }
    lines.back().push_back({index, cell});
  }
  if (lines.empty()) fatal_stop("a line");

  float top = y + FIRST_LINE_TOP;
  float heights = 0.0f;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    float line_height = 0.0f;
    for (const Entry& e : lines[l]) line_height = std::max(line_height, e.cell.height);
    float cell_x = x + LINE_INSET;
    for (const Entry& e : lines[l]) {
      // Cells on a line are bottom-aligned to the line's tallest. On a line with a knob (159) and
      // a fader (271), the knob's cell starts 112 units lower.
      const float cell_y = (top + line_height) - e.cell.height;
      placements[e.index] = place_control(face_controls[e.index], cell_x, cell_y, e.cell.width, e.cell.height);
      cell_x = (cell_x + e.cell.width) + CELL_GAP;
    }
    heights = heights + line_height;
    top = (top + line_height) + LINE_GAP;
  }
  // Height used from y: 26 + the line heights + 22 between lines. Two lines of knobs use 26 + 318
  // + 22 = 366. An empty group still uses 26 and has its rule.
  return (FIRST_LINE_TOP + heights) + LINE_GAP * static_cast<float>(lines.size() - 1);
}

PlateLayout layout_plate(const ControlsTable& table, const StripView& state) {
  std::vector<ModuleEntry> entries = module_list(table);
  std::vector<std::uint32_t> spans;
  for (const ModuleEntry& entry : entries) spans.push_back(module_span(entry.id));
  const std::vector<GridPlace> places = pack_modules(spans);

  PlateLayout plate;
  std::vector<float> row_heights;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ModuleLayout module = layout_module(std::move(entries[i]), places[i]);
    // A module's row needs its content plus 30. For the sequencer the strip goes below its
    // controls (inset by PLATE_MARGIN, 60 narrower than the header), so the strip's bottom sets
    // the need instead.
    float candidate = module.content_bottom + 30.0f;
    if (module.id == SEQUENCER_ID) {
      plate.strip_layout =
          layout_strip(state, module.header.x + PLATE_MARGIN, module.content_bottom, module.header.width - 60.0f);
      candidate = plate.strip_layout.bottom + 30.0f;
    }
    // Places are not in row order, so the heights grow to fit whichever row appears. pack_modules
    // opens rows one at a time, so no row is left without a height.
    if (places[i].row >= row_heights.size()) row_heights.resize(places[i].row + 1, 0.0f);
    row_heights[places[i].row] = std::max(row_heights[places[i].row], candidate);
    plate.modules.push_back(std::move(module));
  }

  // Rows stack from the top margin with PLATE_MARGIN between them and after the last.
  std::vector<float> row_tops(row_heights.size());
  float top = PLATE_MARGIN;
  for (std::size_t r = 0; r < row_heights.size(); ++r) {
    row_tops[r] = top;
    top = (top + row_heights[r]) + PLATE_MARGIN;
  }
  // Modules and the strip were laid out at y 0. Each now moves down by its row's top, and every
  // module in a row takes the full row height, so neighbours end level.
  for (std::size_t i = 0; i < plate.modules.size(); ++i) {
    ModuleLayout& module = plate.modules[i];
    const float dy = row_tops[places[i].row];
    move_down(module, dy);
    module.rect.height = row_heights[places[i].row];
    // The strip was laid out from the sequencer's unmoved content_bottom, so it moves by the same
    // dy to stay under its controls.
    if (module.id == SEQUENCER_ID) move_strip_down(plate.strip_layout, dy);
  }
  // Without modules the plate is its margins; the zoom buttons then sit where
  // a full-width first module's header would be.
  plate.height = row_heights.empty() ? PLATE_MARGIN + PLATE_MARGIN
                                     : (row_tops.back() + row_heights.back()) + PLATE_MARGIN;
  plate.width = PLATE_WIDTH;

  const Rect header = plate.modules.empty() ? Rect{PLATE_MARGIN, PLATE_MARGIN, PLATE_WIDTH - 60.0f, HEADER_HEIGHT}
                                            : plate.modules.front().header;
  for (std::size_t k = 0; k < plate.zoom_buttons.size(); ++k) {
    // Buttons run left to right at a 54-unit pitch, the first 176 units left of the header's right
    // edge, 10 units below its top. For k = 1 the x is right − 122.
    plate.zoom_buttons[k] = {(((header.x + header.width) - 20.0f) - 156.0f) + 54.0f * static_cast<float>(k),
                             header.y + 10.0f, ZOOM_BUTTON_WIDTH, ZOOM_BUTTON_HEIGHT};
  }
  return plate;
}

PlateLayout layout_plate(const StripView& state) { return layout_plate(controls(), state); }

}  // namespace drovmere
