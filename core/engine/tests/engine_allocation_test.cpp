// Proves with a counting allocator that nothing the engine does after
// construction allocates or frees memory: note storms with stealing, full
// queues, whole patches, resets, time jumps and rendering, also with the
// sequencer playing through every effect (drive, delay, reverb, compressor).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>

#include "core/base/tests/support/alloc_probe.hpp"
#include "core/engine/engine.hpp"
#include "core/engine/tests/support/engine_test_util.hpp"

namespace drovmere {
namespace {

using test::seq_state;

using test::params_with;

// Renders `frames` samples in pieces of `piece` into fixed buffers.
void render_in_pieces(Engine& engine, std::size_t frames, std::size_t piece) noexcept {
  // Fixed stack buffers keep the helper itself from allocating, and left.size() caps each piece at
  // 512 frames whatever `piece` is.
  std::array<float, 512> left{};
  std::array<float, 512> right{};
  while (frames > 0) {
    // For example, 700 frames in pieces of 97 give seven pieces of 97 and a final piece of 21.
    const std::size_t n = std::min({frames, piece, left.size()});
    engine.process(std::span<float>(left.data(), n), std::span<float>(right.data(), n));
    frames -= n;
  }
}

TEST(EngineAllocation, NothingAllocatesAfterConstruction) {
  struct Case {
    const char* name;
    // The cases and their lambdas are built before any engine or probe exists, so their own
    // storage is never counted.
    std::function<void(Engine&)> work;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Built before the probe as well. It sets unison, wave, LFO shape, FM, noise and glide, one
  // matrix triple (source 2, destination 4, amount 80) and harmonic 4.
  const auto busy_sound = params_with({{slot::UNISON_VOICES, 6.0f}, {slot::OSC1_WAVE, 4.0f}, {slot::LFO1_SHAPE, 5.0f},
                                       {slot::FM_INDEX, 6.0f}, {slot::NOISE_LEVEL, 0.5f}, {slot::GLIDE_MODE, 2.0f},
                                       {slot::MOD1_SOURCE, 2.0f}, {slot::MOD1_SOURCE + 1, 4.0f},
                                       {slot::MOD1_SOURCE + 2, 80.0f}, {slot::HARMONIC_1 + 3, 0.7f}});
  const Case cases[] = {
      {"note storm with stealing",
       [&](Engine& e) {
         e.queue_patch(0, busy_sound);
         // 20 rounds of 40 note-ons give pitches n*3 + round from 0 up to 117 + 19 = 136. Every
         // third note is released at once, so about two thirds stay held.
         for (int round = 0; round < 20; ++round) {
           for (std::uint8_t n = 0; n < 40; ++n) {
             e.note_on(static_cast<std::uint8_t>(n * 3 + round), 0.7f);
             if (n % 3 == 0) e.release_key(static_cast<std::uint8_t>(n * 3 + round));
           }
           render_in_pieces(e, 700, 97);
         }
       }},
      {"legato retunes and direct voice starts",
       [&](Engine& e) {
         e.queue_patch(0, params_with({{slot::GLIDE_MODE, 1.0f}}));
         render_in_pieces(e, 64, 64);
         for (std::uint8_t n = 30; n < 90; ++n) {
           e.note_on(n, 0.5f);
           // A NaN velocity and a direct start beside note_on, then a retune of that voice.
           const std::size_t v = e.start_voice(static_cast<std::uint8_t>(n + 1), nan, 440.0f);
           e.retune_voice(v, static_cast<std::uint8_t>(n + 2), 2.0f);
           render_in_pieces(e, 33, 33);
         }
       }},
      {"played keys, also while the sequencer runs",
       [&](Engine& e) {
         // The first 200 keys arrive with the sequencer stopped. The next 200 arrive with it
         // marked running under MIDI-in mode 0, and one more under mode 2.
         for (std::uint8_t n = 0; n < 200; ++n) e.play_key(n, 0.8f);
         seq_state(e).running = true;
         e.set_midi_in_mode(0);
         for (std::uint8_t n = 0; n < 200; ++n) e.play_key(n, 0.8f);
         e.set_midi_in_mode(2);
         e.play_key(60, 0.8f);
         render_in_pieces(e, 2000, 128);
       }},
      {"full parameter queue",
       [&](Engine& e) {
         // 700 events at times 0, 7, ..., 4893, so the 5000 rendered frames pass every event's
         // time.
         for (int i = 0; i < 700; ++i) e.queue_param(static_cast<std::uint64_t>(i * 7), slot::CUTOFF, 100.0f + i);
         e.queue_param(0, MOD_WHEEL_SLOT, 0.5f);
         render_in_pieces(e, 5000, 256);
       }},
      {"queue_patch into a nearly full queue",
       [&](Engine& e) {
         // Time 100000 lies beyond the 100 frames rendered, so these 500 events stay queued
         // underneath both patches.
         for (int i = 0; i < 500; ++i) e.queue_param(100000, slot::PAN, 0.1f);
         e.queue_patch(0, busy_sound);
         e.queue_patch(0, busy_sound);
         render_in_pieces(e, 100, 100);
       }},
      {"full note-event ring",
       [&](Engine& e) {
         for (int i = 0; i < 600; ++i) e.append_note_event({static_cast<std::uint64_t>(i), 1.0f, 60, NOTE_EVENT_ON});
         // Drains the ring until pop_note_event reports it empty.
         while (e.pop_note_event()) {
         }
       }},
      {"sequencer playing through every effect",
       [&](Engine& e) {
         e.demo_pattern();
         e.queue_patch(0, params_with({{slot::DRIVE, 0.7f}, {slot::DELAY_MIX, 0.6f}, {slot::DELAY_SYNC, 6.0f},
                                       {slot::DELAY_FEEDBACK, 0.7f}, {slot::REVERB_MIX, 0.8f}, {slot::PAN, 0.4f},
                                       {slot::VOLUME, 1.0f}, {slot::UNISON_VOICES, 6.0f}, {slot::OSC2_WAVE, 4.0f},
                                       {slot::NOISE_LEVEL, 0.3f}, {slot::FM_INDEX, 4.0f}}));
         e.restart_transport();
         render_in_pieces(e, 48000, 500);
         e.queue_param(e.clock, slot::DELAY_SYNC, 0.0f);  // the delay time glides
         e.queue_param(e.clock, slot::DRIVE, 0.0f);
         e.play_key(64, 1.0f);  // transposes the running sequence
         render_in_pieces(e, 24000, 61);
         // 48000 frames at 48000 Hz is one second past the current clock.
         e.jump_to_time(e.clock + 48000);
         render_in_pieces(e, 12000, 512);
         while (e.pop_note_event()) {
         }
         e.reset_params();
         render_in_pieces(e, 600, 256);
       }},
      {"reset after playing",
       [&](Engine& e) {
         e.queue_patch(0, busy_sound);
         for (std::uint8_t n = 40; n < 60; ++n) e.note_on(n, 1.0f);
         render_in_pieces(e, 3000, 512);
         e.reset_params();
         e.demo_pattern();
         e.reset_params();
         render_in_pieces(e, 100, 100);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh engine, and the probe begins only after construction.
    Engine engine(48000);  // construction may allocate; nothing after it may
    const test::AllocationProbe probe;
    c.work(engine);
    // The counts are read before the engine goes out of scope, so anything its destructor frees is
    // not counted.
    const std::uint64_t allocations = probe.allocations();
    const std::uint64_t deallocations = probe.deallocations();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(deallocations, 0u);
  }
}

// The probe itself sees allocations, so a zero above means something.
TEST(EngineAllocation, ProbeCountsAllocations) {
  const test::AllocationProbe probe;
  // Direct calls of the allocation functions, which the compiler may not
  // elide as it may a paired new and delete expression.
  void* volatile block = ::operator new(256);
  ::operator delete(block);
  void* volatile kept = ::operator new(16);
  const std::uint64_t allocations = probe.allocations();
  const std::uint64_t deallocations = probe.deallocations();
  ::operator delete(kept);
  EXPECT_EQ(allocations, 2u);
  EXPECT_EQ(deallocations, 1u);
}

}  // namespace
}  // namespace drovmere
