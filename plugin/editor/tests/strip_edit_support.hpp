#pragma once
// Shared pieces of the strip editing tests: an editor over a real link whose
// working copy holds a small known sequence, and the editor-to-audio
// messages read back as short texts, each checked against the working copy.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugin/editor/tests/editor_test_support.hpp"
#include "plugin/editor/step_notes.hpp"

namespace drovmere::editor_test {

// Pattern 0: 16 steps; step 3 holds 60 (accent), 64 and 67 (accent); step 5
// is empty with chance 50, 3 hits and random hits on. Pattern 1: 40 steps.
// Chain [0, 1, 0], meter 4/4. Pattern 0 and step 3 are selected; the last
// played pitch is 62.
inline Sequence known_sequence() {
  Sequence s;
  Pattern& p0 = s.patterns[0];
  p0.length = 16;
  Step& chord = p0.steps[3];
  for (int pitch : {60, 64, 67}) chord.notes[chord.note_count++] = new_note(static_cast<std::uint8_t>(pitch));
  chord.notes[0].accent = 1;
  chord.notes[2].accent = 1;
  Step& sparse = p0.steps[5];
  sparse.probability = 50;
  sparse.ratchets = 3;
  sparse.random_ratchets = 1;
  s.patterns[1].length = 40;
  s.chain[0] = 0;
  s.chain[1] = 1;
  s.chain[2] = 0;
  s.chain_length = 3;
  return s;
}

class StripEditTest : public EditorTest {
 protected:
  void SetUp() override {
    make_editor();
    open();
    frame(1.0);
    restore();
  }

  // The known working copy and selection again, with no entry, choice list
  // or focus, and nothing waiting in the ring: each case of a table starts
  // here.
  void restore() {
    drain_ring();
    StripState& strip = state().strip;
    strip.sequence = known_sequence();
    strip.selected_pattern = 0;
    strip.selected_step = 3;
    strip.record = false;
    strip.advance = true;
    strip.entry = EditorAction{};
    strip.entry_text.clear();
    state().pointer.choice.reset();
    state().pointer.focus = FaceTarget::nothing();
    state().pointer.focus_visible = false;
    state().piano.last_pitch = 62;
  }

  // The messages sent since the last call, as "pattern <slot>" or
  // "settings"; the last one of each pattern slot, and the last settings,
  // must carry the working copy's content.
  std::vector<std::string> sent() {
    const std::vector<LinkMessage> messages = drain_ring();
    std::vector<std::string> out;
    for (const LinkMessage& m : messages) {
      if (m.kind() == LinkMessage::Kind::write_pattern) {
        out.push_back("pattern " + std::to_string(m.write_pattern().slot));
      } else if (m.kind() == LinkMessage::Kind::sequence_settings) {
        out.push_back("settings");
      } else {
        out.push_back("other");
      }
    }
    const Sequence& working = state().strip.sequence;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      if (std::find(out.begin() + static_cast<std::ptrdiff_t>(i) + 1, out.end(), out[i]) != out.end()) continue;
      const LinkMessage& m = messages[i];
      if (m.kind() == LinkMessage::Kind::write_pattern) {
        const LinkMessage::WritePattern w = m.write_pattern();
        EXPECT_LT(w.slot, PATTERN_COUNT);
        if (w.slot < PATTERN_COUNT) {
          EXPECT_EQ(w.pattern, working.patterns[w.slot]) << out[i];
        }
      } else if (m.kind() == LinkMessage::Kind::sequence_settings) {
        const LinkMessage::SequenceSettings ss = m.sequence_settings();
        EXPECT_EQ(ss.chain_length, working.chain_length);
        EXPECT_EQ(ss.chain, working.chain);
        EXPECT_EQ(ss.meter_beats, working.meter_beats);
        EXPECT_EQ(ss.meter_unit, working.meter_unit);
      }
    }
    return out;
  }

  [[nodiscard]] Pattern& pattern(std::size_t p) { return state().strip.sequence.patterns[p]; }
  [[nodiscard]] Step& step(std::size_t p, std::size_t s) { return pattern(p).steps[s]; }
  // Makes `code` (with `index`) the focused strip region, as a click or Tab would.
  void focus(EditorAction::Code code, std::uint64_t index = 0) {
    state().pointer.focus = FaceTarget::region({code, index});
  }
};

}  // namespace drovmere::editor_test
