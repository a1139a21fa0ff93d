#include "plugin/editor/tile_cache.hpp"

#include <random>

#include "plugin/editor/siphash.hpp"

namespace drovmere {
namespace {

std::uint64_t random_word() {
  std::random_device device;
  return (std::uint64_t{device()} << 32) | device();
}

}  // namespace

std::size_t TileNameHash::operator()(std::string_view name) const noexcept {
  return static_cast<std::size_t>(
      siphash13(key0_, key1_, {reinterpret_cast<const std::uint8_t*>(name.data()), name.size()}));
}

TileCache::TileCache() : entries_(/*bucket_count=*/0, TileNameHash(random_word(), random_word())) {}

}  // namespace drovmere
