#pragma once
// Host parameter objects: a float parameter with a linear or skewed range, an
// integer parameter and an enumerated parameter.
//
// Each holds its plain value in one atomic, so the audio thread reads it
// lock-free while the editor's setter or the host writes it. Names, ranges,
// defaults, option lists and text conversions are fixed at construction and
// never change. The text conversions may run on any thread but allocate, so
// never on the audio thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/params/range.hpp"

namespace drovmere {

enum class ParamKind : std::uint8_t { floating, integer, enumerated };

class Param {
 public:
  virtual ~Param() = default;
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;

  [[nodiscard]] ParamKind kind() const noexcept { return kind_; }
  [[nodiscard]] const std::string& name() const noexcept { return name_; }

  // The plain value: a float parameter's value, an integer parameter's
  // integer, an enumerated parameter's option index. Any thread; noexcept,
  // lock-free (the audio thread reads it every block).
  [[nodiscard]] float plain() const noexcept { return plain_.load(std::memory_order_relaxed); }
  [[nodiscard]] float default_plain() const noexcept { return default_plain_; }
  // Any thread; noexcept.
  [[nodiscard]] float normalised() const noexcept { return normalise(plain()); }

  // The position of a plain value, 0 to 1. Any thread; noexcept.
  [[nodiscard]] virtual float normalise(float plain) const noexcept = 0;
  // The plain value at a position, already limited (and rounded for integer
  // and enumerated parameters). Any thread; noexcept.
  [[nodiscard]] virtual float unnormalise(float normalised) const noexcept = 0;

  // Store a new value, limited to the range (whole numbers are rounded half
  // away from zero), and count the store (count_stores_in). Any thread;
  // noexcept, lock-free.
  void set_plain(float plain) noexcept {
    plain_.store(constrain(plain), std::memory_order_relaxed);
    count_store();
  }
  void set_normalised(float normalised) noexcept {
    plain_.store(unnormalise(normalised), std::memory_order_relaxed);
    count_store();
  }
  void reset_to_default() noexcept { set_plain(default_plain_); }

  // From now on every value this parameter stores adds 1 to `counter` (a
  // release increment after the store), which the parameters of a set may
  // share: a reader that finds the count where it left it (read with
  // acquire) knows that none of them stored a value since, and one that
  // finds it moved sees at least the values stored before the increments
  // it found. Main thread, before the parameter is shared.
  void count_stores_in(std::atomic<std::uint64_t>* counter) noexcept { stores_ = counter; }

  // Value <-> text, as the host layer shows and accepts them. Not on the
  // audio thread (they allocate).
  [[nodiscard]] virtual std::string text_for(float plain) const = 0;
  [[nodiscard]] virtual std::optional<float> plain_from_text(std::string_view text) const = 0;
  [[nodiscard]] std::string value_text() const { return text_for(plain()); }

 protected:
  Param(ParamKind kind, std::string name, float default_plain);
  // Called once by each subclass's constructor after its range is set.
  void init_value(float default_plain) noexcept;
  [[nodiscard]] virtual float constrain(float plain) const noexcept = 0;

 private:
  void count_store() noexcept {
    if (stores_ != nullptr) stores_->fetch_add(1, std::memory_order_release);
  }

  ParamKind kind_;
  std::string name_;
  float default_plain_;
  std::atomic<float> plain_;
  std::atomic<std::uint64_t>* stores_ = nullptr;
  static_assert(std::atomic<float>::is_always_lock_free, "the audio thread reads values lock-free");
};

// A continuous parameter; value texts come from the callbacks, or a plain
// number when none are given.
class FloatParam final : public Param {
 public:
  using ValueToText = std::function<std::string(float)>;
  using TextToValue = std::function<std::optional<float>(std::string_view)>;

  FloatParam(std::string name, float default_value, ParamRange range,
             ValueToText value_to_text = {}, TextToValue text_to_value = {});

  [[nodiscard]] float value() const noexcept { return plain(); }
  [[nodiscard]] const ParamRange& range() const noexcept { return range_; }

  [[nodiscard]] float normalise(float plain) const noexcept override;
  [[nodiscard]] float unnormalise(float normalised) const noexcept override;
  [[nodiscard]] std::string text_for(float plain) const override;
  // The callback's value (or the parsed number), limited to the range.
  [[nodiscard]] std::optional<float> plain_from_text(std::string_view text) const override;

 private:
  [[nodiscard]] float constrain(float plain) const noexcept override;
  ParamRange range_;
  ValueToText value_to_text_;
  TextToValue text_to_value_;
};

// A whole-number parameter with a linear range [min, max].
class IntParam final : public Param {
 public:
  using ValueToText = std::function<std::string(std::int32_t)>;
  using TextToValue = std::function<std::optional<std::int32_t>(std::string_view)>;

  IntParam(std::string name, std::int32_t default_value, std::int32_t min, std::int32_t max,
           ValueToText value_to_text = {}, TextToValue text_to_value = {});

  // Any thread; noexcept.
  [[nodiscard]] std::int32_t value() const noexcept;
  [[nodiscard]] std::int32_t min() const noexcept { return min_; }
  [[nodiscard]] std::int32_t max() const noexcept { return max_; }

  [[nodiscard]] float normalise(float plain) const noexcept override;
  [[nodiscard]] float unnormalise(float normalised) const noexcept override;
  [[nodiscard]] std::string text_for(float plain) const override;
  // The callback's value (or the parsed integer); outside [min, max] gives none.
  [[nodiscard]] std::optional<float> plain_from_text(std::string_view text) const override;

 private:
  [[nodiscard]] float constrain(float plain) const noexcept override;
  std::int32_t min_;
  std::int32_t max_;
  ValueToText value_to_text_;
  TextToValue text_to_value_;
};

// One of a fixed list of options, held as the option's index.
struct EnumOption {
  std::string id;    // stable word
  std::string name;  // what the host shows
};

class EnumParam final : public Param {
 public:
  using ValueToText = std::function<std::string(std::int32_t)>;
  using TextToValue = std::function<std::optional<std::int32_t>(std::string_view)>;

  // Without callbacks the text is the option's name, and a text is read as an
  // option name in any ASCII letter case or as the option's index.
  EnumParam(std::string name, std::vector<EnumOption> options, std::size_t default_index = 0,
            ValueToText value_to_text = {}, TextToValue text_to_value = {});

  // Any thread; noexcept.
  [[nodiscard]] std::size_t index() const noexcept;
  [[nodiscard]] const std::vector<EnumOption>& options() const noexcept { return options_; }

  [[nodiscard]] float normalise(float plain) const noexcept override;
  [[nodiscard]] float unnormalise(float normalised) const noexcept override;
  [[nodiscard]] std::string text_for(float plain) const override;
  [[nodiscard]] std::optional<float> plain_from_text(std::string_view text) const override;

 private:
  [[nodiscard]] float constrain(float plain) const noexcept override;
  [[nodiscard]] float last() const noexcept;
  std::vector<EnumOption> options_;
  ValueToText value_to_text_;
  TextToValue text_to_value_;
};

}  // namespace drovmere
