/*
 * Pins the faceplate layout down to exact float bits, from small parts up to the whole plate. It
 * covers module spans on a twelve-column grid, first-fit packing of spans into rows, and module
 * order. It also checks one control's cell size, how a group of controls flows into lines, and the
 * full plate built by layout_plate from the embedded table or from small tables made here.
 * Expected numbers are traced by hand from a 1260-wide plate with 30-unit margins and gaps, and
 * same_bits, same_point and same_rect compare them exactly. The helpers build strip states, find
 * modules and placements by id, and make bare FaceControls and ControlsTables.
 */
#include "plugin/face/plate/plate_layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugin/face/strip/strip_rows.hpp"
#include "plugin/face/tests/float_bits.hpp"
#include "plugin/face/strip/tests/support/test_strip.hpp"

namespace drovmere {
namespace {

using testing::same_bits;
using testing::same_point;
using testing::same_rect;

// Only the first step of the first pattern gets notes; the sequencer's strip, and with it the
// plate height, grows with that count.
TestStrip state_with_notes(std::size_t notes) {
  TestStrip state;
  state.sequence.patterns[0].steps[0].note_count = static_cast<std::uint8_t>(notes);
  return state;
}

// On a miss it records a failure and returns the first module, so the caller still reads a real
// module rather than end().
const ModuleLayout& module_of(const PlateLayout& plate, std::string_view id) {
  const auto found =
      std::find_if(plate.modules.begin(), plate.modules.end(), [&](const ModuleLayout& m) { return m.id == id; });
  if (found == plate.modules.end()) ADD_FAILURE() << "no module " << id;
  return found == plate.modules.end() ? plate.modules.front() : *found;
}

// face_controls and placements are parallel, so a control's placement sits at the control's own
// index.
const ControlPlacement& placement_of(const ModuleLayout& module, std::string_view id) {
  for (std::size_t i = 0; i < module.face_controls.size(); ++i) {
    if (module.face_controls[i].id == id) return module.placements[i];
  }
  ADD_FAILURE() << "no control " << id;
  return module.placements.front();
}

// Options and labels are placeholders; only their count matters to the cell, as the five- and
// six-way switches below show.
FaceControl make_control(ControlKind kind, std::string label, std::string term, std::size_t options = 0) {
  FaceControl c;
  c.kind = kind;
  c.label = std::move(label);
  c.term = std::move(term);
  c.options.assign(options, "o");
  c.option_labels.assign(options, "O");
  return c;
}

// A small table: modules with the given ids, each control [module, kind,
// row, column, label, term].
struct TableControl {
  std::string module;
  ControlKind kind;
  // Row and column become the control's table position; the row decides grouping in a module of
  // more than eight controls.
  std::uint32_t row;
  std::uint32_t column;
  std::string label;
  std::string term;
};

// Each module gets a title and the caption "Caption.". Every control has max 1 and default 0, and
// a switch gets two options with the string default "a".
ControlsTable make_table(const std::vector<std::string>& module_ids, const std::vector<TableControl>& controls) {
  ControlsTable table;
  for (const std::string& id : module_ids) table.modules.push_back({id, "Title " + id, "Caption."});
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const TableControl& t = controls[i];
    Control c;
    // The suffix is the control's index in the whole list, so ids stay unique when one module has
    // several controls.
    c.id = t.module + "_" + std::to_string(i);
    c.module = t.module;
    c.kind = t.kind;
    c.position = {t.row, t.column};
    c.label = t.label;
    c.term = t.term;
    c.max = 1.0;
    c.default_value = 0.0;
    if (t.kind == ControlKind::switch_) {
      c.options = {"a", "b"};
      c.option_labels = {"A", "B"};
      c.default_value = std::string("a");
    }
    table.controls.push_back(std::move(c));
  }
  return table;
}

// Spans are columns out of twelve; any id outside the named set, the empty id included, takes all
// twelve.
TEST(ModuleSpan, SpansOfTheNamedModulesAndTwelveForOthers) {
  struct Case {
    const char* id;
    std::uint32_t span;
  };
  const std::vector<Case> cases = {
      {"lfo", 6},        {"lfo2", 6},    {"delay", 6},     {"drive", 4},       {"mixer", 5},
      {"reverb", 3},     {"master", 3},  {"fm_pitch", 8},  {"envelopes", 7},   {"oscillators", 12},
      {"filter", 12},    {"mod_matrix", 12}, {"sequencer", 12}, {"anything else", 12}, {"", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(module_span(c.id), c.span);
  }
}

// Each span goes to the topmost row with room left at its end. Tracing 6, 8, 6, 4, 2: 6 opens row
// 0, 8 cannot fit the 6 left and opens row 1, and 6 fills row 0. Then 4 fits beside the 8, and 2
// finds both rows full and opens row 2.
TEST(PackModules, FirstFitFillsEarlierGaps) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> spans;
    std::vector<GridPlace> places;  // row, column, span
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"a later narrow module fills an earlier row", {5, 12, 7}, {{0, 0, 5}, {1, 0, 12}, {0, 5, 7}}},
      {"too wide for the gap opens a new row", {5, 8}, {{0, 0, 5}, {1, 0, 8}}},
      {"exact fill", {3, 3, 3, 3, 1}, {{0, 0, 3}, {0, 3, 3}, {0, 6, 3}, {0, 9, 3}, {1, 0, 1}}},
      {"the topmost row with room wins", {6, 8, 6, 4, 2}, {{0, 0, 6}, {1, 0, 8}, {0, 6, 6}, {1, 8, 4}, {2, 0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<GridPlace> places = pack_modules(c.spans);
    ASSERT_EQ(places.size(), c.places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(places[i].row, c.places[i].row);
      EXPECT_EQ(places[i].column, c.places[i].column);
      EXPECT_EQ(places[i].span, c.places[i].span);
    }
  }
  // A span over twelve can never fit a row and aborts with a message containing "span".
  const std::vector<std::uint32_t> too_wide = {13};
  EXPECT_DEATH((void)pack_modules(too_wide), "span");
}

// Numbers are 1-based table positions and stay with a module when the sequencer is moved to the
// end.
TEST(ModuleList, TableOrderWithTheSequencerLast) {
  const std::vector<ModuleEntry> modules = module_list();
  std::vector<std::string> ids;
  std::vector<std::uint64_t> numbers;
  for (const ModuleEntry& m : modules) {
    ids.push_back(m.id);
    numbers.push_back(m.number);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"oscillators", "mixer", "filter", "envelopes", "lfo", "lfo2", "mod_matrix",
                                           "fm_pitch", "drive", "delay", "reverb", "master", "sequencer"}));
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  // A sequencer listed first in its table still goes last, with its own number.
  const ControlsTable table = make_table({"sequencer", "mixer"}, {});
  const std::vector<ModuleEntry> reordered = module_list(table);
  ASSERT_EQ(reordered.size(), 2u);
  EXPECT_EQ(reordered[0].id, "mixer");
  EXPECT_EQ(reordered[0].number, 2u);
  EXPECT_EQ(reordered[1].id, "sequencer");
  EXPECT_EQ(reordered[1].number, 1u);
}

// A knob's cell starts at 104 × 159 and a fader's at 76 × 271; a wider label or term widens the
// cell, and a switch sizes by its option count. Widths land on exact binary fractions, which is
// what lets same_bits compare them.
TEST(ControlCell, BaseSizesWidenedByLongLabelsAndTerms) {
  struct Case {
    const char* name;
    FaceControl control;
    float width;
    float height;
  };
  const std::vector<Case> cases = {
      {"knob with short words", make_control(ControlKind::knob, "Cutoff", "Cutoff"), 104.0f, 159.0f},
      {"fader labelled Three octaves", make_control(ControlKind::fader, "Three octaves", "Harm 8"), 92.953125f,
       271.0f},
      {"knob with a long term", make_control(ControlKind::knob, "Vel", "Velocity to cutoff"), 140.75f, 159.0f},
      {"switch of five", make_control(ControlKind::switch_, "Wave", "Wave", 5), 176.0f, 201.0f},
      {"switch of six", make_control(ControlKind::switch_, "Wave", "Wave", 6), 150.0f, 225.0f},
      {"fader with short words", make_control(ControlKind::fader, "Amp", "Amp"), 76.0f, 271.0f},
      // The term is measured upper-cased: sharp s counts twice.
      {"upper-cased term", make_control(ControlKind::fader, "", std::string(5, 'x') + "\u00DF\u00DF\u00DF"),
       92.234375f, 271.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ControlCell cell = control_cell(c.control);
    EXPECT_TRUE(same_bits(cell.width, c.width));
    EXPECT_TRUE(same_bits(cell.height, c.height));
  }
}

// Cells start 30 in and 26 below the rule, with 26 between cells. So the knob's x is 90 +
// 92.953125 + 26 = 208.953125, and the switch's is 208.953125 + 104 + 26. Every cell bottom is
// 470, and only the fader gets a value box, 8 below its 176-tall body.
TEST(LayoutControlLines, PlacesBodiesLabelsTermsAndValueBoxes) {
  const std::vector<FaceControl> controls = {
      make_control(ControlKind::fader, "Three octaves", "Harmonic 8"),
      make_control(ControlKind::knob, "Cutoff", "Cutoff"),
      make_control(ControlKind::switch_, "Wave", "Osc 1 wave", 5),
  };
  const std::vector<std::size_t> indices = {0, 1, 2};
  std::vector<std::optional<ControlPlacement>> placements(3);
  std::vector<Rect> rules;
  // The result is 26 plus the tallest cell, and one rule is appended at the origin across the
  // whole width.
  const float height = layout_control_lines(controls, indices, placements, 60.0f, 173.0f, 1140.0f, rules);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_TRUE(same_rect(rules[0], {60, 173, 1140, 1}));
  EXPECT_TRUE(same_bits(height, 26.0f + 271.0f));
  ASSERT_TRUE(placements[0] && placements[1] && placements[2]);

  const ControlPlacement& fader = *placements[0];
  EXPECT_TRUE(same_rect(fader.cell, {90, 199, 92.953125f, 271}));
  // (92.953125 - 60) / 2 = 16.4765625, rounded down to 16.46875.
  EXPECT_TRUE(same_rect(fader.body, {106.46875f, 199, 60, 176}));
  EXPECT_TRUE(same_point({fader.label_x, fader.label_y}, {90, 423}));
  EXPECT_EQ(fader.label, "Three octaves");
  EXPECT_EQ(fader.term, "HARMONIC 8");
  EXPECT_TRUE(same_bits(fader.term_w, 85.3125f));
  EXPECT_TRUE(same_bits(fader.term_h, 19.0f));
  // (92.953125 - 85.3125) / 2 = 3.8203125, rounded down to 3.8125.
  EXPECT_TRUE(same_point({fader.term_x, fader.term_y}, {93.8125f, 451}));
  ASSERT_TRUE(fader.value_box.has_value());
  EXPECT_TRUE(same_rect(*fader.value_box, {98.46875f, 383, 76, 32}));

  // Bottom-aligned: the knob's cell top is 112 lower than the fader's.
  const ControlPlacement& knob = *placements[1];
  EXPECT_TRUE(same_rect(knob.cell, {208.953125f, 311, 104, 159}));
  EXPECT_TRUE(same_rect(knob.body, {208.953125f, 311, 104, 104}));
  // The label is 6 x 7.15 = 42.9 -> 42.90625 wide; (104 - 42.90625) / 2.
  EXPECT_TRUE(same_point({knob.label_x, knob.label_y}, {239.5f, 423}));
  EXPECT_FALSE(knob.value_box.has_value());

  const ControlPlacement& wave = *placements[2];
  EXPECT_TRUE(same_rect(wave.cell, {338.953125f, 269, 176, 201}));
  EXPECT_TRUE(same_rect(wave.body, {338.953125f, 269, 176, 146}));
  EXPECT_TRUE(same_bits(wave.label_y, 423.0f));
  EXPECT_TRUE(same_bits(wave.term_y, 451.0f));
}

// The capacity is the width less 30 a side, 157.5 here, so A's 104 + 26 + 214.515625 overflows and
// B breaks the line. A control wider than the capacity still gets a line to itself. Lines of 159
// with 22 between give tops 26, 207, 388 and 569.
TEST(LayoutControlLines, BreaksLinesAtTheCapacityAndNeverDropsAControl) {
  std::vector<FaceControl> controls = {
      make_control(ControlKind::knob, "A", "A"),
      make_control(ControlKind::knob, std::string(30, 'w'), "B"),  // 214.515625 wide
      make_control(ControlKind::knob, std::string(30, 'w'), "C"),
      make_control(ControlKind::knob, "D", "D"),
  };
  const std::vector<std::size_t> indices = {0, 1, 2, 3};
  std::vector<std::optional<ControlPlacement>> placements(4);
  std::vector<Rect> rules;
  // Capacity 217.5 - 60: each wide knob stands on its own line.
  const float height = layout_control_lines(controls, indices, placements, 0.0f, 0.0f, 217.5f, rules);
  EXPECT_TRUE(same_bits(height, 26.0f + 4.0f * 159.0f + 3.0f * 22.0f));
  const float tops[4] = {26, 207, 388, 569};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(placements[i].has_value());
    EXPECT_TRUE(same_point({placements[i]->cell.x, placements[i]->cell.y}, {30, tops[i]}));
  }
  EXPECT_TRUE(same_bits(placements[1]->cell.width, 214.515625f));

  // No controls: the rule and 26 units.
  std::vector<std::optional<ControlPlacement>> none;
  // rules is not cleared between calls, so the empty call's rule becomes the second entry.
  EXPECT_TRUE(same_bits(layout_control_lines({}, {}, none, 0.0f, 0.0f, 100.0f, rules), 26.0f));
  EXPECT_EQ(rules.size(), 2u);
}

// placed_controls unwraps the optionals and aborts while any is still empty.
TEST(LayoutControlLines, AControlLeftUnplacedStops) {
  std::vector<std::optional<ControlPlacement>> placements(2);
  placements[0] = ControlPlacement{};
  EXPECT_DEATH((void)placed_controls(placements), "every control placed");
  placements[1] = ControlPlacement{};
  EXPECT_EQ(placed_controls(placements).size(), 2u);
}

// The embedded table packs into eight rows; each row's modules share its top
// and height, and every row ends 30 short of the plate's right edge.
TEST(LayoutPlate, EmbeddedTablePacksIntoEightRows) {
  // Width is span / 12 × 1230 − 30 and x is 30 + column / 12 × 1230. So mixer's 5 columns give
  // 482.5, and envelopes, first-fitted to column 5 though listed after filter, starts at 542.5 and
  // is 687.5 wide. Each row top is the previous top plus its height plus 30: 30 + 978 + 30 = 1038.
  const PlateLayout plate = layout_plate(state_with_notes(0));
  struct Case {
    const char* id;
    std::size_t row;
    float x;
    float width;
    bool wide;
  };
  const std::vector<Case> cases = {
      {"oscillators", 0, 30, 1200, true},    {"mixer", 1, 30, 482.5f, false},      {"filter", 2, 30, 1200, true},
      {"envelopes", 1, 542.5f, 687.5f, true}, {"lfo", 3, 30, 585, false},          {"lfo2", 3, 645, 585, false},
      {"mod_matrix", 4, 30, 1200, true},     {"fm_pitch", 5, 30, 790, true},       {"drive", 5, 850, 380, false},
      {"delay", 6, 30, 585, false},          {"reverb", 6, 645, 277.5f, false},    {"master", 6, 952.5f, 277.5f, false},
      {"sequencer", 7, 30, 1200, true},
  };
  const float row_tops[8] = {30, 1038, 1596, 2056, 2749, 3986, 4627, 5382};
  const float row_heights[8] = {978, 528, 430, 663, 1207, 611, 725, 1082};
  ASSERT_EQ(plate.modules.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.id);
    const ModuleLayout& m = plate.modules[i];
    EXPECT_EQ(m.id, c.id);
    EXPECT_TRUE(same_rect(m.rect, {c.x, row_tops[c.row], c.width, row_heights[c.row]}));
    EXPECT_TRUE(same_rect(m.header, {c.x, row_tops[c.row], c.width, 44}));
    // Wide modules keep a 340-unit readout; narrow ones stretch it to their width less the 30
    // insets on each side.
    const float readout_width = c.wide ? 340.0f : c.width - 60.0f;
    EXPECT_TRUE(same_rect(m.readout, {c.x + 30, row_tops[c.row] + 64, readout_width, 84}));
    EXPECT_EQ(m.placements.size(), m.face_controls.size());
  }
  // Each row's spans add up to twelve, so its last module ends at 1230, 30 short of the plate
  // edge.
  for (const char* last : {"oscillators", "envelopes", "filter", "lfo2", "mod_matrix", "drive", "master",
                           "sequencer"}) {
    SCOPED_TRACE(last);
    const ModuleLayout& m = module_of(plate, last);
    EXPECT_TRUE(same_bits(m.rect.x + m.rect.width, 1230.0f));
  }
  EXPECT_TRUE(same_bits(plate.width, 1260.0f));
  // The sequencer row's bottom, 5382 + 1082, plus the 30 margin.
  EXPECT_TRUE(same_bits(plate.height, 6494.0f));
}

// One note adds 51 to the strip, and three add 51 + 2 × 77 = 205. The module ends 30 below the
// strip, and the plate 30 below that: 6434 + 60 = 6494.
TEST(LayoutPlate, PlateHeightGrowsWithTheSelectedStepsNotes) {
  struct Case {
    std::size_t notes;
    float height;
    float strip_bottom;
  };
  // The sequencer's row starts at 5382 and its controls end 400 lower; the
  // strip below them is 652 tall without notes, 703 with one, 77 more each.
  const std::vector<Case> cases = {{0, 6494, 6434}, {1, 6545, 6485}, {3, 6699, 6639}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notes);
    const PlateLayout plate = layout_plate(state_with_notes(c.notes));
    EXPECT_TRUE(same_bits(plate.height, c.height));
    EXPECT_TRUE(same_bits(plate.strip_layout.bottom, c.strip_bottom));
    EXPECT_TRUE(same_bits(plate.modules.back().rect.height, c.strip_bottom + 30.0f - 5382.0f));
  }
}

// The strip is inset 30 on both sides of the 1200-wide sequencer and starts at its content bottom,
// 5382 + 400.
TEST(LayoutPlate, TheStripSitsInsideTheSequencerBelowItsControls) {
  const PlateLayout plate = layout_plate(state_with_notes(1));
  const ModuleLayout& sequencer = plate.modules.back();
  EXPECT_TRUE(same_bits(sequencer.content_bottom, 5782.0f));
  const StripLayout& strip = plate.strip_layout;
  EXPECT_TRUE(same_bits(strip.x, 60.0f));
  EXPECT_TRUE(same_bits(strip.width, 1140.0f));
  EXPECT_TRUE(same_bits(strip.rule_y, 5829.0f));
  EXPECT_EQ(strip.regions.size(), 49u);
  // Laid out below the module's own controls, then moved down with its row:
  // the same as laying it out there directly.
  EXPECT_EQ(strip, layout_strip(state_with_notes(1), 60.0f, 5782.0f, 1140.0f));
}

// Three 48 × 24 buttons, 54 apart and 10 below the top, the last ending 20 short of the header's
// right edge at 1230.
TEST(LayoutPlate, ZoomButtonsSitInTheFirstModulesHeader) {
  const PlateLayout plate = layout_plate(state_with_notes(0));
  EXPECT_TRUE(same_rect(plate.zoom_buttons[0], {1054, 40, 48, 24}));
  EXPECT_TRUE(same_rect(plate.zoom_buttons[1], {1108, 40, 48, 24}));
  EXPECT_TRUE(same_rect(plate.zoom_buttons[2], {1162, 40, 48, 24}));
}

// A wide module's caption starts 30 right of its 340-wide readout, so the oscillators' caption
// sits at 60 + 340 + 30 = 430. Caption lines are 16 apart around 98 below the module top.
TEST(LayoutPlate, CaptionsBesideTheReadoutOrBelowIt) {
  const PlateLayout plate = layout_plate(state_with_notes(0));
  struct Case {
    const char* id;
    std::vector<Point> lines;
  };
  const std::vector<Case> cases = {
      // Wide: centred on the readout window, one line at 98, two at 90 and 106.
      {"oscillators", {{430, 30 + 98}}},
      {"envelopes", {{942.5f, 1038 + 90}, {942.5f, 1038 + 106}}},
      {"fm_pitch", {{430, 3986 + 90}, {430, 3986 + 106}}},
      // Narrow: under the readout window from 160, 16 apart.
      {"mixer", {{60, 1038 + 160}}},
      {"master", {{982.5f, 4627 + 160}, {982.5f, 4627 + 176}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const ModuleLayout& m = module_of(plate, c.id);
    ASSERT_EQ(m.caption_lines.size(), c.lines.size());
    for (std::size_t k = 0; k < c.lines.size(); ++k) {
      EXPECT_TRUE(same_point({m.caption_lines[k].x, m.caption_lines[k].y}, c.lines[k]));
    }
  }
  EXPECT_EQ(module_of(plate, "envelopes").caption_lines[1].text, "leaves.");
  // Two caption lines push a narrow module's controls 16 lower: master's
  // rule is at 160 + 32 + 25 below its top.
  EXPECT_TRUE(same_bits(module_of(plate, "master").rules[0].y, 4627.0f + 217.0f));
  // The mixer's one caption line puts its rule at 160 + 16 + 25 = 201.
  EXPECT_TRUE(same_bits(module_of(plate, "mixer").rules[0].y, 1038.0f + 201.0f));
}

TEST(LayoutPlate, GroupsOfTheLargeModules) {
  const PlateLayout plate = layout_plate(state_with_notes(0));
  // The mod matrix: eight groups of three, two per line, 555 wide, 251 tall.
  const ModuleLayout& matrix = module_of(plate, "mod_matrix");
  ASSERT_EQ(matrix.rules.size(), 8u);
  for (std::size_t g = 0; g < 8; ++g) {
    SCOPED_TRACE(g);
    // The second column starts at 60 + 555 + 30 = 645, so odd-numbered groups land there.
    const float x = g % 2 == 0 ? 60.0f : 645.0f;
    EXPECT_TRUE(same_rect(matrix.rules[g], {x, 2749.0f + 173.0f + 251.0f * static_cast<float>(g / 2), 555, 1}));
  }
  EXPECT_TRUE(same_bits(placement_of(matrix, "mod2_source").cell.x, 675.0f));
  EXPECT_TRUE(same_bits(placement_of(matrix, "mod8_amount").cell.y, 3767.0f));
  // Four lines of groups end at 2749 + 173 + 1004 = 3926, 30 above the module bottom at 2749 +
  // 1207.
  EXPECT_TRUE(same_bits(matrix.content_bottom, 2749.0f + 173.0f + 4.0f * 251.0f));

  // The oscillators: three full-width groups stacked.
  const ModuleLayout& oscillators = module_of(plate, "oscillators");
  ASSERT_EQ(oscillators.rules.size(), 3u);
  // The gaps between rules, 227 and 297, are 26 plus a 201-tall and a 271-tall line, with no extra
  // space between groups.
  EXPECT_TRUE(same_rect(oscillators.rules[0], {60, 203, 1140, 1}));
  EXPECT_TRUE(same_rect(oscillators.rules[1], {60, 430, 1140, 1}));
  EXPECT_TRUE(same_rect(oscillators.rules[2], {60, 727, 1140, 1}));
  // The module bottom less its 30 padding: 30 + 978 + 30 − 30.
  EXPECT_TRUE(same_bits(oscillators.content_bottom, 978.0f));

  // Smaller modules keep one group, flowed into lines.
  EXPECT_EQ(module_of(plate, "filter").rules.size(), 1u);
  EXPECT_EQ(module_of(plate, "lfo").rules.size(), 1u);
  EXPECT_TRUE(same_bits(placement_of(module_of(plate, "lfo"), "lfo1_amp").cell.y, 2530.0f));  // second line
}

TEST(LayoutPlate, CellsAndBodiesOfTheEmbeddedControls) {
  const PlateLayout plate = layout_plate(state_with_notes(0));
  const ModuleLayout& oscillators = module_of(plate, "oscillators");
  const ControlPlacement& harmonic_8 = placement_of(oscillators, "harmonic_8");
  EXPECT_EQ(harmonic_8.label, "Three octaves");
  EXPECT_TRUE(same_rect(harmonic_8.cell, {869.6875f, 456, 92.953125f, 271}));
  EXPECT_TRUE(same_rect(harmonic_8.body, {886.15625f, 456, 60, 176}));
  EXPECT_TRUE(same_rect(*harmonic_8.value_box, {878.15625f, 640, 76, 32}));
  // This fader's cell is widened past the fader's 76 to 85.3125, and its 60-wide body is centred:
  // 90 + (85.3125 − 60) / 2 = 102.65625.
  const ControlPlacement& harmonic_1 = placement_of(oscillators, "harmonic_1");
  EXPECT_TRUE(same_rect(harmonic_1.cell, {90, 456, 85.3125f, 271}));
  EXPECT_TRUE(same_rect(harmonic_1.body, {102.65625f, 456, 60, 176}));

  const ControlPlacement& vel_cutoff = placement_of(module_of(plate, "filter"), "vel_cutoff");
  EXPECT_TRUE(same_bits(vel_cutoff.cell.width, 140.75f));
  EXPECT_EQ(vel_cutoff.term, "VELOCITY TO CUTOFF");
  // The term is the widest element, so it fills the cell and starts at its left edge.
  EXPECT_TRUE(same_bits(vel_cutoff.term_x, vel_cutoff.cell.x));
  EXPECT_TRUE(same_bits(placement_of(module_of(plate, "filter"), "cutoff").cell.width, 104.0f));

  // A line mixing faders and a knob: bottoms shared, the knob 112 lower.
  const ModuleLayout& envelopes = module_of(plate, "envelopes");
  // 271 − 159: fader and knob cells share their bottom, so the shorter knob starts lower.
  EXPECT_TRUE(same_bits(placement_of(envelopes, "vel_amp").cell.y - placement_of(envelopes, "attack").cell.y,
                        112.0f));
}

TEST(LayoutPlate, SmallTablesAndMissingModules) {
  // No sequencer: an empty strip; a module id without a span entry spans 12;
  // a module without controls still has its rule and 26 units of group.
  const ControlsTable table = make_table({"mixer", "odd", "master"}, {{"master", ControlKind::knob, 1, 1, "Pan", "Pan"}});
  // Spans are 5, 12 and 3: odd cannot share row 0 and opens row 1, so master joins row 0 at column
  // 5, x = 30 + 5 / 12 × 1230 = 542.5.
  const PlateLayout plate = layout_plate(table, state_with_notes(2));
  ASSERT_EQ(plate.modules.size(), 3u);
  EXPECT_TRUE(plate.strip_layout.regions.empty());
  EXPECT_TRUE(plate.strip_layout.step_keys.empty());
  EXPECT_TRUE(same_rect(plate.strip_layout.editor_rect, {}));
  const ModuleLayout& mixer = plate.modules[0];
  const ModuleLayout& odd = plate.modules[1];
  const ModuleLayout& master = plate.modules[2];
  EXPECT_TRUE(same_bits(odd.rect.width, 1200.0f));
  EXPECT_TRUE(same_bits(master.rect.x, 542.5f));  // beside the mixer in the first row
  EXPECT_TRUE(same_bits(master.rect.y, mixer.rect.y));
  ASSERT_EQ(mixer.rules.size(), 1u);
  // Controls start at 16 + 185 = 201; the empty group takes 26.
  EXPECT_TRUE(same_bits(mixer.content_bottom, 30.0f + 227.0f));
  // The first row is as tall as its taller module: master with one knob.
  EXPECT_TRUE(same_bits(master.content_bottom, 30.0f + 201.0f + 26.0f + 159.0f));
  EXPECT_TRUE(same_bits(mixer.rect.height, 201.0f + 26.0f + 159.0f + 30.0f));
  // Row 0 is 201 + 26 + 159 + 30 = 416 tall, followed by the 30 gap.
  EXPECT_TRUE(same_bits(odd.rect.y, 30.0f + 416.0f + 30.0f));

  // No modules at all: only the margins, and the zoom buttons where a
  // full-width header would be.
  const PlateLayout empty = layout_plate(ControlsTable{}, TestStrip{});
  EXPECT_TRUE(empty.modules.empty());
  // Sixty is just the top and bottom margins.
  EXPECT_TRUE(same_bits(empty.height, 60.0f));
  EXPECT_TRUE(same_rect(empty.zoom_buttons[0], {1054, 40, 48, 24}));
}

TEST(LayoutPlate, ModulesOfMoreThanEightControlsGroupByTableRow) {
  // Nine knobs in rows 3, 1, 3, ... sort by row first; groups follow the
  // rows in order, one group a line for a module other than the matrix.
  std::vector<TableControl> controls;
  for (std::uint32_t i = 0; i < 9; ++i) {
    controls.push_back({"drive", ControlKind::knob, i % 3 + 1, i, "K", "K"});
  }
  // Drive's 4 columns make it 380 wide, and each group rule is 320, the width less 30 on each
  // side.
  const PlateLayout plate = layout_plate(make_table({"drive"}, controls), TestStrip{});
  const ModuleLayout& drive = plate.modules[0];
  ASSERT_EQ(drive.rules.size(), 3u);
  for (std::size_t g = 0; g < 3; ++g) {
    SCOPED_TRACE(g);
    EXPECT_TRUE(same_bits(drive.rules[g].x, 60.0f));  // the only module: column 0
    EXPECT_TRUE(same_bits(drive.rules[g].width, 320.0f));
  }
  // Rows 1, 2, 3 hold three knobs each; 104 + 26 + 104 fits in 320 - 60,
  // the third knob starts a second line.
  EXPECT_TRUE(same_bits(drive.rules[1].y - drive.rules[0].y, 26.0f + 159.0f * 2.0f + 22.0f));
  // face_controls comes back sorted by table row: indices 0–2 are row 1, 3–5 row 2 and 6–8 row 3.
  for (std::size_t i = 0; i < drive.face_controls.size(); ++i) {
    EXPECT_EQ(drive.face_controls[i].row, i / 3 + 1);
  }
}

}  // namespace
}  // namespace drovmere
