// The computer keyboard, through the frame: the piano's note messages (one
// note-on and one note-off per held key, whatever modifiers or entries come
// between), the octave keys, step recording from the computer and from MIDI
// keys, Tab's walk over the focus order, and the keys of a focused control.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugin/editor/key_input.hpp"
#include "plugin/editor/note_recording.hpp"
#include "plugin/editor/step_notes.hpp"
#include "plugin/editor/tests/input_test_support.hpp"
#include "plugin/editor/tests/step_pitches.hpp"

namespace drovmere {
namespace {

using editor_test::CTRL;
using editor_test::InputTest;
using gui::Key;
using gui::key_press;
using gui::key_release;
using gui::key_repeat;
using gui::pointer_to;
using Strings = std::vector<std::string>;

// Positional initialisers: only the first of the five flags is set, so which key this stands for
// rests on the order of gui::Modifiers' fields; the cases use it as Alt.
constexpr gui::Modifiers ALT{true, false, false, false, false};
// Only the third flag is set; the Tab and control-step cases use it as Shift.
constexpr gui::Modifiers SHIFT{false, false, true, false, false};

// Every test starts from InputTest's SetUp: an open editor that has already run one frame.
class KeyInput : public InputTest {};

// Each frame's events go to one step() call. The messages that reach the ring are compared as "on
// <pitch>" and "off <pitch>" strings. The cases' numbers give the mapping: at octave 3, A is 48, S
// 50, E 51, D 52, G 55, J 59 and K 60.
TEST_F(KeyInput, PianoKeysSendOneNoteOnAndOneNoteOff) {
  struct Case {
    const char* name;
    std::vector<std::vector<gui::InputEvent>> frames;
    Strings notes;
    // Keys still held once the frames are done; only the last case leaves any, and the code after
    // the loop ends them.
    std::size_t held_after;
  };
  // Strip region of the first step's probability field; it becomes the focus before each case.
  const EditorAction chance{EditorAction::step_probability, 0};
  // In the octave case, K at octave 3 and A after X (octave 4) both sound 60. The two releases
  // give a single off.
  const std::vector<Case> cases = {
      {"A at octave 3, with repeats", {{key_press(Key::a), key_repeat(Key::a)}, {key_repeat(Key::a)}, {key_release(Key::a)}},
       {"on 48", "off 48"}, 0},
      {"K is the octave's top C", {{key_press(Key::k)}, {key_release(Key::k)}}, {"on 60", "off 60"}, 0},
      {"a held pitch outlives an octave change",
       {{key_press(Key::k)}, {key_press(Key::x)}, {key_press(Key::a)}, {key_release(Key::k)}, {key_release(Key::a)}},
       {"on 60", "on 60", "off 60"}, 0},
      {"a chord ends note by note",
       {{key_press(Key::a), key_press(Key::e), key_press(Key::g)}, {key_release(Key::e)}, {key_release(Key::a), key_release(Key::g)}},
       {"on 48", "on 51", "on 55", "off 51", "off 48", "off 55"}, 0},
      {"a release under Ctrl still ends its note", {{key_press(Key::d)}, {key_release(Key::d, CTRL)}}, {"on 52", "off 52"}, 0},
      {"a release under Alt still ends its note", {{key_press(Key::d)}, {key_release(Key::d, ALT)}}, {"on 52", "off 52"}, 0},
      {"a release with an entry open still ends its note",
       {{key_press(Key::s)}, {key_press(Key::num_4), gui::typed("4")}, {key_release(Key::s)}}, {"on 50", "off 50"}, 0},
      {"a press under Ctrl or Alt plays nothing", {{key_press(Key::a, CTRL)}, {key_press(Key::a, ALT)}}, {}, 0},
      {"a release never pressed sends nothing", {{key_release(Key::h)}}, {}, 0},
      {"keys held when the window loses the focus end then", {{key_press(Key::a), key_press(Key::j)}}, {"on 48", "on 59"}, 2},
  };
  // All cases share one editor, so the piano, the entry and the focus are set back before each
  // case. The sequence is never changed here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state().piano.held_keys.clear();
    state().piano.octave = 3;
    state().strip.entry = {};
    // The focus sits on a typed strip field, so the cases show that letters still play with such a
    // focus when no entry is open.
    state().pointer.focus = FaceTarget::region(chance);  // letters on a typed field still play
    for (const auto& events : c.frames) step(events);
    EXPECT_EQ(notes_sent(), c.notes);
    EXPECT_EQ(state().piano.held_keys.size(), c.held_after);
  }
  // The last case's keys end, in the order pressed, when the focus goes.
  step({}, false);
  // The last case left A then J held. They end in the order they were pressed.
  EXPECT_EQ(notes_sent(), (Strings{"off 48", "off 59"}));
  EXPECT_TRUE(state().piano.held_keys.empty());
}

// X and Z move the octave by one between 1 and 5. A move shows "OCTAVE" and the new number on the
// readout's first line and 15 spaces on the second. A key that cannot move, or a repeat, leaves
// the readout empty.
TEST_F(KeyInput, OctaveKeysStayWithinOneToFive) {
  struct Case {
    const char* name;
    std::uint8_t octave;
    gui::KeyEvent key;
    std::uint8_t after;
    std::optional<std::string> line1;
  };
  const Case cases[] = {
      {"X goes up", 3, key_press(Key::x), 4, "OCTAVE        4"},
      {"Z goes down", 3, key_press(Key::z), 2, "OCTAVE        2"},
      {"X at 5 stays and shows nothing", 5, key_press(Key::x), 5, std::nullopt},
      {"Z at 1 stays and shows nothing", 1, key_press(Key::z), 1, std::nullopt},
      {"a repeat does nothing", 3, key_repeat(Key::x), 3, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state().piano.octave = c.octave;
    // The readout is cleared so that an empty one after the key proves the key showed nothing.
    state().readout.reset();
    step({c.key});
    EXPECT_EQ(state().piano.octave, c.after);
    if (c.line1) {
      ASSERT_TRUE(state().readout.has_value());
      EXPECT_EQ(state().readout->line1.text(), *c.line1);
      EXPECT_EQ(state().readout->line2.text(), std::string(15, ' '));
    } else {
      EXPECT_FALSE(state().readout.has_value());
    }
  }
  // The new octave plays: A at octave 4 is 60.
  state().piano.octave = 4;
  step({key_press(Key::a), key_release(Key::a)});
  EXPECT_EQ(notes_sent(), (Strings{"on 60", "off 60"}));
}

// Pitches of a step's notes.
using editor_test::pitches;

// Record and advance are on. A new note goes into the selected step when stopped, or into the
// playing step when the status position is not -1. Every recorded note sends the written pattern
// at once, after its note-on.
TEST_F(KeyInput, RecordingWritesNotesIntoSteps) {
  struct Case {
    const char* name;
    std::int64_t playing;  // the status block's position; -1 stopped
    std::uint64_t selected_step;
    std::vector<int> already;  // pitches in the target step before
    std::vector<std::vector<gui::InputEvent>> frames;
    std::uint64_t target_pattern, target_step;
    std::vector<int> recorded;
    std::uint64_t selected_after;
    Strings sent;
  };
  // G, A and E pressed in three frames and released in two. Recording sorts them to 48, 51, 55,
  // while the sends follow the order of the presses.
  const auto chord = std::vector<std::vector<gui::InputEvent>>{
      {key_press(Key::g)}, {key_press(Key::a)}, {key_press(Key::e)},
      {key_release(Key::a)}, {key_release(Key::g), key_release(Key::e)}};
  // Equals 521. The cases read the low byte as the step (9) and the next byte as the pattern (2).
  const std::int64_t pattern2_step9 = (2 << 8) | 9;
  const std::vector<Case> cases = {
      {"a chord goes in pitch order, then the selection moves on", -1, 3, {}, chord, 0, 3, {48, 51, 55}, 4,
       {"on 55", "pattern 0", "on 48", "pattern 0", "on 51", "pattern 0", "off 48", "off 55", "off 51"}},
      {"from the last step the selection wraps to the first", -1, 15, {}, {{key_press(Key::a)}, {key_release(Key::a)}},
       0, 15, {48}, 0, {"on 48", "pattern 0", "off 48"}},
      {"the selection waits for the last key", -1, 3, {}, {{key_press(Key::a)}, {key_press(Key::d)}, {key_release(Key::a)}},
       0, 3, {48, 52}, 3, {"on 48", "pattern 0", "on 52", "pattern 0", "off 48"}},
      {"while playing, into the playing step; the selection stays", pattern2_step9, 3, {},
       {{key_press(Key::a)}, {key_release(Key::a)}}, 2, 9, {48}, 3, {"on 48", "pattern 2", "off 48"}},
      {"a pitch already in the step is not recorded", -1, 3, {48}, {{key_press(Key::a)}, {key_release(Key::a)}}, 0, 3,
       {48}, 3, {"on 48", "off 48"}},
      {"a ninth note is not recorded", -1, 3, {30, 31, 32, 33, 34, 35, 36, 37},
       {{key_press(Key::a)}, {key_release(Key::a)}}, 0, 3, {30, 31, 32, 33, 34, 35, 36, 37}, 3, {"on 48", "off 48"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes the sequence, so it starts over with a fresh editor. The drain drops
    // whatever the new editor put in the ring before the keys.
    fresh_editor();
    drain_ring();
    StripState& strip = state().strip;
    strip.record = true;
    strip.advance = true;
    strip.selected_step = c.selected_step;
    link().status().position.store(c.playing);
    // The target is emptied and then given the case's existing pitches. Eight of them fill the
    // step, so the ninth case's note is refused but still plays.
    Step& target = strip.sequence.patterns[c.target_pattern].steps[c.target_step];
    target = Step{};
    for (int p : c.already) ASSERT_TRUE(insert_note(target, new_note(static_cast<std::uint8_t>(p))));
    for (const auto& events : c.frames) step(events);
    const Step& after = state().strip.sequence.patterns[c.target_pattern].steps[c.target_step];
    EXPECT_EQ(pitches(after), c.recorded);
    // Only notes added by the keys are checked. They get velocity 0.75, length 1 and gate 500, as
    // RecordedNote.VelocityToHundredths expects from recorded_note.
    for (std::size_t i = 0; i < after.note_count; ++i) {
      if (std::find(c.already.begin(), c.already.end(), after.notes[i].pitch) != c.already.end()) continue;
      EXPECT_EQ(after.notes[i].velocity, 0.75f);
      EXPECT_EQ(after.notes[i].length, 1);
      EXPECT_EQ(after.notes[i].gate, 500);
    }
    EXPECT_EQ(state().strip.selected_step, c.selected_after);
    EXPECT_EQ(notes_sent(), c.sent);
    // The generation the editor has seen keeps pace with the link's. The pattern sends it made
    // itself do not trigger a copy of the shared sequence back over the strip.
    EXPECT_EQ(state().sends.seen_generation, link().generation()) << "the editor's own send is not copied back";
  }
}

// MIDI keys arrive through the keys ring as pitch and velocity pairs. A velocity of 0 is a
// release. Recorded notes send only the pattern, never a note message.
TEST_F(KeyInput, MidiKeysAreRecordedWithTheirVelocity) {
  StripState& strip = state().strip;
  strip.record = true;
  strip.selected_step = 6;
  strip.sequence.patterns[0].steps[6] = Step{};
  ASSERT_TRUE(keys_writer_->try_push({64, 0.787f}));
  ASSERT_TRUE(keys_writer_->try_push({60, 0.5f}));
  step({});
  const Step& recorded = state().strip.sequence.patterns[0].steps[6];
  EXPECT_EQ(pitches(recorded), (std::vector<int>{60, 64}));
  // The pitches sort to 60, 64, so notes[1] is the 64 pushed at 0.787, rounded to hundredths as
  // 0.79. last_pitch follows the last key pushed, 60.
  EXPECT_EQ(recorded.notes[1].velocity, 0.79f);
  EXPECT_EQ(state().piano.last_pitch, 60);
  EXPECT_EQ(notes_sent(), (Strings{"pattern 0", "pattern 0"}));
  // Releasing both moves the selection on; nothing is sent.
  ASSERT_TRUE(keys_writer_->try_push({64, 0.0f}));
  step({});
  // One key of the chord is still down, so the selection waits. It moves from 6 to 7 only after
  // the second release.
  EXPECT_EQ(state().strip.selected_step, 6u);
  ASSERT_TRUE(keys_writer_->try_push({60, 0.0f}));
  step({});
  EXPECT_EQ(state().strip.selected_step, 7u);
  EXPECT_EQ(notes_sent(), Strings{});
}

// A keyboard focus on a step key follows the selection that a recorded note
// moves on, from the computer keyboard or from MIDI keys, so that one step
// key alone looks selected and focused; any other focus stays where it is.
TEST_F(KeyInput, AFocusOnAStepKeyFollowsTheRecordedSelection) {
  // Step keys show one page of 16 steps, so a step key's index is the selected step modulo 16.
  const FaceTarget chance = FaceTarget::region({EditorAction::step_probability, 0});
  const auto step_key = [](std::uint64_t k) { return FaceTarget::region({EditorAction::select_step, k}); };
  struct Case {
    const char* name;
    bool midi;
    bool advance;
    std::uint64_t selected;
    FaceTarget focus;
    std::uint64_t selected_after;
    FaceTarget focus_after;
  };
  const std::vector<Case> cases = {
      {"a chord on the computer keyboard", false, true, 3, step_key(3), 4, step_key(4)},
      {"a chord on MIDI keys", true, true, 3, step_key(3), 4, step_key(4)},
      {"from the last step of a page to the next page's first", false, true, 31, step_key(15), 32, step_key(0)},
      {"from the pattern's last step back to step 0", true, true, 63, step_key(15), 0, step_key(0)},
      {"a focus elsewhere stays", false, true, 3, chance, 4, chance},
      {"without Move on nothing moves", false, false, 3, step_key(3), 3, step_key(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_editor();
    StripState& strip = state().strip;
    strip.record = true;
    strip.advance = c.advance;
    // Length 64 lets the selection reach step 63. From there advancing wraps to step 0; from 31 it
    // moves to 32, which is key 0 of the next page.
    strip.sequence.patterns[0].length = 64;
    strip.selected_step = c.selected;
    strip.sequence.patterns[0].steps[c.selected] = Step{};
    state().pointer.focus = c.focus;
    state().pointer.focus_visible = true;
    // Both paths record a two-note chord into the selected step and then release it. The selection
    // moves only after the last release, and only when advance is on.
    if (c.midi) {
      ASSERT_TRUE(keys_writer_->try_push({60, 0.8f}));
      ASSERT_TRUE(keys_writer_->try_push({64, 0.8f}));
      step({});
      ASSERT_TRUE(keys_writer_->try_push({60, 0.0f}));
      ASSERT_TRUE(keys_writer_->try_push({64, 0.0f}));
      step({});
    } else {
      step({key_press(Key::a), key_press(Key::e)});
      step({key_release(Key::a), key_release(Key::e)});
    }
    ASSERT_EQ(state().strip.sequence.patterns[0].steps[c.selected].note_count, 2) << "the chord was recorded";
    EXPECT_EQ(state().strip.selected_step, c.selected_after);
    EXPECT_EQ(state().pointer.focus, c.focus_after);
    // What the strip draws with the focus ring.
    const EditorAction ring = c.focus_after.action();
    // The strip's own focus field is what it draws with the ring. It must equal the action of the
    // final focus: a step key's, or the probability field's when the focus was elsewhere.
    EXPECT_EQ(state().strip.focus, ring);
  }
}

// Velocity is rounded to hundredths. 0.125 goes up to 0.13 and 0.004 goes down to 0. Every other
// field of a recorded note is fixed.
TEST(RecordedNote, VelocityToHundredths) {
  const float cases[][2] = {{0.75f, 0.75f}, {0.787f, 0.79f}, {0.125f, 0.13f}, {1.0f, 1.0f}, {0.004f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    const StepNote note = recorded_note(61, c[0]);
    EXPECT_EQ(note.velocity, c[1]);
    EXPECT_EQ(note.pitch, 61);
    EXPECT_EQ(note.length, 1);
    EXPECT_EQ(note.gate, 500);
    EXPECT_EQ(note.accent, 0);
    EXPECT_EQ(note.slide, 0);
  }
}

// The focus order starts at the plate's first control. Among the step keys it holds only the one
// for the selected step, selected % 16.
TEST_F(KeyInput, TabWalksTheFocusOrderAndWraps) {
  const std::vector<FaceTarget> order = focus_order(state().view.layout, state().strip);
  ASSERT_GT(order.size(), 2u);
  EXPECT_EQ(order.front(), FaceTarget::control(0, 0));
  // Of the step keys only the selected step's is in the order.
  std::size_t step_keys = 0;
  for (const FaceTarget& t : order) {
    if (t.is_region() && t.action().code == EditorAction::select_step) {
      ++step_keys;
      EXPECT_EQ(t.action().index, state().strip.selected_step % 16);
    }
  }
  EXPECT_EQ(step_keys, 1u);

  struct Case {
    const char* name;
    FaceTarget from;
    gui::Modifiers modifiers;
    FaceTarget to;
  };
  // With no focus, Tab goes to the first entry and Shift+Tab to the last. A step key missing from
  // the order counts as no focus, so Tab from it lands on the first entry again.
  const Case cases[] = {
      {"Tab from nothing: the first control", FaceTarget::nothing(), {}, order.front()},
      {"Shift+Tab from nothing: the last strip region", FaceTarget::nothing(), SHIFT, order.back()},
      {"Tab from the last wraps to the first", order.back(), {}, order.front()},
      {"Shift+Tab from the first wraps to the last", order.front(), SHIFT, order.back()},
      {"Tab moves one on", order[0], {}, order[1]},
      {"Ctrl+Tab is Tab", order[1], CTRL, order[2]},
      {"a step key not in the order counts as none",
       FaceTarget::region({EditorAction::select_step, (state().strip.selected_step + 1) % 16}), {}, order.front()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state().pointer.focus = c.from;
    // The focus ring is hidden before each Tab, so every case also shows that Tab makes it
    // visible.
    state().pointer.focus_visible = false;
    step({key_press(Key::tab, c.modifiers)});
    EXPECT_EQ(state().pointer.focus, c.to);
    EXPECT_TRUE(state().pointer.focus_visible);
  }
}

// The load run reaches the sequencer's switch from no focus with one Tab per
// control of the table outside the sequencer module, and one more.
TEST_F(KeyInput, TheSequencerSwitchFollowsEveryOtherModulesControls) {
  // Counts the table's controls that belong to other modules. From no focus, that many Tabs plus
  // one must land on the control whose id is "sequencer".
  std::size_t before = 0;
  for (const Control& control : controls().controls) before += control.module != "sequencer" ? 1 : 0;
  state().pointer.focus = FaceTarget::nothing();
  std::vector<gui::InputEvent> tabs(before + 1, key_press(Key::tab));
  step(tabs);
  ASSERT_TRUE(state().pointer.focus.is_control());
  EXPECT_EQ(control_at({state().pointer.focus.first, state().pointer.focus.second}).id, "sequencer");
  Param& run = *params().param_by_id("sequencer");
  // The switch starts off. End, on a focused control, sets it to its maximum.
  ASSERT_EQ(run.plain(), 0.0f);
  step({key_press(Key::end)});
  EXPECT_EQ(run.plain(), 1.0f) << "End turns the switch on";
}

// Tab first commits the open entry (length 9) and closes the choice list. It then moves the focus
// and scrolls the new region into view.
TEST_F(KeyInput, TabCommitsTheEntryAndScrollsTheFocusIntoView) {
  const std::optional<Rect> length = find_region(state().view.layout.strip_layout, {EditorAction::pattern_length, 0});
  ASSERT_TRUE(length);
  state().pointer.focus = FaceTarget::region({EditorAction::pattern_length, 0});
  state().strip.entry = {EditorAction::pattern_length, 0};
  state().strip.entry_text = "9";
  state().pointer.choice = ChoiceList{{EditorAction::division, 0}, 2};
  state().view.scroll = 0.0f;
  step({key_press(Key::tab)});
  EXPECT_TRUE(state().strip.entry.is_none());
  EXPECT_EQ(state().strip.sequence.patterns[0].length, 9);
  EXPECT_FALSE(state().pointer.choice.has_value());
  // The next region lies far below the top of the plate: scrolled so that it
  // ends 40 above the view's bottom.
  const std::optional<Rect> next = find_region(state().view.layout.strip_layout, state().pointer.focus.action());
  ASSERT_TRUE(next);
  // A worked case: a region at y 1500 with height 20 in a 900-high view gives a scroll of 1500 +
  // 20 + 40 - 900 = 660.
  EXPECT_EQ(state().view.scroll, std::round(next->y + next->height + 40.0f - view_height()));
}

TEST_F(KeyInput, KeysStepAFocusedControl) {
  struct Case {
    const char* name;
    ControlKind kind;
    std::optional<std::size_t> options;
    float start;
    gui::KeyEvent key;
    float expected;
  };
  // A four-option switch spans normalised 0 to 1 in steps of a third. Arrow Up and Page Up both
  // move it by one option.
  const float third = 1.0f / 3.0f;
  const Case cases[] = {
      {"Home: the knob's minimum", ControlKind::knob, {}, 0.6f, key_press(Key::home), 0.0f},
      {"End: the knob's maximum", ControlKind::knob, {}, 0.2f, key_press(Key::end), 1.0f},
      {"Page Up: a tenth of the travel", ControlKind::knob, {}, 0.5f, key_press(Key::page_up), 0.6f},
      {"Page Down near the bottom stops at 0", ControlKind::knob, {}, 0.05f, key_press(Key::page_down), 0.0f},
      {"Arrow Up: a hundredth", ControlKind::knob, {}, 0.5f, key_press(Key::arrow_up), 0.51f},
      {"Arrow Left with Shift: a thousandth", ControlKind::knob, {}, 0.5f, key_press(Key::arrow_left, SHIFT), 0.499f},
      {"a repeat steps again", ControlKind::knob, {}, 0.5f, key_repeat(Key::arrow_right), 0.51f},
      {"fader End", ControlKind::fader, {}, 0.3f, key_press(Key::end), 1.0f},
      {"switch Arrow Up: one option", ControlKind::switch_, 4, third, key_press(Key::arrow_up), 2 * third},
      {"switch Page Up: one option too", ControlKind::switch_, 4, third, key_press(Key::page_up), 2 * third},
      {"switch Page Down", ControlKind::switch_, 4, third, key_press(Key::page_down), 0.0f},
      {"switch Home", ControlKind::switch_, 4, 1.0f, key_press(Key::home), 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto at = find_control(c.kind, c.options);
    Param& param = param_of(at);
    // The start is set in normalised units. For knobs and faders the expectation is measured from
    // the value read back, in case the parameter did not store it exactly.
    param.set_normalised(c.start);
    state().pointer.focus = FaceTarget::control(at.first, at.second);
    state().pointer.focus_visible = false;
    setter_.clear();
    const float before = param.normalised();
    step({c.key});
    EXPECT_TRUE(state().pointer.focus_visible);
    // Switch values and the ends of the travel must match exactly; other steps only within a
    // tolerance.
    if (c.kind == ControlKind::switch_ || c.expected == 0.0f || c.expected == 1.0f) {
      EXPECT_EQ(param.normalised(), c.expected);
    } else {
      EXPECT_NEAR(param.normalised(), before + (c.expected - c.start), 1e-5f);
    }
    // Each key on a control is one whole host change: begin, set, end. It also leaves a change
    // mark on the control's module that names the control.
    ASSERT_EQ(setter_.calls().size(), 3u);
    EXPECT_EQ(setter_.calls()[0].action, gui::ParamAction::begin);
    EXPECT_EQ(setter_.calls()[1].action, gui::ParamAction::set);
    EXPECT_EQ(setter_.calls()[2].action, gui::ParamAction::end);
    ASSERT_TRUE(state().change_marks[at.first].has_value());
    EXPECT_EQ(state().change_marks[at.first]->control, at.second);
    EXPECT_EQ(notes_sent(), Strings{}) << "the key played no note";
  }
  // Escape hides the focus and changes nothing; other keys go on to the piano.
  const auto knob = find_control(ControlKind::knob);
  state().pointer.focus = FaceTarget::control(knob.first, knob.second);
  state().pointer.focus_visible = true;
  setter_.clear();
  // Escape is handled by the focused control without touching the parameter. A then reaches the
  // piano at octave 3.
  step({key_press(Key::escape), key_press(Key::a)});
  EXPECT_FALSE(state().pointer.focus_visible);
  EXPECT_TRUE(setter_.calls().empty());
  EXPECT_EQ(notes_sent(), Strings{"on 48"});
}

TEST_F(KeyInput, DigitOnAFocusedFieldOpensAnEntryAndTypesIt) {
  state().pointer.focus = FaceTarget::region({EditorAction::step_ratchets, 0});
  step({key_press(Key::num_3), gui::typed("3"), key_press(Key::a)});
  EXPECT_EQ(state().strip.entry, (EditorAction{EditorAction::step_ratchets, 0}));
  EXPECT_EQ(state().strip.entry_text, "3");
  EXPECT_EQ(notes_sent(), Strings{}) << "with an entry open the letters type nothing and play nothing";
  step({key_press(Key::enter)});
  EXPECT_EQ(state().strip.sequence.patterns[0].steps[0].ratchets, 3);
}

TEST_F(KeyInput, CtrlSavesAndReloads) {
  // The editor gets a --preset file in the test's directory, which Ctrl+S writes and Ctrl+O reads.
  fresh_editor("patch.json");
  step({key_press(Key::s, CTRL)});
  ASSERT_TRUE(state().readout.has_value());
  EXPECT_EQ(state().readout->line1.text(), "PRESET    SAVED");
  EXPECT_FALSE(read_file("patch.json").empty());
  step({key_press(Key::o, CTRL)});
  EXPECT_EQ(state().readout->line1.text(), "PRESET   LOADED");
  // A repeat of S and a press of A under Ctrl leave the readout showing the last load.
  step({key_repeat(Key::s, CTRL), key_press(Key::a, CTRL)});
  EXPECT_EQ(state().readout->line1.text(), "PRESET   LOADED") << "repeats and other keys under Ctrl do nothing";
}

// Ctrl+O while a knob is held: the load sets that knob's parameter too, so
// the gesture ends first and every change of a parameter stays whole (the
// host's setter refuses a second begin).
TEST_F(KeyInput, ReloadWhileAKnobIsHeldEndsTheGestureFirst) {
  fresh_editor("patch.json");
  // The save comes before the knob is set to 0.5, so the file holds the value from before the
  // drag. The test expects that value to be the parameter's default.
  step({key_press(Key::s, CTRL)});
  const auto at = find_control(ControlKind::knob);
  Param& param = param_of(at);
  param.set_normalised(0.5f);
  bring_into_view(body_of(at));
  step({});
  const gui::Pos2 p = centre(body_of(at));
  setter_.clear();
  step({pointer_to(p.x, p.y), gui::primary_press(p.x, p.y)});
  // Dragging 40 points upward turns the press into a drag phase, with a host change begun for the
  // knob.
  step({pointer_to(p.x, p.y - 40.0f)});
  ASSERT_EQ(state().pointer.drag.phase, DragPhase::dragging);
  step({key_press(Key::o, CTRL)});
  EXPECT_EQ(state().readout->line1.text(), "PRESET   LOADED");
  EXPECT_EQ(state().pointer.drag.phase, DragPhase::idle);
  // Once the load has ended the gesture, further movement and the release no longer change the
  // knob.
  step({pointer_to(p.x, p.y - 80.0f)});
  step({gui::primary_release(p.x, p.y - 80.0f)});
  EXPECT_EQ(param.normalised(), param.normalise(param.default_plain())) << "the loaded value stays";
  // Walks the setter's calls for this parameter. Each begin must come outside a change, each set
  // and end inside one, and an end closes the change.
  bool changing = false;
  for (const gui::ParamCall& call : setter_.calls()) {
    if (call.param != &param) continue;
    if (call.action == gui::ParamAction::begin) {
      EXPECT_FALSE(changing) << "a second begin";
      changing = true;
    } else {
      EXPECT_TRUE(changing) << "a set or end outside a change";
      if (call.action == gui::ParamAction::end) changing = false;
    }
  }
  EXPECT_FALSE(changing);
}

}  // namespace
}  // namespace drovmere
