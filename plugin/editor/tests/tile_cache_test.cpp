// The tile cache as the editor's state creates it: empty, found by name, and
// hashing names under keys of its own.

#include <gtest/gtest.h>

#include <string_view>

#include "plugin/editor/tile_cache.hpp"

namespace drovmere {
namespace {

TEST(TileCache, StartsEmptyAndFindsEntriesByName) {
  TileCache cache;
  EXPECT_TRUE(cache.entries().empty());
  cache.entries()["band3"] = TileEntry{{7, 9}, 42, 0.0f, 768.0f};
  const std::string_view name = "band3";
  const auto found = cache.entries().find(name);
  ASSERT_NE(found, cache.entries().end());
  EXPECT_EQ(found->second.key, 42u);
  EXPECT_EQ(found->second.texture, (gui::TextureId{7, 9}));
  EXPECT_EQ(cache.entries().find(std::string_view("band4")), cache.entries().end());
}

TEST(TileCache, EachCacheHashesNamesWithFreshKeys) {
  const TileCache a;
  const TileCache b;
  // Equal keys would give equal hashes for every name; fresh 128-bit keys
  // make a difference on any of these all but certain.
  int differing = 0;
  for (const std::string_view name : {"band0", "zoom", "c3-4", "step15"}) {
    if (a.entries().hash_function()(name) != b.entries().hash_function()(name)) ++differing;
  }
  EXPECT_GT(differing, 0);
}

}  // namespace
}  // namespace drovmere
