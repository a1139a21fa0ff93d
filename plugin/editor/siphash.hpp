#pragma once
// SipHash-1-3: one compression round per 8-byte word, three finalisation
// rounds, a 64-bit result. Keys content hashes (the plate layout's key, the
// tiles' keys; keys 0 and 0, so a key is stable within a run and across runs)
// and the tile cache's name hashing (fresh random keys). Not meant to resist
// anyone: the inputs are the program's own.
//
// Values are written little-endian whatever the machine: a word is 8 bytes,
// a float its 4-byte bit pattern, a text its UTF-8 bytes followed by one 0xFF
// byte (a byte that never occurs in UTF-8, so "ab" + "c" and "a" + "bc"
// differ). Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace drovmere {

class SipHasher13 {
 public:
  SipHasher13() noexcept : SipHasher13(0, 0) {}
  SipHasher13(std::uint64_t key0, std::uint64_t key1) noexcept;

  void write(std::span<const std::uint8_t> bytes) noexcept;
  void write_u8(std::uint8_t value) noexcept;
  void write_u16(std::uint16_t value) noexcept;
  void write_u32(std::uint32_t value) noexcept;
  void write_u64(std::uint64_t value) noexcept;
  void write_i64(std::int64_t value) noexcept { write_u64(static_cast<std::uint64_t>(value)); }
  void write_f32(float value) noexcept;
  void write_text(std::string_view text) noexcept;

  // The hash of everything written so far; the hasher may go on afterwards.
  [[nodiscard]] std::uint64_t finish() const noexcept;

 private:
  void compress(std::uint64_t word) noexcept;

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;       // the bytes of an unfinished word, low byte first
  std::size_t tail_bytes_ = 0;   // 0..7
  std::uint64_t length_ = 0;     // bytes written in all
};

// The hash of `bytes` in one call.
[[nodiscard]] std::uint64_t siphash13(std::uint64_t key0, std::uint64_t key1,
                                      std::span<const std::uint8_t> bytes) noexcept;

}  // namespace drovmere
