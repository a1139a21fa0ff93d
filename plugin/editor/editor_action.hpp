#pragma once
// The editor's numbered commands. A command is named by the kind of strip
// region that triggers it (the pattern keys select a pattern, the Swing field
// sets the swing, ...), so the two share one type: the strip lays the regions
// out and draws them, the editor carries their commands out
// (editor_actions.hpp).

#include <cstddef>

#include "plugin/face/strip/strip_region.hpp"

namespace drovmere {

using EditorAction = StripRegion;

// The number of real commands (codes 0..23).
inline constexpr std::size_t EDITOR_ACTION_COUNT = STRIP_REGION_COUNT;

}  // namespace drovmere
