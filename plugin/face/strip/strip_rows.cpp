/*
 * Computes the strip's whole layout in one pass from top to bottom: head, settings, step keys,
 * help text, step editor, and one row per note of the selected step. Each section starts where the
 * previous one ended, plus SECTION_GAP. Within a section, flow_row places items of given sizes,
 * wrapping them to more rows within the width, and returns their positions and total height.
 * Regions are appended to layout.regions in the order they are placed, which is the order the
 * header lists. bottom and editor_rect are set last from the running y.
 */
#include "plugin/face/strip/strip_rows.hpp"

#include <algorithm>
#include <array>

#include "core/base/check.hpp"
#include "plugin/face/strip/strip_tables.hpp"
#include "plugin/face/text/text_metrics.hpp"

namespace drovmere {

namespace {

constexpr float ROW_GAP = 14.0f;        // between the rows of one flow
constexpr float FLOW_GAP = 24.0f;       // between the items of the head, settings and step rows
constexpr float SECTION_GAP = 18.0f;    // between the strip's sections
constexpr float NOTE_GAP = 18.0f;       // between the items of a note row
constexpr float NOTE_ROW_GAP = 10.0f;   // between note rows
constexpr float EDITOR_INSET = 20.0f;   // the step editor's content inset
constexpr float KEY_GAP = 6.0f;         // between the head's keys
constexpr float PATTERN_KEY_PITCH = 58.0f;
constexpr float PATTERN_KEY_WIDTH = 52.0f;
constexpr float PATTERN_KEYS_WIDTH = 458.0f;  // 8 keys 58 apart, the last 52 wide
constexpr float STATUS_HEIGHT = 56.0f;
constexpr float CHAIN_HEIGHT = 113.0f;  // caption 22, box 41, gap 6, keys 44
constexpr float CHAIN_BOX_HEIGHT = 41.0f;
constexpr float CHAIN_MIN_WIDTH = 120.0f;
constexpr float KEYS_PANEL_HEIGHT = 162.0f;
constexpr float STEP_KEY_WIDTH = 56.0f;
constexpr float STEP_KEY_HEIGHT = 138.0f;
constexpr float STEP_KEY_PITCH = 62.0f;
constexpr float STEP_GROUP_WIDTH = 242.0f;  // four keys 62 apart, the last 56 wide, plus 6
constexpr float HELP_LINE_HEIGHT = 16.0f;
constexpr float BADGE_HEIGHT = 43.0f;
constexpr float BADGE_MIN_WIDTH = 64.0f;

// The chain's keys and the step editor's keys: bold, no lamp except
// "Accent", padding 20.
float wide_key_width(std::string_view label) { return key_width(label, false, true, 20.0f, 0.0f); }

}  // namespace

StripLayout layout_strip(const StripView& state, float x, float y, float width) {
  // The selected pattern's letter goes into the chain and clear key labels, so those widths follow
  // the selection.
  const std::string letter(1, pattern_letter(state.selected_pattern));
  const Pattern& pattern = state.sequence.patterns[selected_pattern_slot(state.selected_pattern)];
  const Step& step = pattern.steps[selected_step_slot(state.selected_step)];
  // The note loop below reads step.notes up to note_count, so the count must fit the array.
  DROVMERE_CHECK(step.note_count <= NOTES_PER_STEP);

  StripLayout layout;
  layout.x = x;
  layout.width = width;

  // 1. Rule and head: pattern keys, page keys, Record and Move on, status window.
  layout.rule_y = y + 47.0f;
  // The head begins 1 unit below the rule plus 22: for y = 0, the rule is at 47 and the head at
  // 70.
  const float head_y = (layout.rule_y + 1.0f) + 22.0f;
  std::array<float, PAGE_COUNT> page_widths{};
  // The widths are computed once and used both for the flow item and for the page regions, so the
  // two agree.
  for (std::uint64_t n = 0; n < PAGE_COUNT; ++n) page_widths[n] = page_key_width(n);
  const float record_width = key_width("Record", true, true, 12.0f, 8.0f);
  const float move_on_width = key_width("Move on", false, true, 12.0f, 0.0f);
  const float status_width = (((chars_width(12, 13.0f) + 16.0f) + 10.0f) + 1.0f) + 5.0f;
  // The page item is the four keys plus 18, which is the three 6-unit KEY_GAPs used when the page
  // keys are placed below. The Record item likewise includes the gap before Move on.
  const std::array<FlowItem, 4> head_items{{
      {PATTERN_KEYS_WIDTH, KEY_HEIGHT, false},
      {(((page_widths[0] + page_widths[1]) + page_widths[2]) + page_widths[3]) + 18.0f, KEY_HEIGHT, false},
      {(KEY_GAP + record_width) + move_on_width, KEY_HEIGHT, false},
      {status_width, STATUS_HEIGHT, true},
  }};
  // head.height covers every wrapped row, so head_rect encloses all four items.
  const FlowResult head = flow_row(head_items, x, head_y, width, FLOW_GAP, ROW_GAP);
  layout.head_rect = {x, head_y, width, head.height};
  const Point keys_at = head.positions[0];
  // Pattern key i sits at keys_at.x + 58·i: key 7 starts at +406 and ends at +458, which is
  // PATTERN_KEYS_WIDTH.
  for (std::uint64_t i = 0; i < PATTERN_COUNT; ++i) {
    layout.regions.push_back({{StripRegion::select_pattern, i},
                              {keys_at.x + PATTERN_KEY_PITCH * static_cast<float>(i), keys_at.y,
                               PATTERN_KEY_WIDTH, KEY_HEIGHT}});
  }
  const Point pages_at = head.positions[1];
  float page_x = pages_at.x;
  for (std::uint64_t n = 0; n < PAGE_COUNT; ++n) {
    layout.regions.push_back({{StripRegion::select_page, n}, {page_x, pages_at.y, page_widths[n], KEY_HEIGHT}});
    page_x = page_x + (page_widths[n] + KEY_GAP);
  }
  const Point record_at = head.positions[2];
  layout.regions.push_back({{StripRegion::toggle_record, 0}, {record_at.x, record_at.y, record_width, KEY_HEIGHT}});
  // Move on starts KEY_GAP after Record's right edge, matching the width given to that head item.
  layout.regions.push_back({{StripRegion::toggle_advance, 0},
                            {(record_at.x + record_width) + KEY_GAP, record_at.y, move_on_width, KEY_HEIGHT}});
  layout.status_window = {head.positions[3].x, head.positions[3].y, status_width, STATUS_HEIGHT};

  // 2. Settings: four blocks, the chain, "Empty pattern".
  const float settings_y = head_y + (head.height + SECTION_GAP);
  const std::array<StripBlock, 4> settings_blocks{
      strip_block({StripRegion::pattern_length, 0}),
      strip_block({StripRegion::division, 0}),
      strip_block({StripRegion::swing, 0}),
      strip_block({StripRegion::meter_beats, 0}),
  };
  const float add_width = wide_key_width("Add " + letter);
  const float remove_last_width = wide_key_width("Remove last");
  const float only_width = wide_key_width("Only " + letter);
  const float chain_caption_width = advance_width(char_count("CHAIN"), CAPTION_ADVANCE);
  // The chain is the widest of its caption, its three keys with two 8-unit gaps (the +16), and
  // CHAIN_MIN_WIDTH.
  const float chain_width =
      std::max(chain_caption_width, std::max(((add_width + remove_last_width) + only_width) + 16.0f, CHAIN_MIN_WIDTH));
  const float clear_width = wide_key_width("Empty pattern " + letter);
  std::array<FlowItem, 6> settings_items{};
  for (std::size_t i = 0; i < settings_blocks.size(); ++i) settings_items[i] = block_size(settings_blocks[i]);
  settings_items[4] = {chain_width, CHAIN_HEIGHT, false};
  settings_items[5] = {clear_width, KEY_HEIGHT, true};
  const FlowResult settings = flow_row(settings_items, x, settings_y, width, FLOW_GAP, ROW_GAP);
  layout.settings_rect = {x, settings_y, width, settings.height};
  for (std::size_t i = 0; i < settings_blocks.size(); ++i) {
    place_block(settings_blocks[i], layout, false, settings.positions[i].x, settings.positions[i].y);
  }
  const Point chain_at = settings.positions[4];
  layout.chain_caption = chain_at;
  layout.chain_box = {chain_at.x, chain_at.y + CAPTION_HEIGHT, chain_width, CHAIN_BOX_HEIGHT};
  // The chain keys sit below the caption and box, with a 6-unit gap.
  const float chain_keys_y = ((chain_at.y + CAPTION_HEIGHT) + CHAIN_BOX_HEIGHT) + 6.0f;
  layout.regions.push_back({{StripRegion::chain_append, 0}, {chain_at.x, chain_keys_y, add_width, KEY_HEIGHT}});
  // Each chain key starts 8 units after the previous one, so the offsets are add_width + 8 and
  // then add_width + remove_last_width + 16.
  layout.regions.push_back({{StripRegion::chain_remove_last, 0},
                            {(chain_at.x + add_width) + 8.0f, chain_keys_y, remove_last_width, KEY_HEIGHT}});
  layout.regions.push_back({{StripRegion::chain_reset, 0},
                            {((chain_at.x + add_width) + remove_last_width) + 16.0f, chain_keys_y, only_width, KEY_HEIGHT}});
  layout.regions.push_back({{StripRegion::clear_pattern, 0},
                            {settings.positions[5].x, settings.positions[5].y, clear_width, KEY_HEIGHT}});

  // 3. Step keys: four groups of four; the lower part of a key is its region.
  const float keys_y = settings_y + (settings.height + SECTION_GAP);
  layout.keys_panel = {x, keys_y, width, KEYS_PANEL_HEIGHT};
  // Groups start at x + 16, x + 283, x + 550 and x + 817, since each later group moves by
  // STEP_GROUP_WIDTH + 25.
  float group_x = x + 16.0f;
  for (std::uint64_t group = 0; group < 4; ++group) {
    if (group > 0) {
      // The divider sits 12 past the end of the previous group, so the first one is at x + 270,
      // midway in the 25-unit gap.
      layout.beat_dividers.push_back((group_x + STEP_GROUP_WIDTH) + 12.0f);
      group_x = group_x + (STEP_GROUP_WIDTH + 25.0f);
    }
    for (std::uint64_t j = 0; j < 4; ++j) {
      const float key_x = group_x + STEP_KEY_PITCH * static_cast<float>(j);
      // step_keys holds each whole key, while the region added next is only its lower 48 units.
      // That region starts 71 below the key's top and ends 19 above its bottom.
      layout.step_keys.push_back({key_x, keys_y + 14.0f, STEP_KEY_WIDTH, STEP_KEY_HEIGHT});
      layout.regions.push_back(
          {{StripRegion::select_step, group * 4 + j}, {key_x, (keys_y + 14.0f) + 71.0f, STEP_KEY_WIDTH, 48.0f}});
    }
  }

  // 4. Help text, wrapped to the strip's width.
  const float help_y = keys_y + (KEYS_PANEL_HEIGHT + SECTION_GAP);
  const std::vector<std::string> help = wrap_text(STRIP_HELP_TEXT, 11.0f, 0.44f, width);
  for (std::size_t i = 0; i < help.size(); ++i) {
    // Each wrapped line gets its own y, HELP_LINE_HEIGHT apart.
    layout.help_lines.push_back({x, help_y + HELP_LINE_HEIGHT * static_cast<float>(i), help[i]});
  }

  // 5. Step editor: Chance, Hits and the step's keys.
  const float editor_y = help_y + (HELP_LINE_HEIGHT * static_cast<float>(help.size()) + SECTION_GAP);
  layout.editor_title = {x + EDITOR_INSET, editor_y + 18.0f};
  const float random_width = wide_key_width("Random hits");
  const float accent_width = key_width("Accent", true, true, 20.0f, 10.0f);
  const float slide_width = wide_key_width("Slide");
  const float empty_width = wide_key_width("Empty step");
  const std::array<StripBlock, 2> step_blocks{
      strip_block({StripRegion::step_probability, 0}),
      strip_block({StripRegion::step_ratchets, 0}),
  };
  const std::array<FlowItem, 3> step_items{{
      block_size(step_blocks[0]),
      block_size(step_blocks[1]),
      {(((random_width + accent_width) + slide_width) + empty_width) + 24.0f, KEY_HEIGHT, true},
  }};
  const float step_row_y = (editor_y + 18.0f) + 30.0f;
  const FlowResult step_row =
      flow_row(step_items, x + EDITOR_INSET, step_row_y, width - 2.0f * EDITOR_INSET, FLOW_GAP, ROW_GAP);
  for (std::size_t i = 0; i < step_blocks.size(); ++i) {
    place_block(step_blocks[i], layout, true, step_row.positions[i].x, step_row.positions[i].y);
  }
  const std::array<std::pair<StripRegion::Code, float>, 4> step_keys{{
      {StripRegion::toggle_random_ratchets, random_width},
      {StripRegion::toggle_accent, accent_width},
      {StripRegion::toggle_slide, slide_width},
      {StripRegion::clear_step, empty_width},
  }};
  float key_x = step_row.positions[2].x;
  for (const auto& [code, key_w] : step_keys) {
    layout.regions.push_back({{code, 0}, {key_x, step_row.positions[2].y, key_w, KEY_HEIGHT}});
    key_x = (key_x + key_w) + 8.0f;
  }

  // 6. One row per note: badge, Velocity, Length, Gate, "Remove".
  float notes_y = step_row_y + (step_row.height + ROW_GAP);
  const float remove_width = wide_key_width("Remove");
  // Each note gets its own flow_row, so a wide badge wraps only its own row.
  for (std::uint64_t i = 0; i < step.note_count; ++i) {
    const float name_width = chars_width(char_count(note_name(step.notes[i].pitch)), 15.0f);
    // The badge is the note name's width plus 26, but never under BADGE_MIN_WIDTH.
    const float badge_width = std::max((((name_width + 13.0f) + 8.0f) + 1.0f) + 4.0f, BADGE_MIN_WIDTH);
    const std::array<StripBlock, 3> note_blocks{
        strip_block({StripRegion::note_velocity, i}),
        strip_block({StripRegion::note_length, i}),
        strip_block({StripRegion::note_gate, i}),
    };
    const std::array<FlowItem, 5> note_items{{
        {badge_width, BADGE_HEIGHT, false},
        block_size(note_blocks[0]),
        block_size(note_blocks[1]),
        block_size(note_blocks[2]),
        {remove_width, KEY_HEIGHT, false},
    }};
    const FlowResult row =
        flow_row(note_items, x + EDITOR_INSET, notes_y, width - 2.0f * EDITOR_INSET, NOTE_GAP, NOTE_ROW_GAP);
    layout.note_badges.push_back({row.positions[0].x, row.positions[0].y, badge_width, BADGE_HEIGHT});
    for (std::size_t b = 0; b < note_blocks.size(); ++b) {
      place_block(note_blocks[b], layout, true, row.positions[b + 1].x, row.positions[b + 1].y);
    }
    layout.regions.push_back(
        {{StripRegion::delete_note, i}, {row.positions[4].x, row.positions[4].y, remove_width, KEY_HEIGHT}});
    // The row gap is added only between note rows, so the last row ends directly above the closing
    // SECTION_GAP.
    const float follow_gap = i + 1 < step.note_count ? NOTE_ROW_GAP : 0.0f;
    notes_y = notes_y + (follow_gap + row.height);
  }
  // A step without notes shows one line of text instead, chosen by the record flag, and that line
  // takes HELP_LINE_HEIGHT.
  if (step.note_count == 0) {
    layout.empty_text = PlacedText{x + EDITOR_INSET, notes_y,
                                   std::string(state.record ? NO_NOTES_RECORD_TEXT : NO_NOTES_TEXT)};
    notes_y = notes_y + HELP_LINE_HEIGHT;
  }

  // 7. End.
  layout.bottom = notes_y + SECTION_GAP;
  // editor_rect runs from the editor's top down to bottom, including the trailing SECTION_GAP.
  layout.editor_rect = {x, editor_y, width, layout.bottom - editor_y};
  return layout;
}

}  // namespace drovmere
