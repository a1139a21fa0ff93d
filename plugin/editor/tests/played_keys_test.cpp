// Keys played on a MIDI keyboard, taken out of the keys ring: the pitches
// held, the last pitch, and the advance of a recorded step once nothing is
// held any more.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "plugin/editor/played_keys.hpp"
#include "plugin/editor/tests/editor_test_support.hpp"

namespace drovmere {
namespace {

using editor_test::EditorTest;

class PlayedKeys : public EditorTest {
 protected:
  void SetUp() override { make_editor(); }
};

TEST_F(PlayedKeys, HeldPitchesAndTheLastPitchFollowTheRing) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> held_before;
    std::vector<PlayedKey> keys;
    std::vector<std::uint8_t> held_after;
    std::uint8_t last_pitch;
  };
  const std::vector<Case> cases = {
      {"nothing played", {}, {}, {}, INITIAL_LAST_PITCH},
      {"a chord, one pitch twice", {}, {{60, 0.5f}, {64, 0.5f}, {60, 0.9f}, {67, 0.1f}}, {60, 64, 67}, 67},
      {"released in another order", {}, {{60, 0.5f}, {64, 0.5f}, {60, 0.0f}}, {64}, 64},
      {"a release leaves the last pitch", {}, {{72, 1.0f}, {72, 0.0f}}, {}, 72},
      {"a release of a pitch never held", {55}, {{70, 0.0f}}, {55}, INITIAL_LAST_PITCH},
      {"held from an earlier frame, released now", {55, 57}, {{55, 0.0f}}, {57}, INITIAL_LAST_PITCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_editor();
    state().piano.held_midi = c.held_before;
    for (const PlayedKey& key : c.keys) ASSERT_TRUE(keys_writer_->try_push(key));
    take_played_keys(state().piano, state().strip, state().sends, state().pointer.focus);
    EXPECT_EQ(state().piano.held_midi, c.held_after);
    EXPECT_EQ(state().piano.last_pitch, c.last_pitch);
    EXPECT_EQ(link().try_lock_keys().value()->waiting(), 0u) << "every key is taken out";
  }
}

// The advance test runs when a release leaves neither MIDI nor computer keys
// held; it moves the selection only after a note recorded into the selected
// step with record and advance on, and clears that flag every time it runs.
TEST_F(PlayedKeys, TheLastReleaseAdvancesARecordedStep) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> held_midi;
    bool computer_key_held;
    bool recorded, record, advance;
    std::uint64_t step;
    std::uint8_t length;
    std::vector<PlayedKey> keys;
    std::uint64_t step_after;
    bool recorded_after;
  };
  const std::vector<Case> cases = {
      {"recorded, record and advance on", {}, false, true, true, true, 3, 16, {{60, 0.7f}, {60, 0.0f}}, 4, false},
      {"the last step wraps to the first", {}, false, true, true, true, 15, 16, {{60, 0.0f}}, 0, false},
      {"a length above 64 reads as 64", {}, false, true, true, true, 63, 200, {{60, 0.0f}}, 0, false},
      {"advance off", {}, false, true, true, false, 3, 16, {{60, 0.0f}}, 3, false},
      {"record off", {}, false, true, false, true, 3, 16, {{60, 0.0f}}, 3, false},
      {"nothing recorded into the selected step", {}, false, false, true, true, 3, 16, {{60, 0.0f}}, 3, false},
      {"a computer key still held", {}, true, true, true, true, 3, 16, {{60, 0.0f}}, 3, true},
      {"another MIDI key still held", {62}, false, true, true, true, 3, 16, {{60, 0.0f}}, 3, true},
      {"a release of a pitch never held, nothing held", {}, false, true, true, true, 7, 16, {{90, 0.0f}}, 8, false},
      {"only presses", {}, false, true, true, true, 3, 16, {{60, 0.7f}}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_editor();
    EditorState& s = state();
    s.piano.held_midi = c.held_midi;
    if (c.computer_key_held) s.piano.held_keys.push_back({static_cast<std::uint8_t>(gui::Key::a), 48});
    s.piano.recorded_into_selected = c.recorded;
    s.strip.record = c.record;
    s.strip.advance = c.advance;
    s.strip.selected_pattern = 2;
    s.strip.selected_step = c.step;
    s.strip.sequence.patterns[2].length = c.length;
    for (const PlayedKey& key : c.keys) ASSERT_TRUE(keys_writer_->try_push(key));
    take_played_keys(s.piano, s.strip, s.sends, s.pointer.focus);
    EXPECT_EQ(s.strip.selected_step, c.step_after);
    EXPECT_EQ(s.piano.recorded_into_selected, c.recorded_after);
    // The advance sends nothing; only a press recorded into a step sends
    // its pattern.
    const std::size_t presses = static_cast<std::size_t>(
        std::count_if(c.keys.begin(), c.keys.end(), [](const PlayedKey& k) { return k.velocity > 0.0f; }));
    const std::vector<LinkMessage> sent = drain_ring();
    EXPECT_EQ(sent.size(), c.record ? presses : 0u);
    for (const LinkMessage& m : sent) EXPECT_EQ(m.kind(), LinkMessage::Kind::write_pattern);
  }
}

}  // namespace
}  // namespace drovmere
