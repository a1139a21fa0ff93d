#pragma once
// The reverb: mono in, stereo out. The mean of the two channels passes four
// allpasses in series and then a 16-line feedback network whose lines are
// mixed by an orthonormal Hadamard matrix; two output taps with different
// sign patterns give the left and right tails. There is no damping: every
// frequency decays at the same rate, 60 dB in 2.4 s.
//
// Construction allocates the lines and allpasses; nothing else allocates.
// Every other member function is noexcept and runs on the audio thread.

#include "core/dsp/simd_build.hpp"
#include "core/dsp/stereo_sample.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace drovmere {

// Line and allpass lengths in samples at 44.1 kHz; other rates scale them.
// Mutually prime lengths spread the echoes so that no two lines recirculate
// in step.
inline constexpr auto REVERB_LINE_LENGTHS = std::to_array<std::uint32_t>({
    1031, 1153, 1277, 1361, 1499, 1607, 1741, 1873,
    1999, 2129, 2269, 2399, 2539, 2677, 2797, 2953});
static_assert(REVERB_LINE_LENGTHS.size() == 16, "the feedback network has 16 lines");
// In series order.
inline constexpr auto REVERB_ALLPASS_LENGTHS = std::to_array<std::uint32_t>({142, 107, 379, 277});
static_assert(REVERB_ALLPASS_LENGTHS.size() == 4, "four allpasses diffuse the input");

struct Reverb {
  static constexpr std::size_t LINE_COUNT = 16;
  static constexpr std::size_t ALLPASS_COUNT = 4;
  // Rate at which REVERB_LINE_LENGTHS and REVERB_ALLPASS_LENGTHS are given.
  static constexpr float REFERENCE_RATE = 44100.0f;
  // Time for the network's content to fall by 60 dB, in seconds.
  static constexpr float DECAY_SECONDS = 2.4f;
  static constexpr float ALLPASS_COEFFICIENT = 0.7f;

  // Builds zeroed lines and allpasses for sample rate `sample_rate` (Hz, at
  // least 8000) with their per-line gains. Allocates; not for the audio
  // thread.
  explicit Reverb(float sample_rate);

  // Clears every line and allpass and puts every position at 0; the lengths
  // and gains stay. Frees nothing. Audio thread.
  void reset() noexcept;

  // One sample: feeds (left + right) / 2 through the network and returns the
  // left and right tails. Audio thread.
  StereoSample process(StereoSample input) noexcept;

  // Most samples process_block takes at once. Every line is longer (the
  // shortest holds 187 samples at 8 kHz), so each line value a block reads
  // was written before the block.
  static constexpr std::size_t BLOCK_CAPACITY = 32;

  // `frames` (at most BLOCK_CAPACITY) samples at once: the tails of input
  // pair t go to tail_left[t] and tail_right[t], with the bits process()
  // gives sample by sample. The lines' arithmetic runs across the block's
  // samples, with the vectors of `build` (effect_kernels.hpp). When the
  // mean input is +0 throughout and every line and allpass holds +0, the
  // network would only write +0 and give +0: the positions just move on.
  // Audio thread.
  void process_block(const float* left, const float* right, float* tail_left, float* tail_right,
                     std::size_t frames, SimdBuild build) noexcept;

  // Read-only for callers outside the unit; public so tests and the engine
  // can inspect them. Line i holds max(1, trunc(REVERB_LINE_LENGTHS[i] x fs
  // / 44100)) samples; allpass j likewise from REVERB_ALLPASS_LENGTHS[j].
  std::array<std::vector<float>, LINE_COUNT> lines;
  std::array<std::vector<float>, ALLPASS_COUNT> allpasses;
  std::array<std::size_t, LINE_COUNT> line_pos{};
  // 10^(-3 L_i / (2.4 fs)): a line's content falls by 60 dB over 2.4 s of
  // circulation, whatever its length.
  std::array<float, LINE_COUNT> line_gain{};
  std::array<std::size_t, ALLPASS_COUNT> allpass_pos{};
  // Level of the output taps (about 0.92496).
  float output_gain = 0.0f;
  // The longest line or allpass, in samples.
  std::size_t longest = 0;
  // How many samples in a row (at least) wrote only +0 to every line and
  // allpass: from `longest` on, every stored value is +0.
  std::uint64_t quiet_writes = 0;

 private:
  // Working space of process_block, [line][sample]: the taps of lines that
  // a block cannot work on in place; entries past a short block's end hold
  // stale numbers that are computed on and never stored.
  alignas(64) float taps_[LINE_COUNT][BLOCK_CAPACITY] = {};
  alignas(64) float diffused_[BLOCK_CAPACITY] = {};
};

}  // namespace drovmere
