#pragma once
// The small records the editor's state is made of: what the pointer or the
// keyboard focus is on, the last change of each module, the control gesture,
// the scrollbar grab, the open choice list, the tooltip's dwell, the held
// computer keys, the readout message and the sends the ring refused.

#include <cstdint>

#include "plugin/face/plate/readout.hpp"
#include "plugin/editor/editor_action.hpp"

namespace drovmere {

// What the pointer is over or what has the keyboard focus: a control (module
// and control index, positions in the plate layout), a strip region (an
// action code and its index) or nothing.
struct FaceTarget {
  enum class Tag : std::uint8_t { control = 0, region = 1, nothing = 2 };

  Tag tag = Tag::nothing;
  std::uint64_t first = 0;   // control: module index; region: action code
  std::uint64_t second = 0;  // control: control index; region: the action's index (0 when it has none)

  [[nodiscard]] static constexpr FaceTarget control(std::uint64_t module, std::uint64_t control) noexcept {
    return {Tag::control, module, control};
  }
  // The index is kept only for codes that carry one, so equal actions give
  // equal targets.
  [[nodiscard]] static constexpr FaceTarget region(EditorAction action) noexcept {
    return {Tag::region, action.code, EditorAction::carries_index(action.code) ? action.index : 0};
  }
  [[nodiscard]] static constexpr FaceTarget nothing() noexcept { return {}; }

  [[nodiscard]] constexpr bool is_control() const noexcept { return tag == Tag::control; }
  [[nodiscard]] constexpr bool is_region() const noexcept { return tag == Tag::region; }
  [[nodiscard]] constexpr bool is_nothing() const noexcept { return tag == Tag::nothing; }
  // A region's action; meaningful for regions only.
  [[nodiscard]] constexpr EditorAction action() const noexcept {
    return {static_cast<EditorAction::Code>(first), second};
  }

  friend constexpr bool operator==(const FaceTarget&, const FaceTarget&) = default;
};

// The control last changed in a module through the editor, and when.
struct ChangeMark {
  std::uint64_t control = 0;  // index within its module
  double time = 0.0;          // GUI input time of the change, seconds
};

// A knob, fader or switch gesture: pressed, then a drag once the pointer has
// moved far enough, idle when none is going on.
enum class DragPhase : std::uint8_t { pressed = 0, dragging = 1, idle = 2 };

struct ControlDrag {
  std::uint64_t module = 0;
  std::uint64_t control = 0;
  double start = 0.0;      // normalised value at the press; a switch's option index
  float upward = 0.0f;     // accumulated motion, plate units
  float rightward = 0.0f;
  DragPhase phase = DragPhase::idle;
};

// The scrollbar thumb's grab: pointer y and scroll offset when it began.
struct ScrollGrab {
  float pointer_y = 0.0f;
  float scroll = 0.0f;
};

// An open choice list: its strip field (division or meter_unit with its
// index) and the highlighted row.
struct ChoiceList {
  EditorAction field;
  std::uint64_t row = 0;
};

// The control under the pointer, and since when, for the tooltip's delay.
struct TooltipDwell {
  std::uint64_t module = 0;
  std::uint64_t control = 0;
  double start = 0.0;  // GUI input time, seconds
};

// A computer key held as a piano key: the GUI's key code and the pitch it
// started.
struct HeldKey {
  std::uint8_t key = 0;
  std::uint8_t pitch = 0;

  friend bool operator==(const HeldKey&, const HeldKey&) = default;
};

// How long a readout message, and the line of a control just moved, stay
// shown, in seconds.
inline constexpr double READOUT_HOLD_S = 1.5;

// The editor's transient two-line message and the GUI input time it was set.
struct ReadoutMessage {
  ReadoutLine line1;  // label, spaces, value
  ReadoutLine line2;  // the second text, or blank
  double time = 0.0;

  friend bool operator==(const ReadoutMessage&, const ReadoutMessage&) = default;
};

// A send the editor-to-audio ring refused, to be sent again before anything
// new: a note-off (its pitch), a pattern (its slot; the working copy's
// pattern is sent) or the sequence settings.
struct PendingSend {
  enum class Kind : std::uint8_t { note_off, pattern, sequence_settings };

  Kind kind = Kind::note_off;
  std::uint8_t value = 0;  // the pitch or the pattern slot; 0 for the settings

  friend bool operator==(const PendingSend&, const PendingSend&) = default;
};

}  // namespace drovmere
