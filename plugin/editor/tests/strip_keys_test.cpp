// Keys and typing on a focused strip region, through the frame: the text
// entry (the character whose key opens an entry is entered into it, pasted
// text keeps only what a number can hold), stepping typed and choice fields,
// the choice list from the keyboard, walking the step keys and pressing the
// strip's keys.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plugin/editor/step_entry.hpp"
#include "plugin/editor/tests/strip_edit_support.hpp"
#include "plugin/face/strip/strip_texts.hpp"

namespace drovmere {
namespace {

using editor_test::StripEditTest;
using gui::Key;
using gui::key_press;
using gui::typed;
using Strings = std::vector<std::string>;

// One row of a table. prepare edits the restored state, focus names the strip region that gets the
// focus, events go through a single frame, check inspects the result, and sends lists the expected
// messages as sent() names them.
struct KeyCase {
  const char* name;
  std::function<void(EditorState&)> prepare;
  EditorAction focus;
  std::vector<gui::InputEvent> events;
  std::function<void(EditorState&)> check;
  Strings sends;
};

class StripKeys : public StripEditTest {
 protected:
  // Each case starts from restore(), so no case sees another's entry, choice list or messages.
  void run(const std::vector<KeyCase>& cases) {
    for (const KeyCase& c : cases) {
      SCOPED_TRACE(c.name);
      restore();
      c.prepare(state());
      // The focus is set after prepare runs, so anything a prepare does to the focus is
      // overwritten.
      focus(c.focus.code, c.focus.index);
      // Each frame gets a later time than the last, starting after the frame at 1.0 in SetUp.
      time_ += 0.1;
      frame(time_, c.events);
      // Every case presses at least one key, and a press on a focused region must make the focus
      // visible.
      EXPECT_TRUE(state().pointer.focus_visible) << "a key on a strip region shows the focus";
      c.check(state());
      // Besides comparing the names, sent() checks that the last pattern and settings messages
      // carry the working copy.
      EXPECT_EQ(sent(), c.sends);
    }
  }

  double time_ = 2.0;
};

// A prepare that leaves the restored state unchanged.
const auto nothing = [](EditorState&) {};

// The entry must be open on exactly this field and hold exactly this text.
void expect_entry(const EditorState& s, EditorAction field, const std::string& text) {
  EXPECT_EQ(s.strip.entry, field);
  EXPECT_FALSE(s.strip.entry.is_none());
  EXPECT_EQ(s.strip.entry_text, text);
}

void expect_no_entry(const EditorState& s) {
  EXPECT_TRUE(s.strip.entry.is_none());
  EXPECT_EQ(s.strip.entry_text, "");
}

TEST_F(StripKeys, TypingIntoAField) {
  const EditorAction chance{EditorAction::step_probability, 0};
  const EditorAction swing{EditorAction::swing, 0};
  // Note index 1 of the selected step 3 is the note at pitch 64.
  const EditorAction note_length{EditorAction::note_length, 1};
  // The shared check for cases that must apply nothing: no entry is left open and the sequence
  // still equals the known one.
  const auto unchanged = [](EditorState& s) {
    expect_no_entry(s);
    EXPECT_EQ(s.strip.sequence, editor_test::known_sequence());
  };
  // In this table, a lone minus, a lone full stop and two minus signs all parse to no number, so
  // Enter closes the entry with no change and no message. A letter opens no entry, Backspace with
  // no entry opens an empty one, and a step at a limit, such as swing 0 with Arrow Down, still
  // sends the unchanged pattern.
  run({
      {"the digit that opens an entry is entered", nothing, chance,
       {key_press(Key::num_5), typed("5"), key_press(Key::num_0), typed("0")},
       [&](EditorState& s) {
         // The result is 50 and not 550. The key that opens the entry does not enter its own
         // character; the character comes once, from the typed event.
         expect_entry(s, chance, "50");
         // While the entry is open, the field shows the typed text rather than the stored value.
         EXPECT_EQ(strip_field_text(s.strip, EditorAction::step_probability, 0), "50");
         EXPECT_EQ(s.strip.sequence, editor_test::known_sequence()) << "nothing applied before the commit";
       },
       {}},
      {"Enter applies it", nothing, chance,
       {key_press(Key::num_5), typed("5"), key_press(Key::num_0), typed("0"), key_press(Key::enter)},
       [](EditorState& s) {
         expect_no_entry(s);
         // The commit writes to step 3 of pattern 0, the selection that restore() made, and sends
         // that pattern once.
         EXPECT_EQ(s.strip.sequence.patterns[0].steps[3].probability, 50);
       },
       {"pattern 0"}},
      {"a minus that opens an entry is entered; alone it applies nothing", nothing, swing,
       {key_press(Key::minus), typed("-")}, [&](EditorState& s) { expect_entry(s, swing, "-"); }, {}},
      {"a lone minus committed changes nothing", nothing, swing,
       {key_press(Key::minus), typed("-"), key_press(Key::enter)}, unchanged, {}},
      {"a lone full stop committed changes nothing", nothing, swing,
       {key_press(Key::period), typed("."), key_press(Key::enter)}, unchanged, {}},
      {"pasted text keeps digits, hyphen-minus and full stop", nothing, note_length,
       {key_press(Key::num_1), typed("1"), typed("2x\u2212.5 \u00e4"), key_press(Key::enter)},
       [](EditorState& s) {
         expect_no_entry(s);
         // The pasted text keeps 2, full stop and 5, and drops the letter x, the non-ASCII minus
         // sign, the space and the accented letter. The entry becomes 12.5, which rounds to 13.
         EXPECT_EQ(s.strip.sequence.patterns[0].steps[3].notes[1].length, 13) << "12.5 rounds to 13";
       },
       {"pattern 0"}},
      {"a value past 32 bits is limited", nothing, chance,
       {key_press(Key::num_9), typed("99999999999"), key_press(Key::enter)},
       [](EditorState& s) { EXPECT_EQ(s.strip.sequence.patterns[0].steps[3].probability, 100); }, {"pattern 0"}},
      {"two minus signs make no number", nothing, chance,
       {key_press(Key::minus), typed("-"), typed("-5"), key_press(Key::enter)}, unchanged, {}},
      {"a letter opens no entry", nothing, chance, {key_press(Key::b), typed("b")}, unchanged, {}},
      {"Backspace without an entry opens an empty one", nothing, chance, {key_press(Key::backspace)},
       [&](EditorState& s) { expect_entry(s, chance, ""); }, {}},
      {"Backspace removes the last character", nothing, chance,
       {key_press(Key::num_1), typed("1"), key_press(Key::num_2), typed("2"), key_press(Key::backspace)},
       [&](EditorState& s) { expect_entry(s, chance, "1"); }, {}},
      {"Enter on an empty entry only closes it", nothing, chance,
       {key_press(Key::backspace), key_press(Key::enter)}, unchanged, {}},
      {"Escape cancels", nothing, chance, {key_press(Key::num_4), typed("4"), key_press(Key::escape)}, unchanged, {}},
      {"Enter without an entry does nothing", nothing, chance, {key_press(Key::enter)}, unchanged, {}},
      {"Arrow Up commits the entry, then steps", nothing, {EditorAction::pattern_length, 0},
       {key_press(Key::num_2), typed("2"), key_press(Key::num_0), typed("0"), key_press(Key::arrow_up)},
       [](EditorState& s) {
         expect_no_entry(s);
         // The entry of 20 is committed and sent first, then the step to 21 is sent, which gives
         // two pattern 0 messages.
         EXPECT_EQ(s.strip.sequence.patterns[0].length, 21);
       },
       {"pattern 0", "pattern 0"}},
      {"Arrow Down at a limit sends the unchanged pattern again", nothing, swing, {key_press(Key::arrow_down)},
       [](EditorState& s) { EXPECT_EQ(s.strip.sequence.patterns[0].swing, 0); }, {"pattern 0"}},
      {"text already typed stays while more keys come", [](EditorState& s) {
         // The entry is opened and filled through step_entry's own functions on the same field
         // that gets the focus. The frame then finds it open and appends 3, giving 73.
         open_entry(s.strip, {EditorAction::step_probability, 0});
         type_into_entry(s.strip, "7");
       },
       chance, {key_press(Key::num_3), typed("3")}, [&](EditorState& s) { expect_entry(s, chance, "73"); }, {}},
  });
}

TEST_F(StripKeys, TextWithNoEntryOpenIsDropped) {
  time_ += 0.1;
  // restore() left no entry open and no focus, so the typed digits reach nothing and nothing is
  // sent.
  frame(time_, {typed("42")});
  expect_no_entry(state());
  EXPECT_TRUE(sent().empty());
}

TEST_F(StripKeys, ChoiceFieldsAndTheirList) {
  const EditorAction division{EditorAction::division, 0};
  const EditorAction unit{EditorAction::meter_unit, 0};
  // Checks that the list is open on this field with this row highlighted. The ASSERT inside the
  // lambda ends only the lambda, not the test.
  const auto list_at = [](EditorAction field, std::uint64_t row) {
    return [=](EditorState& s) {
      ASSERT_TRUE(s.pointer.choice.has_value());
      EXPECT_EQ(s.pointer.choice->field, field);
      EXPECT_EQ(s.pointer.choice->row, row);
    };
  };
  const auto open_at = [](EditorAction field, std::uint64_t row) {
    // Opens the list directly, as if an earlier key had opened it.
    return [=](EditorState& s) { s.pointer.choice = ChoiceList{field, row}; };
  };
  // The list must be closed and the selected pattern's division must equal d.
  const auto division_is = [](std::uint16_t d) {
    return [=](EditorState& s) {
      EXPECT_FALSE(s.pointer.choice.has_value());
      EXPECT_EQ(s.strip.sequence.patterns[0].division, d);
    };
  };
  const auto unit_is = [](std::uint8_t u) {
    return [=](EditorState& s) {
      EXPECT_FALSE(s.pointer.choice.has_value());
      EXPECT_EQ(s.strip.sequence.meter_unit, u);
    };
  };
  const auto division_of = [](std::uint16_t d) {
    return [=](EditorState& s) { s.strip.sequence.patterns[0].division = d; };
  };
  const auto unit_of = [](std::uint8_t u) { return [=](EditorState& s) { s.strip.sequence.meter_unit = u; }; };
  // From these cases: 1/16 is division row 7 and row 9 is 1/32, and stepping from 1/16 gives 1/24
  // going up and 1/12 going down. An unlisted 20 opens the list at row 0 but steps as if it were
  // at 1/16's row. For the meter unit, row 5 (32) is the last row and row 3 is 8, and an unlisted
  // 3 steps as if it were 4, so Arrow Up gives 8.
  run({
      {"Enter opens the division list at 1/16", nothing, division, {key_press(Key::enter)}, list_at(division, 7), {}},
      {"a division the list lacks opens at the first row", division_of(20), division, {key_press(Key::space)},
       list_at(division, 0), {}},
      {"Space opens the meter unit list at its row", unit_of(32), unit, {key_press(Key::space)}, list_at(unit, 5), {}},
      {"Arrow Down moves the highlight", open_at(division, 7), division,
       {key_press(Key::arrow_down), key_press(Key::arrow_down)}, list_at(division, 9), {}},
      {"the highlight stops at the last row", open_at(unit, 4), unit,
       {key_press(Key::arrow_down), key_press(Key::arrow_down)}, list_at(unit, 5), {}},
      {"the highlight stops at the first row", open_at(division, 1), division,
       {key_press(Key::arrow_up), key_press(Key::arrow_up)}, list_at(division, 0), {}},
      {"Enter picks the highlighted division", open_at(division, 9), division, {key_press(Key::enter)},
       division_is(32), {"pattern 0"}},
      {"Space picks the highlighted unit", open_at(unit, 3), unit, {key_press(Key::space)}, unit_is(8),
       {"settings"}},
      {"Escape closes the list without a change", open_at(division, 3), division, {key_press(Key::escape)},
       division_is(16), {}},
      {"with a list open the arrows move it, whatever field has the focus", open_at(division, 3),
       {EditorAction::pattern_length, 0}, {key_press(Key::arrow_down)},
       [&](EditorState& s) {
         list_at(division, 4)(s);
         // The list takes the arrow, so the focused length field keeps 16.
         EXPECT_EQ(s.strip.sequence.patterns[0].length, 16);
       },
       {}},
      {"Arrow Up steps the division", nothing, division, {key_press(Key::arrow_up)}, division_is(24), {"pattern 0"}},
      {"Arrow Down steps the division", nothing, division, {key_press(Key::arrow_down)}, division_is(12),
       {"pattern 0"}},
      {"Arrow Up at 1/256 sends the unchanged pattern", division_of(256), division, {key_press(Key::arrow_up)},
       division_is(256), {"pattern 0"}},
      {"Arrow Down at 1/1 sends the unchanged pattern", division_of(1), division, {key_press(Key::arrow_down)},
       division_is(1), {"pattern 0"}},
      {"a division from a patch file counts as 1/16's row", division_of(20), division, {key_press(Key::arrow_up)},
       division_is(24), {"pattern 0"}},
      {"Arrow Down steps the meter unit", nothing, unit, {key_press(Key::arrow_down)}, unit_is(2), {"settings"}},
      {"Arrow Up at 32 keeps it and sends", unit_of(32), unit, {key_press(Key::arrow_up)}, unit_is(32),
       {"settings"}},
      {"an unlisted unit counts as 4's row", unit_of(3), unit, {key_press(Key::arrow_up)}, unit_is(8), {"settings"}},
  });
}

TEST_F(StripKeys, StepKeysWalkWithinThePattern) {
  // The selected step must be the given one, with the focus on the key step % 16. Step 19, for
  // example, is key 3 on the second page.
  const auto at = [](std::uint64_t step) {
    return [=](EditorState& s) {
      EXPECT_EQ(s.strip.selected_step, step);
      EXPECT_EQ(s.pointer.focus, FaceTarget::region({EditorAction::select_step, step % 16}));
      EXPECT_EQ(s.strip.sequence, editor_test::known_sequence());
    };
  };
  // Pattern 1 has 40 steps, enough for Page Down to move a whole page.
  const auto in_pattern_b = [](std::uint64_t step) {
    return [=](EditorState& s) {
      s.strip.selected_pattern = 1;
      s.strip.selected_step = step;
    };
  };
  const EditorAction key3{EditorAction::select_step, 3};
  // In pattern 0 (16 steps), End goes to 15 and Page Up from 3 stops at 0. In pattern 1, Page Down
  // from 3 gives 19 with the focus still on key 3. From 30, which is key 14, Page Down stops at
  // 39, the last of 40 steps, and the focus moves to key 7.
  run({
      {"Arrow Right", nothing, key3, {key_press(Key::arrow_right)}, at(4), {}},
      {"Arrow Left", nothing, key3, {key_press(Key::arrow_left)}, at(2), {}},
      {"Arrow Left stops at step 1", [](EditorState& s) { s.strip.selected_step = 0; }, {EditorAction::select_step, 0},
       {key_press(Key::arrow_left)}, at(0), {}},
      {"End goes to the last step", nothing, key3, {key_press(Key::end)}, at(15), {}},
      {"Arrow Right stops at the last step", [](EditorState& s) { s.strip.selected_step = 15; },
       {EditorAction::select_step, 15}, {key_press(Key::arrow_right)}, at(15), {}},
      {"Home", nothing, key3, {key_press(Key::home)}, at(0), {}},
      {"Page Down turns the page, the focus following", in_pattern_b(3), key3, {key_press(Key::page_down)}, at(19),
       {}},
      {"Page Down stops at the last step", in_pattern_b(30), {EditorAction::select_step, 14},
       {key_press(Key::page_down)}, at(39), {}},
      {"Page Up stops at step 1", nothing, key3, {key_press(Key::page_up)}, at(0), {}},
      {"Delete empties the step", nothing, key3, {key_press(Key::del)},
       [](EditorState& s) { EXPECT_EQ(s.strip.sequence.patterns[0].steps[3], Step{}); }, {"pattern 0"}},
      {"Backspace empties the step", nothing, key3, {key_press(Key::backspace)},
       [](EditorState& s) { EXPECT_EQ(s.strip.sequence.patterns[0].steps[3], Step{}); }, {"pattern 0"}},
      {"Enter presses the key", nothing, {EditorAction::select_step, 5}, {key_press(Key::enter)},
       [](EditorState& s) {
         EXPECT_EQ(s.strip.selected_step, 5u);
         // Step 5 of the known sequence has no notes, so pressing its key selects it and leaves it
         // holding one note.
         EXPECT_EQ(s.strip.sequence.patterns[0].steps[5].note_count, 1);
       },
       {"pattern 0"}},
      {"a digit on a step key opens no entry", nothing, key3, {key_press(Key::num_1), typed("1")},
       [](EditorState& s) { expect_no_entry(s); }, {}},
  });
}

TEST_F(StripKeys, EnterAndSpacePressTheStripsOtherKeys) {
  // Appending grows the chain from 3 to 4 and sends the settings. Turning on Record and selecting
  // a pattern change no sequence content and send nothing.
  run({
      {"Enter appends to the chain", nothing, {EditorAction::chain_append, 0}, {key_press(Key::enter)},
       [](EditorState& s) { EXPECT_EQ(s.strip.sequence.chain_length, 4u); }, {"settings"}},
      {"Space turns recording on", nothing, {EditorAction::toggle_record, 0}, {key_press(Key::space)},
       [](EditorState& s) { EXPECT_TRUE(s.strip.record); }, {}},
      {"Space selects a pattern", nothing, {EditorAction::select_pattern, 1}, {key_press(Key::space)},
       [](EditorState& s) { EXPECT_EQ(s.strip.selected_pattern, 1u); }, {}},
      {"deleting a note moves the focus to the chance field", nothing, {EditorAction::delete_note, 0},
       {key_press(Key::enter)},
       [](EditorState& s) {
         EXPECT_EQ(s.strip.sequence.patterns[0].steps[3].note_count, 2);
         // Removing note 0 leaves two notes, and the focus moves from the Remove key to the chance
         // field.
         EXPECT_EQ(s.pointer.focus, FaceTarget::region({EditorAction::step_probability, 0}));
       },
       {"pattern 0"}},
      {"other keys leave a key alone", nothing, {EditorAction::chain_append, 0},
       {key_press(Key::arrow_up), key_press(Key::num_1), typed("1")},
       [](EditorState& s) {
         // On a plain key, an arrow and a digit neither change the sequence nor open an entry.
         EXPECT_EQ(s.strip.sequence, editor_test::known_sequence());
         expect_no_entry(s);
       },
       {}},
  });
}

TEST_F(StripKeys, ReleasesAndUnfocusedKeysChangeNothing) {
  focus(EditorAction::step_probability);
  time_ += 0.1;
  // Only key releases arrive, and releases alone neither open an entry nor show the focus.
  frame(time_, {gui::key_release(Key::num_5), gui::key_release(Key::enter)});
  expect_no_entry(state());
  EXPECT_FALSE(state().pointer.focus_visible);

  state().pointer.focus = FaceTarget::nothing();
  // With no region focused, the same digit and Enter reach no field, so nothing changes and
  // nothing is sent.
  frame(time_ + 0.1, {key_press(Key::num_5), typed("5"), key_press(Key::enter)});
  expect_no_entry(state());
  EXPECT_EQ(state().strip.sequence, editor_test::known_sequence());
  EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace drovmere
