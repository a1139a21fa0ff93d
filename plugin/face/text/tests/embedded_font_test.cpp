// The embedded font: the committed subset's bytes, its tables, glyph count,
// metrics and character map, and the advance of every mapped character.

#include "plugin/face/text/embedded_font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "plugin/face/text/font_reader.hpp"

namespace drovmere {
namespace {

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Printable ASCII and the faceplate's 19 further signs.
std::set<char32_t> expected_characters() {
  std::set<char32_t> s;
  for (char32_t c = 0x20; c <= 0x7E; ++c) s.insert(c);
  for (char32_t c : {0xB0, 0xB1, 0xB5, 0xB7, 0xD7, 0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026,
                     0x2190, 0x2191, 0x2192, 0x2193, 0x2212, 0x221E})
    s.insert(c);
  return s;
}

TEST(EmbeddedFont, IsTheCommittedSubsetByteForByte) {
  const std::span<const std::uint8_t> font = embedded_font();
  ASSERT_EQ(font.size(), 12048u);
  std::ifstream in(DROVMERE_FONT_FILE, std::ios::binary);
  ASSERT_TRUE(in) << DROVMERE_FONT_FILE;
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(std::equal(font.begin(), font.end(), file.begin(), file.end()));
}

TEST(EmbeddedFont, HoldsTheElevenTables) {
  const std::span<const std::uint8_t> font = embedded_font();
  EXPECT_EQ(be32(font, 0), 0x00010000u);  // TrueType outlines
  const std::size_t tables = std::size_t{font[4]} << 8 | font[5];
  ASSERT_EQ(tables, 11u);
  std::vector<std::string> tags;
  for (std::size_t i = 0; i < tables; ++i) tags.emplace_back(reinterpret_cast<const char*>(font.data()) + 12 + 16 * i, 4);
  EXPECT_EQ(tags, (std::vector<std::string>{"OS/2", "cmap", "gasp", "glyf", "head", "hhea", "hmtx", "loca", "maxp",
                                            "name", "post"}));
}

TEST(EmbeddedFont, MetricsAndEveryMappedCharacter) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  const std::span<const std::uint8_t> font = embedded_font();
  ASSERT_EQ(FT_New_Memory_Face(library, font.data(), static_cast<FT_Long>(font.size()), 0, &face), 0);
  EXPECT_EQ(face->num_glyphs, 127);
  EXPECT_EQ(face->units_per_EM, 1000);
  EXPECT_EQ(face->ascender, 925);
  EXPECT_EQ(face->descender, -275);
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  ASSERT_NE(hhea, nullptr);
  EXPECT_EQ(hhea->Line_Gap, 0);
  EXPECT_TRUE(FT_IS_FIXED_WIDTH(face));

  // Two format 4 maps: Unicode platform and Windows Unicode.
  std::set<std::pair<int, int>> maps;
  for (int i = 0; i < face->num_charmaps; ++i) {
    EXPECT_EQ(FT_Get_CMap_Format(face->charmaps[i]), 4);
    maps.insert({face->charmaps[i]->platform_id, face->charmaps[i]->encoding_id});
  }
  EXPECT_EQ(maps, (std::set<std::pair<int, int>>{{0, 3}, {3, 1}}));

  std::set<char32_t> mapped;
  FT_UInt glyph = 0;
  for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph)) {
    SCOPED_TRACE(c);
    mapped.insert(static_cast<char32_t>(c));
    ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE), 0);
    EXPECT_EQ(face->glyph->advance.x, 550);
  }
  EXPECT_EQ(mapped, expected_characters());
  FT_Done_FreeType(library);
}

TEST(FontReader, MapsTheFaceplatesCharactersOnly) {
  FontReader reader;
  ASSERT_TRUE(reader.is_open());
  for (const char32_t c : expected_characters()) EXPECT_NE(reader.glyph_index(c), 0u) << static_cast<std::uint32_t>(c);
  for (const char32_t c : {U'\u00E9', U'\n', U'\t', U'\0', U'\u00A0', U'\uFFFD', U'\U0001F600', char32_t{0x110000}})
    EXPECT_EQ(reader.glyph_index(c), 0u) << static_cast<std::uint32_t>(c);
}

}  // namespace
}  // namespace drovmere
