/*
 * Limits, normalises and converts to text the values of the three parameter kinds. A float
 * parameter leaves its range to its ParamRange; integer and enumerated parameters share the
 * whole-number helpers below, and an enumerated parameter's range runs from 0 to its last option
 * index. The base constructor cannot call the virtual constrain, so it stores the default
 * unlimited, and each subclass constructor calls init_value once its own range fields are set.
 * Text parsing uses the given callback, or else a trimmed parse that must use up the whole text.
 */
#include "framework/params/param.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/base/numeric.hpp"
#include "framework/text/ascii.hpp"

namespace drovmere {

namespace {

// An optional sign then digits, nothing else; overflow fails.
std::optional<std::int32_t> parse_int32(std::string_view text) noexcept {
  // from_chars takes a leading minus but not a plus, so a plus is stripped here; "+-" is refused
  // so that it cannot parse as a negative number.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, a number past the int32 limits, or trailing characters as in "12x" (end stops
  // short of the text's end) all give none.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Whole-number travel shared by integer and enumerated parameters: the
// position (v - min) / (max - min) limited to [0, 1], and back the nearest
// whole number, halves away from zero.
float whole_normalise(float plain, float min, float max) noexcept {
  const float span = max - min;
  // A zero, negative or NaN span, as when max equals min, puts every value at position 0; the
  // negated test also catches NaN.
  if (!(span > 0.0f)) return 0.0f;
  const float n = (plain - min) / span;
  // At or below min, or a NaN position, gives 0 and above max gives 1; e.g. min 0, max 4, plain 3
  // gives 0.75.
  if (!(n > 0.0f)) return 0.0f;
  return n < 1.0f ? n : 1.0f;
}

float whole_unnormalise(float normalised, float min, float max) noexcept {
  float n = normalised;
  // A NaN or negative position is taken as 0 and one above 1 as 1, so the result stays within
  // [min, max].
  if (!(n > 0.0f)) n = 0.0f;
  if (n > 1.0f) n = 1.0f;
  // E.g. min 0, max 4: position 0.6 gives 2.4, rounded to 2; position 0.625 gives 2.5, rounded
  // away from zero to 3.
  return round_half_away(min + (max - min) * n);
}

float whole_constrain(float plain, float min, float max) noexcept {
  // NaN is the only value unequal to itself; it falls back to min.
  if (!(plain == plain)) return min;
  // Rounding comes before the limits, so e.g. 4.6 with max 4 rounds to 5 and is then limited to 4.
  const float rounded = round_half_away(plain);
  if (rounded < min) return min;
  return rounded > max ? max : rounded;
}

}  // namespace

Param::Param(ParamKind kind, std::string name, float default_plain)
    : kind_(kind), name_(std::move(name)), default_plain_(default_plain), plain_(default_plain) {}

void Param::init_value(float default_plain) noexcept {
  // A default outside the range is limited here, so reset_to_default lands on a valid value;
  // unlike set_plain, no store is counted.
  default_plain_ = constrain(default_plain);
  plain_.store(default_plain_, std::memory_order_relaxed);
}

// ---- FloatParam

FloatParam::FloatParam(std::string name, float default_value, ParamRange range,
                       ValueToText value_to_text, TextToValue text_to_value)
    : Param(ParamKind::floating, std::move(name), default_value),
      range_(range),
      value_to_text_(std::move(value_to_text)),
      text_to_value_(std::move(text_to_value)) {
  init_value(default_value);
}

float FloatParam::constrain(float plain) const noexcept { return range_.clamp(plain); }
float FloatParam::normalise(float plain) const noexcept { return range_.normalise(plain); }
float FloatParam::unnormalise(float normalised) const noexcept {
  return range_.unnormalise(normalised);
}

std::string FloatParam::text_for(float plain) const {
  if (value_to_text_) return value_to_text_(plain);
  // 32 characters hold the shortest round-trip form of any float; result.ptr marks where the
  // written text ends.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, plain);
  return std::string(buffer, result.ptr);
}

std::optional<float> FloatParam::plain_from_text(std::string_view text) const {
  std::optional<float> value;
  if (text_to_value_) {
    value = text_to_value_(text);
  } else {
    const std::string_view trimmed = trim_ascii_space(text);
    float parsed = 0.0f;
    const auto [end, error] =
        std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), parsed);
    if (!trimmed.empty() && error == std::errc() && end == trimmed.data() + trimmed.size()) {
      value = parsed;
    }
  }
  if (!value) return std::nullopt;
  // A callback's value is limited too, so text outside the range still gives a value inside it.
  return range_.clamp(*value);
}

// ---- IntParam

IntParam::IntParam(std::string name, std::int32_t default_value, std::int32_t min,
                   std::int32_t max, ValueToText value_to_text, TextToValue text_to_value)
    : Param(ParamKind::integer, std::move(name), static_cast<float>(default_value)),
      min_(min),
      max_(max < min ? min : max),
      value_to_text_(std::move(value_to_text)),
      text_to_value_(std::move(text_to_value)) {
  // max_ was raised to min when given below it, so whole_constrain never sees max below min.
  init_value(static_cast<float>(default_value));
}

std::int32_t IntParam::value() const noexcept { return static_cast<std::int32_t>(plain()); }

float IntParam::constrain(float plain) const noexcept {
  return whole_constrain(plain, static_cast<float>(min_), static_cast<float>(max_));
}
float IntParam::normalise(float plain) const noexcept {
  return whole_normalise(plain, static_cast<float>(min_), static_cast<float>(max_));
}
float IntParam::unnormalise(float normalised) const noexcept {
  return whole_unnormalise(normalised, static_cast<float>(min_), static_cast<float>(max_));
}

std::string IntParam::text_for(float plain) const {
  // saturate_cast keeps a value beyond the int32 limits from overflowing the integer the callback
  // takes.
  const std::int32_t v = saturate_cast<std::int32_t>(plain);
  if (value_to_text_) return value_to_text_(v);
  return std::to_string(v);
}

std::optional<float> IntParam::plain_from_text(std::string_view text) const {
  const std::optional<std::int32_t> value =
      text_to_value_ ? text_to_value_(text) : parse_int32(trim_ascii_space(text));
  // Unlike a float parameter, text outside [min, max] is refused rather than limited; e.g. "12"
  // with max 10 gives none.
  if (!value || *value < min_ || *value > max_) return std::nullopt;
  return static_cast<float>(*value);
}

// ---- EnumParam

EnumParam::EnumParam(std::string name, std::vector<EnumOption> options,
                     std::size_t default_index, ValueToText value_to_text,
                     TextToValue text_to_value)
    : Param(ParamKind::enumerated, std::move(name), static_cast<float>(default_index)),
      options_(std::move(options)),
      value_to_text_(std::move(value_to_text)),
      text_to_value_(std::move(text_to_value)) {
  init_value(static_cast<float>(default_index));
}

float EnumParam::last() const noexcept {
  // With no options the range is 0 to 0, so every value limits to index 0.
  return options_.empty() ? 0.0f : static_cast<float>(options_.size() - 1);
}

std::size_t EnumParam::index() const noexcept { return static_cast<std::size_t>(plain()); }

float EnumParam::constrain(float plain) const noexcept {
  return whole_constrain(plain, 0.0f, last());
}
float EnumParam::normalise(float plain) const noexcept {
  return whole_normalise(plain, 0.0f, last());
}
float EnumParam::unnormalise(float normalised) const noexcept {
  return whole_unnormalise(normalised, 0.0f, last());
}

std::string EnumParam::text_for(float plain) const {
  const std::int32_t v = saturate_cast<std::int32_t>(plain);
  if (value_to_text_) return value_to_text_(v);
  // A negative value reads as the first option; an index past the list gives an empty text.
  const auto i = static_cast<std::size_t>(v < 0 ? 0 : v);
  return i < options_.size() ? options_[i].name : std::string();
}

std::optional<float> EnumParam::plain_from_text(std::string_view text) const {
  std::optional<std::int32_t> value;
  if (text_to_value_) {
    value = text_to_value_(text);
  } else {
    const std::string_view trimmed = trim_ascii_space(text);
    // Names are tried before numbers, so an option named "2" wins over index 2.
    for (std::size_t i = 0; i < options_.size() && !value; ++i) {
      if (equal_ignoring_ascii_case(trimmed, options_[i].name)) value = static_cast<std::int32_t>(i);
    }
    if (!value) value = parse_int32(trimmed);
  }
  // Callback and parsed values alike must be a valid index; e.g. with three options, "3" or "-1"
  // gives none.
  if (!value || *value < 0 || static_cast<std::size_t>(*value) >= options_.size()) {
    return std::nullopt;
  }
  return static_cast<float>(*value);
}

}  // namespace drovmere
