// SipHash-1-3 against a second, deliberately plain implementation written
// here: the whole message padded into words first, any number of rounds.
// That reference is itself checked against SipHash-2-4's published vectors.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "plugin/editor/siphash.hpp"

namespace drovmere {
namespace {

using Message = std::vector<std::uint8_t>;

// SipHash-c-d in its textbook form.
std::uint64_t reference_siphash(int c, int d, std::uint64_t k0, std::uint64_t k1, const Message& message) {
  // The four state words start as the key halves XORed with SipHash's fixed constants: k0 goes
  // into v0 and v2, and k1 goes into v1 and v3.
  std::uint64_t v[4] = {k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
                        k1 ^ 0x7465646279746573ull};
  // One SipRound over the captured state, updated in place. Each message word gets c of these
  // rounds, and the finish gets d of them.
  const auto round = [&v] {
    v[0] += v[1]; v[2] += v[3];
    v[1] = std::rotl(v[1], 13); v[3] = std::rotl(v[3], 16);
    v[1] ^= v[0]; v[3] ^= v[2];
    v[0] = std::rotl(v[0], 32);
    v[2] += v[1]; v[0] += v[3];
    v[1] = std::rotl(v[1], 17); v[3] = std::rotl(v[3], 21);
    v[1] ^= v[2]; v[3] ^= v[0];
    v[2] = std::rotl(v[2], 32);
  };
  // Pad with zeros to a whole number of words, the length's low byte last.
  Message padded = message;
  // This always makes room for at least one extra byte, so the length byte never overwrites
  // message data. For example, 0 bytes pad to 8, 7 bytes pad to 8, and 8 bytes pad to 16.
  padded.resize((message.size() / 8 + 1) * 8, 0);
  // Only the length modulo 256 is kept. A 300-byte message stores 300 & 0xff = 44 here.
  padded.back() = static_cast<std::uint8_t>(message.size() & 0xff);
  for (std::size_t w = 0; w < padded.size(); w += 8) {
    std::uint64_t m = 0;
    // The word is read little-endian: byte w + 0 becomes the lowest eight bits of m.
    for (std::size_t b = 0; b < 8; ++b) m |= std::uint64_t{padded[w + b]} << (8 * b);
    // Each word is XORed into v3 before its c rounds and into v0 after them. Dropping either XOR
    // changes every hash.
    v[3] ^= m;
    for (int i = 0; i < c; ++i) round();
    v[0] ^= m;
  }
  // This XOR into v2 separates the compression phase from the d finishing rounds.
  v[2] ^= 0xff;
  for (int i = 0; i < d; ++i) round();
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

// One round per word and three finishing rounds, which is the variant siphash13 must equal.
std::uint64_t reference13(std::uint64_t k0, std::uint64_t k1, const Message& message) {
  return reference_siphash(1, 3, k0, k1, message);
}

// The published test key: bytes 00 to 0f.
constexpr std::uint64_t TEST_K0 = 0x0706050403020100ull;
constexpr std::uint64_t TEST_K1 = 0x0f0e0d0c0b0a0908ull;

// Bytes 0, 1, 2, and so on, wrapping after 255 because of the cast to uint8_t.
Message counting(std::size_t n) {
  Message bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// Each byte is the low eight bits of a fresh 64-bit draw. The generator is shared by reference, so
// keys, lengths and bytes all come from one stream.
Message random_bytes(std::mt19937_64& rng, std::size_t n) {
  Message bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// The reference is checked with c = 2 and d = 4. A mistake in its padding or rounds would show up
// here, instead of agreeing with the same mistake in siphash13.
TEST(SipHashReference, MatchesThePublishedSipHash24Vectors) {
  struct Case {
    std::size_t length;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {0, 0x726fdb47dd0e0e31ull},
      {15, 0xa129ca6149be45e5ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    EXPECT_EQ(reference_siphash(2, 4, TEST_K0, TEST_K1, counting(c.length)), c.expected);
  }
}

// Lengths 0 to 64 pass through every length modulo 8 several times, so every amount of tail
// padding is compared, under both the test key and a zero key.
TEST(SipHash13, AgreesWithTheReferenceForEveryLengthUpTo64) {
  for (std::size_t n = 0; n <= 64; ++n) {
    SCOPED_TRACE("length " + std::to_string(n));
    const Message message = counting(n);
    EXPECT_EQ(siphash13(TEST_K0, TEST_K1, message), reference13(TEST_K0, TEST_K1, message));
    EXPECT_EQ(siphash13(0, 0, message), reference13(0, 0, message));
  }
}

TEST(SipHash13, AgreesWithTheReferenceOnRandomKeysAndMessages) {
  // A fixed seed makes the same 500 cases run every time.
  std::mt19937_64 rng(20260417);
  for (int i = 0; i < 500; ++i) {
    const std::uint64_t k0 = rng();
    const std::uint64_t k1 = rng();
    // Lengths run from 0 to 299, which includes messages longer than 255, where the stored length
    // byte wraps.
    const Message message = random_bytes(rng, rng() % 300);
    SCOPED_TRACE("case " + std::to_string(i) + ", length " + std::to_string(message.size()));
    // ASSERT stops at the first mismatch, so one fault reports a single case rather than hundreds.
    ASSERT_EQ(siphash13(k0, k1, message), reference13(k0, k1, message));
  }
}

TEST(SipHasher13, PiecewiseWritesHashLikeOneWrite) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 300; ++i) {
    const Message message = random_bytes(rng, rng() % 100);
    SipHasher13 hasher(TEST_K0, TEST_K1);
    std::size_t at = 0;
    while (at < message.size()) {
      // Pieces are 0 to 10 bytes long, cut to what is left. Empty writes and pieces that straddle
      // 8-byte word boundaries at random offsets therefore both occur.
      const std::size_t piece = std::min<std::size_t>(rng() % 11, message.size() - at);
      hasher.write(std::span(message).subspan(at, piece));
      at += piece;
    }
    SCOPED_TRACE("case " + std::to_string(i));
    ASSERT_EQ(hasher.finish(), reference13(TEST_K0, TEST_K1, message));
  }
}

TEST(SipHasher13, FinishLeavesTheHasherUsable) {
  const Message message = counting(20);
  // This hasher is compared against the reference with keys 0 and 0, so a default-constructed
  // hasher must use that key.
  SipHasher13 hasher;
  hasher.write(std::span(message).first(5));
  // finish reports the hash of the 5 bytes written so far.
  EXPECT_EQ(hasher.finish(), reference13(0, 0, Message(message.begin(), message.begin() + 5)));
  hasher.write(std::span(message).subspan(5));
  // The second finish must cover all 20 bytes. So the first finish must not have consumed the
  // buffered partial word or altered the running state.
  EXPECT_EQ(hasher.finish(), reference13(0, 0, message));
}

TEST(SipHasher13, TypedValuesAreWrittenLittleEndian) {
  SipHasher13 hasher;
  hasher.write_u64(0x0102030405060708ull);
  hasher.write_u8(0xAB);
  hasher.write_u16(0xC1C2);
  hasher.write_u32(0xD1D2D3D4u);
  // In two's complement, -2 is written as FE followed by seven FF bytes.
  hasher.write_i64(-2);
  hasher.write_f32(1.5f);  // 0x3FC00000
  hasher.write_text("h\xC3\xA9");
  const Message expected = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // u64
                          0xAB,                                            // u8
                          0xC2, 0xC1,                                      // u16
                          0xD4, 0xD3, 0xD2, 0xD1,                          // u32
                          0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // i64 -2
                          0x00, 0x00, 0xC0, 0x3F,                          // f32 1.5
                          'h',  0xC3, 0xA9, 0xFF};                         // text and its end mark
  // The typed writes must hash exactly like this byte list. So each typed write adds only its
  // little-endian bytes, with no prefix, and write_text adds its bytes plus one trailing 0xFF.
  EXPECT_EQ(hasher.finish(), reference13(0, 0, expected));
}

// Without an end mark both hashers would see the bytes a, b, c. With one 0xFF after each text, the
// streams become ab FF c FF and a FF bc FF, which differ.
TEST(SipHasher13, TextEndMarkSeparatesTexts) {
  SipHasher13 a;
  a.write_text("ab");
  a.write_text("c");
  SipHasher13 b;
  b.write_text("a");
  b.write_text("bc");
  EXPECT_NE(a.finish(), b.finish());
}

}  // namespace
}  // namespace drovmere
