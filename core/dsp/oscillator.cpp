#include "core/dsp/oscillator.hpp"

#include "core/base/check.hpp"

#include <algorithm>
#include <numbers>

namespace drovmere {

UnisonTable unison_table(int voice_count, float detune_cents, float spread_percent) noexcept {
  UnisonTable table;  // all ones
  if (voice_count < 2) return table;
  DROVMERE_CHECK(voice_count <= static_cast<int>(MAX_UNISON));
  const float n = static_cast<float>(voice_count);
  // 1 / sqrt(n) keeps the summed power of the copies constant as n grows.
  const float norm = 1.0f / std::sqrt(n);
  const float s = spread_percent * 0.01f;
  constexpr float quarter_pi = std::numbers::pi_v<float> / 4.0f;
  constexpr float sqrt2 = std::numbers::sqrt2_v<float>;
  for (int i = 0; i < voice_count; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    // Position from -1 (first copy) to +1 (last copy).
    const float pos = 2.0f * static_cast<float>(i) / (n - 1.0f) - 1.0f;
    table.ratio[slot] = std::exp2(detune_cents * pos / 1200.0f);
    const float pan = pos * s;
    if (pan == 0.0f) {
      table.left[slot] = norm;
      table.right[slot] = norm;
    } else {
      // Constant-power pan law: angle 0 is hard left, pi/2 hard right.
      const float a = (std::clamp(pan, -1.0f, 1.0f) + 1.0f) * quarter_pi;
      table.left[slot] = std::cos(a) * sqrt2 * norm;
      table.right[slot] = std::sin(a) * sqrt2 * norm;
    }
  }
  return table;
}

std::array<float, HARMONIC_COUNT> build_custom_wave(const HarmonicTables& harmonic_tables,
                                                    const std::array<float, HARMONIC_COUNT>& levels) noexcept {
  // The cycle is summed in chunks, harmonic by harmonic into a small buffer:
  // each position still adds its harmonics in order 1..8, as a per-position
  // sum would, but the inner loop runs over contiguous floats.
  constexpr std::size_t chunk = 64;
  static_assert(HARMONIC_TABLE_LENGTH % chunk == 0);
  float peak = 0.0f;
  for (std::size_t start = 0; start < HARMONIC_TABLE_LENGTH; start += chunk) {
    std::array<float, chunk> sum{};
    for (std::size_t h = 0; h < HARMONIC_COUNT; ++h) {
      const float level = levels[h];
      if (level == 0.0f) continue;
      const float* table = harmonic_tables[h].data() + start;
      for (std::size_t j = 0; j < chunk; ++j) sum[j] += level * table[j];
    }
    for (std::size_t j = 0; j < chunk; ++j) {
      const float magnitude = std::fabs(sum[j]);
      peak = magnitude > peak ? magnitude : peak;
    }
  }
  if (!(peak > 0.0f)) return levels;
  const float scale = 1.0f / peak;
  std::array<float, HARMONIC_COUNT> weights{};
  for (std::size_t h = 0; h < HARMONIC_COUNT; ++h) weights[h] = levels[h] * scale;
  return weights;
}

void build_harmonic_tables(const SineTable& sine, HarmonicTables& harmonic_tables) noexcept {
  for (std::size_t h = 1; h <= HARMONIC_COUNT; ++h) {
    auto& table = harmonic_tables[h - 1];
    for (std::size_t k = 0; k < HARMONIC_TABLE_LENGTH; ++k) {
      const float x = (static_cast<float>(k) / static_cast<float>(HARMONIC_TABLE_LENGTH)) * static_cast<float>(h);
      const float f = x - std::trunc(x);
      table[k] = sine_table_read(sine.data(), f);
    }
  }
}

}  // namespace drovmere
