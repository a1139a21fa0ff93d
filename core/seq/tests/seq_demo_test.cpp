// The demo sequence played from a restart for one whole chain cycle
// (patterns 0, 1, 2, 0), its note events checked against times and pitches
// worked out by hand from the scheduling rules.
//
// Common ground: 120 BPM at 48 kHz, so a tick is 25 samples. Seed 0xF1A92026.
// The chance and hit draws used below (mod 100 and mod the hit count) come
// from a separate script of the published SplitMix64 function.
//
// Pattern 0 (division 16): 240 ticks = 6000 samples per step; swing 250 of
// 240 ticks = 60 ticks = 1500 samples on odd steps. It spans 0..96000.
// Pattern 1 (division 12): 320 ticks = 8000 samples per step, no swing;
// 96000..192000. Pattern 2 (division 24): 160 ticks = 4000 samples, swing
// 450 of 160 ticks = 72 ticks = 1800 samples; 11 steps, 192000..236000.
// Pattern 0 again: 236000..332000. One cycle: 55 steps, 332000 samples.
#include "core/engine/engine.hpp"
#include "core/engine/tests/support/engine_test_access.hpp"
#include "core/seq/tests/support/seq_test_util.hpp"
#include "core/seq/transport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace drovmere {
namespace {

using test::seq_state;

using test::drain;
using test::Ev;
using test::expect_written_events;

// Renders up to sample `end`, waking the sequencer at each sample where the
// clock has reached its wake time, and drains the ring after each wake-up as
// the plug-in's blocks do. Voices sound and end as they do when playing.
std::vector<Ev> play_sounding(Engine& e, std::uint64_t end) {
  std::vector<Ev> out;
  std::vector<float> left(4096);
  std::vector<float> right(4096);
  while (e.clock < end) {
    if (seq_state(e).wake_time <= e.clock) {
      test::inside(e).wake_sequencer();
      for (const Ev& ev : drain(e)) out.push_back(ev);
    }
    const std::uint64_t next = std::min(end, std::max(e.clock + 1, seq_state(e).wake_time));
    const std::size_t frames = static_cast<std::size_t>(std::min<std::uint64_t>(next - e.clock, 4096));
    e.process(std::span<float>(left.data(), frames), std::span<float>(right.data(), frames));
  }
  return out;
}

std::vector<Ev> window(const std::vector<Ev>& all, std::uint64_t from, std::uint64_t to) {
  std::vector<Ev> out;
  for (const Ev& ev : all) {
    if (ev.time >= from && ev.time < to) out.push_back(ev);
  }
  return out;
}

TEST(SeqDemo, OneChainCyclePlaysAsWorkedOutByHand) {
  Engine engine(48000);
  test::start_demo(engine);
  const std::vector<Ev> all = play_sounding(engine, 332000);

  struct Case {
    const char* name;
    std::uint64_t from;
    std::uint64_t to;
    std::vector<Ev> want;
  };
  const Case cases[] = {
      {"pattern 0, steps 0 to 4", 0, 24001,
       {
           // Step 0: 36, accented 0.55 + 0.25; gate 300 over [0, 7500): 2250.
           {0, 36, true, 0.8f},
           {2250, 36, false, 0},
           // Step 1 (odd, swung): [7500, 12000), velocity 0.65, gate 337:
           // 7500 + floor(337 x 4500 / 1000) = 9016.
           {7500, 36, true, 0.65f},
           {9016, 36, false, 0},
           // Step 2: 48, velocity 0.8, slide: held until step 3 takes it over.
           {12000, 48, true, 0.8f},
           // Step 3 [19500, 24000): 39 (velocity 0.85) glides in, note-on
           // before the old note-off; gate 411: 19500 + 1849 = 21349.
           {19500, 39, true, 0.85f},
           {19500, 48, false, 0},
           {21349, 39, false, 0},
           // Step 4: 41 (accented 0.55), then 60, 63, 67 at velocity 0.5.
           {24000, 41, true, 0.8f},
           {24000, 60, true, 0.5f},
           {24000, 63, true, 0.5f},
           {24000, 67, true, 0.5f},
       }},
      {"pattern 0, step 4's notes end", 24001, 40000,
       {
           // Span [24000, 31500). 41: gate 448 x 7500 = 3360. 60: length 2
           // ends at step 6 (36000): 920 x 12000 = 11040. 67: length 4 ends
           // at step 8 (48000): 520 x 24000 = 12480. 63: length 3 ends at
           // swung step 7 (43500): 720 x 19500 = 14040.
           {27360, 41, false, 0},
           // Step 5 [31500, 36000): 36 at 0.55 + 0.1 x 1, gate 485: 2182.
           {31500, 36, true, 0.65f},
           {33682, 36, false, 0},
           {35040, 60, false, 0},
           // Step 6 [36000, 43500): 43, 0.75, gate 522: 3915.
           {36000, 43, true, 0.75f},
           {36480, 67, false, 0},
           {38040, 63, false, 0},
           {39915, 43, false, 0},
       }},
      {"pattern 0, step 7 has three hits", 43500, 48000,
       {
           // [43500, 48000): hits at 43500, 45000, 46500 of 1500 samples,
           // gate 559: 838 each; the last ends at 46500 + 838 = 47338, later
           // than the note's own end 43500 + floor(559 x 4500 / 1000) = 46015.
           {43500, 46, true, 0.85f},
           {44338, 46, false, 0},
           {45000, 46, true, 0.85f},
           {45838, 46, false, 0},
           {46500, 46, true, 0.85f},
           {47338, 46, false, 0},
       }},
      {"pattern 0, slides through steps 8 to 10, one random hit on 11", 48000, 72000,
       {
           // Step 8: 36 with slide; step 9 [55500, 60000) takes it over at
           // the same pitch without events; step 10 glides to 48 (0.75).
           {48000, 36, true, 0.8f},
           {60000, 48, true, 0.75f},
           {60000, 36, false, 0},
           // Step 10 [60000, 67500), gate 670: 5025.
           {65025, 48, false, 0},
           // Step 11 (counter 11): 4 random hits, draw mod 4 = 0: one hit.
           // [67500, 72000), gate 707: 3181.
           {67500, 51, true, 0.85f},
           {70681, 51, false, 0},
       }},
      {"pattern 0, chance steps 14 and 15", 84000, 96000,
       {
           // Step 14 (counter 14): chance 60, draw 13: plays 39 at 0.75,
           // [84000, 91500), gate 818: 6135.
           {84000, 39, true, 0.75f},
           // Step 12's 65 (length 4 to 96000, gate 520) and 62 (length 3 to
           // 91500, gate 720), both begun at 72000.
           {84480, 65, false, 0},
           {86040, 62, false, 0},
           {90135, 39, false, 0},
           // Step 15 (counter 15): chance 40, draw 25: plays 34 at 0.85,
           // [91500, 96000), gate 855: 3847.
           {91500, 34, true, 0.85f},
           {95347, 34, false, 0},
       }},
      {"pattern 1, steps 0 to 3", 96000, 128000,
       {
           // Step 0 (counter 16) [96000, 104000): 60 gate 650: 5200; 48 at
           // 0.6, length 3 (to 120000), gate 800: 19200.
           {96000, 60, true, 0.8f},
           {96000, 48, true, 0.6f},
           {101200, 60, false, 0},
           // Step 1 (counter 17): chance 70, draw 90: silent.
           // Step 2 (counter 18) [112000, 120000): 67 with 3 hits at 112000,
           // 114666, 117333; gate 650 of 2666, 2667, 2667 samples.
           {112000, 67, true, 0.8f},
           {113732, 67, false, 0},
           {114666, 67, true, 0.8f},
           {115200, 48, false, 0},
           {116399, 67, false, 0},
           {117333, 67, true, 0.8f},
           {119066, 67, false, 0},
           // Step 3 (counter 19): chance 70, draw 50: plays 72 and 48.
           {120000, 72, true, 0.8f},
           {120000, 48, true, 0.6f},
           {125200, 72, false, 0},
       }},
      {"pattern 2, steps 0 to 5", 192000, 216000,
       {
           // Step 0: 55 with slide; step 1 [197800, 200000) takes it over at
           // the same pitch without events; step 2 (counter 30, chance 50,
           // draw 42) plays no notes and so ends the slide.
           {192000, 55, true, 0.8f},
           {200000, 55, false, 0},
           // Step 3 [205800, 208000): 61, gate 500 of 2200.
           {205800, 61, true, 0.8f},
           {206900, 61, false, 0},
           // Step 4: 63 with slide, ended by the empty step 5 at 213800.
           {208000, 63, true, 0.8f},
           {213800, 63, false, 0},
       }},
      {"chord into pattern 0 again", 232000, 240000,
       {
           // Pattern 2 step 10 [232000, 237800) (even: its end carries the
           // swing): eight notes, 2 hits at 232000 and 234900, full gate.
           {232000, 48, true, 0.35f},
           {232000, 52, true, 0.35f},
           {232000, 55, true, 0.35f},
           {232000, 59, true, 0.35f},
           {232000, 62, true, 0.35f},
           {232000, 65, true, 0.35f},
           {232000, 69, true, 0.35f},
           {232000, 72, true, 0.35f},
           {234900, 48, false, 0},
           {234900, 52, false, 0},
           {234900, 55, false, 0},
           {234900, 59, false, 0},
           {234900, 62, false, 0},
           {234900, 65, false, 0},
           {234900, 69, false, 0},
           {234900, 72, false, 0},
           {234900, 48, true, 0.35f},
           {234900, 52, true, 0.35f},
           {234900, 55, true, 0.35f},
           {234900, 59, true, 0.35f},
           {234900, 62, true, 0.35f},
           {234900, 65, true, 0.35f},
           {234900, 69, true, 0.35f},
           {234900, 72, true, 0.35f},
           // Pattern 0 again (counter 39): step 0 at 236000.
           {236000, 36, true, 0.8f},
           {237800, 48, false, 0},
           {237800, 52, false, 0},
           {237800, 55, false, 0},
           {237800, 59, false, 0},
           {237800, 62, false, 0},
           {237800, 65, false, 0},
           {237800, 69, false, 0},
           {237800, 72, false, 0},
           {238250, 36, false, 0},
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_written_events(window(all, c.from, c.to), c.want);
  }

  // The ring never overflowed, every note-on found its note-off, and the
  // cycle ends on the last step of the fourth chain entry.
  EXPECT_EQ(engine.sequencer().dropped_note_events, 0u);
  std::array<int, 128> balance{};
  for (const Ev& ev : all) balance[ev.note] += ev.on ? 1 : -1;
  for (int b : balance) EXPECT_TRUE(b == 0 || b == 1);
  EXPECT_EQ(seq_state(engine).playing_step.chain_index, 3u);
  EXPECT_EQ(seq_state(engine).playing_step.step, 15u);
  EXPECT_EQ(seq_state(engine).step_counter, 55u);
  EXPECT_EQ(seq_state(engine).next_step_time, 332000u);
}

}  // namespace
}  // namespace drovmere
