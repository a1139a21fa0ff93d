/*
 * Implements the incremental SipHash-1-3 hasher. write and the typed writers feed compress one
 * little-endian 8-byte word at a time, and up to 7 leftover bytes wait in tail_ until a later
 * write completes the word. finish works on a copy of the four state words, so writing can go on
 * after it, and siphash13 is the one-call form.
 */
#include "plugin/editor/siphash.hpp"

#include <bit>

namespace drovmere {
namespace {

// Rotates left by b bits; every call passes a b between 13 and 32, where both shifts are defined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) noexcept { return (x << b) | (x >> (64 - b)); }

// The ARX round on the four state words.
inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) noexcept {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

// Marks a text's end; never a byte of well-formed UTF-8.
constexpr std::uint8_t TEXT_END = 0xFF;

}  // namespace

SipHasher13::SipHasher13(std::uint64_t key0, std::uint64_t key1) noexcept
    : v0_(key0 ^ 0x736f6d6570736575ull),
      v1_(key1 ^ 0x646f72616e646f6dull),
      v2_(key0 ^ 0x6c7967656e657261ull),
      v3_(key1 ^ 0x7465646279746573ull) {}

// One message word: mixed into v3, one round, then mixed into v0, the single compression round of
// SipHash-1-3.
void SipHasher13::compress(std::uint64_t word) noexcept {
  v3_ ^= word;
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= word;
}

void SipHasher13::write(std::span<const std::uint8_t> bytes) noexcept {
  length_ += bytes.size();
  std::size_t i = 0;
  // Complete a word begun by an earlier write.
  while (tail_bytes_ != 0 && i < bytes.size()) {
    tail_ |= std::uint64_t{bytes[i++]} << (8 * tail_bytes_);
    if (++tail_bytes_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_bytes_ = 0;
    }
  }
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word = 0;
    // Byte i + 7 goes in first, so byte i ends up as the low byte and the word is read
    // little-endian on any host.
    for (int b = 7; b >= 0; --b) word = (word << 8) | bytes[i + static_cast<std::size_t>(b)];
    compress(word);
  }
  // Fewer than 8 bytes remain here and the tail was empty, so tail_bytes_ stays within 0..7.
  for (; i < bytes.size(); ++i) tail_ |= std::uint64_t{bytes[i]} << (8 * tail_bytes_++);
}

void SipHasher13::write_u8(std::uint8_t value) noexcept { write({&value, 1}); }

void SipHasher13::write_u16(std::uint16_t value) noexcept {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  write(b);
}

void SipHasher13::write_u32(std::uint32_t value) noexcept {
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
  write(b);
}

void SipHasher13::write_u64(std::uint64_t value) noexcept {
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
  write(b);
}

void SipHasher13::write_f32(float value) noexcept { write_u32(std::bit_cast<std::uint32_t>(value)); }

void SipHasher13::write_text(std::string_view text) noexcept {
  write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  write_u8(TEXT_END);
}

std::uint64_t SipHasher13::finish() const noexcept {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // The last word: the leftover bytes and the length's low byte on top.
  const std::uint64_t last = tail_ | (length_ << 56);
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  // The finalisation marker, then the three finalisation rounds.
  v2 ^= 0xff;
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(std::uint64_t key0, std::uint64_t key1, std::span<const std::uint8_t> bytes) noexcept {
  SipHasher13 hasher(key0, key1);
  hasher.write(bytes);
  return hasher.finish();
}

}  // namespace drovmere
