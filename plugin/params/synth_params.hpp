#pragma once
// The plug-in's host parameter set: one host parameter per parameter-table
// row plus the sequencer switch, the MIDI-in mode and the play reference,
// built from the controls table; and the persisted field "patch-file" holding
// the current patch's JSON text behind the "patch-file lock".
//
// Built once on the main thread and shared (std::shared_ptr) by the plug-in
// object, the editor and the link. The audio thread reads values through
// `plain_value` and the typed accessors without any lock.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dsp/svf.hpp"
#include "core/params/param_table.hpp"
#include "core/seq/sequence.hpp"
#include "framework/named_mutex.hpp"
#include "framework/params/param.hpp"
#include "framework/params/param_set.hpp"

namespace drovmere {

enum class PlayReference : std::uint8_t { off = 0, pattern = 1, performance = 2 };
enum class SequencerSwitch : std::uint8_t { off = 0, on = 1 };

// One float or integer host parameter of the set.
struct TableParam {
  std::string group;             // the module's title; empty when the module is unknown
  std::unique_ptr<Param> param;  // a FloatParam (smoothed rows) or an IntParam (stepped rows)
  std::string_view id;           // the parameter-table row's id
  std::uint32_t index = 0;       // the parameter-table index
};

// `index_map` entry of a row without an entry in `params` (row 18, filter_type).
inline constexpr std::size_t NO_PARAM = std::numeric_limits<std::size_t>::max();

// The key of the persisted field.
inline constexpr std::string_view PATCH_FILE_FIELD = "patch-file";

// An integer parameter's value text: entry v of the labels (v below 0 counts
// as 0), or the empty text past the end.
[[nodiscard]] std::string option_label(const std::vector<std::string>& labels, std::int32_t value);

// An integer parameter's typed value: a label in any ASCII letter case
// (white space around it ignored), else a decimal integer from 0 to count - 1.
[[nodiscard]] std::optional<std::int32_t> option_from_text(const std::vector<std::string>& labels,
                                                           std::int32_t count, std::string_view text);


class SynthParams final : public ParamSet {
 public:
  // Main thread. Parses the controls table when needed and builds the
  // display scales before it returns.
  SynthParams();
  SynthParams(const SynthParams&) = delete;
  SynthParams& operator=(const SynthParams&) = delete;

  // ---- host layer

  // Main thread. 80 entries: the controls in table order (id, parameter,
  // module title), then "reference" without a group.
  [[nodiscard]] std::vector<ParamListEntry> param_list() override;
  // Main thread. Stores the patch text, encoded as a JSON string, under
  // "patch-file". A poisoned "patch-file lock" stops the program.
  void save_persisted_fields(PersistedFields& fields) const override { save_patch_field(fields); }
  // Main thread. Replaces the patch text with the decoded "patch-file" field;
  // an absent or malformed field changes nothing. A poisoned "patch-file lock"
  // stops the program.
  void load_persisted_fields(const PersistedFields& fields) override { load_patch_field(fields); }
  void save_patch_field(PersistedFields& fields) const;
  void load_patch_field(const PersistedFields& fields);

  // ---- lookup (main thread)

  // "reference", "filter_type", "sequencer" and "midi_in_mode" give their
  // enumerated parameters; any other id its table entry; unknown ids none.
  [[nodiscard]] Param* param_by_id(std::string_view id) noexcept;
  [[nodiscard]] const Param* param_by_id(std::string_view id) const noexcept;

  // The 76 table entries in controls-table order (every row but filter_type).
  [[nodiscard]] const std::vector<TableParam>& params() const noexcept { return params_; }
  // For each parameter-table index, its position in `params`, or NO_PARAM.
  [[nodiscard]] const std::array<std::size_t, PARAM_COUNT>& index_map() const noexcept {
    return index_map_;
  }
  // The host parameter of parameter-table row `index` (filter_type's
  // enumerated parameter for row 18). Any thread; noexcept.
  [[nodiscard]] Param& row_param(std::size_t index) noexcept;
  [[nodiscard]] const Param& row_param(std::size_t index) const noexcept;

  // ---- values (any thread, the audio thread included; lock-free, noexcept)

  // Plain value of parameter-table row `index`: a float parameter's value, an
  // integer parameter's integer, filter_type's option index.
  [[nodiscard]] float plain_value(std::size_t index) const noexcept { return row_param(index).plain(); }
  // How many values the 77 rows' parameters have stored so far: where it
  // has not moved, no row's value has changed (Param::count_stores_in).
  [[nodiscard]] std::uint64_t row_stores() const noexcept { return row_stores_.load(std::memory_order_acquire); }

  [[nodiscard]] EnumParam& reference() noexcept { return reference_; }
  [[nodiscard]] EnumParam& filter_type() noexcept { return filter_type_; }
  [[nodiscard]] EnumParam& sequencer() noexcept { return sequencer_; }
  [[nodiscard]] EnumParam& midi_in_mode() noexcept { return midi_in_mode_; }
  [[nodiscard]] const EnumParam& reference() const noexcept { return reference_; }
  [[nodiscard]] const EnumParam& filter_type() const noexcept { return filter_type_; }
  [[nodiscard]] const EnumParam& sequencer() const noexcept { return sequencer_; }
  [[nodiscard]] const EnumParam& midi_in_mode() const noexcept { return midi_in_mode_; }

  [[nodiscard]] PlayReference play_reference() const noexcept;
  [[nodiscard]] FilterType filter_type_value() const noexcept;
  [[nodiscard]] bool sequencer_on() const noexcept;
  [[nodiscard]] MidiInMode midi_in_mode_value() const noexcept;

  // ---- the persisted patch text (main thread; never the audio thread)

  // The "patch-file lock". `lock()` stops the program with the lock's name
  // when poisoned; `try_lock_unpoisoned()` lets a caller read "empty" instead.
  [[nodiscard]] NamedMutex& patch_file_lock() const noexcept { return patch_file_lock_; }
  // The text itself; only while holding the "patch-file lock" (the guard is
  // the caller's proof of that).
  [[nodiscard]] std::string& patch_text(const NamedMutex::Guard& held) const noexcept;

 private:
  std::vector<TableParam> params_;
  EnumParam reference_;
  EnumParam filter_type_;
  EnumParam sequencer_;
  EnumParam midi_in_mode_;
  std::array<std::size_t, PARAM_COUNT> index_map_{};
  std::atomic<std::uint64_t> row_stores_{0};
  mutable NamedMutex patch_file_lock_{"patch-file lock"};
  mutable std::string patch_text_;  // guarded by patch_file_lock_
};

}  // namespace drovmere
