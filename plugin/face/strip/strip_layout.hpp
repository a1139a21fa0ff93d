#pragma once
// The sequencer strip's records and sizing rules: the view of the editor's
// state that the strip draws, the layout record with its clickable regions and positioned texts,
// and the measures the rows are built from (text width estimates, key widths,
// the flow of items into rows, captioned blocks of fields).
//
// All coordinates are plate units in single precision, y growing downwards;
// all arithmetic is single precision in the order written, so one state
// gives the same layout bit for bit. Everything here is pure: the tile
// workers call it concurrently on read-only inputs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/seq/sequence.hpp"
#include "plugin/face/geometry.hpp"
#include "plugin/face/strip/strip_region.hpp"

namespace drovmere {

// One clickable rectangle of the strip and the command it triggers.
struct HitRegion {
  StripRegion action;
  Rect rect;

  friend bool operator==(const HitRegion&, const HitRegion&) = default;
};

// What the strip shows of the editor's state. Empty region slots hold
// StripRegion::none. A view: the sequence and the typed text are the
// editor's, and stay alive and unchanged while anything drawn from the view
// is being made.
struct StripView {
  const Sequence& sequence;  // the editor's working copy
  StripRegion hover{};       // region drawn as hovered
  StripRegion pressed{};     // region drawn as pressed
  StripRegion focus{};       // region drawn with the keyboard focus ring
  StripRegion entry{};       // typed field being edited
  std::string_view entry_text{};       // what has been typed into it so far
  std::uint64_t selected_pattern = 0;  // 0..7
  std::uint64_t selected_step = 0;     // 0..63 (larger reads as 63)
  // Step, pattern << 8 and chain index << 16; -1 while stopped.
  std::int64_t playing = -1;
  std::int32_t transpose = 0;  // semitones
  bool record = false;
  bool advance = true;
};

// A positioned text of the strip. Block captions (`inline_` false) are stored
// upper-cased and drawn at size 11, spacing 0.88; unit texts beside a field
// (`inline_` true: "%", "/", "steps") are stored as they are and drawn at size
// 11, spacing 0.44.
struct StripText {
  std::string text;
  float x = 0.0f;  // top left of the text line
  float y = 0.0f;
  bool inline_ = false;

  friend bool operator==(const StripText&, const StripText&) = default;
};

// A text and the origin (top left of its line) it is drawn at.
struct PlacedText {
  float x = 0.0f;
  float y = 0.0f;
  std::string text;

  friend bool operator==(const PlacedText&, const PlacedText&) = default;
};

struct StripLayout {
  std::vector<HitRegion> regions;          // in the fixed order of layout_strip
  std::vector<StripText> settings_texts;   // captions and unit texts of the settings blocks
  std::vector<float> beat_dividers;        // x of the dividers between step-key groups
  std::vector<Rect> step_keys;             // the 16 step keys of the page
  std::vector<PlacedText> help_lines;      // the wrapped help text
  std::vector<StripText> editor_texts;     // captions and unit texts of the step editor
  std::vector<Rect> note_badges;           // one per note of the selected step
  std::optional<PlacedText> empty_text;    // shown when the selected step has no notes
  Rect status_window;
  Point chain_caption;  // where "CHAIN" starts
  Rect chain_box;
  Rect keys_panel;
  Rect editor_rect;     // the step editor tile
  Point editor_title;   // where the step editor's title line starts
  Rect head_rect;       // the head tile
  Rect settings_rect;   // the settings tile
  float rule_y = 0.0f;  // the one-unit rule across the strip's top
  float bottom = 0.0f;  // the strip's bottom edge
  float x = 0.0f;
  float width = 0.0f;

  friend bool operator==(const StripLayout&, const StripLayout&) = default;
};

// Moves every vertical position of the layout down by dy (x positions stay).
void move_strip_down(StripLayout& layout, float dy);

// The strip's fixed texts.
inline constexpr std::string_view STRIP_HELP_TEXT =
    "Arrow keys move along the steps, Page Up and Page Down turn the page, Space presses a step "
    "and Delete empties it. The step you are on opens below.";
inline constexpr std::string_view NO_NOTES_TEXT =
    "No notes. Press the step key to add the last key you played, or turn on Record and play a "
    "chord.";
inline constexpr std::string_view NO_NOTES_RECORD_TEXT = "No notes yet. Play keys to add them here.";

// Per-character advances of the strip's texts (0.55 em plus letter spacing).
inline constexpr float KEY_LABEL_ADVANCE = 6.6f;       // size 12
inline constexpr float BOLD_KEY_LABEL_ADVANCE = 7.56f;  // size 12, spacing 0.96
inline constexpr float CAPTION_ADVANCE = 6.93f;         // size 11, spacing 0.88
inline constexpr float INLINE_TEXT_ADVANCE = 6.49f;     // size 11, spacing 0.44
inline constexpr float FIELD_VALUE_ADVANCE = 8.25f;     // size 15

// Sizes of the strip's widgets.
inline constexpr float FIELD_WIDTH = 86.0f;   // every typed field
inline constexpr float FIELD_HEIGHT = 45.0f;
inline constexpr float CHOICE_HEIGHT = 44.0f;
inline constexpr float KEY_HEIGHT = 44.0f;
inline constexpr float INLINE_TEXT_HEIGHT = 16.0f;
inline constexpr float CAPTION_HEIGHT = 22.0f;  // a block's caption line
inline constexpr float BLOCK_ITEM_GAP = 8.0f;   // between the items of a block
inline constexpr float PAGE_KEY_MIN_WIDTH = 68.0f;

// The page keys: a pattern's steps are shown 16 to a page.
inline constexpr std::uint64_t STEPS_PER_PAGE = 16;
inline constexpr std::uint64_t PAGE_COUNT = STEPS_PER_PATTERN / STEPS_PER_PAGE;

// The pattern slot of a strip's selected pattern, held to the last (H): the
// one rule by which the strip's layout and the editor (its frame, tile keys
// and played keys) index the sequence's patterns with the selection, which
// the editor keeps below 8.
[[nodiscard]] constexpr std::uint64_t selected_pattern_slot(std::uint64_t selected_pattern) noexcept {
  return selected_pattern < PATTERN_COUNT ? selected_pattern : PATTERN_COUNT - 1;
}

// The step slot of a strip's selected step, held to a pattern's last: the
// one rule by which the strip's rows and texts and the editor's frame index a
// pattern's steps with the selection, which the editor keeps within the
// selected pattern's length.
[[nodiscard]] constexpr std::uint64_t selected_step_slot(std::uint64_t selected_step) noexcept {
  return selected_step < STEPS_PER_PATTERN ? selected_step : STEPS_PER_PATTERN - 1;
}

// "A".."H" for pattern 0..7; a pattern beyond 7 stops the program.
[[nodiscard]] char pattern_letter(std::uint64_t pattern);
// A page key's label: its first and last step numbers joined by an en dash,
// "1–16" for page 0.
[[nodiscard]] std::string page_key_label(std::uint64_t page);

// The width of n characters at `size` (0.55 em each), rounded as every text
// estimate: (floor(64 * (0.55 * size * n)) + 1) / 64.
[[nodiscard]] float chars_width(std::size_t n, float size) noexcept;

// The width of a labelled strip key: ((pad + pad) + 2), plus lamp_size + 5
// with a lamp, plus the upper-cased label's width (bold or plain advance).
[[nodiscard]] float key_width(std::string_view label, bool lamp, bool bold, float pad, float lamp_size);

// Page key n's width: key_width of its label with a lamp, raised to 68.
[[nodiscard]] float page_key_width(std::uint64_t page);

// One item of a flowed row. `push` items share the row's free space and move
// right with everything after them.
struct FlowItem {
  float width = 0.0f;
  float height = 0.0f;
  bool push = false;
};

struct FlowResult {
  std::vector<Point> positions;  // top left of each item, in item order
  float height = 0.0f;           // total height of the rows
};

// Lays items out greedily in rows `width` wide, `gap` apart and `row_gap`
// between rows; items of a row share its bottom line. The first item of a row
// is always taken, however wide.
[[nodiscard]] FlowResult flow_row(std::span<const FlowItem> items, float x, float y, float width, float gap,
                                  float row_gap);

// A field, choice or key (an action: it becomes a region) or a unit text
// beside a field (it becomes an inline StripText).
struct BlockItem {
  float width = 0.0f;
  float height = 0.0f;
  std::variant<StripRegion, std::string> content;
};

// A captioned group of items laid side by side.
struct StripBlock {
  std::string caption;  // may be empty
  std::vector<BlockItem> items;
};

// The unit text item: its width at the inline advance, 16 high.
[[nodiscard]] BlockItem inline_text_item(std::string text);
// A choice field's width: ceil((46 + widest) - 1/64), widest being the largest
// value width among the choices.
[[nodiscard]] float choice_width(std::span<const std::string_view> choices);
// The block holding the field of `action`: Steps (5), Division (6), Swing (7),
// Meter (8, with 9 beside it), Chance (14), Hits (15), and a note's Velocity
// (20), Length (21) and Gate (22), the note's index taken from the action.
// Any other code stops the program.
[[nodiscard]] StripBlock strip_block(StripRegion action);

// A block's size: the caption's width against the items' width, the tallest
// item plus 22 for a caption. `push` is false.
[[nodiscard]] FlowItem block_size(const StripBlock& block);

// Appends the block, with its top left at (x, y): the caption and unit texts
// to the layout's editor_texts (to_editor) or settings_texts, its actions to
// the regions. Items are centred on the block's row.
void place_block(const StripBlock& block, StripLayout& layout, bool to_editor, float x, float y);

// The rectangle of the first region whose action equals `action`; none when
// there is none.
[[nodiscard]] std::optional<Rect> find_region(const StripLayout& layout, StripRegion action);

// The region's rectangle, for a drawing step that needs it: a missing region
// is a programming fault and stops with the code's short message.
[[nodiscard]] Rect region_or_stop(const StripLayout& layout, StripRegion action);

}  // namespace drovmere
