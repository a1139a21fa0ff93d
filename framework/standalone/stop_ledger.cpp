/*
 * Records the first stop request and how each part of the program is ending, and turns that record
 * and a given time into a verdict. `note` keeps only the first reason and its time. The audio
 * stopping by itself while the window runs is held back, and `end` of the window replays it. Parts
 * go `begin`, then optionally `at` and `stopping`, then `end`. `verdict` reads every part on each
 * call and changes nothing.
 */
#include "framework/standalone/stop_ledger.hpp"

#include <fmt/format.h>

#include "framework/standalone/exit_status.hpp"

namespace drovmere {

void StopLedger::note(StopReason reason, TimePoint now) {
  if (reason_) return;  // the stop is under way: nothing changes it
  // With the window running, only the flag is set; `end` of the window later calls `note` again,
  // and then the reason counts from that end's time.
  if (reason == StopReason::audio_stopped) {
    audio_stopped_by_itself_ = true;
    if (running(StopPart::window)) return;  // the window's close is the request
  }
  reason_ = reason;
  requested_at_ = now;
}

void StopLedger::begin(StopPart part) {
  Part& p = parts_[static_cast<std::size_t>(part)];
  p.begun = true;
  // Clearing `ended` lets a part begun again count as running.
  p.ended.reset();
  p.step = &default_step(part);
}

void StopLedger::at(StopPart part, const StopStep& step) { parts_[static_cast<std::size_t>(part)].step = &step; }

void StopLedger::stopping(StopPart part, std::chrono::nanoseconds bound) {
  parts_[static_cast<std::size_t>(part)].bound = bound;
}

void StopLedger::end(StopPart part, PartEnd how, TimePoint now) {
  Part& p = parts_[static_cast<std::size_t>(part)];
  p.ended = how;
  p.ended_at = now;
  // Does nothing if another request already came first, since `note` keeps the first reason.
  if (part == StopPart::window && audio_stopped_by_itself_) note(StopReason::audio_stopped, now);
}

std::optional<StopReason> StopLedger::request() const { return reason_; }

std::optional<StopLedger::TimePoint> StopLedger::deadline() const {
  if (!reason_) return std::nullopt;
  return requested_at_ + limit_;
}

bool StopLedger::running(StopPart part) const {
  const Part& p = parts_[static_cast<std::size_t>(part)];
  return p.begun && !p.ended;
}

const StopStep& StopLedger::default_step(StopPart part) const {
  return part == StopPart::audio ? AUDIO_STOPPING : WINDOW_CLOSING;
}

std::string StopLedger::unfinished_line(const Part& part, StopPart which, std::chrono::milliseconds waited) const {
  const StopStep& step = part.step != nullptr ? *part.step : default_step(which);
  std::string line = fmt::format("{} within {} ms of the stop request", step.did_not, waited.count());
  if (step.detail != nullptr) line += fmt::format(" ({})", step.detail);
  line += "; ending without it";
  const std::chrono::duration<double> bound = part.bound;
  // The bound is named only past the limit: a bound of 1.5 s with a 900 ms limit adds "as a stop
  // takes up to 1.50 s".
  if (part.bound > limit_) line += fmt::format(", as a stop takes up to {:.2f} s at this period and rate", bound.count());
  return line;
}

StopLedger::Verdict StopLedger::verdict(TimePoint now) const {
  using Kind = Verdict::Kind;
  if (!reason_) return {};
  const bool past_deadline = now >= requested_at_ + limit_;
  const auto since_request = [&](TimePoint t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - requested_at_);
  };

  bool under_way = false;  // a part that began has not ended
  bool abandoned = false;
  bool lost = false;
  bool failed = false;
  for (const Part& p : parts_) {
    if (!p.begun) continue;
    if (!p.ended) {
      under_way = true;
      continue;
    }
    abandoned = abandoned || *p.ended == PartEnd::abandoned;
    lost = lost || *p.ended == PartEnd::lost;
    failed = failed || *p.ended == PartEnd::failed;
  }

  // The process ends now when a part gave up (it cannot end in order any
  // more), when the deadline finds anything still under way, or when a part
  // that cannot come back leaves nothing else to wait for.
  if (abandoned || (past_deadline && (under_way || !done_)) || (lost && !under_way)) {
    // EXIT_DISPLAY_LOST only when a lost part ends the stop with nothing abandoned and the
    // deadline not yet passed; else EXIT_STOP_ABANDONED.
    Verdict v{Kind::end_now, lost && !abandoned && !past_deadline ? EXIT_DISPLAY_LOST : EXIT_STOP_ABANDONED, {}};
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      const Part& p = parts_[i];
      if (!p.begun) continue;
      if (p.ended == PartEnd::abandoned) {
        // A part that gave up before the deadline says when it did.
        v.lines.push_back(unfinished_line(p, static_cast<StopPart>(i), std::min(since_request(p.ended_at), limit_)));
      } else if (!p.ended && past_deadline) {
        v.lines.push_back(unfinished_line(p, static_cast<StopPart>(i), limit_));
      }
    }
    // Every part ended but `finish` was not called in time, so the line names the program's own
    // end.
    if (past_deadline && !under_way && !abandoned && !done_) {
      v.lines.push_back(fmt::format("The program did not finish its end within {} ms of the stop request; ending "
                                    "without it",
                                    limit_.count()));
    }
    return v;
  }
  // With a request and no part begun, the verdict is in order at once; a failed part gives
  // EXIT_AUDIO_FAILED.
  if (under_way) return {};
  return {Kind::in_order, failed ? EXIT_AUDIO_FAILED : EXIT_OK, {}};
}

}  // namespace drovmere
