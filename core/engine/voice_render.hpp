#pragma once
// The voices' stage of the render loop: every active voice rendered over a
// segment (a stretch of at most one control period in which nothing but the
// voices' own envelopes changes which voices sound) and summed into the dry
// bus in voice order.
//
// Audio thread; noexcept; nothing allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/dsp/envelope.hpp"
#include "core/dsp/oscillator.hpp"
#include "core/dsp/simd_build.hpp"
#include "core/dsp/svf.hpp"
#include "core/engine/voice.hpp"

namespace drovmere {

// Most samples in a segment: one control period.
inline constexpr std::size_t SEGMENT_CAPACITY = 32;

// Mix gain of the summed sources into the voice filter: leaves headroom for
// two full-scale oscillators, the sub and the noise.
inline constexpr float SOURCE_MIX_GAIN = 0.22f;
// Voice filter coefficients are refreshed every 8 samples (the tangent is
// the costly part); between refreshes the stored ones are used.
inline constexpr std::uint64_t FILTER_UPDATE_INTERVAL = 8;

// What every voice reads at each sample t of a segment (index t, 0 at the
// segment's first sample), interpolated over the control period as the
// render loop prescribes, and what stays fixed for the period.
struct VoiceSegment {
  Voice* voices = nullptr;  // the engine's voices (where a lane whose release ends is stored)
  std::uint64_t clock = 0;  // engine clock at the segment's first sample
  std::size_t frames = 0;   // 1..SEGMENT_CAPACITY
  float fs = 0.0f;
  const float* sine = nullptr;  // the sine table
  SimdBuild build = SimdBuild::baseline;
  std::uint8_t osc1_shape = SHAPE_SAWTOOTH;
  std::uint8_t osc2_shape = SHAPE_TRIANGLE;
  FilterType filter_type = FilterType::lowpass;
  // The envelope's attack and decay in samples (fixed for the period).
  float attack_samples = 0.0f;
  float decay_samples = 0.0f;
  // Plain arrays: the voice kernels must not instantiate library templates.
  float osc2_level[SEGMENT_CAPACITY] = {};
  float sub_level[SEGMENT_CAPACITY] = {};
  float noise_level[SEGMENT_CAPACITY] = {};
  bool noise_off = false;  // noise_level is 0 (of either sign) at every sample
  float osc1_gain[SEGMENT_CAPACITY] = {};  // 1 - 0.85 noise_level
  float sustain[SEGMENT_CAPACITY] = {};
  bool sustain_holds = false;  // sustain is the same at every sample
  // osc2_level, sub_level, noise_level and sustain each the same at every
  // sample.
  bool levels_hold = false;
  float weights[SEGMENT_CAPACITY][HARMONIC_COUNT] = {};  // custom shape, [t][h]
};

struct VoiceLanes;
struct LaneOutput;

// Renders `segment.frames` samples of every active voice of `voices` and
// writes their sum, in voice order, to bus_left and bus_right (overwritten;
// 0 where no voice sounds). Voices whose release ends become idle. `lanes`
// and `out` are the working space (voice_lanes.hpp); the lanes keep the
// voices' state from one call to the next, so the voices' records of it may
// lag behind until store_voice_state, and anything else that changes the
// voices must release_lanes first. Audio thread.
void render_voices(std::span<Voice> voices, const VoiceSegment& segment, VoiceLanes& lanes, LaneOutput& out,
                   float* bus_left, float* bus_right) noexcept;

// Brings the voices' records of their state up to date from the lanes.
// Audio thread.
void store_voice_state(VoiceLanes& lanes, std::span<Voice> voices) noexcept;

// Brings the voices up to date and lets the lanes go: the next render loads
// the voices afresh. Whatever starts, retunes, releases or silences voices
// (or writes them by hand) calls it first. Audio thread.
void release_lanes(VoiceLanes& lanes, std::span<Voice> voices) noexcept;

// The envelope level of voices[index] now, wherever it is kept. Audio thread.
[[nodiscard]] float voice_level(const VoiceLanes& lanes, std::span<const Voice> voices, std::size_t index) noexcept;

}  // namespace drovmere
