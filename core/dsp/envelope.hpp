#pragma once
// The voices' amplitude envelope: attack, decay, sustain and release, one
// sample at a time, with a level that is scaled by the note's peak.
//
// A small plain struct; every member function is noexcept, allocates
// nothing and runs on the audio thread.

#include <algorithm>
#include <cstdint>

#include "core/base/numeric.hpp"

namespace drovmere {

// Shortest attack and decay, in seconds: a step never jumps to the peak.
inline constexpr float MIN_ENVELOPE_S = 0.002f;
// A sustain change slews at full scale per 5 ms, so it never clicks.
inline constexpr float SUSTAIN_SLEW_S = 0.005f;
// Shortest release, in seconds: a release never clicks off in one sample.
inline constexpr float MIN_RELEASE_S = 0.01f;

enum class EnvelopeStage : std::uint8_t { attack = 0, decay = 1, sustain = 2, release = 3 };

// The settings every voice's envelope reads at one sample.
struct EnvelopeSettings {
  float attack_samples = 0.0f;  // at least MIN_ENVELOPE_S x rate
  float decay_samples = 0.0f;   // at least MIN_ENVELOPE_S x rate
  float sustain = 0.0f;         // level as a fraction of the peak

  // From the attack and decay in seconds (raised to MIN_ENVELOPE_S) and the
  // sustain fraction at rate `fs`.
  [[nodiscard]] static EnvelopeSettings from_seconds(float attack_s, float decay_s, float sustain, float fs) noexcept {
    return {std::max(attack_s, MIN_ENVELOPE_S) * fs, std::max(decay_s, MIN_ENVELOPE_S) * fs, sustain};
  }
};

struct Envelope {
  float peak = 0.0f;  // velocity-scaled top of the attack
  float level = 0.0f;  // 0..peak
  float release_step = 0.0f;  // per sample, while releasing
  EnvelopeStage stage = EnvelopeStage::release;

  // Starts an attack from silence towards `note_peak`.
  void start(float note_peak) noexcept {
    peak = note_peak;
    level = 0.0f;
    release_step = 0.0f;
    stage = EnvelopeStage::attack;
  }

  // Starts the release from the current level; it lasts `release_s` seconds
  // (at least MIN_RELEASE_S) at rate `fs`.
  void release(float release_s, float fs) noexcept {
    stage = EnvelopeStage::release;
    release_step = level / (fs * std::max(release_s, MIN_RELEASE_S));
  }

  [[nodiscard]] bool releasing() const noexcept { return stage == EnvelopeStage::release; }

  // One sample. Returns false when a release has ended (the level is then
  // 0 and the voice goes idle). Inline: every voice runs it every sample.
  [[nodiscard]] bool step(const EnvelopeSettings& settings, float fs) noexcept {
    switch (stage) {
      case EnvelopeStage::attack:
        level += peak / settings.attack_samples;
        if (level >= peak) {
          level = peak;
          stage = EnvelopeStage::decay;
        }
        break;
      case EnvelopeStage::decay: {
        const float next = level - peak * (1.0f - settings.sustain) / settings.decay_samples;
        if (settings.sustain * peak >= next) {
          level = settings.sustain * peak;
          stage = EnvelopeStage::sustain;
        } else {
          level = next;
        }
        break;
      }
      case EnvelopeStage::sustain: {
        const float target = settings.sustain * peak;
        const float max_step = peak / (SUSTAIN_SLEW_S * fs);
        if (level < target) {
          level = std::min(level + max_step, target);
        } else if (level > target) {
          level = std::max(level - max_step, target);
        }
        break;
      }
      case EnvelopeStage::release: {
        const float next = level - release_step;
        if (next < FLUSH_THRESHOLD) {
          level = 0.0f;
          return false;
        }
        level = next;
        break;
      }
    }
    level = flush_tiny(level);
    return true;
  }
};

}  // namespace drovmere
