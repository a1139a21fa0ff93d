// Sends the full editor-to-audio ring refuses are kept and sent again, oldest
// first and before anything new; held computer keys end when the window
// loses the keyboard focus.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/tests/editor_test_support.hpp"

namespace drovmere {
namespace {

using editor_test::EditorTest;

// A message as a short text, for comparing orders.
std::string describe(const LinkMessage& m) {
  // Only the kinds these tests compare get their fields spelled out. Any other kind reads as
  // other, so an unexpected message still shows up in a mismatch.
  switch (m.kind()) {
    case LinkMessage::Kind::note_off:
      return "off " + std::to_string(m.note_off().pitch);
    case LinkMessage::Kind::note_on:
      return "on " + std::to_string(m.note_on().pitch);
    case LinkMessage::Kind::write_pattern:
      return "pattern " + std::to_string(m.write_pattern().slot) + " swing " +
             std::to_string(m.write_pattern().pattern.swing);
    case LinkMessage::Kind::sequence_settings:
      return "settings " + std::to_string(m.sequence_settings().chain_length);
    default:
      return "other";
  }
}

class EditorSendsTest : public EditorTest {
 protected:
  // Each test starts with an open window that has drawn one frame at time 1.0, so later frames use
  // times after 1.0.
  void SetUp() override {
    make_editor();
    open();
    frame(1.0);
  }
  // This drains the ring, so each call returns only what was sent since the previous drain, filler
  // messages included.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const LinkMessage& m : drain_ring()) out.push_back(describe(m));
    return out;
  }
};

// fill_ring_leaving(0) leaves no free slot, so the pattern send is refused and queued.
// rejected_pushes grows by one and the link's patch keeps its old swing, yet seen_generation
// already matches the link.
TEST_F(EditorSendsTest, RefusedPatternIsSentOnTheFirstFrameWithRoom) {
  fill_ring_leaving(0);
  state().strip.sequence.patterns[3].swing = 450;
  const std::uint64_t rejected = link().status().rejected_pushes.load();
  EXPECT_FALSE(send_working_pattern(state().sends, state().strip.sequence, 3));
  EXPECT_EQ(link().status().rejected_pushes.load(), rejected + 1);
  EXPECT_EQ(state().sends.seen_generation, link().generation());
  EXPECT_NE(link().lock_patch()->sequence->patterns[3].swing, 450);

  // Each frame retries the pending sends. With the ring still full, the one pending send stays
  // queued.
  frame(1.1);  // still full
  EXPECT_EQ(state().sends.pending_sends.size(), 1u);

  drain_ring();  // the audio side catches up
  const std::uint64_t before = link().generation();
  // Once there is room, this frame's retry sends the pattern and raises the link generation by
  // exactly one, and seen_generation follows it. A further frame leaves the strip's swing at 450.
  frame(1.2);
  EXPECT_TRUE(state().sends.pending_sends.empty());
  EXPECT_EQ(sent(), std::vector<std::string>{"pattern 3 swing 450"});
  EXPECT_EQ(link().lock_patch()->sequence->patterns[3].swing, 450);
  EXPECT_EQ(link().generation(), before + 1);
  EXPECT_EQ(state().sends.seen_generation, link().generation());
  frame(1.3);
  EXPECT_EQ(state().strip.sequence.patterns[3].swing, 450);
}

// Three refused sends queue in order: note off 60, then pattern 2, then the settings.
TEST_F(EditorSendsTest, PendingSendsGoOutOldestFirstAndBeforeNewOnes) {
  fill_ring_leaving(0);
  EXPECT_FALSE(send_note_off(state().sends, state().strip.sequence, 60));
  state().strip.sequence.patterns[2].swing = 200;
  EXPECT_FALSE(send_working_pattern(state().sends, state().strip.sequence, 2));
  state().strip.sequence.chain_length = 3;
  EXPECT_FALSE(send_working_settings(state().sends, state().strip.sequence));

  // Room for one: the oldest pending send takes it, the new one queues.
  free_ring_slots(1);
  // The freed slot goes to the oldest pending send, note off 60. The new note off 61 joins the
  // back of the queue, leaving pattern, settings and off 61 pending.
  EXPECT_FALSE(send_note_off(state().sends, state().strip.sequence, 61));
  ASSERT_EQ(state().sends.pending_sends.size(), 3u);

  drain_ring();
  frame(1.1);
  EXPECT_TRUE(state().sends.pending_sends.empty());
  // off 60 was drained before the frame, so only the three that were left come out, in queue
  // order.
  EXPECT_EQ(sent(), (std::vector<std::string>{"pattern 2 swing 200", "settings 3", "off 61"}));
  EXPECT_EQ(link().lock_patch()->sequence->chain_length, 3u);
}

// A second send of the same pattern replaces its pending entry with the latest swing. A repeated
// note off for the same pitch adds no entry, so two entries remain pending.
TEST_F(EditorSendsTest, OnePendingSendPerPatternWithItsLatestEdit) {
  fill_ring_leaving(0);
  state().strip.sequence.patterns[4].swing = 100;
  EXPECT_FALSE(send_working_pattern(state().sends, state().strip.sequence, 4));
  state().strip.sequence.patterns[4].swing = 200;
  EXPECT_FALSE(send_working_pattern(state().sends, state().strip.sequence, 4));
  EXPECT_FALSE(send_note_off(state().sends, state().strip.sequence, 50));
  EXPECT_FALSE(send_note_off(state().sends, state().strip.sequence, 50));
  EXPECT_EQ(state().sends.pending_sends.size(), 2u);

  drain_ring();
  // Here the retry returns true after every pending send has gone out.
  EXPECT_TRUE(retry_pending_sends(state().sends, state().strip.sequence));
  EXPECT_EQ(sent(), (std::vector<std::string>{"pattern 4 swing 200", "off 50"}));
}

// A note on is not queued behind a waiting note off; it is dropped instead of overtaking it. Its
// send first retries the pending off, which is refused as well, so rejected_pushes rises by two.
TEST_F(EditorSendsTest, NoteOnNeverOvertakesAPendingNoteOff) {
  fill_ring_leaving(0);
  EXPECT_FALSE(send_note_off(state().sends, state().strip.sequence, 48));
  const std::uint64_t rejected = link().status().rejected_pushes.load();
  EXPECT_FALSE(send_note_on(state().sends, state().strip.sequence, 48, 0.75f));
  EXPECT_EQ(link().status().rejected_pushes.load(), rejected + 2);  // the retry and the dropped note
  EXPECT_EQ(state().sends.pending_sends.size(), 1u);

  drain_ring();
  // With room, the note on first flushes the pending off, so off 48 precedes on 48.
  EXPECT_TRUE(send_note_on(state().sends, state().strip.sequence, 48, 0.75f));
  EXPECT_EQ(sent(), (std::vector<std::string>{"off 48", "on 48"}));
}

// A frame that reports the window unfocused ends each held computer key with a note off, in
// held_keys order, and empties the list.
TEST_F(EditorSendsTest, LosingTheWindowFocusEndsEveryHeldKey) {
  drain_ring();
  // Each entry pairs a key code with the pitch it plays.
  state().piano.held_keys = {{static_cast<std::uint8_t>(gui::Key::a), 48},
                             {static_cast<std::uint8_t>(gui::Key::k), 60}};
  gui::ScriptedFrame unfocused{1.1};
  unfocused.window_focused = false;
  gui_.frame(unfocused);
  EXPECT_TRUE(state().piano.held_keys.empty());
  EXPECT_FALSE(state().window_focused);
  EXPECT_EQ(sent(), (std::vector<std::string>{"off 48", "off 60"}));

  // Regaining the focus ends nothing.
  state().piano.held_keys = {{static_cast<std::uint8_t>(gui::Key::s), 50}};
  // Only losing the focus ends keys. A focused frame leaves held keys alone and sends nothing.
  gui::ScriptedFrame focused{1.2};
  focused.window_focused = true;
  gui_.frame(focused);
  EXPECT_TRUE(state().window_focused);
  EXPECT_EQ(state().piano.held_keys.size(), 1u);
  EXPECT_TRUE(sent().empty());
}

// With one free slot, off 48 fits and off 60 is queued. first also holds the filler messages, so
// only its last entry is checked, and the next frame sends off 60.
TEST_F(EditorSendsTest, NoteOffsOfAFocusLossWaitForRoom) {
  fill_ring_leaving(1);
  state().piano.held_keys = {{static_cast<std::uint8_t>(gui::Key::a), 48},
                             {static_cast<std::uint8_t>(gui::Key::k), 60}};
  gui::ScriptedFrame unfocused{1.1};
  unfocused.window_focused = false;
  gui_.frame(unfocused);
  EXPECT_TRUE(state().piano.held_keys.empty());
  EXPECT_EQ(state().sends.pending_sends.size(), 1u);
  const std::vector<std::string> first = sent();
  EXPECT_EQ(first.back(), "off 48");
  frame(1.2);
  EXPECT_EQ(sent(), std::vector<std::string>{"off 60"});
}

}  // namespace
}  // namespace drovmere
