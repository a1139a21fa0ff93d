#include "core/dsp/reverb.hpp"

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"
#include "core/dsp/block_lanes.hpp"

#include <algorithm>
#include <bit>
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

using Lanes = BlockLanes;
constexpr std::size_t VECTORS = Reverb::BLOCK_CAPACITY / BLOCK_LANE_WIDTH;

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
  for (const auto& line : lines) {
    DROVMERE_CHECK(line.size() > BLOCK_CAPACITY);
    longest = std::max(longest, line.size());
  }
  for (const auto& allpass : allpasses) longest = std::max(longest, allpass.size());
  quiet_writes = longest;
  // Brings the tail's level in line with the dry signal it is mixed with.
  output_gain = 0.718f * std::pow(10.0f, 0.11f);
}

void Reverb::reset() noexcept {
  for (auto& line : lines) std::fill(line.begin(), line.end(), 0.0f);
  for (auto& allpass : allpasses) std::fill(allpass.begin(), allpass.end(), 0.0f);
  line_pos.fill(0);
  allpass_pos.fill(0);
  quiet_writes = longest;
}

StereoSample Reverb::process(StereoSample input) noexcept {
  float x = flush_tiny((input.left + input.right) * 0.5f);

  // Bits of every value written, or-ed together: 0 when all were +0.
  std::uint32_t written = 0;

  // Diffusion: four allpasses in series.
  for (std::size_t j = 0; j < ALLPASS_COUNT; ++j) {
    std::vector<float>& buffer = allpasses[j];
    std::size_t& pos = allpass_pos[j];
    DROVMERE_CHECK(pos < buffer.size());
    const float z = buffer[pos];
    const float v = flush_tiny(x + ALLPASS_COEFFICIENT * z);
    written |= std::bit_cast<std::uint32_t>(v);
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
    const float v = flush_tiny(HADAMARD_SCALE * sign * diffused + HADAMARD_SCALE * h[k]);
    written |= std::bit_cast<std::uint32_t>(v);
    lines[k][line_pos[k]] = v;
    line_pos[k] = advance(line_pos[k], lines[k].size());
  }
  quiet_writes = written == 0 ? quiet_writes + 1 : 0;
  return tail;
}

void Reverb::process_block(const float* left, const float* right, float* tail_left, float* tail_right,
                           std::size_t frames) noexcept {
  DROVMERE_CHECK(frames <= BLOCK_CAPACITY);
  constexpr std::size_t B = BLOCK_CAPACITY;
  float* x = diffused_;
  std::uint32_t input_bits = 0;
  for (std::size_t t = 0; t < frames; ++t) {
    x[t] = flush_tiny((left[t] + right[t]) * 0.5f);
    input_bits |= std::bit_cast<std::uint32_t>(x[t]);
  }

  if (input_bits == 0 && quiet_writes >= longest) {
    // +0 in, +0 everywhere: the allpasses write +0 + 0.7 x +0 and pass on
    // +0 - 0.7 x +0, the taps sum to +0, and each line is written
    // -0.25 x +0 + 0.25 x (+0 +- +0), which is +0. Only the positions move.
    std::fill_n(tail_left, frames, 0.0f);
    std::fill_n(tail_right, frames, 0.0f);
    for (std::size_t i = 0; i < LINE_COUNT; ++i) line_pos[i] = (line_pos[i] + frames) % lines[i].size();
    for (std::size_t j = 0; j < ALLPASS_COUNT; ++j) {
      allpass_pos[j] = (allpass_pos[j] + frames) % allpasses[j].size();
    }
    quiet_writes += frames;
    return;
  }

  std::uint32_t written = 0;

  // Diffusion: each allpass over the whole block in turn (an allpass may be
  // shorter than a block, so sample by sample within it).
  for (std::size_t j = 0; j < ALLPASS_COUNT; ++j) {
    float* buffer = allpasses[j].data();
    const std::size_t length = allpasses[j].size();
    std::size_t pos = allpass_pos[j];
    DROVMERE_CHECK(pos < length);
    for (std::size_t t = 0; t < frames; ++t) {
      const float z = buffer[pos];
      const float v = flush_tiny(x[t] + ALLPASS_COEFFICIENT * z);
      written |= std::bit_cast<std::uint32_t>(v);
      buffer[pos] = v;
      pos = advance(pos, length);
      x[t] = flush_tiny(z - ALLPASS_COEFFICIENT * v);
    }
    allpass_pos[j] = pos;
  }

  // The block's taps: each line's next `frames` values, all written before
  // the block (every line is longer than a block).
  for (std::size_t i = 0; i < LINE_COUNT; ++i) {
    const float* line = lines[i].data();
    const std::size_t length = lines[i].size();
    const std::size_t pos = line_pos[i];
    DROVMERE_CHECK(pos < length);
    const std::size_t first = std::min(frames, length - pos);
    std::copy_n(line + pos, first, taps_[i]);
    std::copy_n(line, frames - first, taps_[i] + first);
  }

  // From here on every step is the same operation on each sample of the
  // block, in process()'s order, four samples to a vector (GCC vector
  // extensions: the operators work lane by lane). The loops run over the
  // whole capacity, and only `frames` results are used; the lane loops are
  // unrolled, so that a row's vectors stay in registers.
  const float tap_scale = 0.25f * output_gain;
  Lanes left_sum[VECTORS];
  Lanes right_sum[VECTORS];
#pragma GCC unroll 8
  for (std::size_t v = 0; v < VECTORS; ++v) {
    left_sum[v] = lanes_at(taps_[0], v);
    right_sum[v] = left_sum[v];
  }
  for (std::size_t i = 1; i < LINE_COUNT; ++i) {
    const bool left_minus = (i & 1u) != 0;
    const bool right_minus = (i & 2u) != 0;
#pragma GCC unroll 8
    for (std::size_t v = 0; v < VECTORS; ++v) {
      const Lanes tap = lanes_at(taps_[i], v);
      left_sum[v] = left_minus ? left_sum[v] - tap : left_sum[v] + tap;
      right_sum[v] = right_minus ? right_sum[v] - tap : right_sum[v] + tap;
    }
  }
  alignas(16) float out_left[B];
  alignas(16) float out_right[B];
#pragma GCC unroll 8
  for (std::size_t v = 0; v < VECTORS; ++v) {
    set_lanes(out_left, v, flush_lanes(tap_scale * left_sum[v]));
    set_lanes(out_right, v, flush_lanes(tap_scale * right_sum[v]));
  }
  std::copy_n(out_left, frames, tail_left);
  std::copy_n(out_right, frames, tail_right);

  // Feedback: the decay and the fast Hadamard transform, in place over the
  // taps.
  Lanes h[LINE_COUNT][VECTORS];
  for (std::size_t i = 0; i < LINE_COUNT; ++i) {
    const float gain = line_gain[i];
#pragma GCC unroll 8
    for (std::size_t v = 0; v < VECTORS; ++v) h[i][v] = gain * lanes_at(taps_[i], v);
  }
  for (std::size_t span = 1; span < LINE_COUNT; span *= 2) {
    for (std::size_t base = 0; base < LINE_COUNT; base += 2 * span) {
      for (std::size_t i = base; i < base + span; ++i) {
#pragma GCC unroll 8
        for (std::size_t v = 0; v < VECTORS; ++v) {
          const Lanes a = h[i][v];
          const Lanes b = h[i + span][v];
          h[i][v] = a + b;
          h[i + span][v] = a - b;
        }
      }
    }
  }

  // Write back, as process() does: (0.25 x sign) x diffused + 0.25 x h.
  for (std::size_t k = 0; k < LINE_COUNT; ++k) {
    const float signed_scale = HADAMARD_SCALE * ((k & 4u) != 0 ? -1.0f : 1.0f);
    float* values = taps_[k];
#pragma GCC unroll 8
    for (std::size_t v = 0; v < VECTORS; ++v) {
      set_lanes(values, v, flush_lanes(signed_scale * lanes_at(x, v) + HADAMARD_SCALE * h[k][v]));
    }
    // The bits written, or-ed: whole vectors, then the samples past them.
    const std::size_t whole = frames / BLOCK_LANE_WIDTH;
    BlockLaneBits any = {};
    for (std::size_t v = 0; v < whole; ++v) any |= reinterpret_cast<BlockLaneBits>(lanes_at(values, v));
    std::uint32_t bits = static_cast<std::uint32_t>(any[0] | any[1] | any[2] | any[3]);
    for (std::size_t t = whole * BLOCK_LANE_WIDTH; t < frames; ++t) bits |= std::bit_cast<std::uint32_t>(values[t]);
    written |= bits;
    float* line = lines[k].data();
    const std::size_t length = lines[k].size();
    const std::size_t pos = line_pos[k];
    const std::size_t first = std::min(frames, length - pos);
    std::copy_n(values, first, line + pos);
    std::copy_n(values + first, frames - first, line);
    line_pos[k] = (pos + frames) % length;
  }
  // A block that wrote anything but +0 starts the count again (it may
  // undercount, which only delays the skipping).
  quiet_writes = written == 0 ? quiet_writes + frames : 0;
}

}  // namespace drovmere
