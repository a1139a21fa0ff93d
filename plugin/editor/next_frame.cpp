#include "plugin/editor/next_frame.hpp"

#include <algorithm>

#include "plugin/editor/editor_types.hpp"

namespace drovmere {

NextFrame schedule_next_frame(const NextFrameFacts& facts) {
  if (facts.gesture_active || facts.wheel_moved || facts.scroll_grabbed) return {NextFrame::Kind::now, 0.0};

  double delay = MAX_FRAME_GAP_S;
  const auto consider = [&](double left) {
    if (left > 0.0) delay = std::min(delay, left + DEADLINE_MARGIN_S);
  };
  for (const double since : facts.shown_since) consider(since + READOUT_HOLD_S - facts.now);
  if (facts.dwell_start) consider(*facts.dwell_start + TOOLTIP_DWELL_S - facts.now);
  return {NextFrame::Kind::after, delay};
}

}  // namespace drovmere
