#pragma once
// The AVX2 table reads of the vectorised code: each lane's table entry i and
// its neighbour i + 1, eight lanes at a time. Private to the voice kernel's
// AVX2 and AVX-512 builds, which include it inside their target region after oscillator_lanes.hpp,
// with <immintrin.h> included before the region. Like oscillator_lanes.hpp,
// everything sits in an unnamed namespace.

namespace drovmere {
namespace {

// Each lane's sine-table entry i and its neighbour i + 1. The two sit side
// by side, so each lane fetches them with one 64-bit load; two shuffles then
// part the pairs into `a` (entries i) and `b` (entries i + 1), in lane
// order. Eight such loads beat two hardware gathers of eight on the
// processors measured.
[[gnu::always_inline]] inline void table_neighbours(const float* table, const std::uint32_t* at, Floats& a,
                                                    Floats& b) noexcept {
  const __m128 none = _mm_setzero_ps();
  // Unsigned indices: the address arithmetic needs no sign extension.
  const auto pair = [table](std::uint32_t i) { return reinterpret_cast<const __m64*>(table + i); };
  const __m128 lanes01 = _mm_loadh_pi(_mm_loadl_pi(none, pair(at[0])), pair(at[1]));  // a0 b0 a1 b1
  const __m128 lanes23 = _mm_loadh_pi(_mm_loadl_pi(none, pair(at[2])), pair(at[3]));
  const __m128 lanes45 = _mm_loadh_pi(_mm_loadl_pi(none, pair(at[4])), pair(at[5]));
  const __m128 lanes67 = _mm_loadh_pi(_mm_loadl_pi(none, pair(at[6])), pair(at[7]));
  const __m256 first = _mm256_set_m128(lanes45, lanes01);   // a0 b0 a1 b1 | a4 b4 a5 b5
  const __m256 second = _mm256_set_m128(lanes67, lanes23);  // a2 b2 a3 b3 | a6 b6 a7 b7
  a = reinterpret_cast<Floats>(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));  // a0 a1 a2 a3 | a4 ..
  b = reinterpret_cast<Floats>(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));  // b0 b1 b2 b3 | b4 ..
}

// table_neighbours as the read policy of sine_lanes, for eight lanes.
struct NeighbourReads {
  [[gnu::always_inline]] static void read(const float* table, Ints index, Floats& a, Floats& b) noexcept {
    alignas(32) std::uint32_t at[FLOATS_WIDTH];
    store_indexes(at, index);
    table_neighbours(table, at, a, b);
  }
  [[gnu::always_inline]] static void read_at(const float* table, const std::uint32_t* at, Floats& a,
                                             Floats& b) noexcept {
    table_neighbours(table, at, a, b);
  }
};

}  // namespace
}  // namespace drovmere
