#pragma once
// What the renderer's tests draw: a sequence of their own and what the editor
// would show of it, handed to the drawing functions as the view the editor
// makes of its state.

#include <cstdint>
#include <string>

#include "core/seq/sequence.hpp"
#include "plugin/face/strip/strip_layout.hpp"
#include "plugin/face/strip/strip_region.hpp"

namespace drovmere {

// A playing position as the strip's view holds it: the step, the pattern
// and the chain entry packed into one number.
inline std::int64_t packed(std::uint64_t step, std::uint64_t pattern, std::uint64_t chain = 0) {
  return static_cast<std::int64_t>(step | (pattern << 8) | (chain << 16));
}

struct TestStrip {
  Sequence sequence;
  StripRegion hover;
  StripRegion pressed;
  StripRegion focus;
  StripRegion entry;
  std::string entry_text;
  std::uint64_t selected_pattern = 0;
  std::uint64_t selected_step = 0;
  std::int64_t playing = -1;
  std::int32_t transpose = 0;
  bool record = false;
  bool advance = true;

  // Implicit, so that a test passes its strip wherever a view is taken. The
  // view lives as long as the strip and must not outlive it.
  operator StripView() const {  // NOLINT(google-explicit-constructor)
    return StripView{sequence,      hover,   pressed,   focus,  entry,  entry_text, selected_pattern,
                     selected_step, playing, transpose, record, advance};
  }
};

}  // namespace drovmere
