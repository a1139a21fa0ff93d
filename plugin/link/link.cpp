/*
 * Builds the Link with its two rings, and carries the editor's side of the traffic to the audio
 * side. Message pushes go through the ring lock and count refused batches in the status block. The
 * patch and the keys reader are lent out inside access objects that keep their lock held. The
 * per-path record of what was last seen at each patch file sits under its own lock.
 */
#include "plugin/link/link.hpp"

#include <utility>

namespace drovmere {

Link::Parts Link::create(std::shared_ptr<SynthParams> params, std::optional<std::string> preset_path) {
  // The message ring first, then the keys ring; each hands one end to the
  // link and the other to the caller.
  auto [ring_writer, link_reader] = LinkRing::create(LINK_RING_SLOTS);
  auto [keys_writer, keys_reader] = KeysRing::create(KEYS_RING_SLOTS);
  // Token is private, so only create can build a Link even through make_shared.
  auto link = std::make_shared<Link>(Token{}, std::move(params), std::move(preset_path),
                                     std::move(ring_writer), std::move(keys_reader));
  return Parts{std::move(link), std::move(link_reader), std::move(keys_writer)};
}

Link::Link(Token, std::shared_ptr<SynthParams> params, std::optional<std::string> preset_path,
           LinkRingWriter ring_writer, KeysRingReader keys_reader)
    : preset_path_(std::move(preset_path)),
      params_(std::move(params)),
      ring_writer_(std::move(ring_writer)),
      keys_reader_(std::move(keys_reader)),
      patch_() {}

bool Link::push_messages(std::span<const LinkMessage> messages) {
  auto guard = ring_lock_.lock();
  // Once the audio side has stopped, the push is taken without writing, so a full ring refuses
  // nothing.
  if (!audio_side_running()) return true;
  if (!ring_writer_.try_push_all(messages)) {
    // Relaxed ordering is enough, because the counter only counts and publishes no other data.
    status_.rejected_pushes.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  return true;
}

bool Link::room_for_batch(std::size_t count) {
  auto guard = ring_lock_.lock();
  if (!audio_side_running()) return true;
  if (ring_writer_.free_slots() < count) {
    status_.rejected_pushes.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  return true;
}

// The guard moves into the access object, so the preset lock is held until that object is
// destroyed.
Link::PatchAccess Link::lock_patch() { return PatchAccess(preset_lock_.lock(), patch_); }

std::optional<Link::PatchAccess> Link::try_lock_patch() {
  auto guard = preset_lock_.try_lock_unpoisoned();
  if (!guard) return std::nullopt;
  return PatchAccess(std::move(*guard), patch_);
}

std::optional<Link::KeysAccess> Link::try_lock_keys() {
  auto guard = keys_lock_.try_lock_unpoisoned();
  if (!guard) return std::nullopt;
  return KeysAccess(std::move(*guard), keys_reader_);
}

void Link::record_content(const std::string& path, std::string bytes) {
  auto guard = seen_lock_.lock();
  // This replaces any earlier record for the path, including a recorded load error.
  seen_.insert_or_assign(path, SeenFile{std::move(bytes), std::nullopt});
}

void Link::record_failed_load(const std::string& path, const std::string& error) {
  auto guard = seen_lock_.lock();
  // A failed load keeps no bytes, only its error.
  seen_.insert_or_assign(path, SeenFile{{}, error});
}

void Link::record_nothing(const std::string& path) {
  auto guard = seen_lock_.lock();
  seen_.erase(path);
}

std::optional<Link::SeenFile> Link::seen_at(const std::string& path) {
  auto guard = seen_lock_.lock();
  const auto found = seen_.find(path);
  if (found == seen_.end()) return std::nullopt;
  // A copy is returned, so the caller can use it after the seen-files lock is released.
  return found->second;
}

std::optional<std::string> Link::failed_load(const std::string& path) {
  // Goes through seen_at, so the lock is taken once. Both "nothing seen" and "a successful load
  // last seen" give none.
  std::optional<SeenFile> seen = seen_at(path);
  if (!seen) return std::nullopt;
  return seen->load_error;
}

}  // namespace drovmere
