// The link's rings between two real threads: the editor side pushing through
// the Link (batches under the ring lock, keys popped under the keys lock) and
// the audio side using its own ends without any lock. Every value carries a
// serial number and fills its whole slot with it, so a lost, duplicated,
// reordered or torn message is caught. Built under ThreadSanitizer as well,
// with smaller counts there.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "plugin/link/link.hpp"
#include "plugin/params/synth_params.hpp"

namespace drovmere {
namespace {

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer runs these many times slower; fewer values still cross the
// ring thousands of times at every offset.
constexpr std::uint32_t MESSAGE_COUNT = 20'000;
constexpr std::uint32_t KEY_COUNT = 200'000;
#else
constexpr std::uint32_t MESSAGE_COUNT = 1'000'000;
constexpr std::uint32_t KEY_COUNT = 4'000'000;
#endif

constexpr std::size_t PATTERN_WORDS = sizeof(Pattern) / sizeof(std::uint32_t);

// A pattern whose every 32-bit word holds the serial number.
Pattern stamped_pattern(std::uint32_t serial) {
  std::uint32_t words[PATTERN_WORDS];
  for (std::uint32_t& word : words) word = serial;
  Pattern pattern;
  std::memcpy(&pattern, words, sizeof(Pattern));
  return pattern;
}

LinkMessage stamped_message(std::uint32_t serial) {
  return LinkMessage(LinkMessage::WritePattern{static_cast<std::uint8_t>(serial % 8), stamped_pattern(serial)});
}

// Whether the message is exactly the one with this serial, in every byte
// of its payload (read straight from the slot, as the audio side would).
bool carries(const LinkMessage& message, std::uint32_t serial) {
  const auto bytes = message.bytes();
  if (bytes[0] != static_cast<std::uint8_t>(LinkMessage::Kind::write_pattern) || bytes[1] != serial % 8) return false;
  for (std::size_t offset = 4; offset < 4 + sizeof(Pattern); offset += sizeof(std::uint32_t)) {
    std::uint32_t word;
    std::memcpy(&word, bytes.data() + offset, sizeof word);
    if (word != serial) return false;
  }
  return true;
}

Link::Parts make_link() { return Link::create(std::make_shared<SynthParams>(), std::nullopt); }

TEST(LinkRingStress, BatchesCrossThreadsWholeInOrderAndUntorn) {
  auto parts = make_link();
  Link& link = *parts.link;
  std::atomic<bool> consumer_failed{false};
  std::uint64_t refusals = 0;

  std::thread editor([&] {
    // Batches of 1 to 10, as the editor sends them; a refused batch is sent
    // again until the audio side has made room.
    std::uint32_t next = 0;
    std::size_t round = 0;
    std::vector<LinkMessage> batch;
    while (next < MESSAGE_COUNT && !consumer_failed.load(std::memory_order_relaxed)) {
      const std::uint32_t size = std::min<std::uint32_t>(1 + round++ % 10, MESSAGE_COUNT - next);
      batch.clear();
      for (std::uint32_t i = 0; i < size; ++i) batch.push_back(stamped_message(next + i));
      while (!link.push_messages(batch)) {
        ++refusals;
        if (consumer_failed.load(std::memory_order_relaxed)) return;
        std::this_thread::yield();
      }
      next += size;
    }
  });

  std::uint32_t received = 0;
  std::uint32_t first_bad = 0;
  bool bad = false;
  LinkMessage message;
  while (received < MESSAGE_COUNT && !bad) {
    if (!parts.link_reader.try_pop(message)) {
      std::this_thread::yield();
      continue;
    }
    if (!carries(message, received)) {
      bad = true;
      first_bad = received;
      consumer_failed.store(true, std::memory_order_relaxed);
    }
    ++received;
  }
  editor.join();

  EXPECT_FALSE(bad) << "message " << first_bad << " was lost, duplicated, reordered or torn";
  EXPECT_EQ(received, MESSAGE_COUNT);
  EXPECT_FALSE(parts.link_reader.try_pop(message)) << "a message arrived twice";
  EXPECT_EQ(link.status().rejected_pushes.load(), refusals);
}

TEST(KeysRingStress, EveryKeyArrivesOnceInOrder) {
  auto parts = make_link();
  Link& link = *parts.link;
  std::atomic<bool> editor_failed{false};

  std::thread audio([&] {
    // The audio side drops keys when the ring is full; here it offers each
    // key again so that every one must arrive.
    for (std::uint32_t serial = 0; serial < KEY_COUNT; ++serial) {
      const PlayedKey key{static_cast<std::uint8_t>(serial & 0x7F), static_cast<float>(serial >> 7)};
      while (!parts.keys_writer.try_push(key)) {
        if (editor_failed.load(std::memory_order_relaxed)) return;
        std::this_thread::yield();
      }
    }
  });

  std::uint32_t expected = 0;
  bool bad = false;
  while (expected < KEY_COUNT && !bad) {
    auto keys = link.try_lock_keys();
    if (!keys) {
      bad = true;
      break;
    }
    PlayedKey key;
    bool any = false;
    while (!bad && (*keys)->try_pop(key)) {
      any = true;
      bad = key.note != (expected & 0x7F) || key.velocity != static_cast<float>(expected >> 7);
      if (!bad) ++expected;
    }
    if (!any) std::this_thread::yield();
  }
  editor_failed.store(bad, std::memory_order_relaxed);
  audio.join();

  EXPECT_FALSE(bad) << "key " << expected << " was lost, duplicated, reordered or torn";
  EXPECT_EQ(expected, KEY_COUNT);
}

}  // namespace
}  // namespace drovmere
