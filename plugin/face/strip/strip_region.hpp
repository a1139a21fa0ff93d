#pragma once
// The sequencer strip's clickable regions by kind: a numbered kind (the
// pattern keys, the Record key, the swing field, a note's remove key, ...)
// and, for the kinds there are several of, which one. The strip lays them out
// and draws them; the editor names its commands by them.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace drovmere {

struct StripRegion {
  enum Code : std::uint8_t {
    select_pattern = 0,  // index: pattern 0..7
    select_page = 1,     // index: page 0..3
    toggle_record = 2,
    toggle_advance = 3,
    select_step = 4,  // index: step of the page 0..15
    pattern_length = 5,
    division = 6,
    swing = 7,
    meter_beats = 8,
    meter_unit = 9,
    chain_append = 10,
    chain_remove_last = 11,
    chain_reset = 12,
    clear_pattern = 13,
    step_probability = 14,
    step_ratchets = 15,
    toggle_random_ratchets = 16,
    toggle_accent = 17,
    toggle_slide = 18,
    clear_step = 19,
    note_velocity = 20,  // index: note 0..7
    note_length = 21,    // index: note 0..7
    note_gate = 22,      // index: note 0..7
    delete_note = 23,    // index: note 0..7
    // An empty slot (no hovered region, no open entry, ...).
    none = 24,
  };

  Code code = none;
  // Meaningful only for the codes that carry one; ignored by every reader
  // (and by equality) for the others.
  std::uint64_t index = 0;

  [[nodiscard]] static constexpr bool carries_index(Code code) noexcept {
    return code == select_pattern || code == select_page || code == select_step ||
           (code >= note_velocity && code <= delete_note);
  }
  [[nodiscard]] constexpr bool is_none() const noexcept { return code == none; }

  // Writes the action into a content hasher (anything with write_u64): the
  // code as a word, then the index as a word where the code carries one.
  template <typename Hasher>
  void hash(Hasher& hasher) const noexcept {
    hasher.write_u64(code);
    if (carries_index(code)) hasher.write_u64(index);
  }

  // Equal codes, and equal indices where the code carries one.
  friend constexpr bool operator==(const StripRegion& a, const StripRegion& b) noexcept {
    return a.code == b.code && (!carries_index(a.code) || a.index == b.index);
  }
};

// The number of real region kinds (codes 0..23).
inline constexpr std::size_t STRIP_REGION_COUNT = 24;

// The short message with which drawing stops when a region of this code is
// missing from a strip layout ("pattern key", "field", "note field", ...).
[[nodiscard]] std::string_view missing_region_message(StripRegion::Code code) noexcept;

}  // namespace drovmere
