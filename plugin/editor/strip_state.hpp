#pragma once
// The editor's working copy of the sequence and how the strip shows it: the
// selected pattern and step, the region hovered, pressed and focused, the
// field being typed into, and what the audio side last said is playing.
// Window thread only, inside the editor's state.

#include <cstdint>
#include <string>

#include "core/seq/sequence.hpp"
#include "plugin/editor/editor_action.hpp"
#include "plugin/face/strip/strip_layout.hpp"

namespace drovmere {

// Empty action slots hold EditorAction::none.
struct StripState {
  EditorAction hover;    // region drawn as hovered
  EditorAction pressed;  // region drawn as pressed
  EditorAction focus;    // region drawn with the keyboard focus ring
  EditorAction entry;    // typed field being edited
  std::string entry_text;  // what has been typed into it so far
  Sequence sequence;       // the editor's working copy
  std::uint64_t selected_pattern = 0;  // 0..7
  std::uint64_t selected_step = 0;     // 0..63 (larger reads as 63)
  // Step, pattern << 8 and chain index << 16; -1 while stopped.
  std::int64_t playing = -1;
  std::int32_t transpose = 0;  // semitones
  bool record = false;
  bool advance = true;

  friend bool operator==(const StripState&, const StripState&) = default;

  // What the strip draws of it, valid while this state lives unchanged.
  // Implicit: the strip's drawing and reading functions take the state as
  // this view.
  operator StripView() const noexcept {  // NOLINT(google-explicit-constructor)
    return StripView{sequence,      hover,   pressed,   focus,  entry,  entry_text, selected_pattern,
                     selected_step, playing, transpose, record, advance};
  }
};

}  // namespace drovmere
