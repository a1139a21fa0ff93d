/*
 * Works out, from a StripView, what each strip tile shows: every key with its label, lamp and
 * button flags, every field with its text, the status window's lines, and the full look of a step
 * key. The state is read through playing_position, which unpacks the packed playing position for
 * the lamp rules, and slot_flags, which sets hovered, pressed and focused from the view's slots.
 * Each builder then adds its own on, disabled or marked flags. The functions here keep no state of
 * their own and return fresh values, so they can be called in any order.
 */
#include "plugin/face/strip/strip_looks.hpp"

#include <algorithm>

#include "plugin/face/paint/palette.hpp"
#include "plugin/face/strip/strip_tables.hpp"
#include "plugin/face/strip/strip_texts.hpp"

namespace drovmere {
namespace {

// Passed as the key's gap for every pattern, page, Record and Move on key.
constexpr float HEAD_KEY_GAP = 8.0f;  // lamp to label on the head's keys
constexpr float WIDE_KEY_GAP = 10.0f;  // the settings' and step editor's keys

// Every settings and step editor key goes through here: the wide gap and the light colour, with no
// lamp unless one is given.
StripKey wide_key(StripRegion action, std::string label, const ButtonFlags& flags,
                  LampKind lamp = LampKind::none) {
  return {action, std::move(label), lamp, true, WIDE_KEY_GAP, palette::LIGHT, flags};
}

// Whether the step has notes and every one of them has the flag.
template <typename Flag>
bool every_note(const Step& step, Flag flag) {
  // The n > 0 test makes an empty step read false rather than the true that all_of gives over no
  // elements.
  const std::size_t n = note_count(step);
  return n > 0 && std::all_of(step.notes.begin(), step.notes.begin() + static_cast<std::ptrdiff_t>(n), flag);
}

}  // namespace

PlayingPosition playing_position(std::int64_t packed) noexcept {
  // Negative, as the -1 of a stopped sequence, gives the default: not playing, every index 0.
  if (packed < 0) return {};
  const std::uint64_t p = static_cast<std::uint64_t>(packed);
  // The step and pattern are masked to 8 bits each and the chain index takes every bit above 16;
  // e.g. packed 0x20305 gives step 5, pattern 3, chain index 2.
  return {true, p & 0xFF, (p >> 8) & 0xFF, p >> 16};
}

ButtonFlags slot_flags(const StripView& state, StripRegion action) noexcept {
  // The is_none test keeps an empty slot from matching, even when the action itself equals
  // StripRegion::none.
  const auto holds = [&](const StripRegion& slot) -> std::uint8_t { return !slot.is_none() && slot == action; };
  ButtonFlags flags;
  flags.hovered = holds(state.hover);
  flags.pressed = holds(state.pressed);
  flags.focused = holds(state.focus);
  return flags;
}

bool field_focused(const StripView& state, StripRegion action) noexcept {
  // Same empty-slot rule as slot_flags, over focus and the typed entry.
  return (!state.focus.is_none() && state.focus == action) || (!state.entry.is_none() && state.entry == action);
}

bool steps_have_notes(const Pattern& pattern, std::uint64_t first, std::uint64_t end) noexcept {
  // Clamping end to 64 keeps a page end past the step array from indexing outside it; first at or
  // past end runs no loop and gives false.
  end = std::min<std::uint64_t>(end, STEPS_PER_PATTERN);
  for (std::uint64_t s = first; s < end; ++s) {
    if (pattern.steps[s].note_count > 0) return true;
  }
  return false;
}

LampKind pattern_lamp(const StripView& state, std::uint64_t p) noexcept {
  const PlayingPosition at = playing_position(state.playing);
  // The pattern is clamped only for indexing. Blue, for the playing pattern, wins over red, which
  // marks notes within the pattern's length.
  const Pattern& pattern = state.sequence.patterns[std::min<std::uint64_t>(p, PATTERN_COUNT - 1)];
  return at.playing && at.pattern == p                  ? LampKind::blue
         : steps_have_notes(pattern, 0, pattern.length) ? LampKind::red
                                                        : LampKind::unlit;
}

LampKind page_lamp(const StripView& state, std::uint64_t n) noexcept {
  const PlayingPosition at = playing_position(state.playing);
  const Pattern& selected = selected_pattern(state);
  // The playing step's page is step >> 4, e.g. step 37 is on page 2.
  const bool playing_here = at.playing && at.pattern == state.selected_pattern && ((at.step >> 4) & 0xF) == n;
  // Page n covers steps 16n to 16n + 15, cut at the length: with length 40, page 2 checks 32..39
  // and page 3 checks none, so it stays unlit.
  const std::uint64_t end = std::min<std::uint64_t>(selected.length, 16 * n + 16);
  return playing_here                                ? LampKind::blue
         : steps_have_notes(selected, 16 * n, end) ? LampKind::red
                                                     : LampKind::unlit;
}

LampKind step_playing_lamp(const StripView& state, std::size_t i) noexcept {
  const PlayingPosition at = playing_position(state.playing);
  // Clearing the low four bits gives the page's first step: selected step 37 gives 32, so key 5 is
  // step 37.
  const std::uint64_t step = (selected_step_index(state) & ~std::uint64_t{15}) + i;
  return at.playing && at.pattern == state.selected_pattern && at.step == step ? LampKind::blue : LampKind::unlit;
}

std::vector<StripKey> head_keys(const StripView& state) {
  const Pattern& selected = selected_pattern(state);
  std::vector<StripKey> keys;
  for (std::uint64_t p = 0; p < PATTERN_COUNT; ++p) {
    const StripRegion action{StripRegion::select_pattern, p};
    ButtonFlags flags = slot_flags(state, action);
    // Only the selected pattern's key is on.
    flags.on = p == state.selected_pattern;
    keys.push_back({action, std::string(1, pattern_letter(p)), pattern_lamp(state, p), true, HEAD_KEY_GAP,
                    palette::LIGHT, flags});
  }
  for (std::uint64_t n = 0; n < PAGE_COUNT; ++n) {
    const StripRegion action{StripRegion::select_page, n};
    ButtonFlags flags = slot_flags(state, action);
    // The page holding the selected step is on; a page whose first step is at or past the length
    // is disabled, e.g. length 20 leaves pages 2 and 3 disabled.
    flags.on = n == selected_step_index(state) / 16;
    flags.disabled = 16 * n >= selected.length;
    keys.push_back({action, page_key_label(n), page_lamp(state, n), false, HEAD_KEY_GAP, palette::LIGHT, flags});
  }
  ButtonFlags record = slot_flags(state, {StripRegion::toggle_record, 0});
  record.on = state.record;
  // Record's lamp is amber while recording, unlit otherwise; Move on has no lamp.
  keys.push_back({{StripRegion::toggle_record, 0}, "Record", state.record ? LampKind::amber : LampKind::unlit, true,
                  HEAD_KEY_GAP, palette::LIGHT, record});
  ButtonFlags advance = slot_flags(state, {StripRegion::toggle_advance, 0});
  advance.on = state.advance;
  keys.push_back(
      {{StripRegion::toggle_advance, 0}, "Move on", LampKind::none, true, HEAD_KEY_GAP, palette::LIGHT, advance});
  return keys;
}

std::array<WindowLine, 2> status_lines(const StripView& state) {
  return {{{status_text(state.playing), palette::LIGHT, 13.0f, 18.0f, true},
           {keys_text(state.transpose), palette::BROWN, 13.0f, 18.0f, true}}};
}

std::array<WindowLine, 2> message_status_lines(std::string_view line1, std::string_view line2) {
  // 15 columns at size 11 are 90.75 wide; the window's glass leaves 96.8
  // beside the text's indent.
  return {{{std::string(line1), palette::LIGHT, 11.0f, 18.0f, true},
           {std::string(line2), palette::READOUT_BLUE, 11.0f, 18.0f, true}}};
}

std::vector<StripField> settings_fields(const StripView& state) {
  std::vector<StripField> fields;
  // Five fields in drawing order, all at index 0; only division and meter unit are drawn as
  // choosers.
  for (const StripRegion::Code code : {StripRegion::pattern_length, StripRegion::division, StripRegion::swing,
                                        StripRegion::meter_beats, StripRegion::meter_unit}) {
    const StripRegion action{code, 0};
    fields.push_back({action, strip_field_text(state, code, 0),
                      code == StripRegion::division || code == StripRegion::meter_unit,
                      field_focused(state, action)});
  }
  return fields;
}

std::vector<StripKey> settings_keys(const StripView& state) {
  const std::string letter(1, pattern_letter(state.selected_pattern));
  const std::uint64_t chain = state.sequence.chain_length;
  ButtonFlags add = slot_flags(state, {StripRegion::chain_append, 0});
  // Add is disabled once the chain is full and Remove last while it has fewer than two entries.
  // Only and Empty pattern are never disabled. The labels carry the selected pattern's letter.
  add.disabled = chain >= CHAIN_CAPACITY;
  ButtonFlags drop = slot_flags(state, {StripRegion::chain_remove_last, 0});
  drop.disabled = chain < 2;
  return {wide_key({StripRegion::chain_append, 0}, "Add " + letter, add),
          wide_key({StripRegion::chain_remove_last, 0}, "Remove last", drop),
          wide_key({StripRegion::chain_reset, 0}, "Only " + letter, slot_flags(state, {StripRegion::chain_reset, 0})),
          wide_key({StripRegion::clear_pattern, 0}, "Empty pattern " + letter,
                   slot_flags(state, {StripRegion::clear_pattern, 0}))};
}

std::vector<StripField> step_editor_fields(const StripView& state) {
  std::vector<StripField> fields;
  // Probability and hits, both plain typed fields, neither a chooser.
  for (const StripRegion::Code code : {StripRegion::step_probability, StripRegion::step_ratchets}) {
    const StripRegion action{code, 0};
    fields.push_back({action, strip_field_text(state, code, 0), false, field_focused(state, action)});
  }
  return fields;
}

std::vector<StripKey> step_editor_keys(const StripView& state) {
  const Step& step = selected_step(state);
  const bool has_notes = note_count(step) > 0;
  // Both read false for a step without notes, and Accent and Slide are then also disabled.
  const bool all_accents = every_note(step, [](const StepNote& n) { return n.accent != 0; });
  const bool all_slide = every_note(step, [](const StepNote& n) { return n.slide != 0; });
  ButtonFlags random = slot_flags(state, {StripRegion::toggle_random_ratchets, 0});
  // Random hits follows the step's own flag, with no dependence on notes.
  random.on = step.random_ratchets != 0;
  ButtonFlags accent = slot_flags(state, {StripRegion::toggle_accent, 0});
  accent.on = all_accents;
  accent.disabled = !has_notes;
  ButtonFlags slide = slot_flags(state, {StripRegion::toggle_slide, 0});
  slide.on = all_slide;
  slide.disabled = !has_notes;
  return {wide_key({StripRegion::toggle_random_ratchets, 0}, "Random hits", random),
          wide_key({StripRegion::toggle_accent, 0}, "Accent", accent, all_accents ? LampKind::amber : LampKind::unlit),
          wide_key({StripRegion::toggle_slide, 0}, "Slide", slide),
          wide_key({StripRegion::clear_step, 0}, "Empty step", slot_flags(state, {StripRegion::clear_step, 0}))};
}

NoteRow note_row(const StripView& state, std::size_t note) {
  const Step& step = selected_step(state);
  // j only clamps the pitch lookup; the fields and the Remove key keep the raw note index in their
  // actions.
  const std::size_t j = std::min(note, NOTES_PER_STEP - 1);
  NoteRow row;
  row.badge = {note_name(step.notes[j].pitch), palette::LIGHT, 15.0f, 22.0f, true};
  const StripRegion::Code codes[] = {StripRegion::note_velocity, StripRegion::note_length, StripRegion::note_gate};
  for (std::size_t k = 0; k < 3; ++k) {
    const StripRegion action{codes[k], note};
    row.fields[k] = {action, strip_field_text(state, codes[k], note), false, field_focused(state, action)};
  }
  const StripRegion remove{StripRegion::delete_note, note};
  row.remove = wide_key(remove, "Remove", slot_flags(state, remove));
  return row;
}

StepKeyLook step_key_look(const StripView& state, std::size_t i, const Rect& key) {
  const Pattern& pattern = selected_pattern(state);
  const std::uint64_t selected = selected_step_index(state);
  StepKeyLook look;
  look.step = (selected & ~std::uint64_t{15}) + i;
  // The page step is clamped for indexing; the in-pattern test below uses the unclamped step.
  const Step& step = pattern.steps[std::min<std::uint64_t>(look.step, STEPS_PER_PATTERN - 1)];
  const std::size_t n = note_count(step);
  look.playing = step_playing_lamp(state, i);

  // Dots fill a column of four from the bottom, then a second to its right.
  const float x = key.x, y = key.y;
  // Up to four notes sit in one column at x + 25.5; five or more move it to x + 20.5 so that two
  // columns 10 apart stay centred.
  const float column = n < 5 ? x + 25.5f : x + 20.5f;
  const float top = y + 14.0f;
  const Point places[8] = {{column, top + 30.0f},        {column, top + 20.0f},        {column, top + 10.0f},
                           {column, top},                {column + 10.0f, top + 30.0f}, {column + 10.0f, top + 20.0f},
                           {column + 10.0f, top + 10.0f}, {column + 10.0f, top}};
  // The first dot is always pushed, unlit for an empty step, so dots is never empty; the others
  // are added lit, one per further note.
  look.dots.push_back({places[0], n >= 1 ? LampKind::red : LampKind::unlit});
  for (std::size_t d = 1; d < n; ++d) look.dots.push_back({places[d], LampKind::red});
  // Unlike the Accent key, the step key's accent lamp lights when any note is accented.
  look.accent = std::any_of(step.notes.begin(), step.notes.begin() + static_cast<std::ptrdiff_t>(n),
                            [](const StepNote& note) { return note.accent != 0; })
                    ? LampKind::amber
                    : LampKind::unlit;

  // The key is the 56 x 48 rectangle starting 71 below the tile's top.
  look.key = {x, y + 71.0f, 56.0f, 48.0f};
  const StripRegion action{StripRegion::select_step, i};
  ButtonFlags flags = slot_flags(state, action);
  // Steps past the pattern's length are disabled; a key is on only inside the pattern and with
  // notes, and marked for the selected step.
  const bool in_pattern = look.step < pattern.length;
  flags.on = in_pattern && n > 0;
  flags.disabled = !in_pattern;
  flags.marked = look.step == selected;
  flags.key_palette = 1;
  look.button = {action, step_key_label(look.step), LampKind::none, false, 0.0f,
                 i % 4 == 0 ? palette::WARM : palette::LIGHT, flags};
  look.summary = step_summary(step);
  return look;
}

}  // namespace drovmere
