/*
 * Lays out the pattern strip from fixed character advances: it sizes keys, fields and choice
 * widgets, flows items into wrapped rows and writes captions, hit regions and inline texts into a
 * StripLayout. strip_block describes a field's captioned block, block_size measures it as a flow
 * item, flow_row gives each item its position, and place_block writes the block there. After
 * layout, regions are looked up by action, and move_strip_down shifts everything when the strip
 * moves.
 */
#include "plugin/face/strip/strip_layout.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/check.hpp"
#include "plugin/face/strip/strip_tables.hpp"
#include "plugin/face/text/text_metrics.hpp"

namespace drovmere {

namespace {

// Every numeric field shares one fixed size.
BlockItem field_item(StripRegion action) { return BlockItem{FIELD_WIDTH, FIELD_HEIGHT, action}; }

// Sized so that the longest division label fits.
float division_choice_width() {
  std::array<std::string_view, DIVISION_CHOICES.size()> labels{};
  for (std::size_t i = 0; i < DIVISION_CHOICES.size(); ++i) labels[i] = DIVISION_CHOICES[i].label;
  return choice_width(labels);
}

float meter_unit_choice_width() {
  // The strings live in texts so that the views into them stay valid until choice_width returns.
  std::array<std::string, METER_UNITS.size()> texts;
  std::array<std::string_view, METER_UNITS.size()> views{};
  for (std::size_t i = 0; i < METER_UNITS.size(); ++i) {
    texts[i] = std::to_string(METER_UNITS[i]);
    views[i] = texts[i];
  }
  return choice_width(views);
}

}  // namespace

// Every stored y coordinate must be shifted here; a member left out would stay behind at its old
// height.
void move_strip_down(StripLayout& layout, float dy) {
  for (HitRegion& region : layout.regions) region.rect.y += dy;
  for (StripText& text : layout.settings_texts) text.y += dy;
  for (Rect& key : layout.step_keys) key.y += dy;
  for (PlacedText& line : layout.help_lines) line.y += dy;
  for (StripText& text : layout.editor_texts) text.y += dy;
  for (Rect& badge : layout.note_badges) badge.y += dy;
  if (layout.empty_text) layout.empty_text->y += dy;
  layout.status_window.y += dy;
  layout.chain_caption.y += dy;
  layout.chain_box.y += dy;
  layout.keys_panel.y += dy;
  layout.editor_rect.y += dy;
  layout.editor_title.y += dy;
  layout.head_rect.y += dy;
  layout.settings_rect.y += dy;
  layout.rule_y += dy;
  layout.bottom += dy;
}

// Pattern 0 gives 'A', 1 gives 'B', and so on; an index at or past PATTERN_COUNT stops the
// program.
char pattern_letter(std::uint64_t pattern) {
  if (pattern >= PATTERN_COUNT) fatal_stop("selected pattern beyond H");
  return static_cast<char>('A' + pattern);
}

// Labels the page's step range, counted from 1 and joined by an en dash: with 16 steps per page,
// page 1 gives "17–32".
std::string page_key_label(std::uint64_t page) {
  return std::to_string(STEPS_PER_PAGE * page + 1) + "\u2013" + std::to_string(STEPS_PER_PAGE * page + STEPS_PER_PAGE);
}

// The total advance is floored to 1/64 pixel and 1/64 is added: 4 characters at size 10 give 22 →
// 1408/64 → 1409/64 = 22.015625.
float chars_width(std::size_t n, float size) noexcept {
  const float advance = 0.0f * size + 0.55f * size;
  return (std::floor(64.0f * (advance * static_cast<float>(n))) + 1.0f) / 64.0f;
}

// Both pads plus 2, plus the lamp and its 5-pixel spacing when lit, plus the upper-cased label at
// the regular or bold advance.
float key_width(std::string_view label, bool lamp, bool bold, float pad, float lamp_size) {
  float width = (pad + pad) + 2.0f;
  if (lamp) width = width + (lamp_size + 5.0f);
  const float advance = bold ? BOLD_KEY_LABEL_ADVANCE : KEY_LABEL_ADVANCE;
  return width + advance_width(char_count(upper_text(label)), advance);
}

float page_key_width(std::uint64_t page) {
  // Page keys carry a lamp, use pad 10 and lamp 8, and never fall below PAGE_KEY_MIN_WIDTH.
  return std::max(key_width(page_key_label(page), true, false, 10.0f, 8.0f), PAGE_KEY_MIN_WIDTH);
}

FlowResult flow_row(std::span<const FlowItem> items, float x, float y, float width, float gap, float row_gap) {
  // Rows as [first, end) ranges of item indices.
  struct Row {
    std::size_t first;
    std::size_t end;
  };
  // Starting with one empty row means no items still yield a single row of height 0.
  std::vector<Row> rows{{0, 0}};
  float running = 0.0f;
  for (std::size_t i = 0; i < items.size(); ++i) {
    Row& row = rows.back();
    const float item_width = items[i].width;
    // A row wraps only when it already holds an item, so an item wider than the whole width still
    // gets its own row; the 0.001 tolerance keeps exact fits on the row.
    if (row.end > row.first && (gap + running) + item_width > width + 0.001f) {
      rows.push_back({i, i + 1});
      running = item_width;
    } else {
      // The first item of a row adds no gap before it.
      running = row.end > row.first ? running + (item_width + gap) : running + item_width;
      row.end = i + 1;
    }
  }

  FlowResult result;
  result.positions.resize(items.size());
  float top = y;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row row = rows[r];
    float row_height = 0.0f;
    float widths = 0.0f;
    std::size_t pushed = 0;
    for (std::size_t i = row.first; i < row.end; ++i) {
      row_height = std::max(row_height, items[i].height);
      widths = widths + items[i].width;
      if (items[i].push) ++pushed;
    }
    const std::size_t count = row.end - row.first;
    // Space left after the items and gaps is shared equally among push items, and each one moves
    // itself and every later item right: width 100, two 30-wide items, gap 10, push on the second
    // gives used 70, free 30, second x = x + 70, ending flush right.
    const float used = static_cast<float>(count == 0 ? 0 : count - 1) * gap + widths;
    const float free = std::max(width - used, 0.0f);
    const float share = pushed > 0 ? free / static_cast<float>(pushed) : 0.0f;
    float cursor = x;
    for (std::size_t i = row.first; i < row.end; ++i) {
      const float item_x = items[i].push ? cursor + share : cursor;
      // Items sit on the row's bottom line, so shorter items drop to align with the tallest.
      result.positions[i] = {item_x, (top + row_height) - items[i].height};
      cursor = (items[i].width + gap) + item_x;
    }
    // row_gap goes only between rows, so the height has no trailing gap.
    top = r + 1 < rows.size() ? top + (row_height + row_gap) : top + row_height;
  }
  result.height = top - y;
  return result;
}

BlockItem inline_text_item(std::string text) {
  const float width = advance_width(char_count(text), INLINE_TEXT_ADVANCE);
  return BlockItem{width, INLINE_TEXT_HEIGHT, std::move(text)};
}

float choice_width(std::span<const std::string_view> choices) {
  float widest = 0.0f;
  for (const std::string_view choice : choices) {
    widest = std::max(widest, advance_width(char_count(choice), FIELD_VALUE_ADVANCE));
  }
  // The field's frame and chevron take 46; the 1/64 taken off undoes the
  // estimate's added 1/64, so an exact whole width is not rounded up past it.
  return std::ceil((46.0f + widest) + (-0.015625f));
}

// Note fields carry the note index from action.index into their region; the meter block adds a
// unit choice with index 0. Any other code stops the program.
StripBlock strip_block(StripRegion action) {
  const std::uint64_t note = action.index;
  switch (action.code) {
    case StripRegion::pattern_length:
      return {"Steps", {field_item(action)}};
    case StripRegion::division:
      return {"Division", {BlockItem{division_choice_width(), CHOICE_HEIGHT, action}}};
    case StripRegion::swing:
      return {"Swing", {field_item(action), inline_text_item("%")}};
    case StripRegion::meter_beats:
      return {"Meter",
              {field_item(action), inline_text_item("/"),
               BlockItem{meter_unit_choice_width(), CHOICE_HEIGHT, StripRegion{StripRegion::meter_unit, 0}}}};
    case StripRegion::step_probability:
      return {"Chance", {field_item(action), inline_text_item("%")}};
    case StripRegion::step_ratchets:
      return {"Hits", {field_item(action)}};
    case StripRegion::note_velocity:
      return {"Velocity", {field_item({StripRegion::note_velocity, note})}};
    case StripRegion::note_length:
      return {"Length", {field_item({StripRegion::note_length, note}), inline_text_item("steps")}};
    case StripRegion::note_gate:
      return {"Gate", {field_item({StripRegion::note_gate, note}), inline_text_item("%")}};
    default:
      break;
  }
  fatal_stop("no strip block holds this field");
}

FlowItem block_size(const StripBlock& block) {
  const float caption_width =
      block.caption.empty() ? 0.0f : advance_width(char_count(upper_text(block.caption)), CAPTION_ADVANCE);
  float height = 0.0f;
  float items_width = 0.0f;
  if (!block.items.empty()) {
    float widths = 0.0f;
    for (const BlockItem& item : block.items) {
      height = std::max(height, item.height);
      widths = widths + item.width;
    }
    if (!block.caption.empty()) height = height + CAPTION_HEIGHT;
    // Gaps fall only between items. With no items the width is −BLOCK_ITEM_GAP, which the max
    // against the caption width (0 or more) always overrides.
    items_width = static_cast<float>(block.items.size() - 1) * BLOCK_ITEM_GAP + widths;
  } else {
    height = block.caption.empty() ? 0.0f : CAPTION_HEIGHT;
    items_width = -BLOCK_ITEM_GAP;
  }
  // Blocks never push in a flow.
  return FlowItem{std::max(caption_width, items_width), height, false};
}

void place_block(const StripBlock& block, StripLayout& layout, bool to_editor, float x, float y) {
  std::vector<StripText>& texts = to_editor ? layout.editor_texts : layout.settings_texts;
  if (!block.caption.empty()) {
    texts.push_back(StripText{upper_text(block.caption), x, y, false});
    y = y + CAPTION_HEIGHT;
  }
  float row_height = 0.0f;
  for (const BlockItem& item : block.items) row_height = std::max(row_height, item.height);
  for (const BlockItem& item : block.items) {
    // Each item is centred vertically on the tallest, the same height block_size used.
    const float item_y = (row_height - item.height) * 0.5f + y;
    // Region items become hit regions; string items become inline texts (flag true), unlike the
    // caption (flag false).
    if (const StripRegion* action = std::get_if<StripRegion>(&item.content)) {
      layout.regions.push_back(HitRegion{*action, Rect{x, item_y, item.width, item.height}});
    } else {
      texts.push_back(StripText{std::get<std::string>(item.content), x, item_y, true});
    }
    x = x + (item.width + BLOCK_ITEM_GAP);
  }
}

// The first region with a matching action wins; any later duplicate is never found.
std::optional<Rect> find_region(const StripLayout& layout, StripRegion action) {
  for (const HitRegion& region : layout.regions) {
    if (region.action == action) return region.rect;
  }
  return std::nullopt;
}

Rect region_or_stop(const StripLayout& layout, StripRegion action) {
  const std::optional<Rect> rect = find_region(layout, action);
  if (!rect) fatal_stop(missing_region_message(action.code));
  return *rect;
}

}  // namespace drovmere
