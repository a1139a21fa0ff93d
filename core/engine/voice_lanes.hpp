#pragma once
// The voices side by side: one lane per active voice, in voice order, so
// that the per-sample voice work (oscillators, sub, noise, FM, filter,
// envelope, amplitude and pan) runs on all voices at once. Each lane does
// exactly the single-precision operations of one voice's sample built from
// the one-sample functions, in the same order, so every lane's bits are
// those of the voice rendered alone, one sample at a time; only the voices
// are interleaved.
//
// render_voices (voice_render.cpp) copies the active voices' state into
// VoiceLanes, runs the kernel of the chosen SIMD build over a segment and
// copies the state back. The kernels (voice_lanes_baseline.cpp,
// voice_lanes_avx2.cpp, voice_lanes_avx512.cpp) share one source,
// voice_kernel.hpp.
//
// Audio thread; noexcept; nothing allocates.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/dsp/oscillator.hpp"
#include "core/engine/voice.hpp"
#include "core/engine/voice_render.hpp"

namespace drovmere {

// One lane per voice.
inline constexpr std::size_t LANE_CAPACITY = 16;
static_assert(LANE_CAPACITY <= 32, "VoiceLanes::stale_voices has a bit for every voice");

// The fields of a modulation snapshot (VoiceMod), as lane rows.
enum ModField : std::size_t {
  MOD_OSC1_STEP,
  MOD_OSC2_STEP,
  MOD_SUB_STEP,
  MOD_FM_STEP,
  MOD_FM_DEPTH,
  MOD_AMP,
  MOD_CUTOFF,
  MOD_FILTER_Q,
  MOD_OSC_MIX,
  MOD_PAN_LEFT,
  MOD_PAN_RIGHT,
  MOD_FIELD_COUNT
};

// One value per lane, aligned for the widest vector. Plain arrays: the
// kernels are compiled for wider instruction sets than the rest of the
// program and must not instantiate library templates.
struct alignas(64) LaneRow {
  float v[LANE_CAPACITY] = {};
};
struct alignas(64) LaneIntRow {
  std::int32_t v[LANE_CAPACITY] = {};
};
struct alignas(64) LaneWordRow {
  std::uint32_t v[LANE_CAPACITY] = {};
};

// The active voices as lane rows. Lane l < count holds the engine's voice
// voice[l] (an index, so the engine may move); lanes past count are idle
// fillers that render nothing.
//
// The lanes are kept from segment to segment while the set of voices stays
// the same (render_voices): the state rows are then the voices' state, and
// the voices' own records of it may lag behind (`voices_behind`) until
// store_voice_state; the period values are loaded again when they changed.
struct VoiceLanes {
  std::size_t count = 0;
  std::array<std::uint8_t, LANE_CAPACITY> voice{};
  std::array<std::int8_t, LANE_CAPACITY> lane_of_voice{};  // -1: the voice has no lane
  bool holds_voices = false;   // the lanes hold the active voices and their state
  bool voices_behind = false;  // the voices' records lag behind the state rows
  // Voices (bit i for voice i) whose period values below are to be loaded
  // again, and the envelope settings the loaded steps were made with.
  std::uint32_t stale_voices = ~0u;
  float loaded_attack_samples = 0.0f;
  float loaded_fs = 0.0f;

  // --- the period's values (fixed over a segment) ---
  LaneRow period_length;  // period_end - period_start, as a float
  LaneRow mod_start[MOD_FIELD_COUNT];
  LaneRow mod_delta[MOD_FIELD_COUNT];  // end - start
  LaneRow ratio_start[MAX_UNISON];     // unison voices only
  LaneRow ratio_delta[MAX_UNISON];
  LaneRow left_start[MAX_UNISON];
  LaneRow left_delta[MAX_UNISON];
  LaneRow right_start[MAX_UNISON];
  LaneRow right_delta[MAX_UNISON];
  LaneIntRow copies;       // unison copies, 1..7
  LaneWordRow noise_seed;  // noise_seed(note)
  LaneRow peak;
  LaneRow release_step;
  LaneRow attack_step;   // peak / attack samples
  LaneRow sustain_slew;  // peak / (SUSTAIN_SLEW_S fs)

  // --- the segment's ---
  LaneIntRow period_offset;  // segment clock - period_start

  // --- state, advanced sample by sample ---
  LaneIntRow alive;  // -1 for lanes that still sound, 0 for fillers and ended voices
  LaneRow osc1_phase[MAX_UNISON];
  LaneRow osc2_phase[MAX_UNISON];
  LaneRow sub_phase;
  LaneRow fm_phase;
  LaneWordRow noise_state;
  LaneWordRow noise_count;
  LaneRow a1, a2, a3, k;  // filter coefficients (both filters of a unison voice share them)
  LaneWordRow cutoff_bits, q_bits;  // what a1..k were computed from (Voice::filter_cutoff_bits)
  LaneRow left_ic1, left_ic2, right_ic1, right_ic2;
  LaneRow level;
  LaneIntRow stage;
};

// Each lane's contribution at each sample of the segment, [t][lane]; 0 for
// lanes that do not sound at t.
struct LaneOutput {
  LaneRow left[SEGMENT_CAPACITY];
  LaneRow right[SEGMENT_CAPACITY];
};

// Copies the state of lane `l` back into its voice, one of `voices` (for a
// voice whose release ended, also `active` cleared). Audio thread.
void store_lane(const VoiceLanes& lanes, std::size_t l, Voice* voices) noexcept;

// The kernels: render `segment.frames` samples of every lane into `out`,
// advancing the lanes' state, and sum them in lane order into bus_left and
// bus_right (the first `segment.frames` samples overwritten). A lane whose
// release ends is stored into its voice at once (store_lane) and marked no
// longer alive. The AVX2 and AVX-512 builds may only run where
// simd_build_available says so.
void render_lanes_baseline(VoiceLanes& lanes, const VoiceSegment& segment, LaneOutput& out, float* bus_left,
                           float* bus_right) noexcept;
void render_lanes_avx2(VoiceLanes& lanes, const VoiceSegment& segment, LaneOutput& out, float* bus_left,
                       float* bus_right) noexcept;
void render_lanes_avx512(VoiceLanes& lanes, const VoiceSegment& segment, LaneOutput& out, float* bus_left,
                         float* bus_right) noexcept;

}  // namespace drovmere
