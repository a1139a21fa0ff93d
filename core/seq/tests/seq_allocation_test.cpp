// The sequencer's audio-thread operations allocate nothing: a replaced
// global allocator counts every allocation while they run.
#include "core/base/tests/support/alloc_probe.hpp"
#include "core/engine/engine.hpp"
#include "core/engine/tests/support/engine_test_access.hpp"
#include "core/seq/tests/support/seq_test_util.hpp"
#include "core/seq/transport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <span>

namespace drovmere {
namespace {

using test::seq_state;

// Renders `frames` samples in blocks, waking the sequencer wherever its wake
// time falls and popping its note events after each wake-up.
void play(Engine& e, std::uint64_t frames) {
  // Each process call renders at most 256 frames, so both buffers are sized to that limit.
  std::array<float, 256> left{};
  std::array<float, 256> right{};
  const std::uint64_t end = e.clock + frames;
  while (e.clock < end) {
    // The sequencer wakes only when its wake time has come, as the render loop requires; popping
    // afterwards empties the ring, which holds at most 512 waiting events.
    if (seq_state(e).wake_time <= e.clock) {
      test::inside(e).wake_sequencer();
      while (e.pop_note_event()) {
      }
    }
    // The block runs up to the next wake time but at least one sample, so the loop moves on even
    // when the wake time is not ahead (clock 1000, wake 1000 gives next 1001, one frame); it is
    // also capped at `end` and at 256 frames.
    std::uint64_t next = seq_state(e).wake_time > e.clock + 1 ? seq_state(e).wake_time : e.clock + 1;
    if (next > end) next = end;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(next - e.clock, 256));
    e.process(std::span<float>(left.data(), n), std::span<float>(right.data(), n));
  }
}

TEST(SeqAllocation, AudioPathAllocatesNothing) {
  struct Case {
    const char* name;
    std::function<void(Engine&)> work;
  };
  const Case cases[] = {
      {"demo chain with slides, hits and chords",
       [](Engine& e) {
         test::start_demo(e);
         play(e, 400000);
       }},
      {"transport moves",
       [](Engine& e) {
         test::start_demo(e);
         play(e, 50000);
         e.locate(3840000.0);
         play(e, 10000);
         e.jump_to_time(e.clock + 200000);
         play(e, 10000);
         e.set_tempo(90000);
         play(e, 20000);
         e.stop_transport();
         e.restart_transport();
         play(e, 10000);
         (void)e.bar_and_beat();
       }},
      {"host following",
       [](Engine& e) {
         e.demo_pattern();
         TransportInfo info;
         info.state = TRANSPORT_PLAYING;
         // Beats and tempo drift a little each block so the sequencer must keep following a moving
         // host: block 100 gives beats 27.5 and tempo 120.
         for (int block = 0; block < 200; ++block) {
           info.beats = block * 0.25 * (1.0 + block * 0.001);
           info.tempo = 100.0 + block * 0.2;
           e.sync_transport(info);
           play(e, 512);
         }
         info.state = TRANSPORT_STOPPED;
         e.sync_transport(info);
         info.state = TRANSPORT_NONE;
         e.sync_transport(info);
       }},
      {"reference performance",
       [](Engine& e) {
         e.reset_params();
         e.load_reference_performance();
         play(e, 200000);
       }},
      {"full ring and full held list",
       [](Engine& e) {
         // Eight notes on each of 16 steps, pitches s*8+n spanning 0..127, with long lengths;
         // nothing pops the events, so both the event ring and the held-note list fill up.
         Pattern& p = (*seq_state(e).patterns)[0];
         for (std::size_t s = 0; s < 16; ++s) {
           p.steps[s].note_count = 8;
           for (std::size_t n = 0; n < 8; ++n) {
             p.steps[s].notes[n].pitch = static_cast<std::uint8_t>(s * 8 + n);
             p.steps[s].notes[n].length = 512;
           }
         }
         e.restart_transport();
         for (int k = 0; k < 200; ++k) {
           // The clock jumps straight to each wake time without rendering.
           e.clock = seq_state(e).wake_time;
           test::inside(e).wake_sequencer();
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The engine is built before the probe exists, so its one allocation, the bank, is not
    // counted.
    Engine engine(48000);
    const test::AllocationProbe probe;
    c.work(engine);
    EXPECT_EQ(probe.allocations(), 0u);
    EXPECT_EQ(probe.deallocations(), 0u);
  }
}

}  // namespace
}  // namespace drovmere
