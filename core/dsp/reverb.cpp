#include "core/dsp/reverb.hpp"

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"

#include <algorithm>
#include <cmath>

namespace drovmere {
namespace {

// Scales a length given at 44.1 kHz to `rate`, truncating, at least 1
// sample. The product is taken in single precision.
std::size_t scaled_length(std::uint32_t length_at_reference, float rate) {
  const float scaled = static_cast<float>(length_at_reference) * rate / Reverb::REFERENCE_RATE;
  const std::size_t samples = static_cast<std::size_t>(scaled);
  return samples < 1 ? 1 : samples;
}

// Advances a circular position of a buffer of `length` samples.
inline std::size_t advance(std::size_t pos, std::size_t length) noexcept {
  return pos + 1 == length ? 0 : pos + 1;
}

// 1/4 scales the 16-point Hadamard matrix to be orthonormal, so a
// circulation loses exactly what the line gains take and no more.
constexpr float HADAMARD_SCALE = 0.25f;

}  // namespace

Reverb::Reverb(float rate) {
  // The engine never runs below 8000 Hz.
  DROVMERE_CHECK(rate >= 8000.0f && rate < 1.0e7f);
  for (std::size_t i = 0; i < LINE_COUNT; ++i) {
    const std::size_t length = scaled_length(REVERB_LINE_LENGTHS[i], rate);
    lines[i].assign(length, 0.0f);
    line_gain[i] = std::pow(10.0f, -3.0f * static_cast<float>(length) / (DECAY_SECONDS * rate));
  }
  for (std::size_t j = 0; j < ALLPASS_COUNT; ++j) {
    allpasses[j].assign(scaled_length(REVERB_ALLPASS_LENGTHS[j], rate), 0.0f);
  }
  // Brings the tail's level in line with the dry signal it is mixed with.
  output_gain = 0.718f * std::pow(10.0f, 0.11f);
}

void Reverb::reset() noexcept {
  for (auto& line : lines) std::fill(line.begin(), line.end(), 0.0f);
  for (auto& allpass : allpasses) std::fill(allpass.begin(), allpass.end(), 0.0f);
  line_pos.fill(0);
  allpass_pos.fill(0);
}

StereoSample Reverb::process(StereoSample input) noexcept {
  float x = flush_tiny((input.left + input.right) * 0.5f);

  // Diffusion: four allpasses in series.
  for (std::size_t j = 0; j < ALLPASS_COUNT; ++j) {
    std::vector<float>& buffer = allpasses[j];
    std::size_t& pos = allpass_pos[j];
    DROVMERE_CHECK(pos < buffer.size());
    const float z = buffer[pos];
    const float v = flush_tiny(x + ALLPASS_COEFFICIENT * z);
    buffer[pos] = v;
    pos = advance(pos, buffer.size());
    x = flush_tiny(z - ALLPASS_COEFFICIENT * v);
  }
  const float diffused = x;

  // Each line's value written L_i samples ago.
  std::array<float, LINE_COUNT> taps;
  for (std::size_t i = 0; i < LINE_COUNT; ++i) {
    DROVMERE_CHECK(line_pos[i] < lines[i].size());
    taps[i] = lines[i][line_pos[i]];
  }

  // Output taps: left alternates signs line by line, right in pairs, so the
  // two tails are decorrelated.
  float left_sum = taps[0];
  float right_sum = taps[0];
  for (std::size_t i = 1; i < LINE_COUNT; ++i) {
    left_sum = (i & 1u) != 0 ? left_sum - taps[i] : left_sum + taps[i];
    right_sum = (i & 2u) != 0 ? right_sum - taps[i] : right_sum + taps[i];
  }
  const float tap_scale = 0.25f * output_gain;
  StereoSample tail;
  tail.left = flush_tiny(tap_scale * left_sum);
  tail.right = flush_tiny(tap_scale * right_sum);

  // Feedback: decay each line, then mix all sixteen with a natural-order fast
  // Hadamard transform, H_k = sum over i of (-1)^popcount(i & k) y_i.
  std::array<float, LINE_COUNT> h;
  for (std::size_t i = 0; i < LINE_COUNT; ++i) h[i] = line_gain[i] * taps[i];
  for (std::size_t span = 1; span < LINE_COUNT; span *= 2) {
    for (std::size_t base = 0; base < LINE_COUNT; base += 2 * span) {
      for (std::size_t i = base; i < base + span; ++i) {
        const float a = h[i];
        const float b = h[i + span];
        h[i] = a + b;
        h[i + span] = a - b;
      }
    }
  }

  // Write back: the diffused input enters every line, with the sign flipped
  // on lines 4..7 and 12..15.
  for (std::size_t k = 0; k < LINE_COUNT; ++k) {
    const float sign = (k & 4u) != 0 ? -1.0f : 1.0f;
    lines[k][line_pos[k]] = flush_tiny(HADAMARD_SCALE * sign * diffused + HADAMARD_SCALE * h[k]);
    line_pos[k] = advance(line_pos[k], lines[k].size());
  }
  return tail;
}

}  // namespace drovmere
