#pragma once
// When the editor needs its next frame. Pure.

#include <cstdint>
#include <optional>
#include <vector>

namespace drovmere {

// A tooltip shows after the pointer has rested on a control this long, s.
inline constexpr double TOOLTIP_DWELL_S = 0.35;
// A frame asked for at a deadline comes this much later, so that it finds
// the deadline passed even when the clock reads a little early, s.
inline constexpr double DEADLINE_MARGIN_S = 0.02;
// The longest gap between two frames while the sequencer runs, s: the
// playing step is followed at this pace. (Keys waiting in the keys ring and
// sends the full ring refused bring frames through the editor's poll,
// whether the sequencer runs or not.)
inline constexpr double MAX_FRAME_GAP_S = 0.03;
// A value the editor set reaches its parameter only after the audio side's
// next block (a period later at most, 10.7 ms at the default 512 samples at
// 48 kHz): for VALUE_WATCH_S after a frame set one, the editor asks for a
// frame every VALUE_WATCH_PACE_S, each drawing the value as soon as the
// parameter holds it, s. The window draws them no closer than its frame
// interval (1/64 s), so in effect frames follow at that interval; asking
// sooner only means none waits longer. (Later, the editor's poll still finds
// the value, 25 ms apart.)
inline constexpr double VALUE_WATCH_S = 0.1;
inline constexpr double VALUE_WATCH_PACE_S = 0.004;

struct NextFrame {
  enum class Kind : std::uint8_t { none, now, after };
  Kind kind = Kind::none;
  double delay = 0.0;  // seconds, for `after`

  friend bool operator==(const NextFrame&, const NextFrame&) = default;
};

struct NextFrameFacts {
  double now = 0.0;
  bool gesture_active = false;  // a knob, fader or switch gesture is going on
  bool wheel_moved = false;     // the mouse wheel turned this frame
  bool scroll_grabbed = false;  // the scrollbar thumb is held
  // The frame's input set a host parameter: the host may apply it only
  // after the audio side's next block, so this frame drew the old value.
  bool params_set = false;
  // When a frame last set a host parameter whose new value has not been
  // drawn yet; none when every value set is drawn.
  std::optional<double> values_set_at;
  // When each fresh line was set: the change marks and the readout message,
  // each shown for READOUT_HOLD_S.
  std::vector<double> shown_since;
  std::optional<double> dwell_start;  // the tooltip's dwell
  // The status block's running flag is set, or the strip shows a playing
  // position.
  bool sequencer_running = false;
};

// A frame at once while the pointer works something, and after a frame that
// set a parameter; while a value set is not drawn yet, for VALUE_WATCH_S
// after it, a frame VALUE_WATCH_PACE_S later (the window's frame interval
// holds it back to 1/64 s); otherwise the frame just after the next deadline
// (a fresh line going stale, a tooltip coming up), and while the sequencer
// runs never later than MAX_FRAME_GAP_S. A stopped editor with no deadline
// asks for no frame at all.
[[nodiscard]] NextFrame schedule_next_frame(const NextFrameFacts& facts);

}  // namespace drovmere
