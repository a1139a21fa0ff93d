#pragma once
// The editor's readout message: a short two-line text (a verdict, the new
// octave) shown for a while in the readout window of the topmost visible
// module, in place of that module's own lines.

#include <optional>
#include <string_view>

#include "plugin/editor/editor_types.hpp"

namespace drovmere {

// The message for `label` (six characters) and `value` on line 1, with at
// least one space between them and as many as fill 15 columns; `second` on
// line 2. Lines longer than 15 columns are cut.
[[nodiscard]] ReadoutMessage readout_message(std::string_view label, std::string_view value,
                                             std::string_view second, double time);

// Replaces the message with a new one set at `time`, whether or not the old
// one was still shown.
void show_readout(std::optional<ReadoutMessage>& readout, std::string_view label, std::string_view value,
                  std::string_view second, double time);

}  // namespace drovmere
