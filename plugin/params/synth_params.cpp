/*
 * Builds the host parameter set from the controls table and the parameter-table rows, and keeps
 * the persisted patch text. The constructor walks the controls in document order. It makes an
 * IntParam for stepped rows and a FloatParam for the rest, with texts from `format_value` and
 * `parse_value`, and records each entry's position in `index_map_`. `row_param` serves
 * parameter-table indices through that map, except filter_type, whose enumerated member serves row
 * 18. Every row's parameter counts its stores into `row_stores_`. The patch text is read and
 * written only while `patch_file_lock_` is held.
 */
#include "plugin/params/synth_params.hpp"

#include <charconv>
#include <utility>

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"
#include "framework/text/ascii.hpp"
#include "framework/text/json_string.hpp"
#include "framework/text/unicode_text.hpp"
#include "plugin/params/controls.hpp"
#include "plugin/params/display_scales.hpp"
#include "plugin/params/face_control.hpp"

namespace drovmere {

namespace {

// filter_type's row is served by the enumerated `filter_type_` member rather than by a table
// entry; the assertion pins its index to 18.
constexpr std::size_t FILTER_TYPE_INDEX = param_index("filter_type");
static_assert(FILTER_TYPE_INDEX == 18, "filter_type is an enumerated parameter, not a table entry");

// The stop text used when the lock cannot be taken because it is poisoned.
constexpr std::string_view POISONED_STOP = "Poisoned Mutex: the \"patch-file lock\" was held by a thread that failed";

std::vector<std::string> option_names(const std::vector<EnumOption>& options) {
  std::vector<std::string> names;
  for (const EnumOption& option : options) names.push_back(option.name);
  return names;
}

// An enumerated parameter whose texts follow the switch rules: its option
// names shown, a name in any letter case or an index accepted.
EnumParam make_enum(std::string name, std::vector<EnumOption> options) {
  // Each lambda captures its own copy of the names, so the parameter owns them; the default is
  // option 0.
  const std::vector<std::string> names = option_names(options);
  const auto count = static_cast<std::int32_t>(names.size());
  return EnumParam(
      std::move(name), std::move(options), 0,
      [names](std::int32_t v) { return option_label(names, v); },
      [names, count](std::string_view text) { return option_from_text(names, count, text); });
}

const std::string& module_title(const ControlsTable& table, const std::string& module_id) {
  // A static empty string lets a reference be returned for an unknown module id, which leaves the
  // entry's group empty.
  static const std::string NONE;
  for (const Module& module : table.modules) {
    if (module.id == module_id) return module.title;
  }
  return NONE;
}

std::unique_ptr<Param> make_float_param(const ParamSpec& row, const Control& control) {
  // A lookup in the embedded table by id, which stops the program when the control or its module
  // is missing.
  const FaceControl face = control_by_id(control.id);
  const auto skew = static_cast<float>(control.skew);
  // A skew that is not a number is not 1, so it makes a skewed range.
  const ParamRange range =
      skew == 1.0f ? ParamRange::linear(row.min, row.max) : ParamRange::skewed(row.min, row.max, skew);
  // The range and default come from the parameter-table row. The texts use the controls table's
  // min and max for clamping. Each lambda holds its own cloned record.
  return std::make_unique<FloatParam>(
      control.term, row.default_value, range,
      [face = face.clone()](float value) { return format_value(face, static_cast<double>(value)); },
      [face = face.clone()](std::string_view text) -> std::optional<float> {
        const std::optional<double> value = parse_value(face, text);
        if (!value) return std::nullopt;
        return static_cast<float>(*value);
      });
}

std::unique_ptr<Param> make_int_param(const ParamSpec& row, const Control& control) {
  // A control without options still gets one value, so its range is 0 to 0; with 4 options it is 0
  // to 3.
  const std::size_t option_count = control.options.empty() ? 1 : control.options.size();
  const auto count = static_cast<std::int32_t>(option_count);
  return std::make_unique<IntParam>(
      control.term, saturate_cast<std::int32_t>(row.default_value), 0, count - 1,
      [labels = control.option_labels](std::int32_t v) { return option_label(labels, v); },
      [labels = control.option_labels, count](std::string_view text) {
        return option_from_text(labels, count, text);
      });
}

}  // namespace

std::string option_label(const std::vector<std::string>& labels, std::int32_t value) {
  // Negative values count as 0 before the size_t cast, so -1 gives the first label.
  const auto i = static_cast<std::size_t>(value < 0 ? 0 : value);
  return i < labels.size() ? labels[i] : std::string();
}

std::optional<std::int32_t> option_from_text(const std::vector<std::string>& labels, std::int32_t count,
                                             std::string_view text) {
  const std::string_view trimmed = trim_unicode_space(text);
  // Labels are matched before digits, so a label that is itself a numeral wins over the index
  // reading: with {"Off", "On"}, " on " gives 1.
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (equal_ignoring_ascii_case(trimmed, labels[i])) return static_cast<std::int32_t>(i);
  }
  // An optional sign, then one or more digits and nothing else.
  std::string_view digits = trimmed;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // A digit must follow the optional sign, which rejects "+" alone and "--1".
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::int64_t magnitude = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;  // does not fit a 32-bit integer
  }
  // With count 3: "2" gives 2, "3" gives none, and "-0" gives 0.
  if (value < 0 || value >= count) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

SynthParams::SynthParams()
    : reference_(make_enum("Play reference",
                           {{"off", "Off"}, {"pattern", "Pattern"}, {"performance", "Performance"}})),
      filter_type_(make_enum("Filter type", {{"lowpass", "Low-pass"},
                                             {"highpass", "High-pass"},
                                             {"bandpass", "Band-pass"},
                                             {"notch", "Notch"}})),
      sequencer_(make_enum("Sequencer", {{"off", "Off"}, {"on", "On"}})),
      midi_in_mode_(make_enum("MIDI-in mode",
                              {{"transpose", "Transpose"}, {"retrigger", "Retrigger"}, {"ignore", "Ignore"}})) {
  const ControlsTable& table = controls();
  // Rows that no control fills keep NO_PARAM, so `row_param` on them fails its check.
  index_map_.fill(NO_PARAM);
  for (const Control& control : table.controls) {
    const std::size_t index = param_index(control.id);
    // Controls whose id has no parameter-table row, and filter_type, get no entry.
    if (index == PARAM_COUNT || index == FILTER_TYPE_INDEX) continue;
    const ParamSpec& row = PARAM_SPECS[index];
    TableParam entry;
    entry.group = module_title(table, control.module);
    entry.param = row.smoothing == SmoothingMode::stepped ? make_int_param(row, control)
                                                          : make_float_param(row, control);
    entry.id = row.id;
    entry.index = static_cast<std::uint32_t>(index);
    index_map_[index] = params_.size();
    params_.push_back(std::move(entry));
  }
  // Requires every row except filter_type to have an entry by now; an unmapped row fails the check
  // in `row_param`.
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) row_param(i).count_stores_in(&row_stores_);
  // Complete before the audio thread first rounds values with it.
  (void)display_scales();
}

// filter_type, sequencer and midi_in_mode take their place and module group from their control
// rows, while "reference" has no control and is appended last without a group.
std::vector<ParamListEntry> SynthParams::param_list() {
  const ControlsTable& table = controls();
  std::vector<ParamListEntry> list;
  list.reserve(table.controls.size() + 1);
  for (const Control& control : table.controls) {
    Param* param = nullptr;
    if (control.id == "filter_type") {
      param = &filter_type_;
    } else if (control.id == "sequencer") {
      param = &sequencer_;
    } else if (control.id == "midi_in_mode") {
      param = &midi_in_mode_;
    } else {
      for (TableParam& entry : params_) {
        if (entry.id == control.id) {
          param = entry.param.get();
          break;
        }
      }
    }
    if (param == nullptr) continue;  // a control without a host parameter
    list.push_back({control.id, param, module_title(table, control.module)});
  }
  list.push_back({"reference", &reference_, ""});
  return list;
}

Param* SynthParams::param_by_id(std::string_view id) noexcept {
  // Delegates to the const lookup; casting the const away is sound because this object is not
  // const.
  return const_cast<Param*>(std::as_const(*this).param_by_id(id));
}

const Param* SynthParams::param_by_id(std::string_view id) const noexcept {
  // The four enumerated ids are checked before the table entries.
  if (id == "filter_type") return &filter_type_;
  if (id == "reference") return &reference_;
  if (id == "sequencer") return &sequencer_;
  if (id == "midi_in_mode") return &midi_in_mode_;
  for (const TableParam& entry : params_) {
    if (entry.id == id) return entry.param.get();
  }
  return nullptr;
}

Param& SynthParams::row_param(std::size_t index) noexcept {
  return const_cast<Param&>(std::as_const(*this).row_param(index));
}

const Param& SynthParams::row_param(std::size_t index) const noexcept {
  // Checks that the index is in range, and then that a table row has an entry.
  DROVMERE_CHECK(index < PARAM_COUNT);
  if (index == FILTER_TYPE_INDEX) return filter_type_;
  const std::size_t position = index_map_[index];
  DROVMERE_CHECK(position != NO_PARAM);
  return *params_[position].param;
}

PlayReference SynthParams::play_reference() const noexcept {
  // `reference_`'s options are listed in PlayReference's order: off, pattern, performance.
  return static_cast<PlayReference>(reference_.index());
}
FilterType SynthParams::filter_type_value() const noexcept {
  return static_cast<FilterType>(filter_type_.index());
}
// Option 1 of `sequencer_` is "on".
bool SynthParams::sequencer_on() const noexcept { return sequencer_.index() == 1; }
MidiInMode SynthParams::midi_in_mode_value() const noexcept {
  return static_cast<MidiInMode>(midi_in_mode_.index());
}

// The guard is unused; requiring it makes callers hold the lock.
std::string& SynthParams::patch_text(const NamedMutex::Guard&) const noexcept { return patch_text_; }

void SynthParams::save_patch_field(PersistedFields& fields) const {
  std::string encoded;
  {
    // The lock is held only while encoding; the field is written after it is released.
    std::optional<NamedMutex::Guard> held = patch_file_lock_.try_lock_unpoisoned();
    if (!held) fatal_stop(POISONED_STOP);
    encoded = encode_json_string(patch_text_);
  }
  fields[std::string(PATCH_FILE_FIELD)] = std::move(encoded);
}

void SynthParams::load_patch_field(const PersistedFields& fields) {
  const auto found = fields.find(std::string(PATCH_FILE_FIELD));
  if (found == fields.end()) return;
  // Decoding happens before locking, so a malformed field neither takes the lock nor touches the
  // text.
  std::optional<std::string> decoded = decode_json_string(found->second);
  if (!decoded) return;  // a malformed field leaves the text as it was
  std::optional<NamedMutex::Guard> held = patch_file_lock_.try_lock_unpoisoned();
  if (!held) fatal_stop(POISONED_STOP);
  patch_text_ = std::move(*decoded);
}

}  // namespace drovmere
