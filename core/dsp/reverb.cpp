#include "core/dsp/reverb.hpp"

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"
#include "core/dsp/effect_kernels.hpp"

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

// Advances it by `n` samples: (pos + n) mod length without a division (n
// is at most a block, so at most a few lengths).
inline std::size_t advance_by(std::size_t pos, std::size_t n, std::size_t length) noexcept {
  pos += n;
  while (pos >= length) pos -= length;
  return pos;
}

// 1/4 scales the 16-point Hadamard matrix to be orthonormal, so a
// circulation loses exactly what the line gains take and no more.
constexpr float HADAMARD_SCALE = 0.25f;

static_assert(Reverb::BLOCK_CAPACITY == EFFECT_BLOCK && Reverb::LINE_COUNT == REVERB_LINES,
              "the network kernel takes a whole block of every line");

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
                           std::size_t frames, SimdBuild build) noexcept {
  DROVMERE_CHECK(frames <= BLOCK_CAPACITY);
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
    for (std::size_t i = 0; i < LINE_COUNT; ++i) line_pos[i] = advance_by(line_pos[i], frames, lines[i].size());
    for (std::size_t j = 0; j < ALLPASS_COUNT; ++j) {
      allpass_pos[j] = advance_by(allpass_pos[j], frames, allpasses[j].size());
    }
    quiet_writes += frames;
    return;
  }

  const EffectKernels& kernels = effect_kernels(build);
  std::uint32_t written = 0;

  // Diffusion: each allpass over the whole block in turn.
  for (std::size_t j = 0; j < ALLPASS_COUNT; ++j) {
    float* buffer = allpasses[j].data();
    const std::size_t length = allpasses[j].size();
    std::size_t pos = allpass_pos[j];
    DROVMERE_CHECK(pos < length);
    if (length >= frames) {
      // No entry the block writes is read again within it, so the samples
      // run side by side, in two runs where the buffer wraps.
      const std::size_t first = std::min(frames, length - pos);
      written |= kernels.allpass_run(buffer + pos, x, first, ALLPASS_COEFFICIENT);
      written |= kernels.allpass_run(buffer, x + first, frames - first, ALLPASS_COEFFICIENT);
      allpass_pos[j] = advance_by(pos, frames, length);
      continue;
    }
    // Shorter than the block (at low sample rates): sample by sample.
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

  // Each line's next `frames` values, all written before the block (every
  // line is longer than a block), are its taps, and the values the block
  // writes go to the same places. A full block that does not wrap is worked
  // on in the line itself; any other goes through a copy.
  ReverbNetwork network{};
  bool copied[LINE_COUNT] = {};
  for (std::size_t i = 0; i < LINE_COUNT; ++i) {
    float* line = lines[i].data();
    const std::size_t length = lines[i].size();
    const std::size_t pos = line_pos[i];
    DROVMERE_CHECK(pos < length);
    if (frames == BLOCK_CAPACITY && length - pos >= BLOCK_CAPACITY) {
      network.rows[i] = line + pos;
      continue;
    }
    const std::size_t first = std::min(frames, length - pos);
    std::copy_n(line + pos, first, taps_[i]);
    std::copy_n(line, frames - first, taps_[i] + first);
    network.rows[i] = taps_[i];
    copied[i] = true;
  }
  alignas(64) float out_left[EFFECT_BLOCK];
  alignas(64) float out_right[EFFECT_BLOCK];
  network.diffused = x;
  network.line_gain = line_gain.data();
  network.tap_scale = 0.25f * output_gain;
  network.hadamard_scale = HADAMARD_SCALE;
  network.tail_left = out_left;
  network.tail_right = out_right;
  network.frames = frames;
  written |= kernels.reverb_network(network);
  std::copy_n(out_left, frames, tail_left);
  std::copy_n(out_right, frames, tail_right);

  for (std::size_t k = 0; k < LINE_COUNT; ++k) {
    float* line = lines[k].data();
    const std::size_t length = lines[k].size();
    const std::size_t pos = line_pos[k];
    if (copied[k]) {
      const std::size_t first = std::min(frames, length - pos);
      std::copy_n(taps_[k], first, line + pos);
      std::copy_n(taps_[k] + first, frames - first, line);
    }
    line_pos[k] = advance_by(pos, frames, length);
  }
  // A block that wrote anything but +0 starts the count again (it may
  // undercount, which only delays the skipping).
  quiet_writes = written == 0 ? quiet_writes + frames : 0;
}

}  // namespace drovmere
