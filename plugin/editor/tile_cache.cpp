/*
 * Hashes tile names with SipHash-1-3 under two random 64-bit keys drawn from std::random_device
 * for each TileCache, and keeps part images in a store of bounded size that forgets the oldest
 * first.
 */
#include "plugin/editor/tile_cache.hpp"

#include <random>

#include "plugin/editor/siphash.hpp"

namespace drovmere {
namespace {

// Joins two draws from the device, the first shifted into the high 32 bits.
std::uint64_t random_word() {
  std::random_device device;
  return (std::uint64_t{device()} << 32) | device();
}

}  // namespace

std::size_t TileNameHash::operator()(std::string_view name) const noexcept {
  return static_cast<std::size_t>(
      siphash13(key0_, key1_, {reinterpret_cast<const std::uint8_t*>(name.data()), name.size()}));
}

const TileImage* PartImages::find(std::uint64_t key) const {
  const auto found = images_.find(key);
  return found == images_.end() ? nullptr : &found->second;
}

void PartImages::keep(std::uint64_t key, const TileImage& image) {
  const std::size_t size = image.rgba.size();
  // An image larger than the whole budget, or a key already held, changes nothing; a repeated key
  // does not make its image any younger.
  if (size > PART_IMAGES_BYTES || images_.contains(key)) return;
  while (bytes_ + size > PART_IMAGES_BYTES && !order_.empty()) {
    const auto oldest = images_.find(order_.front());
    bytes_ -= oldest->second.rgba.size();
    images_.erase(oldest);
    order_.pop_front();
  }
  images_.emplace(key, image);
  order_.push_back(key);
  bytes_ += size;
}

TileCache::TileCache() : entries_(/*bucket_count=*/0, TileNameHash(random_word(), random_word())) {}

}  // namespace drovmere
