// The block and the editor side at the same time: the editor thread pushes
// messages, changes parameters, reads the status block and pops played keys
// while the audio thread runs blocks. Built under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/engine/param_slots.hpp"
#include "plugin/tests/support/block_test_support.hpp"

namespace drovmere {
namespace {

TEST(BlockConcurrency, EditorSideWorksWhileBlocksRun) {
  auto plugin = test::started_plugin();
  const std::shared_ptr<Link> link = plugin->link();
  const std::shared_ptr<SynthParams> params = plugin->synth_params();
  std::atomic<bool> editor_done{false};
  std::uint64_t messages_sent = 0;
  std::uint64_t keys_seen = 0;

  std::thread editor([&] {
    for (int i = 0; i < 3000; ++i) {
      const auto pitch = static_cast<std::uint8_t>(60 + i % 12);
      const LinkMessage batch[] = {LinkMessage(LinkMessage::NoteOn{pitch, 0.75f}),
                                   LinkMessage(LinkMessage::NoteOff{pitch})};
      if (link->push_messages(batch)) messages_sent += 2;
      params->row_param(slot::CUTOFF).set_plain(static_cast<float>(300 + i % 5000));
      params->sequencer().set_plain(static_cast<float>((i / 500) % 2));
      (void)link->status().position.load();
      (void)link->status().running.load();
      if (auto keys = link->try_lock_keys()) {
        PlayedKey key;
        while ((*keys)->try_pop(key)) ++keys_seen;
      }
      if (i % 64 == 0) std::this_thread::yield();
    }
    editor_done.store(true);
  });

  const MidiEvent notes[] = {test::note_on(0, 48, 0.5f), test::note_off(40, 48)};
  std::uint64_t blocks = 0;
  while (!editor_done.load()) {
    test::run_block(*plugin, 64, notes);
    ++blocks;
  }
  editor.join();
  test::run_block(*plugin, 64);  // takes whatever was pushed last
  ++blocks;

  EXPECT_EQ(link->status().blocks.load(), blocks);
  EXPECT_EQ(link->status().messages_handled.load(), messages_sent);
  // Every incoming note-on and note-off was offered to the keys ring; the
  // editor saw no more than that.
  EXPECT_LE(keys_seen, 2 * blocks);
}

}  // namespace
}  // namespace drovmere
