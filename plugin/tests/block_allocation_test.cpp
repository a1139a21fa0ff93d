// The audio path allocates nothing: after initialise, no block allocates or
// frees memory, also while link messages, parameter changes, notes, material
// switches and resynchronisations arrive.

#include <gtest/gtest.h>

#include <vector>

#include "core/base/tests/support/alloc_probe.hpp"
#include "core/engine/param_slots.hpp"
#include "plugin/tests/support/block_test_support.hpp"

namespace drovmere {
namespace {

// One block, run with the probe watching only the block itself.
struct ProbedBlocks {
  SynthPlugin& plugin;
  std::vector<std::vector<float>> channels;
  std::vector<std::span<float>> spans;
  OutputEvents output{test::TEST_OUTPUT_CAPACITY};
  std::uint64_t allocations = 0;
  std::uint64_t deallocations = 0;
  std::uint64_t blocks = 0;

  ProbedBlocks(SynthPlugin& p, std::size_t channel_count) : plugin(p) {
    channels.assign(channel_count, std::vector<float>(test::TEST_MAX_BLOCK));
    for (auto& c : channels) spans.emplace_back(c);
  }

  void run(std::uint32_t n, std::span<const MidiEvent> events, const Transport& transport) {
    AudioBuffer buffer{n, std::span<const std::span<float>>(spans)};
    ProcessContext context{transport, events, &output};
    output.begin_block();
    const test::AllocationProbe probe;
    plugin.process(buffer, context);
    allocations += probe.allocations();
    deallocations += probe.deallocations();
    ++blocks;
  }
};

TEST(BlockAllocation, NoBlockAllocatesAfterInitialise) {
  for (const std::size_t channel_count : {std::size_t{2}, std::size_t{1}}) {
    SCOPED_TRACE(channel_count == 2 ? "stereo" : "mono");
    auto plugin = test::started_plugin(test::TEST_RATE, test::TEST_MAX_BLOCK, static_cast<std::uint32_t>(channel_count));
    SynthParams& params = *plugin->synth_params();
    ProbedBlocks blocks(*plugin, channel_count);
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
  }
}

}  // namespace
}  // namespace drovmere
