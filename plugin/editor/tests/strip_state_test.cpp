// The editor's strip state and the view the strip draws of it.

#include "plugin/editor/strip_state.hpp"

#include <gtest/gtest.h>

namespace drovmere {
namespace {

TEST(StripState, StartsWithNothingSelectedAndAdvanceOn) {
  const StripState state;
  EXPECT_TRUE(state.hover.is_none());
  EXPECT_TRUE(state.pressed.is_none());
  EXPECT_TRUE(state.focus.is_none());
  EXPECT_TRUE(state.entry.is_none());
  EXPECT_EQ(state.entry_text, "");
  EXPECT_EQ(state.selected_pattern, 0u);
  EXPECT_EQ(state.selected_step, 0u);
  // -1 is the same value the playing tests store as the link's position to stop the sequencer.
  EXPECT_EQ(state.playing, -1);
  EXPECT_EQ(state.transpose, 0);
  EXPECT_FALSE(state.record);
  EXPECT_TRUE(state.advance);
}

// The view must carry each field over as it is, while its sequence refers to the state's own
// sequence: the address check below fails if the view holds a copy.
TEST(StripState, ItsViewShowsEveryFieldAndTheWorkingCopyItself) {
  StripState state;
  state.hover = {EditorAction::select_pattern, 3};
  state.pressed = {EditorAction::select_step, 9};
  state.focus = {EditorAction::swing, 0};
  state.entry = {EditorAction::note_gate, 2};
  state.entry_text = "12";
  state.selected_pattern = 5;
  state.selected_step = 40;
  // Packs 7 in the low byte and 5 above it, 7 + 5 × 256 = 1287, so the view must keep the whole
  // integer and not only its low byte.
  state.playing = 7 | (5 << 8);
  state.transpose = -3;
  state.record = true;
  state.advance = false;
  const StripView view = state;
  EXPECT_EQ(&view.sequence, &state.sequence) << "the view reads the working copy, not a copy of it";
  EXPECT_EQ(view.hover, state.hover);
  EXPECT_EQ(view.pressed, state.pressed);
  EXPECT_EQ(view.focus, state.focus);
  EXPECT_EQ(view.entry, state.entry);
  EXPECT_EQ(view.entry_text, "12");
  EXPECT_EQ(view.selected_pattern, 5u);
  EXPECT_EQ(view.selected_step, 40u);
  EXPECT_EQ(view.playing, 7 | (5 << 8));
  EXPECT_EQ(view.transpose, -3);
  EXPECT_TRUE(view.record);
  EXPECT_FALSE(view.advance);
}

}  // namespace
}  // namespace drovmere
