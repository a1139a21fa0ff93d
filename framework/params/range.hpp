#pragma once
// The mapping between a float parameter's plain value and its normalised
// position (0 at the minimum, 1 at the maximum). Pure arithmetic in single
// precision; safe on any thread, the audio thread included.

#include <cstdint>

namespace drovmere {

class ParamRange {
 public:
  enum class Mapping : std::uint8_t { linear, skewed };

  // Straight travel from `min` to `max`.
  static ParamRange linear(float min, float max) noexcept;
  // Travel position = ((v - min) / (max - min)) ^ factor: a factor below 1
  // gives the low end of the range more travel.
  static ParamRange skewed(float min, float max, float factor) noexcept;

  // Any thread; noexcept. The plain value is limited to the range first; NaN
  // counts as the minimum.
  [[nodiscard]] float normalise(float plain) const noexcept;
  // Any thread; noexcept. The position is limited to [0, 1] first; NaN counts
  // as 0.
  [[nodiscard]] float unnormalise(float normalised) const noexcept;
  // Any thread; noexcept. Limits a plain value to [min, max]; NaN gives min.
  [[nodiscard]] float clamp(float plain) const noexcept;

  [[nodiscard]] float min() const noexcept { return min_; }
  [[nodiscard]] float max() const noexcept { return max_; }
  [[nodiscard]] float factor() const noexcept { return factor_; }
  [[nodiscard]] Mapping mapping() const noexcept { return mapping_; }

 private:
  ParamRange(Mapping mapping, float min, float max, float factor) noexcept
      : min_(min), max_(max), factor_(factor), mapping_(mapping) {}
  float min_;
  float max_;
  float factor_;  // 1 for linear ranges
  Mapping mapping_;
};

}  // namespace drovmere
