#pragma once
// The sequencer strip's clickable regions by kind: a numbered kind (the
// pattern keys, the Record key, the Swing field, a note's remove key, ...)
// and, for the kinds there are several of, which one. The strip lays them out
// and draws them; the editor names its commands by them.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace drovmere {

struct StripRegion {
  enum Code : std::uint8_t {
    SelectPattern = 0,  // index: pattern 0..7
    SelectPage = 1,     // index: page 0..3
    ToggleRecord = 2,
    ToggleAdvance = 3,
    SelectStep = 4,  // index: step of the page 0..15
    PatternLength = 5,
    Division = 6,
    Swing = 7,
    MeterBeats = 8,
    MeterUnit = 9,
    ChainAppend = 10,
    ChainRemoveLast = 11,
    ChainReset = 12,
    ClearPattern = 13,
    StepProbability = 14,
    StepRatchets = 15,
    ToggleRandomRatchets = 16,
    ToggleAccent = 17,
    ToggleSlide = 18,
    ClearStep = 19,
    NoteVelocity = 20,  // index: note 0..7
    NoteLength = 21,    // index: note 0..7
    NoteGate = 22,      // index: note 0..7
    DeleteNote = 23,    // index: note 0..7
    // An empty slot (no hovered region, no open entry, ...).
    None = 24,
  };

  Code code = None;
  // Meaningful only for the codes that carry one; ignored by every reader
  // (and by equality) for the others.
  std::uint64_t index = 0;

  [[nodiscard]] static constexpr bool carries_index(Code code) noexcept {
    return code == SelectPattern || code == SelectPage || code == SelectStep ||
           (code >= NoteVelocity && code <= DeleteNote);
  }
  [[nodiscard]] constexpr bool is_none() const noexcept { return code == None; }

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
