// The audio path allocates nothing: after initialise, no block allocates or
// frees memory, also while link messages, parameter changes, notes, material
// switches and resynchronisations arrive, and while MIDI out carries
// note-offs and drops notes for want of room.

#include <gtest/gtest.h>

#include <vector>

#include "core/base/tests/support/alloc_probe.hpp"
#include "core/engine/param_slots.hpp"
#include "framework/midi_out_room.hpp"
#include "plugin/tests/support/block_test_support.hpp"

namespace drovmere {
namespace {

// One block, run with the probe watching the block and its way to a port
// that takes `port_room` events, as a backend sends it.
struct ProbedBlocks {
  SynthPlugin& plugin;
  std::vector<std::vector<float>> channels;
  std::vector<std::span<float>> spans;
  MidiOutRoom room;
  OutputEvents output;
  std::size_t port_room;
  std::uint64_t allocations = 0;
  std::uint64_t deallocations = 0;
  std::uint64_t blocks = 0;
  std::uint64_t full_blocks = 0;  // whose list had no room left

  ProbedBlocks(SynthPlugin& p, std::size_t channel_count, std::size_t capacity, std::size_t port)
      : plugin(p), output(capacity, &room), port_room(port) {
    channels.assign(channel_count, std::vector<float>(test::TEST_MAX_BLOCK));
    for (auto& c : channels) spans.emplace_back(c);
  }

  void run(std::uint32_t n, std::span<const MidiEvent> events, const Transport& transport) {
    AudioBuffer buffer{n, std::span<const std::span<float>>(spans)};
    ProcessContext context{transport, events, &output};
    const test::AllocationProbe probe;
    output.begin_block();
    plugin.process(buffer, context);
    std::size_t left = port_room;
    room.send(output.events(), [&](const MidiEvent&) noexcept { return left > 0 && left-- > 0; });
    allocations += probe.allocations();
    deallocations += probe.deallocations();
    ++blocks;
    if (output.size() == output.capacity()) ++full_blocks;
  }
};

struct OutputCase {
  const char* name;
  std::size_t channels;
  std::size_t capacity;   // of the list
  std::size_t port_room;  // events the port takes per block
  bool full;              // the list and the port run out of room
};

TEST(BlockAllocation, NoBlockAllocatesAfterInitialise) {
  const OutputCase cases[] = {
      {"stereo", 2, test::TEST_OUTPUT_CAPACITY, test::TEST_OUTPUT_CAPACITY, false},
      {"mono", 1, test::TEST_OUTPUT_CAPACITY, test::TEST_OUTPUT_CAPACITY, false},
      {"stereo, MIDI out beyond the room of the list and the port", 2, 2, 1, true},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t channel_count = c.channels;
    auto plugin = test::started_plugin(test::TEST_RATE, test::TEST_MAX_BLOCK, static_cast<std::uint32_t>(channel_count));
    SynthParams& params = *plugin->synth_params();
    ProbedBlocks blocks(*plugin, channel_count, c.capacity, c.port_room);
    Transport transport;
    transport.playing = true;
    transport.sample_rate = test::TEST_RATE;
    std::int64_t position = 0;

    const std::vector<MidiEvent> notes = {test::note_on(0, 60, 0.9f), test::controller(10, 1, 0.5f),
                                          test::pressure(20, 0.3f), test::note_on(30, 67, 0.0f),
                                          test::note_off(200, 60), test::pitch_bend(40, 0.2f)};
    const std::vector<LinkMessage> batch = {
        LinkMessage(LinkMessage::ParamsSnapshot{test::default_param_values()}),
        LinkMessage(LinkMessage::WritePattern{1, Pattern{}}),
        LinkMessage(LinkMessage::WriteStep{3, 0, Step{}}),
        LinkMessage(LinkMessage::SequenceSettings{4, 3, 4, 100000, 9, {0, 1, 2, 0}}),
        LinkMessage(LinkMessage::NoteOn{72, 0.75f}),
        LinkMessage(LinkMessage::NoteOff{72}),
        test::slot_with_kind_byte(1),
    };

    for (int round = 0; round < 60; ++round) {
      // Between blocks, as the editor and the host would: messages, changed
      // parameters, switches and now and then a reset.
      if (round % 5 == 0) {
        ASSERT_TRUE(plugin->link()->push_messages(batch));
      }
      params.row_param(slot::CUTOFF).set_plain(static_cast<float>(500 + 37 * round));
      params.row_param(slot::OSC1_WAVE).set_plain(static_cast<float>(round % 5));
      params.sequencer().set_plain(round >= 10 && round < 40 ? 1.0f : 0.0f);
      params.reference().set_plain(round >= 40 && round < 45 ? 1.0f : (round >= 45 && round < 50 ? 2.0f : 0.0f));
      // Resynchronisations: a gap caught up silently, a seek rendered
      // silently into the reference, a far seek that jumps.
      if (round == 12) {
        plugin->reset();
        position += 1000;
      }
      if (round == 30) plugin->reset();
      if (round == 42) {
        plugin->reset();
        position += 5 * 48000;
      }
      if (round == 47) position += 20 * 48000;
      if (c.full) {
        // A chord of four on MIDI out that ends the last round's: more than
        // the list and the port take, with note-offs to carry.
        Engine& engine = plugin->engine();
        for (std::uint8_t k = 0; k < 4; ++k) {
          engine.append_note_event(NoteEvent{engine.clock, 0.5f, static_cast<std::uint8_t>(40 + (round % 2) * 12 + k),
                                             NOTE_EVENT_ON});
          engine.append_note_event(
              NoteEvent{engine.clock, 0.0f, static_cast<std::uint8_t>(40 + (1 - round % 2) * 12 + k), 0});
        }
      }
      const std::uint32_t n = round % 3 == 0 ? 512 : (round % 3 == 1 ? 64 : 1000);
      transport.pos_samples = position;
      blocks.run(n, round % 2 == 0 ? std::span<const MidiEvent>(notes) : std::span<const MidiEvent>(), transport);
      position += n;
      // Both seeks took the engine to the host position.
      if (round == 42 || round == 47) {
        EXPECT_EQ(plugin->engine().clock, static_cast<std::uint64_t>(position));
      }
    }
    EXPECT_EQ(blocks.blocks, 60u);
    EXPECT_EQ(blocks.allocations, 0u);
    EXPECT_EQ(blocks.deallocations, 0u);
    EXPECT_GT(plugin->link()->status().messages_handled.load(), 0u);
    EXPECT_EQ(blocks.full_blocks > 0, c.full);
    EXPECT_EQ(blocks.room.take_dropped() > 0, c.full);
  }
}

}  // namespace
}  // namespace drovmere
