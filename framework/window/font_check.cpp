#include "framework/window/font_check.hpp"

#include <imgui.h>

#include <cstddef>

namespace drovmere::gui {

namespace {

std::uint32_t read_u32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         std::uint32_t{b[at + 3]};
}

// The pixel size the probe rasterises at; any small size does.
constexpr float PROBE_PIXELS = 13.0f;

}  // namespace

bool is_usable_font(std::span<const std::uint8_t> font) {
  constexpr std::size_t HEADER_BYTES = 12;     // sfnt version, table count, search fields
  constexpr std::size_t TABLE_ENTRY_BYTES = 16;  // tag, checksum, offset, length
  if (font.size() < HEADER_BYTES || font.size() > 0x7FFFFFFFu) return false;
  const std::uint32_t version = read_u32(font, 0);
  // TrueType 1.0, Apple "true" and "typ1", OpenType "OTTO" (no collections).
  if (version != 0x00010000u && version != 0x74727565u && version != 0x74797031u && version != 0x4F54544Fu) {
    return false;
  }
  const std::size_t tables = (std::size_t{font[4]} << 8) | font[5];
  if (tables == 0 || HEADER_BYTES + tables * TABLE_ENTRY_BYTES > font.size()) return false;
  for (std::size_t t = 0; t < tables; ++t) {
    const std::size_t entry = HEADER_BYTES + t * TABLE_ENTRY_BYTES;
    const std::uint64_t offset = read_u32(font, entry + 8);
    const std::uint64_t length = read_u32(font, entry + 12);
    if (offset + length > font.size()) return false;
  }
  // The library's own reader decides the rest (required tables, glyphs).
  ImFontAtlas probe;
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;
  probe.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(font.data()), static_cast<int>(font.size()),
                             PROBE_PIXELS, &config);
  return probe.Build();
}

}  // namespace drovmere::gui
