#include "plugin/editor/next_frame.hpp"

#include <algorithm>
#include <optional>

#include "plugin/editor/editor_types.hpp"

namespace drovmere {

NextFrame schedule_next_frame(const NextFrameFacts& facts) {
  if (facts.gesture_active || facts.wheel_moved || facts.scroll_grabbed || facts.params_set) {
    return {NextFrame::Kind::now, 0.0};
  }
  // Sooner than any deadline below, which all lie at least the margin ahead.
  if (facts.values_set_at && facts.now - *facts.values_set_at < VALUE_WATCH_S) {
    return {NextFrame::Kind::after, VALUE_WATCH_PACE_S};
  }

  // The nearest deadline still ahead, plus the margin.
  std::optional<double> deadline;
  const auto consider = [&](double left) {
    if (left <= 0.0) return;
    const double at = left + DEADLINE_MARGIN_S;
    if (!deadline || at < *deadline) deadline = at;
  };
  for (const double since : facts.shown_since) consider(since + READOUT_HOLD_S - facts.now);
  if (facts.dwell_start) consider(*facts.dwell_start + TOOLTIP_DWELL_S - facts.now);

  if (facts.sequencer_running) {
    return {NextFrame::Kind::after, std::min(deadline.value_or(MAX_FRAME_GAP_S), MAX_FRAME_GAP_S)};
  }
  if (deadline) return {NextFrame::Kind::after, *deadline};
  return {NextFrame::Kind::none, 0.0};
}

}  // namespace drovmere
