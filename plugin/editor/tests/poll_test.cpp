// The window's poll between frames, through the scripted GUI context: an
// idle editor is polled without a frame, and whatever reaches it other than
// through the window - keys played on a MIDI keyboard, a send the full ring
// refused, a new link generation, the playing position - brings exactly the
// frame that takes it up.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plugin/editor/editor_frame.hpp"
#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/tests/editor_test_support.hpp"

namespace drovmere {
namespace {

using editor_test::EditorTest;

// Wake-ups 0.02 s apart from `from` on.
class EditorPoll : public EditorTest {
 protected:
  void SetUp() override { make_editor(); }

  // Opens the window and runs its first frame, after which nothing moves.
  void open_idle() {
    open(now_);
    frame(now_ += 0.02);
    gui_.clear_records();
  }
  bool poll() { return gui_.poll(now_ += 0.02); }

  double now_ = 0.0;
};

TEST_F(EditorPoll, AnIdleEditorIsPolledWithoutAFrame) {
  open_idle();
  const std::uint64_t frames = gui_.frames();
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(poll()) << "wake-up " << i;
  EXPECT_EQ(gui_.polls(), 50u);
  EXPECT_EQ(gui_.frames(), frames) << "a wake-up that finds nothing draws nothing";
  EXPECT_TRUE(gui_.repaints().empty());
}

TEST_F(EditorPoll, EachChangeFromOutsideBringsTheFrameThatTakesItUp) {
  struct Case {
    std::string name;
    std::function<void()> change;
    std::function<void()> taken_up;
  };
  const std::vector<Case> cases = {
      {"a key played on a MIDI keyboard",
       [this] { ASSERT_TRUE(keys_writer_->try_push({64, 0.5f})); },
       [this] {
         EXPECT_EQ(state().piano.held_midi, std::vector<std::uint8_t>{64});
         EXPECT_EQ(state().piano.last_pitch, 64);
       }},
      {"keys pressed and released between two wake-ups",
       [this] {
         ASSERT_TRUE(keys_writer_->try_push({50, 1.0f}));
         ASSERT_TRUE(keys_writer_->try_push({50, 0.0f}));
       },
       [this] {
         EXPECT_TRUE(state().piano.held_midi.empty());
         EXPECT_EQ(state().piano.last_pitch, 50);
       }},
      {"a note-off the full ring refused, with room again",
       [this] {
         fill_ring_leaving(0);
         ASSERT_FALSE(send_note_off(state().sends, state().strip.sequence, 61));
         drain_ring();
       },
       [this] {
         EXPECT_TRUE(state().sends.pending_sends.empty());
         const std::vector<LinkMessage> sent = drain_ring();
         ASSERT_EQ(sent.size(), 1u);
         EXPECT_EQ(sent[0].note_off().pitch, 61);
       }},
      {"a new link generation",
       [this] {
         link().lock_patch()->sequence->patterns[2].swing = 250;
         link().raise_generation();
       },
       [this] {
         EXPECT_EQ(state().sends.seen_generation, link().generation());
         EXPECT_EQ(state().strip.sequence.patterns[2].swing, 250);
       }},
      {"the sequencer starts playing",
       [this] { link().status().position.store(3 + (1 << 8)); },
       [this] { EXPECT_EQ(state().strip.playing, 3 + (1 << 8)); }},
      {"a new transpose",
       [this] { link().status().transpose.store(-5); },
       [this] { EXPECT_EQ(state().strip.transpose, -5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_editor();
    open_idle();
    ASSERT_FALSE(poll());
    c.change();
    const std::uint64_t frames = gui_.frames();
    EXPECT_TRUE(poll()) << "no frame for the change";
    EXPECT_EQ(gui_.frames(), frames + 1);
    c.taken_up();
    // Taken up: the next wake-up finds nothing.
    EXPECT_FALSE(poll());
    close();
  }
}

// A send the ring keeps refusing brings a frame at every wake-up, each of
// which tries it again, until it goes out.
TEST_F(EditorPoll, ARefusedSendIsTriedAgainAtEveryWakeUpUntilItGoesOut) {
  open_idle();
  fill_ring_leaving(0);
  ASSERT_FALSE(send_note_off(state().sends, state().strip.sequence, 70));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(poll());
    EXPECT_EQ(state().sends.pending_sends.size(), 1u) << "the ring is still full";
  }
  free_ring_slots(1);
  EXPECT_TRUE(poll());
  EXPECT_TRUE(state().sends.pending_sends.empty());
  EXPECT_FALSE(poll());
}

TEST_F(EditorPoll, NoFrameIsNeededBeforeTheWindowsSetUp) {
  ASSERT_TRUE(keys_writer_->try_push({60, 0.8f}));
  link().raise_generation();
  EXPECT_FALSE(frame_needed(state()));
  open_idle();
  EXPECT_TRUE(state().piano.held_midi == std::vector<std::uint8_t>{60}) << "the first frame took the key out";
  EXPECT_FALSE(frame_needed(state()));
}

}  // namespace
}  // namespace drovmere
