// The stop's rule with the test's own times: what each sequence of requests
// and part reports comes to, at the times that matter (just before and at
// the deadline).
#include "framework/standalone/stop_ledger.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "framework/standalone/exit_status.hpp"

namespace drovmere {
namespace {

using namespace std::chrono_literals;
using Kind = StopLedger::Verdict::Kind;
using TimePoint = StopLedger::TimePoint;

// The cases read the default ledger's wait as 900 ms after the first request, as their expected
// times and lines show; this assertion ties that wait and the end allowance to the one-second
// whole.
static_assert(STOP_WAIT_LIMIT + END_ALLOWANCE == STOP_LIMIT && STOP_LIMIT == 1s,
              "a whole stop takes at most a second, the end included");

// Every report and verdict time is an offset in milliseconds from T0, so at_ms(900) is T0 plus 900
// ms.
const TimePoint T0 = TimePoint{} + 1h;  // when the run started
TimePoint at_ms(int ms) { return T0 + std::chrono::milliseconds(ms); }

// A step names what a part is waiting on; its two texts fill the timeout line as "<first> within N
// ms of the stop request (<second>)", as JACK_LINE shows.
constexpr StopStep JACK_LAST_PERIOD{"The JACK server did not answer", "it ran no period to send the note-offs"};

// One report, at its time.
struct Report {
  // Milliseconds after T0 at which act is applied; the reports of a case are listed in this order.
  int at_ms;
  std::function<void(StopLedger&, TimePoint)> act;
};
// Only note and end hand the ledger the report's time; begin, step, bound and finish take none.
Report note(int ms, StopReason reason) {
  return {ms, [reason](StopLedger& l, TimePoint t) { l.note(reason, t); }};
}
Report begin(int ms, StopPart part) {
  return {ms, [part](StopLedger& l, TimePoint) { l.begin(part); }};
}
// Captures the step by reference, so the step must outlive the Report; the cases pass only the
// namespace constant.
Report step(int ms, StopPart part, const StopStep& s) {
  return {ms, [part, &s](StopLedger& l, TimePoint) { l.at(part, s); }};
}
// When b is longer than the wait, the timeout line adds how long a stop can take: 3120 ms shows as
// "3.12 s", while a bound of exactly 900 ms adds nothing.
Report bound(int ms, StopPart part, std::chrono::nanoseconds b) {
  return {ms, [part, b](StopLedger& l, TimePoint) { l.stopping(part, b); }};
}
Report end(int ms, StopPart part, PartEnd how) {
  return {ms, [part, how](StopLedger& l, TimePoint t) { l.end(part, how, t); }};
}
// Marks the program's own end as done; once the parts ended in order, a finished run stays
// in_order, as at 5000 ms in the third case, while an unfinished one is ended.
Report finish(int ms) {
  return {ms, [](StopLedger& l, TimePoint) { l.finish(); }};
}

// What the ledger says at a time.
struct Expected {
  int at_ms;
  Kind kind;
  // Checked only when the kind is not under_way.
  int status = 0;
  // Compared in every verdict, so an under_way verdict must carry no lines.
  std::vector<std::string> lines = {};
};

struct LedgerCase {
  const char* name;
  std::vector<Report> reports;  // in time order
  std::vector<Expected> verdicts;
  // What request() returns after all reports; nullopt when no report counted as a request.
  std::optional<StopReason> request;  // the stop's reason at the end
};

// The 900 in these lines is the time from the request to the deadline, not the time the verdict is
// asked.
const std::string JACK_LINE =
    "The JACK server did not answer within 900 ms of the stop request (it ran no period to send the note-offs); "
    "ending without it";
const std::string WINDOW_LINE = "The editor window did not close within 900 ms of the stop request; ending without it";

TEST(StopLedger, OneDeadlineFromTheFirstRequestAndWhatHadNotEndedByIt) {
  using P = StopPart;
  using S = StopReason;
  // Traced: with the request at 1000 ms in the server case the deadline is 1900 ms, so 1899 is
  // still under_way; a part ended as abandoned at 312 ms ends the stop then, and its line says 312
  // ms rather than 900; a display_lost request at 100 ms puts the deadline at 1000 ms.
  const std::vector<LedgerCase> cases = {
      {"no request: nothing is counted",
       {begin(0, P::audio), begin(0, P::window)},
       {{3'600'000, Kind::under_way}},
       std::nullopt},
      {"every part ends in order before the deadline",
       {begin(0, P::audio), begin(0, P::window), note(100, S::interrupted), end(150, P::window, PartEnd::in_order),
        end(300, P::audio, PartEnd::in_order)},
       {{299, Kind::under_way}, {300, Kind::in_order, EXIT_OK}, {5000, Kind::end_now, EXIT_STOP_ABANDONED,
        {"The program did not finish its end within 900 ms of the stop request; ending without it"}}},
       S::interrupted},
      {"the program's end finished in time is never ended",
       {begin(0, P::audio), note(0, S::interrupted), end(10, P::audio, PartEnd::in_order), finish(20)},
       {{10, Kind::in_order, EXIT_OK}, {5000, Kind::in_order, EXIT_OK}},
       S::interrupted},
      {"a server that does not answer: the deadline names what it was waited for",
       {begin(0, P::audio), step(0, P::audio, JACK_LAST_PERIOD), note(1000, S::interrupted)},
       {{1899, Kind::under_way}, {1900, Kind::end_now, EXIT_STOP_ABANDONED, {JACK_LINE}}},
       S::interrupted},
      {"a window that does not close, and a part at its first step",
       {begin(0, P::audio), begin(0, P::window), note(0, S::interrupted), end(40, P::audio, PartEnd::in_order)},
       {{899, Kind::under_way}, {900, Kind::end_now, EXIT_STOP_ABANDONED, {WINDOW_LINE}}},
       S::interrupted},
      {"both under way: a line each, the audio first",
       {begin(0, P::audio), begin(0, P::window), note(0, S::window_closed)},
       {{900, Kind::end_now, EXIT_STOP_ABANDONED,
         {"The audio side did not stop within 900 ms of the stop request; ending without it", WINDOW_LINE}}},
       S::window_closed},
      {"a part that gives up ends the stop at once, saying when",
       {begin(0, P::audio), begin(0, P::window), note(0, S::interrupted), step(5, P::audio, JACK_LAST_PERIOD),
        end(312, P::audio, PartEnd::abandoned)},
       {{311, Kind::under_way},
        {312, Kind::end_now, EXIT_STOP_ABANDONED,
         {"The JACK server did not answer within 312 ms of the stop request (it ran no period to send the "
          "note-offs); ending without it"}}},
       S::interrupted},
      {"a bound past the deadline is named",
       {begin(0, P::audio), note(0, S::interrupted), bound(1, P::audio, 3120ms)},
       {{900, Kind::end_now, EXIT_STOP_ABANDONED,
         {"The audio side did not stop within 900 ms of the stop request; ending without it, as a stop takes up "
          "to 3.12 s at this period and rate"}}},
       S::interrupted},
      {"a bound within the deadline is not",
       {begin(0, P::audio), note(0, S::interrupted), bound(1, P::audio, 900ms)},
       {{900, Kind::end_now, EXIT_STOP_ABANDONED,
         {"The audio side did not stop within 900 ms of the stop request; ending without it"}}},
       S::interrupted},
      {"later requests change neither the reason nor the deadline",
       {begin(0, P::audio), note(0, S::interrupted), note(500, S::window_closed), note(600, S::display_lost),
        note(700, S::interrupted)},
       {{899, Kind::under_way}, {900, Kind::end_now, EXIT_STOP_ABANDONED,
        {"The audio side did not stop within 900 ms of the stop request; ending without it"}}},
       S::interrupted},
      {"the audio stopping by itself with the window open is not a request; the close is",
       {begin(0, P::audio), begin(0, P::window), note(100, S::audio_stopped), end(110, P::audio, PartEnd::failed),
        note(60'000, S::window_closed), end(60'000, P::window, PartEnd::in_order)},
       {{59'999, Kind::under_way}, {60'000, Kind::in_order, EXIT_AUDIO_FAILED}},
       S::window_closed},
      {"the audio stopping by itself without a window is the request",
       {begin(0, P::audio), note(100, S::audio_stopped), end(110, P::audio, PartEnd::failed)},
       {{109, Kind::under_way}, {110, Kind::in_order, EXIT_AUDIO_FAILED}},
       S::audio_stopped},
      {"a window that could not open makes the audio's earlier stop the request",
       {begin(0, P::audio), begin(0, P::window), note(5, S::audio_stopped), end(10, P::audio, PartEnd::failed),
        end(2000, P::window, PartEnd::in_order)},
       {{1999, Kind::under_way}, {2000, Kind::in_order, EXIT_AUDIO_FAILED}, {2900, Kind::end_now,
        EXIT_STOP_ABANDONED, {"The program did not finish its end within 900 ms of the stop request; ending without "
                              "it"}}},
       S::audio_stopped},
      {"a request before the audio stopped by itself: its end is the stop's",
       {begin(0, P::audio), begin(0, P::window), note(0, S::interrupted), note(20, S::audio_stopped),
        end(30, P::audio, PartEnd::in_order), end(40, P::window, PartEnd::in_order)},
       {{40, Kind::in_order, EXIT_OK}},
       S::interrupted},
      {"a lost window ends the process once the audio has stopped, with no line of its own",
       {begin(0, P::audio), begin(0, P::window), end(100, P::window, PartEnd::lost), note(100, S::display_lost),
        end(150, P::audio, PartEnd::in_order)},
       {{149, Kind::under_way}, {150, Kind::end_now, EXIT_DISPLAY_LOST}},
       S::display_lost},
      {"a lost window and audio that does not stop",
       {begin(0, P::audio), begin(0, P::window), end(100, P::window, PartEnd::lost), note(100, S::display_lost),
        step(100, P::audio, JACK_LAST_PERIOD)},
       {{999, Kind::under_way}, {1000, Kind::end_now, EXIT_STOP_ABANDONED, {JACK_LINE}}},
       S::display_lost},
      {"a part that never began is not waited for",
       {begin(0, P::audio), note(0, S::interrupted), end(50, P::audio, PartEnd::in_order)},
       {{50, Kind::in_order, EXIT_OK}},
       S::interrupted},
      {"a request before any part began: the parts that begin after it are waited for",
       {note(0, S::interrupted), begin(10, P::audio), step(11, P::audio, JACK_LAST_PERIOD)},
       {{899, Kind::under_way}, {900, Kind::end_now, EXIT_STOP_ABANDONED, {JACK_LINE}}},
       S::interrupted},
  };
  for (const LedgerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each verdict is asked of a ledger that has had the reports up to its
    // time, and none after.
    for (const Expected& e : c.verdicts) {
      // A fresh ledger per verdict replays only the reports at or before its time, so a report at
      // the same millisecond as the verdict counts, which is why the audio's end at 300 ms already
      // gives in_order at 300 ms.
      SCOPED_TRACE(e.at_ms);
      StopLedger ledger;
      for (const Report& r : c.reports) {
        if (r.at_ms <= e.at_ms) r.act(ledger, at_ms(r.at_ms));
      }
      const StopLedger::Verdict v = ledger.verdict(at_ms(e.at_ms));
      EXPECT_EQ(v.kind, e.kind);
      // A verdict still under way has no exit status to compare.
      if (v.kind != Kind::under_way) {
        EXPECT_EQ(v.status, e.status);
      }
      EXPECT_EQ(v.lines, e.lines);
    }
    // A last replay of every report checks which request the stop kept; later notes never replace
    // the first request's reason.
    StopLedger ledger;
    for (const Report& r : c.reports) r.act(ledger, at_ms(r.at_ms));
    EXPECT_EQ(ledger.request(), c.request);
  }
}

TEST(StopLedger, TheDeadlineCountsFromTheFirstRequest) {
  // A wait of 300 ms instead of the default, so the deadline below is the first request plus 300
  // ms.
  StopLedger ledger(300ms);
  EXPECT_FALSE(ledger.deadline().has_value());
  ledger.begin(StopPart::audio);
  ledger.begin(StopPart::window);
  ledger.note(StopReason::audio_stopped, at_ms(10));  // the window holds the run: not a request
  EXPECT_FALSE(ledger.deadline().has_value());
  // The audio's own stop is remembered even though, with the window running, it set no deadline.
  EXPECT_TRUE(ledger.audio_stopped_by_itself());
  // This interrupt is the first request, so the window close at 30 ms leaves the deadline at 20 +
  // 300 = 320 ms.
  ledger.note(StopReason::interrupted, at_ms(20));
  ledger.note(StopReason::window_closed, at_ms(30));
  EXPECT_EQ(ledger.deadline(), at_ms(320));
  // A part counts as running from begin until its end is reported.
  EXPECT_TRUE(ledger.running(StopPart::audio));
  ledger.end(StopPart::audio, PartEnd::in_order, at_ms(40));
  EXPECT_FALSE(ledger.running(StopPart::audio));
}

}  // namespace
}  // namespace drovmere
