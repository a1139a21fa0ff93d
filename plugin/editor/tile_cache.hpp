#pragma once
// The textures of the faceplate's tiles, by tile name: each entry holds the
// texture, the content key it was rendered for and the origin of its canvas
// in plate units. Tile names are hashed with keys drawn afresh for every
// cache. Window thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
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

// The bytes of regions of tiles rendered in parts, by image key (a hash of
// the tile's name, the region and the keys of the parts meeting it, each
// part's key holding its tile's): while the sequencer plays, the parts that
// follow it show the same few pictures again and again (a step key's lamp
// on and off, the status window's digits of each step of the chain), so a
// region whose key comes again is written from here instead of rendered.
// Kept up to PART_IMAGES_BYTES, the oldest forgotten first.
class PartImages {
 public:
  // Room for every playing step's status digits of a chain of 8 patterns
  // at 200 % (about 70 KB each), besides lamps and chain letters.
  static constexpr std::size_t PART_IMAGES_BYTES = std::size_t{24} << 20;

  // The held image, or none.
  [[nodiscard]] const TileImage* find(std::uint64_t key) const;
  // Keeps a copy of the image (none larger than the budget).
  void keep(std::uint64_t key, const TileImage& image);
  [[nodiscard]] std::size_t bytes() const noexcept { return bytes_; }

 private:
  std::unordered_map<std::uint64_t, TileImage> images_;
  std::deque<std::uint64_t> order_;  // oldest first
  std::size_t bytes_ = 0;
};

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

  [[nodiscard]] PartImages& part_images() noexcept { return part_images_; }
  [[nodiscard]] const PartImages& part_images() const noexcept { return part_images_; }

 private:
  TileMap entries_;
  PartImages part_images_;
  std::vector<std::string> visible_;
  std::uint64_t manager_ = 0;
};

}  // namespace drovmere
