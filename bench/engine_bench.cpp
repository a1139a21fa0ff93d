// Render-loop cost of the engine, single thread, at 48 kHz in blocks of 512
// samples (the runner's default period).
//
// Counters, all measured against the thread's CPU time spent in the
// render calls (set-up work between iterations is left out):
//   rt_factor      seconds of audio rendered per CPU second (above 1 is
//                  faster than real time)
//   ns_per_sample  CPU nanoseconds per stereo sample
//   x_held         (the release tail only) the dearest second of the tail
//                  relative to a second of the same notes held; tiny values
//                  lingering in the voices or lines as denormals would show
//                  up here
//   x_idle         (the release tail only) the last four seconds, once the
//                  tail has died away, relative to an idle engine rendering
//                  as long, measured alternately with it
//
// Cases:
//   WorstCase           16 held voices, both oscillators on the custom shape
//                       with every harmonic up, 7 unison copies, noise, FM,
//                       both LFOs and all 8 matrix rows at work; drive, delay
//                       and reverb on
//   SixteenNotes        the default sound, 16 notes from MIDI 36 to 81
//                       retriggered every second
//   DemoSequence        the default patch playing the demo sequence
//   ReferencePerformance the built-in reference performance from its start
//   Idle                no voice, the effect chain of the worst-case sound
//                       on silence
//   ReleaseTail         8 notes of the worst-case sound held for 2 s, then
//                       released into long echoes and reverb: 24 s down to
//                       silence
//
// Only the engine's public operations are used, so this file also builds
// against earlier versions of the engine (bench/run-engine-compare).
//
// `engine_bench --render-only CASE SECONDS` renders one case's audio
// without timing and exits, for instruction counts under callgrind
// (bench/run-engine-compare --callgrind).

#include <benchmark/benchmark.h>

#include <time.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/engine/engine.hpp"
#include "core/engine/param_slots.hpp"
#include "core/engine/tests/support/engine_scenarios.hpp"

namespace drovmere {
namespace {

constexpr std::uint32_t RATE = 48000;
constexpr std::size_t BLOCK = 512;
// Audio rendered per benchmark iteration in the steady cases.
constexpr std::size_t STEADY_SAMPLES = RATE;  // one second
// Length of the idle stretch per iteration.
constexpr std::size_t IDLE_SAMPLES = 20 * RATE;
// The release tail: held for 2 s, then 24 s after the release, of which the
// last 4 s are compared with idle.
constexpr std::size_t HELD_SAMPLES = 2 * RATE;
constexpr std::size_t TAIL_SECONDS = 24;
constexpr std::size_t DIED_AWAY_SECONDS = 4;
// The reference performance's automation spans 3.5 s; an iteration renders
// it from its start.
constexpr std::size_t REFERENCE_SAMPLES = 4 * RATE;

struct Buffers {
  std::array<float, BLOCK> left{};
  std::array<float, BLOCK> right{};
};

// Renders `frames` samples in blocks, dropping the sequencer's note events
// as the plug-in's block would send them out.
void render(Engine& engine, Buffers& buffers, std::size_t frames) {
  while (frames > 0) {
    const std::size_t n = frames < BLOCK ? frames : BLOCK;
    engine.process(std::span<float>(buffers.left.data(), n), std::span<float>(buffers.right.data(), n));
    while (engine.pop_note_event()) {
    }
    benchmark::DoNotOptimize(buffers.left.data());
    benchmark::DoNotOptimize(buffers.right.data());
    frames -= n;
  }
}

// CPU time of the calling thread, in seconds.
double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Renders `frames` samples and adds the CPU time it took to `cpu_seconds`.
void timed_render(Engine& engine, Buffers& buffers, std::size_t frames, double& cpu_seconds) {
  const double start = thread_cpu_seconds();
  render(engine, buffers, frames);
  cpu_seconds += thread_cpu_seconds() - start;
}

// Sets rt_factor and ns_per_sample; returns the nanoseconds per sample.
double report(benchmark::State& state, std::size_t samples_per_iteration, double cpu_seconds) {
  const double samples = static_cast<double>(samples_per_iteration) * static_cast<double>(state.iterations());
  if (samples == 0.0 || cpu_seconds <= 0.0) return 0.0;
  const double ns_per_sample = cpu_seconds * 1e9 / samples;
  state.counters["rt_factor"] = (samples / RATE) / cpu_seconds;
  state.counters["ns_per_sample"] = ns_per_sample;
  return ns_per_sample;
}

// --- the cases' set-ups, shared by the timed runs and --render-only ---

// The worst-case sound with its 16 keys held past their attacks and decays.
std::unique_ptr<Engine> worst_case_engine(Buffers& buffers) {
  auto engine = std::make_unique<Engine>(RATE);
  test::queue_worst_case(*engine);
  render(*engine, buffers, CONTROL_PERIOD);
  test::hold_worst_case_chord(*engine);
  render(*engine, buffers, RATE / 2);
  return engine;
}

std::unique_ptr<Engine> demo_engine() {
  auto engine = std::make_unique<Engine>(RATE);
  engine->demo_pattern();
  engine->restart_transport();
  return engine;
}

std::unique_ptr<Engine> idle_engine() {
  auto engine = std::make_unique<Engine>(RATE);
  engine->queue_patch(0, test::worst_case_sound());
  return engine;
}

// The release tail's engine: 8 loud notes of the worst-case sound, just
// struck (the caller holds them, then releases them).
void start_tail_chord(Engine& engine, Buffers& buffers) {
  engine.reset_params();
  engine.queue_patch(0, test::worst_case_sound());
  render(engine, buffers, CONTROL_PERIOD);
  for (std::uint8_t i = 0; i < 8; ++i) engine.note_on(static_cast<std::uint8_t>(40 + 3 * i), 1.0f);
  render(engine, buffers, RATE / 2);
}

void release_tail_chord(Engine& engine) {
  for (std::uint8_t i = 0; i < 8; ++i) engine.release_key(static_cast<std::uint8_t>(40 + 3 * i));
}

// --- the timed cases ---

void WorstCase(benchmark::State& state) {
  Buffers buffers;
  auto engine = worst_case_engine(buffers);
  double cpu = 0.0;
  for (auto _ : state) timed_render(*engine, buffers, STEADY_SAMPLES, cpu);
  state.counters["voices"] = static_cast<double>(engine->sounding_voices());
  report(state, STEADY_SAMPLES, cpu);
}

void SixteenNotes(benchmark::State& state) {
  auto engine = std::make_unique<Engine>(RATE);
  Buffers buffers;
  double cpu = 0.0;
  for (auto _ : state) {
    const double start = thread_cpu_seconds();
    test::retrigger_chord(*engine);
    render(*engine, buffers, STEADY_SAMPLES);
    cpu += thread_cpu_seconds() - start;
  }
  state.counters["voices"] = static_cast<double>(engine->active_voices());
  report(state, STEADY_SAMPLES, cpu);
}

void DemoSequence(benchmark::State& state) {
  auto engine = demo_engine();
  Buffers buffers;
  double cpu = 0.0;
  for (auto _ : state) timed_render(*engine, buffers, STEADY_SAMPLES, cpu);
  report(state, STEADY_SAMPLES, cpu);
}

void ReferencePerformance(benchmark::State& state) {
  auto engine = std::make_unique<Engine>(RATE);
  Buffers buffers;
  double cpu = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    engine->reset_params();
    engine->load_reference_performance();
    state.ResumeTiming();
    timed_render(*engine, buffers, REFERENCE_SAMPLES, cpu);
  }
  report(state, REFERENCE_SAMPLES, cpu);
}

void Idle(benchmark::State& state) {
  auto engine = idle_engine();
  Buffers buffers;
  double cpu = 0.0;
  for (auto _ : state) timed_render(*engine, buffers, IDLE_SAMPLES, cpu);
  report(state, IDLE_SAMPLES, cpu);
}

// The tail against the held notes and against idle. Each iteration holds
// the chord for 2 s (timed: the held cost), releases it and renders the 24 s
// tail second by second (the dearest second counts against the held
// cost), and right after the tail renders as long as its last 4 s on an
// idle engine with the same sound, so that both see the same machine load.
void ReleaseTail(benchmark::State& state) {
  auto engine = std::make_unique<Engine>(RATE);
  auto idle = idle_engine();
  Buffers buffers;
  double cpu = 0.0;
  double held_cpu = 0.0;
  double dearest_ratio = 0.0;
  double died_away_cpu = 0.0;
  double idle_cpu = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    start_tail_chord(*engine, buffers);
    double held = 0.0;
    timed_render(*engine, buffers, HELD_SAMPLES, held);
    held_cpu += held;
    release_tail_chord(*engine);
    state.ResumeTiming();
    const double held_per_second = held * RATE / HELD_SAMPLES;
    for (std::size_t second = 0; second < TAIL_SECONDS; ++second) {
      double this_second = 0.0;
      timed_render(*engine, buffers, RATE, this_second);
      cpu += this_second;
      if (held_per_second > 0.0 && this_second / held_per_second > dearest_ratio) {
        dearest_ratio = this_second / held_per_second;
      }
      if (second >= TAIL_SECONDS - DIED_AWAY_SECONDS) died_away_cpu += this_second;
    }
    state.PauseTiming();
    timed_render(*idle, buffers, DIED_AWAY_SECONDS * RATE, idle_cpu);
    state.ResumeTiming();
  }
  report(state, TAIL_SECONDS * RATE, cpu);
  state.counters["x_held"] = dearest_ratio;
  if (idle_cpu > 0.0) state.counters["x_idle"] = died_away_cpu / idle_cpu;
  if (held_cpu > 0.0) {
    state.counters["held_ns"] = held_cpu * 1e9 / (static_cast<double>(HELD_SAMPLES) * state.iterations());
  }
}

// --- --render-only: the cases' audio without timing ---

// The measured part of a --render-only run, kept out of line so that
// callgrind can count it alone (--toggle-collect).
[[gnu::noinline]] void measured_render(Engine& engine, Buffers& buffers, std::size_t frames) {
  render(engine, buffers, frames);
}

int render_only(const std::string& name, double seconds) {
  Buffers buffers;
  const auto samples = static_cast<std::size_t>(seconds * RATE);
  std::unique_ptr<Engine> engine;
  if (name == "WorstCase") {
    engine = worst_case_engine(buffers);
    measured_render(*engine, buffers, samples);
  } else if (name == "SixteenNotes") {
    engine = std::make_unique<Engine>(RATE);
    for (std::size_t done = 0; done < samples; done += RATE) {
      test::retrigger_chord(*engine);
      measured_render(*engine, buffers, samples - done < RATE ? samples - done : RATE);
    }
  } else if (name == "DemoSequence") {
    engine = demo_engine();
    measured_render(*engine, buffers, samples);
  } else if (name == "ReferencePerformance") {
    engine = std::make_unique<Engine>(RATE);
    engine->load_reference_performance();
    measured_render(*engine, buffers, samples);
  } else if (name == "Idle") {
    engine = idle_engine();
    measured_render(*engine, buffers, samples);
  } else if (name == "ReleaseTail") {
    engine = std::make_unique<Engine>(RATE);
    start_tail_chord(*engine, buffers);
    render(*engine, buffers, HELD_SAMPLES);
    release_tail_chord(*engine);
    measured_render(*engine, buffers, samples);
  } else {
    std::fprintf(stderr, "engine_bench: no case named %s\n", name.c_str());
    return 2;
  }
  std::printf("%s: rendered %zu samples\n", name.c_str(), samples);
  return 0;
}

}  // namespace
}  // namespace drovmere

BENCHMARK(drovmere::WorstCase)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(drovmere::SixteenNotes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(drovmere::DemoSequence)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(drovmere::ReferencePerformance)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(drovmere::Idle)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(drovmere::ReleaseTail)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--render-only") == 0) {
    return drovmere::render_only(argv[2], std::atof(argv[3]));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
