#pragma once
// The textures of the faceplate's tiles, by tile name: each entry holds the
// texture, the content key it was rendered for and the origin of its canvas
// in plate units. Tile names are hashed with keys drawn afresh for every
// cache. Window thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/window/gui_types.hpp"
#include "plugin/face/plate/faceplate_composer.hpp"

namespace drovmere {

struct TileEntry {
  gui::TextureId texture;  // holds the texture manager it belongs to
  std::uint64_t key = 0;   // content key of the rendered tile
  float origin_x = 0.0f;   // the rendered canvas's origin, plate units
  float origin_y = 0.0f;
  // The parts of the tile that are rendered again by themselves, each with
  // the key it was rendered for (TilePart).
  std::vector<TilePart> parts = {};
};

// SipHash-1-3 of a tile name under a cache's own keys.
class TileNameHash {
 public:
  using is_transparent = void;

  TileNameHash(std::uint64_t key0, std::uint64_t key1) noexcept : key0_(key0), key1_(key1) {}
  [[nodiscard]] std::size_t operator()(std::string_view name) const noexcept;

 private:
  std::uint64_t key0_;
  std::uint64_t key1_;
};

using TileMap = std::unordered_map<std::string, TileEntry, TileNameHash, std::equal_to<>>;

class TileCache {
 public:
  // Empty, with fresh random hashing keys.
  TileCache();

  [[nodiscard]] TileMap& entries() noexcept { return entries_; }
  [[nodiscard]] const TileMap& entries() const noexcept { return entries_; }

  // The names of the tiles the latest frame showed, its tooltip card last:
  // the tiles that the far-tile drop spares.
  [[nodiscard]] std::vector<std::string>& visible() noexcept { return visible_; }
  [[nodiscard]] const std::vector<std::string>& visible() const noexcept { return visible_; }

  // The texture manager every entry was last found to belong to; 0 before
  // the first look (forget_stale_entries).
  [[nodiscard]] std::uint64_t manager() const noexcept { return manager_; }
  void set_manager(std::uint64_t manager) noexcept { manager_ = manager; }

 private:
  TileMap entries_;
  std::vector<std::string> visible_;
  std::uint64_t manager_ = 0;
};

}  // namespace drovmere
