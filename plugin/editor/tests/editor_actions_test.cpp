// The strip's actions on an editor over a real link: what each one changes
// in the working copy, what it sends (which pattern slot, or the settings),
// the selection rules, typed values at and past every limit, stepping a
// field, and the shared patch following each send.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plugin/editor/editor_actions.hpp"
#include "plugin/editor/step_entry.hpp"
#include "plugin/editor/tests/strip_edit_support.hpp"
#include "plugin/editor/tests/step_pitches.hpp"
#include "plugin/face/strip/strip_texts.hpp"

namespace drovmere {
namespace {

using editor_test::StripEditTest;
using Strings = std::vector<std::string>;

using editor_test::pitches;

// Drives apply_action, edit_value, step_field, division_choice_index and clear_step directly on
// the fixture's editor, then compares the working copy and the list of sends. Each table case
// starts from restore(), whose sequence the cases show: pattern 0 is 16 steps long with step 3
// selected and holding three notes, pattern 1 is 40 long, and the chain has three entries. Every
// send raises the link's generation, and seen_generation must follow it, while selection changes
// send nothing. Typed text is rounded and held to each field's range, and text that cannot be read
// changes nothing.
class EditorActions : public StripEditTest {};

struct ActionCase {
  const char* name;
  std::function<void(EditorState&)> prepare;
  EditorAction::Code code;
  std::uint64_t index;
  std::function<void(EditorState&)> check;
  Strings sends;
};

TEST_F(EditorActions, EachActionChangesTheWorkingCopyAndSendsWhatItChanged) {
  const auto nothing = [](EditorState&) {};
  const auto unchanged = [](EditorState& s) { EXPECT_EQ(s.strip.sequence, editor_test::known_sequence()); };
  // Steps are chosen within 16-step pages. From pattern 1's step 3, page 1 gives 16 + 3 = 19. From
  // step 13, page 2 would give 45, past the 40 steps, so the last step, 39, is taken. Page 3
  // starts at 48, past the length, and does nothing, as does page 1 of a 16-step pattern. Pattern
  // index 8 is past the last pattern, H.
  const std::vector<ActionCase> cases = {
      {"select pattern keeps a step inside its length", nothing, EditorAction::select_pattern, 1,
       [](EditorState& s) {
         EXPECT_EQ(s.strip.selected_pattern, 1u);
         EXPECT_EQ(s.strip.selected_step, 3u);
       },
       {}},
      {"select pattern moves a step past its length to its last",
       [](EditorState& s) {
         s.strip.selected_pattern = 1;
         s.strip.selected_step = 30;
       },
       EditorAction::select_pattern, 0,
       [](EditorState& s) {
         EXPECT_EQ(s.strip.selected_pattern, 0u);
         EXPECT_EQ(s.strip.selected_step, 15u);
       },
       {}},
      {"select pattern beyond H does nothing", nothing, EditorAction::select_pattern, 8,
       [](EditorState& s) { EXPECT_EQ(s.strip.selected_pattern, 0u); }, {}},
      {"select page keeps the place in the page",
       [](EditorState& s) { s.strip.selected_pattern = 1; }, EditorAction::select_page, 1,
       [](EditorState& s) { EXPECT_EQ(s.strip.selected_step, 19u); }, {}},
      {"select page lands on the last step when the place lies beyond the length",
       [](EditorState& s) {
         s.strip.selected_pattern = 1;
         s.strip.selected_step = 13;
       },
       EditorAction::select_page, 2, [](EditorState& s) { EXPECT_EQ(s.strip.selected_step, 39u); }, {}},
      {"select page beyond the length does nothing",
       [](EditorState& s) { s.strip.selected_pattern = 1; }, EditorAction::select_page, 3,
       [](EditorState& s) { EXPECT_EQ(s.strip.selected_step, 3u); }, {}},
      {"select page 1 of a 16-step pattern does nothing", nothing, EditorAction::select_page, 1,
       [](EditorState& s) { EXPECT_EQ(s.strip.selected_step, 3u); }, {}},
      {"record toggles", nothing, EditorAction::toggle_record, 0,
       [](EditorState& s) { EXPECT_TRUE(s.strip.record); }, {}},
      {"advance toggles", nothing, EditorAction::toggle_advance, 0,
       [](EditorState& s) { EXPECT_FALSE(s.strip.advance); }, {}},
      {"a step key on an empty step adds the last played pitch", nothing, EditorAction::select_step, 5,
       [](EditorState& s) {
         // Step 5 starts empty, so the key adds the last played pitch, 62, as a new note, and the
         // step's chance, hits and random hits read 50, 3 and 1.
         const Step& step = s.strip.sequence.patterns[0].steps[5];
         EXPECT_EQ(s.strip.selected_step, 5u);
         EXPECT_EQ(pitches(step), (std::vector<int>{62}));
         EXPECT_EQ(step.notes[0], new_note(62));
         EXPECT_EQ(step.probability, 50);
         EXPECT_EQ(step.ratchets, 3);
         EXPECT_EQ(step.random_ratchets, 1);
       },
       {"pattern 0"}},
      {"a step key on a step with notes empties it, keeping chance and hits",
       [](EditorState& s) { s.strip.sequence.patterns[0].steps[3].probability = 70; }, EditorAction::select_step, 3,
       [](EditorState& s) {
         // A key on step 3, which has notes, empties every note slot but keeps the step's chance,
         // set to 70 here.
         const Step& step = s.strip.sequence.patterns[0].steps[3];
         EXPECT_EQ(step.note_count, 0);
         EXPECT_EQ(step.notes[0], StepNote{});
         EXPECT_EQ(step.notes[2], StepNote{});
         EXPECT_EQ(step.probability, 70);
       },
       {"pattern 0"}},
      {"a step key while recording only selects", [](EditorState& s) { s.strip.record = true; },
       EditorAction::select_step, 5,
       [](EditorState& s) {
         EXPECT_EQ(s.strip.selected_step, 5u);
         EXPECT_EQ(s.strip.sequence.patterns[0].steps[5].note_count, 0);
       },
       {}},
      {"a step key beyond the length does nothing at all",
       [](EditorState& s) { s.strip.sequence.patterns[0].length = 4; }, EditorAction::select_step, 6,
       [](EditorState& s) {
         EXPECT_EQ(s.strip.selected_step, 3u);
         EXPECT_EQ(s.strip.sequence.patterns[0].steps[6].note_count, 0);
       },
       {}},
      {"a step key counts from the selected step's page",
       [](EditorState& s) {
         s.strip.selected_pattern = 1;
         s.strip.selected_step = 20;
       },
       EditorAction::select_step, 2,
       [](EditorState& s) {
         // Selected step 20 lies on page 1 (steps 16 to 31), so key 2 means step 16 + 2 = 18 of
         // pattern 1, sent as 'pattern 1'.
         EXPECT_EQ(s.strip.selected_step, 18u);
         EXPECT_EQ(pitches(s.strip.sequence.patterns[1].steps[18]), (std::vector<int>{62}));
       },
       {"pattern 1"}},
      {"chain append", [](EditorState& s) { s.strip.selected_pattern = 6; }, EditorAction::chain_append, 0,
       [](EditorState& s) {
         // The chain of three gains the selected pattern, 6, at index 3. The chain holds at most
         // 16 entries, so appending to 15 makes 16 and appending to 16 does nothing and sends
         // nothing.
         EXPECT_EQ(s.strip.sequence.chain_length, 4u);
         EXPECT_EQ(s.strip.sequence.chain[3], 6);
       },
       {"settings"}},
      {"chain append to 15 entries makes 16",
       [](EditorState& s) {
         s.strip.sequence.chain_length = 15;
         s.strip.selected_pattern = 2;
       },
       EditorAction::chain_append, 0,
       [](EditorState& s) {
         EXPECT_EQ(s.strip.sequence.chain_length, 16u);
         EXPECT_EQ(s.strip.sequence.chain[15], 2);
       },
       {"settings"}},
      {"chain append to 16 entries does nothing", [](EditorState& s) { s.strip.sequence.chain_length = 16; },
       EditorAction::chain_append, 0, [](EditorState& s) { EXPECT_EQ(s.strip.sequence.chain_length, 16u); }, {}},
      {"chain remove keeps the entry but stops playing it", nothing, EditorAction::chain_remove_last, 0,
       [](EditorState& s) {
         // Removing shortens the length from 3 to 2 but leaves chain[2] holding its value, here 0;
         // a one-entry chain cannot shrink.
         EXPECT_EQ(s.strip.sequence.chain_length, 2u);
         EXPECT_EQ(s.strip.sequence.chain[2], 0);
         EXPECT_EQ(s.strip.sequence.chain[1], 1);
       },
       {"settings"}},
      {"chain remove from one entry does nothing", [](EditorState& s) { s.strip.sequence.chain_length = 1; },
       EditorAction::chain_remove_last, 0, [](EditorState& s) { EXPECT_EQ(s.strip.sequence.chain_length, 1u); }, {}},
      {"chain reset", [](EditorState& s) { s.strip.selected_pattern = 2; }, EditorAction::chain_reset, 0,
       [](EditorState& s) {
         // Reset leaves a single entry, the selected pattern 2, and sends even when the chain
         // already had one entry.
         EXPECT_EQ(s.strip.sequence.chain_length, 1u);
         EXPECT_EQ(s.strip.sequence.chain[0], 2);
       },
       {"settings"}},
      {"chain reset of a one-entry chain still sends",
       [](EditorState& s) { s.strip.sequence.chain_length = 1; }, EditorAction::chain_reset, 0, nothing,
       {"settings"}},
      {"clear pattern", [](EditorState& s) { s.strip.sequence.patterns[0].swing = 300; }, EditorAction::clear_pattern,
       0,
       [](EditorState& s) {
         // Clearing resets the whole of pattern 0 to Pattern{}, swing included, and selects step
         // 0.
         EXPECT_EQ(s.strip.selected_step, 0u);
         EXPECT_EQ(s.strip.sequence.patterns[0], Pattern{});
         EXPECT_EQ(s.strip.sequence.patterns[1].length, 40) << "other patterns untouched";
       },
       {"pattern 0"}},
      {"random hits toggle off", [](EditorState& s) { s.strip.selected_step = 5; },
       EditorAction::toggle_random_ratchets, 0,
       [](EditorState& s) { EXPECT_EQ(s.strip.sequence.patterns[0].steps[5].random_ratchets, 0); }, {"pattern 0"}},
      {"random hits toggle on", nothing, EditorAction::toggle_random_ratchets, 0,
       [](EditorState& s) { EXPECT_EQ(s.strip.sequence.patterns[0].steps[3].random_ratchets, 1); }, {"pattern 0"}},
      {"accent on two of three notes goes on for all", nothing, EditorAction::toggle_accent, 0,
       [](EditorState& s) {
         // Two of step 3's three notes start accented, so the toggle turns all three on. With the
         // middle note accented too, all three are on and the toggle turns them all off.
         for (int i = 0; i < 3; ++i) EXPECT_EQ(s.strip.sequence.patterns[0].steps[3].notes[i].accent, 1) << i;
       },
       {"pattern 0"}},
      {"accent on all notes goes off for all",
       [](EditorState& s) { s.strip.sequence.patterns[0].steps[3].notes[1].accent = 1; }, EditorAction::toggle_accent,
       0,
       [](EditorState& s) {
         for (int i = 0; i < 3; ++i) EXPECT_EQ(s.strip.sequence.patterns[0].steps[3].notes[i].accent, 0) << i;
       },
       {"pattern 0"}},
      {"accent on a step without notes does nothing", [](EditorState& s) { s.strip.selected_step = 5; },
       EditorAction::toggle_accent, 0, unchanged, {}},
      {"slide on no notes goes on for all", nothing, EditorAction::toggle_slide, 0,
       [](EditorState& s) {
         // No note starts with a slide, so all three get one, and the accents stay as they were.
         for (int i = 0; i < 3; ++i) EXPECT_EQ(s.strip.sequence.patterns[0].steps[3].notes[i].slide, 1) << i;
         EXPECT_EQ(s.strip.sequence.patterns[0].steps[3].notes[1].accent, 0) << "accent untouched";
       },
       {"pattern 0"}},
      {"slide on a step without notes does nothing", [](EditorState& s) { s.strip.selected_step = 5; },
       EditorAction::toggle_slide, 0, unchanged, {}},
      {"clear step", [](EditorState& s) { s.strip.selected_step = 5; }, EditorAction::clear_step, 0,
       [](EditorState& s) { EXPECT_EQ(s.strip.sequence.patterns[0].steps[5], Step{}); }, {"pattern 0"}},
      {"clear step of pattern D sends slot 3",
       [](EditorState& s) {
         s.strip.selected_pattern = 3;
         s.strip.sequence.patterns[3].steps[3].probability = 5;
       },
       EditorAction::clear_step, 0, [](EditorState& s) { EXPECT_EQ(s.strip.sequence.patterns[3].steps[3], Step{}); },
       {"pattern 3"}},
      {"delete note 1 of three", nothing, EditorAction::delete_note, 1,
       [](EditorState& s) {
         // Deleting note 1 (64) moves note 2 (67) down with its accent. An index past the third
         // note changes nothing but still sends 'pattern 0'.
         const Step& step = s.strip.sequence.patterns[0].steps[3];
         EXPECT_EQ(pitches(step), (std::vector<int>{60, 67}));
         EXPECT_EQ(step.notes[1].accent, 1) << "67 keeps its accent";
       },
       {"pattern 0"}},
      {"delete note 2 of three leaves notes 0 and 1", nothing, EditorAction::delete_note, 2,
       [](EditorState& s) { EXPECT_EQ(pitches(s.strip.sequence.patterns[0].steps[3]), (std::vector<int>{60, 64})); },
       {"pattern 0"}},
      {"delete note 5 of three sends the unchanged pattern", nothing, EditorAction::delete_note, 5, unchanged,
       {"pattern 0"}},
      {"a typed field is no action", nothing, EditorAction::pattern_length, 0, unchanged, {}},
      {"a choice field is no action", nothing, EditorAction::division, 0, unchanged, {}},
      {"no action", nothing, EditorAction::none, 0, unchanged, {}},
  };
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.name);
    restore();
    c.prepare(state());
    // The piano's last played pitch gives a newly added note its pitch, 62 in these cases.
    apply_action(state().strip, state().sends, state().piano, c.code, c.index);
    c.check(state());
    EXPECT_EQ(sent(), c.sends);
    // Whether a case sends or not, seen_generation matches the link afterwards and nothing is left
    // pending.
    EXPECT_EQ(state().sends.seen_generation, link().generation());
    EXPECT_TRUE(state().sends.pending_sends.empty());
  }
}

TEST_F(EditorActions, ASentChangeReachesTheSharedPatchAndSurvivesTheNextFrame) {
  const std::uint64_t before = link().generation();
  apply_action(state().strip, state().sends, state().piano, EditorAction::toggle_accent, 0);
  // One send raises the link's generation by exactly one, and the shared patch's pattern 0 then
  // equals the working copy.
  EXPECT_EQ(link().generation(), before + 1);
  EXPECT_EQ(state().sends.seen_generation, link().generation());
  EXPECT_EQ(link().lock_patch()->sequence->patterns[0], pattern(0));
  // A frame syncs with the link; the accent set on note 1 must still be in the working copy
  // afterwards.
  frame(2.0);
  EXPECT_EQ(step(0, 3).notes[1].accent, 1) << "the frame's sync did not copy the shared sequence back";

  // A selection change is the editor's own: no generation, no send.
  apply_action(state().strip, state().sends, state().piano, EditorAction::select_pattern, 1);
  EXPECT_EQ(link().generation(), before + 1);
  EXPECT_TRUE(sent().size() == 1u);  // only the accent's pattern
}

struct ValueCase {
  const char* name;
  EditorAction::Code code;
  std::uint64_t index;
  std::string text;
  std::function<void(EditorState&)> check;
  Strings sends;
};

TEST_F(EditorActions, TypedValuesAreRoundedAndLimitedNeverRefused) {
  const auto p0 = [](EditorState& s) -> Pattern& { return s.strip.sequence.patterns[0]; };
  const auto chord = [](EditorState& s) -> Step& { return s.strip.sequence.patterns[0].steps[3]; };
  const auto shows = [](EditorState& s, EditorAction::Code code, std::uint64_t index) {
    return strip_field_text(s.strip, code, index);
  };
  // Each text is read as a number, rounded to the nearest stored unit with halves going up, then
  // held to the field's range. Length runs 1 to 64, so 64.5 and 64.4 both end at 64. Swing runs 0
  // to 750 tenths of a percent: 25.55 gives 255.5, rounded to 256, and 80 gives 800, held at 750.
  // Meter beats run 1 to 32, chance 0 to 100, hits 1 to 8, note length 1 to 512, and gate 1 to
  // 1000 tenths, where 33.35 gives 333.5, so 334. Numbers past 32 bits, and 1e300, are held at the
  // top rather than wrapped, and the Unicode minus reads as a minus. Velocity is held to 0 to 1
  // but not rounded.
  const std::vector<ValueCase> cases = {
      {"length 0 gives 1", EditorAction::pattern_length, 0, "0",
       [&](EditorState& s) {
         EXPECT_EQ(p0(s).length, 1);
         // Length 0 is held at 1, so the only step left, step 0, becomes the selected one.
         EXPECT_EQ(s.strip.selected_step, 0u);
       },
       {"pattern 0"}},
      {"length 64.5 gives 64", EditorAction::pattern_length, 0, "64.5",
       [&](EditorState& s) { EXPECT_EQ(p0(s).length, 64); }, {"pattern 0"}},
      {"length 64.4 gives 64", EditorAction::pattern_length, 0, "64.4",
       [&](EditorState& s) { EXPECT_EQ(p0(s).length, 64); }, {"pattern 0"}},
      {"length -3 gives 1", EditorAction::pattern_length, 0, "-3",
       [&](EditorState& s) { EXPECT_EQ(p0(s).length, 1); }, {"pattern 0"}},
      {"length past 32 bits gives 64", EditorAction::pattern_length, 0, "4294967297",
       [&](EditorState& s) { EXPECT_EQ(p0(s).length, 64); }, {"pattern 0"}},
      {"length 1e300 gives 64", EditorAction::pattern_length, 0, "1e300",
       [&](EditorState& s) { EXPECT_EQ(p0(s).length, 64); }, {"pattern 0"}},
      {"length 2 moves the selected step 3 to 1", EditorAction::pattern_length, 0, "2",
       [&](EditorState& s) {
         EXPECT_EQ(p0(s).length, 2);
         // Shortening to 2 moves the selected step 3 to the new last step, 1.
         EXPECT_EQ(s.strip.selected_step, 1u);
       },
       {"pattern 0"}},
      {"swing 25 stores 250", EditorAction::swing, 0, "25",
       [&](EditorState& s) {
         EXPECT_EQ(p0(s).swing, 250);
         // The field shows swing as tenths divided by 10, with no trailing .0: 250 shows 25, and
         // 256 shows 25.6.
         EXPECT_EQ(shows(s, EditorAction::swing, 0), "25");
       },
       {"pattern 0"}},
      {"swing 25.55 stores 256, shown 25.6", EditorAction::swing, 0, "25.55",
       [&](EditorState& s) {
         EXPECT_EQ(p0(s).swing, 256);
         EXPECT_EQ(shows(s, EditorAction::swing, 0), "25.6");
       },
       {"pattern 0"}},
      {"swing 80 stores 750, shown 75", EditorAction::swing, 0, "80",
       [&](EditorState& s) {
         EXPECT_EQ(p0(s).swing, 750);
         EXPECT_EQ(shows(s, EditorAction::swing, 0), "75");
       },
       {"pattern 0"}},
      {"swing -5 stores 0", EditorAction::swing, 0, "-5", [&](EditorState& s) { EXPECT_EQ(p0(s).swing, 0); },
       {"pattern 0"}},
      {"swing past 32 bits stores 750", EditorAction::swing, 0, "99999999999",
       [&](EditorState& s) { EXPECT_EQ(p0(s).swing, 750); }, {"pattern 0"}},
      {"meter beats 0 gives 1", EditorAction::meter_beats, 0, "0",
       [](EditorState& s) { EXPECT_EQ(s.strip.sequence.meter_beats, 1); }, {"settings"}},
      {"meter beats 32.4 gives 32", EditorAction::meter_beats, 0, "32.4",
       [](EditorState& s) { EXPECT_EQ(s.strip.sequence.meter_beats, 32); }, {"settings"}},
      {"meter beats 33 gives 32", EditorAction::meter_beats, 0, "33",
       [](EditorState& s) { EXPECT_EQ(s.strip.sequence.meter_beats, 32); }, {"settings"}},
      {"meter beats 7 with the minus sign read as -7 gives 1", EditorAction::meter_beats, 0, "\u22127",
       [](EditorState& s) { EXPECT_EQ(s.strip.sequence.meter_beats, 1); }, {"settings"}},
      {"chance 55.5 gives 56", EditorAction::step_probability, 0, "55.5",
       [&](EditorState& s) { EXPECT_EQ(chord(s).probability, 56); }, {"pattern 0"}},
      {"chance 100.4 gives 100", EditorAction::step_probability, 0, "100.4",
       [&](EditorState& s) { EXPECT_EQ(chord(s).probability, 100); }, {"pattern 0"}},
      {"chance 256 gives 100, not a wrapped byte", EditorAction::step_probability, 0, "256",
       [&](EditorState& s) { EXPECT_EQ(chord(s).probability, 100); }, {"pattern 0"}},
      {"chance -1 gives 0", EditorAction::step_probability, 0, "-1",
       [&](EditorState& s) { EXPECT_EQ(chord(s).probability, 0); }, {"pattern 0"}},
      {"hits 0 gives 1", EditorAction::step_ratchets, 0, "0",
       [&](EditorState& s) { EXPECT_EQ(chord(s).ratchets, 1); }, {"pattern 0"}},
      {"hits 8.49 gives 8", EditorAction::step_ratchets, 0, "8.49",
       [&](EditorState& s) { EXPECT_EQ(chord(s).ratchets, 8); }, {"pattern 0"}},
      {"hits 9 gives 8", EditorAction::step_ratchets, 0, "9",
       [&](EditorState& s) { EXPECT_EQ(chord(s).ratchets, 8); }, {"pattern 0"}},
      {"velocity 1.5 stores 1", EditorAction::note_velocity, 1, "1.5",
       [&](EditorState& s) { EXPECT_EQ(chord(s).notes[1].velocity, 1.0f); }, {"pattern 0"}},
      {"velocity 0.333 is not rounded", EditorAction::note_velocity, 1, "0.333",
       [&](EditorState& s) {
         // 0.333 is stored as typed, while the field shows two decimals, 0.33.
         EXPECT_EQ(chord(s).notes[1].velocity, 0.333f);
         EXPECT_EQ(shows(s, EditorAction::note_velocity, 1), "0.33");
       },
       {"pattern 0"}},
      {"velocity -2 stores 0", EditorAction::note_velocity, 0, "-2",
       [&](EditorState& s) { EXPECT_EQ(chord(s).notes[0].velocity, 0.0f); }, {"pattern 0"}},
      {"note length 513 gives 512", EditorAction::note_length, 2, "513",
       [&](EditorState& s) { EXPECT_EQ(chord(s).notes[2].length, 512); }, {"pattern 0"}},
      {"note length 70000 gives 512, not a wrapped u16", EditorAction::note_length, 2, "70000",
       [&](EditorState& s) { EXPECT_EQ(chord(s).notes[2].length, 512); }, {"pattern 0"}},
      {"note length 0.4 gives 1", EditorAction::note_length, 2, "0.4",
       [&](EditorState& s) { EXPECT_EQ(chord(s).notes[2].length, 1); }, {"pattern 0"}},
      {"gate 0 stores 1, shown 0.1", EditorAction::note_gate, 0, "0",
       [&](EditorState& s) {
         // Gate 0 is held at the smallest stored value, 1, a tenth of a percent, which the field
         // shows as 0.1.
         EXPECT_EQ(chord(s).notes[0].gate, 1);
         EXPECT_EQ(shows(s, EditorAction::note_gate, 0), "0.1");
       },
       {"pattern 0"}},
      {"gate 100 stores 1000", EditorAction::note_gate, 0, "100",
       [&](EditorState& s) { EXPECT_EQ(chord(s).notes[0].gate, 1000); }, {"pattern 0"}},
      {"gate 150 stores 1000", EditorAction::note_gate, 0, "150",
       [&](EditorState& s) { EXPECT_EQ(chord(s).notes[0].gate, 1000); }, {"pattern 0"}},
      {"gate 33.35 stores 334", EditorAction::note_gate, 0, "33.35",
       [&](EditorState& s) { EXPECT_EQ(chord(s).notes[0].gate, 334); }, {"pattern 0"}},
      {"a note the step lacks changes nothing but sends", EditorAction::note_velocity, 5, "0.5",
       [](EditorState& s) { EXPECT_EQ(s.strip.sequence, editor_test::known_sequence()); }, {"pattern 0"}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    restore();
    // A note index the step lacks (5) changes nothing but still sends 'pattern 0'.
    edit_value(state().strip, state().sends, c.code, c.index, c.text);
    c.check(state());
    EXPECT_EQ(sent(), c.sends);
    EXPECT_EQ(state().sends.seen_generation, link().generation());
  }
}

TEST_F(EditorActions, UnreadableTextChangesAndSendsNothing) {
  // These texts hold no number: nothing at all, a sign or a dot alone, stray characters after
  // digits, inf, a value too large to read (1e999), or the Unicode minus alone.
  const std::vector<std::string> texts = {"", "-", ".", "-.", "1-2", "12a", "inf", "1e999", "\u2212"};
  const std::vector<EditorAction::Code> codes = {
      EditorAction::pattern_length,   EditorAction::swing,        EditorAction::meter_beats,
      EditorAction::step_probability, EditorAction::step_ratchets, EditorAction::note_velocity,
      EditorAction::note_length,      EditorAction::note_gate};
  // The generation is taken before all the texts are tried and compared once after them, so no
  // text or code may have sent.
  const std::uint64_t generation = link().generation();
  for (const std::string& text : texts) {
    for (const EditorAction::Code code : codes) {
      SCOPED_TRACE("code " + std::to_string(code) + " text '" + text + "'");
      edit_value(state().strip, state().sends, code, 0, text);
      EXPECT_EQ(state().strip.sequence, editor_test::known_sequence());
      EXPECT_TRUE(sent().empty());
    }
  }
  // Division and clear_step have no typed value, so even a readable number changes nothing for
  // them.
  edit_value(state().strip, state().sends, EditorAction::division, 0, "4");
  edit_value(state().strip, state().sends, EditorAction::clear_step, 0, "4");
  EXPECT_EQ(state().strip.sequence, editor_test::known_sequence()) << "codes without a typed value";
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(link().generation(), generation);
}

struct StepCase {
  const char* name;
  std::function<void(EditorState&)> prepare;
  EditorAction::Code code;
  std::uint64_t index;
  int direction;
  std::function<void(EditorState&)> check;
  Strings sends;
};

TEST_F(EditorActions, SteppingAFieldMovesOneUnitAndHoldsAtItsLimits) {
  const auto p0 = [](EditorState& s) -> Pattern& { return s.strip.sequence.patterns[0]; };
  const auto chord = [](EditorState& s) -> Step& { return s.strip.sequence.patterns[0].steps[3]; };
  const auto nothing = [](EditorState&) {};
  // A step moves the stored value by one unit: length 16 to 17 or 15, swing 250 to 251 tenths,
  // hits 1 to 2, note length 1 to 2, and gate 500 to 499 tenths. Velocity moves by a hundredth
  // from its shown value: 0.8 goes to 0.81, and 0.804, shown as 0.80, goes down to 0.79. At a
  // limit the value stays, but the pattern or settings are still sent.
  const std::vector<StepCase> cases = {
      {"length up", nothing, EditorAction::pattern_length, 0, 1, [&](EditorState& s) { EXPECT_EQ(p0(s).length, 17); },
       {"pattern 0"}},
      {"length down", nothing, EditorAction::pattern_length, 0, -1,
       [&](EditorState& s) { EXPECT_EQ(p0(s).length, 15); }, {"pattern 0"}},
      {"length 64 up stays and is sent again", [&](EditorState& s) { p0(s).length = 64; },
       EditorAction::pattern_length, 0, 1, [&](EditorState& s) { EXPECT_EQ(p0(s).length, 64); }, {"pattern 0"}},
      {"length 1 down stays", [&](EditorState& s) { p0(s).length = 1; }, EditorAction::pattern_length, 0, -1,
       [&](EditorState& s) { EXPECT_EQ(p0(s).length, 1); }, {"pattern 0"}},
      {"swing up a tenth of a percent", [&](EditorState& s) { p0(s).swing = 250; }, EditorAction::swing, 0, 1,
       [&](EditorState& s) { EXPECT_EQ(p0(s).swing, 251); }, {"pattern 0"}},
      {"swing 0 down stays", nothing, EditorAction::swing, 0, -1, [&](EditorState& s) { EXPECT_EQ(p0(s).swing, 0); },
       {"pattern 0"}},
      {"swing 750 up stays", [&](EditorState& s) { p0(s).swing = 750; }, EditorAction::swing, 0, 1,
       [&](EditorState& s) { EXPECT_EQ(p0(s).swing, 750); }, {"pattern 0"}},
      {"meter beats 32 up stays, settings sent", [](EditorState& s) { s.strip.sequence.meter_beats = 32; },
       EditorAction::meter_beats, 0, 1, [](EditorState& s) { EXPECT_EQ(s.strip.sequence.meter_beats, 32); },
       {"settings"}},
      {"chance 100 up stays", nothing, EditorAction::step_probability, 0, 1,
       [&](EditorState& s) { EXPECT_EQ(chord(s).probability, 100); }, {"pattern 0"}},
      {"hits up", nothing, EditorAction::step_ratchets, 0, 1, [&](EditorState& s) { EXPECT_EQ(chord(s).ratchets, 2); },
       {"pattern 0"}},
      {"velocity up a hundredth", nothing, EditorAction::note_velocity, 0, 1,
       [&](EditorState& s) { EXPECT_EQ(chord(s).notes[0].velocity, 0.81f); }, {"pattern 0"}},
      {"velocity steps from the shown hundredths",
       [&](EditorState& s) { chord(s).notes[0].velocity = 0.804f; }, EditorAction::note_velocity, 0, -1,
       [&](EditorState& s) { EXPECT_EQ(chord(s).notes[0].velocity, 0.79f); }, {"pattern 0"}},
      {"velocity 1 up stays", [&](EditorState& s) { chord(s).notes[0].velocity = 1.0f; }, EditorAction::note_velocity,
       0, 1, [&](EditorState& s) { EXPECT_EQ(chord(s).notes[0].velocity, 1.0f); }, {"pattern 0"}},
      {"note length up", nothing, EditorAction::note_length, 1, 1,
       [&](EditorState& s) { EXPECT_EQ(chord(s).notes[1].length, 2); }, {"pattern 0"}},
      {"gate down a tenth of a percent", nothing, EditorAction::note_gate, 2, -1,
       [&](EditorState& s) { EXPECT_EQ(chord(s).notes[2].gate, 499); }, {"pattern 0"}},
      {"gate 1 down stays", [&](EditorState& s) { chord(s).notes[2].gate = 1; }, EditorAction::note_gate, 2, -1,
       [&](EditorState& s) { EXPECT_EQ(chord(s).notes[2].gate, 1); }, {"pattern 0"}},
      {"an open entry is committed before the step",
       [](EditorState& s) {
         // The length entry holds 20, typed but not committed. step_field commits it first,
         // sending 'pattern 0', then steps 20 to 21 and sends again.
         open_entry(s.strip, {EditorAction::pattern_length, 0});
         type_into_entry(s.strip, "20");
       },
       EditorAction::pattern_length, 0, 1,
       [&](EditorState& s) {
         EXPECT_EQ(p0(s).length, 21);
         EXPECT_FALSE(entry_open(s.strip));
       },
       {"pattern 0", "pattern 0"}},
      {"a key of the strip only commits", nothing, EditorAction::clear_step, 0, 1,
       [](EditorState& s) { EXPECT_EQ(s.strip.sequence, editor_test::known_sequence()); }, {}},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    restore();
    c.prepare(state());
    // The direction is +1 or -1; for a strip key such as clear_step, step_field changes nothing in
    // the sequence.
    step_field(state().strip, state().sends, c.code, c.index, c.direction);
    c.check(state());
    EXPECT_EQ(sent(), c.sends);
  }
}

TEST_F(EditorActions, DivisionChoiceIndexFindsOnlyListedDivisions) {
  // Only listed divisions have a row: 1, 3, 16 and 256 are rows 0, 2, 7 and 15, while 20 and 5
  // have none.
  const std::vector<std::pair<std::uint16_t, std::optional<std::uint64_t>>> cases = {
      {1, 0}, {3, 2}, {16, 7}, {256, 15}, {20, std::nullopt}, {5, std::nullopt}};
  for (const auto& [division, row] : cases) {
    SCOPED_TRACE(division);
    // Pattern 0 is changed in place on each pass, and the index is read from its division.
    pattern(0).division = division;
    EXPECT_EQ(division_choice_index(state().strip), row);
  }
}

TEST_F(EditorActions, ClearStepEmptiesTheSelectedStepAndSends) {
  // Pattern 1's last step, 39, is selected and given 4 hits; clearing it gives Step{} and only a
  // 'pattern 1' send.
  state().strip.selected_pattern = 1;
  state().strip.selected_step = 39;
  step(1, 39).ratchets = 4;
  clear_step(state().strip, state().sends);
  EXPECT_EQ(step(1, 39), Step{});
  EXPECT_EQ(sent(), Strings{"pattern 1"});
}

}  // namespace
}  // namespace drovmere
