// The link's locks under concurrent use: the editor running every operation,
// the host layer saving and restoring the persisted patch text the way
// initialise does (the "patch-file lock", released, then the "preset lock"),
// and an audio side draining the ring, pushing keys, publishing status and
// applying parameter changes. ThreadSanitizer reports any lock-order
// inversion among them, even when no deadlock happens to occur; the test
// itself checks that no generation increment is lost.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "plugin/link/link_operations.hpp"
#include "plugin/link/tests/support/link_test_support.hpp"
#include "plugin/preset/patch_reader.hpp"
#include "plugin/preset/patch_writer.hpp"

namespace drovmere {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr int EDITOR_ROUNDS = 20;
#else
constexpr int EDITOR_ROUNDS = 150;
#endif

TEST(LinkLocks, EditorHostAndAudioSideShareTheLinkWithoutLosingAChange) {
  auto params = std::make_shared<SynthParams>();
  auto parts = Link::create(params, std::nullopt);
  Link& link = *parts.link;
  QueuedParamSetter setter(link_test::all_params(*params));
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("drovmere-lock-order-" + std::to_string(::getpid()) + ".json");

  std::atomic<bool> stop{false};
  std::uint64_t editor_stores = 0;
  std::uint64_t restores = 0;

  std::thread audio([&] {
    LinkMessage message;
    std::uint8_t note = 0;
    while (!stop.load()) {
      std::uint64_t handled = 0;
      while (parts.link_reader.try_pop(message)) ++handled;
      (void)parts.keys_writer.try_push(PlayedKey{note, 0.5f});
      note = static_cast<std::uint8_t>((note + 1) % 128);
      StatusBlock& status = link.status();
      status.blocks.fetch_add(1);
      status.messages_handled.fetch_add(handled);
      StatusBlock::raise_to(status.max_active_voices, note % 16);
      status.position.store(note);
      setter.apply_pending();
      std::this_thread::yield();
    }
  });

  std::thread host([&] {
    std::string applied;
    while (!stop.load()) {
      PersistedFields fields;
      params->save_persisted_fields(fields);
      params->load_persisted_fields(fields);
      // The restore inside initialise: read the text under its own lock,
      // let go, and only then take the preset lock.
      std::string text;
      {
        const auto held = params->patch_file_lock().lock();
        text = params->patch_text(held);
      }
      if (text.empty() || text == applied) {
        std::this_thread::yield();
        continue;
      }
      applied = text;
      PatchReadResult read = read_patch_json(text, Patch());
      ASSERT_TRUE(read.ok()) << read.error;
      if (auto patch = link.try_lock_patch()) **patch = std::move(*read.patch);
      link.raise_generation();
      ++restores;
    }
  });

  std::uint64_t seen_generation = 0;
  for (int round = 0; round < EDITOR_ROUNDS; ++round) {
    Pattern pattern;
    pattern.length = static_cast<std::uint8_t>(1 + round % 64);
    if (send_pattern(link, static_cast<std::uint8_t>(round % 8), pattern)) ++editor_stores;

    Sequence working;
    working.chain_length = 1 + static_cast<std::uint64_t>(round % 16);
    const std::uint64_t refused_before = link.status().rejected_pushes.load();
    send_sequence_settings(working, link, seen_generation);
    if (link.status().rejected_pushes.load() == refused_before) ++editor_stores;

    if (save_patch_file(link, file.string()).ok()) ++editor_stores;
    if (load_patch_file(link, file.string(), setter).ok()) ++editor_stores;

    if (auto keys = link.try_lock_keys()) {
      PlayedKey key;
      while ((*keys)->try_pop(key)) {
      }
    }
  }
  stop.store(true);
  audio.join();
  host.join();
  std::filesystem::remove(file);

  EXPECT_GT(editor_stores, static_cast<std::uint64_t>(EDITOR_ROUNDS));
  EXPECT_EQ(link.generation(), editor_stores + restores);
}

}  // namespace
}  // namespace drovmere
