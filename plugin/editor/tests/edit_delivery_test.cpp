// An edit made while the editor-to-audio ring is full is not lost: it stays
// in the working copy, goes out once the audio side has drained the ring,
// reaches the shared patch, and a save writes it.

#include <gtest/gtest.h>

#include <string>

#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/patch_commands.hpp"
#include "plugin/editor/tests/strip_edit_support.hpp"
#include "plugin/preset/patch_reader.hpp"

namespace drovmere {
namespace {

using editor_test::EditorTest;
using gui::Key;
using gui::key_press;
using gui::typed;

// Fills the editor-to-audio ring so that two edits, a step's chance and a chain append, are
// refused, then follows them through later frames and saves. While the ring stays full, the edits
// live only in the working copy and the pending list: the shared patch keeps the old values and a
// save is refused. Once the ring is drained, the next frame sends both in their edit order and the
// shared patch and generation catch up. A save then writes a file that read_patch_json reads back
// with the same values.
class EditDelivery : public EditorTest {};

TEST_F(EditDelivery, AnEditRefusedByAFullRingReachesThePatchAndTheFileOnceItDrains) {
  make_editor("delivery.json");
  open();
  frame(1.0);
  // The first frame's messages are drained so that later drains hold only what this test's edits
  // send.
  drain_ring();
  state().strip.selected_pattern = 2;
  state().strip.selected_step = 0;
  const std::uint8_t chance_before = link().lock_patch()->sequence->patterns[2].steps[0].probability;
  ASSERT_NE(chance_before, 37);
  const std::uint64_t chain_before = link().lock_patch()->sequence->chain_length;
  ASSERT_LT(chain_before, 16u);

  fill_ring_leaving(0);  // no audio side takes anything out
  const std::uint64_t rejected = link().status().rejected_pushes.load();
  state().pointer.focus = FaceTarget::region({EditorAction::step_probability, 0});
  // With the probability field focused, typing 3 and 7 and then Enter commits 37 to the selected
  // step, step 0 of pattern 2.
  frame(1.1, {key_press(Key::num_3), typed("3"), key_press(Key::num_7), typed("7"), key_press(Key::enter)});
  state().pointer.focus = FaceTarget::region({EditorAction::chain_append, 0});
  frame(1.2, {key_press(Key::enter)});

  EXPECT_EQ(state().strip.sequence.patterns[2].steps[0].probability, 37) << "the edit stays in the working copy";
  EXPECT_EQ(state().strip.sequence.chain_length, chain_before + 1);
  EXPECT_GT(link().status().rejected_pushes.load(), rejected);
  // There is one pending entry per thing to send, in the order of the edits: pattern slot 2, then
  // the sequence settings.
  EXPECT_EQ((std::vector<PendingSend>{{PendingSend::Kind::pattern, 2}, {PendingSend::Kind::sequence_settings, 0}}),
            state().sends.pending_sends);
  EXPECT_EQ(link().lock_patch()->sequence->patterns[2].steps[0].probability, chance_before);

  frame(1.3);  // still full: nothing moves, the working copy keeps the edit
  EXPECT_EQ(state().sends.pending_sends.size(), 2u);
  EXPECT_EQ(state().strip.sequence.patterns[2].steps[0].probability, 37);
  EXPECT_EQ(save_patch(state().sends, state().readout, state().strip.sequence, 1.35).value, VERDICT_NOT_SAVED)
      << "a save cannot write what is not sent";

  drain_ring();  // the audio side catches up
  frame(1.4);
  EXPECT_TRUE(state().sends.pending_sends.empty());
  // The drain returns both messages in pending order, the pattern first, each carrying the edited
  // values.
  const std::vector<LinkMessage> sent = drain_ring();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].write_pattern().slot, 2);
  EXPECT_EQ(sent[0].write_pattern().pattern.steps[0].probability, 37);
  EXPECT_EQ(sent[1].sequence_settings().chain_length, chain_before + 1);
  {
    auto patch = link().lock_patch();
    EXPECT_EQ(patch->sequence->patterns[2].steps[0].probability, 37);
    EXPECT_EQ(patch->sequence->chain_length, chain_before + 1);
  }
  EXPECT_EQ(state().sends.seen_generation, link().generation());

  EXPECT_EQ(save_patch(state().sends, state().readout, state().strip.sequence, 1.5).value, VERDICT_SAVED);
  const PatchReadResult saved = read_patch_json(read_file("delivery.json"), Patch{});
  ASSERT_TRUE(saved.ok()) << saved.error;
  EXPECT_EQ(saved.patch->sequence->patterns[2].steps[0].probability, 37);
  EXPECT_EQ(saved.patch->sequence->chain_length, chain_before + 1);
  EXPECT_EQ(saved.patch->sequence->patterns[2], state().strip.sequence.patterns[2]);
}

}  // namespace
}  // namespace drovmere
