// Render-loop cost of the engine, single thread, at 48 kHz in blocks of 512
// samples (the runner's default period).
//
// Counters, all measured against the thread's CPU time spent in the
// render calls (set-up work between iterations is left out):
//   rt_factor      seconds of audio rendered per CPU second (above 1 is
//                  faster than real time)
//   ns_per_sample  CPU nanoseconds per stereo sample
//   x_idle         (the release tail only) its CPU time relative to an idle
//                  engine rendering as long, measured alternately with it;
//                  tiny values lingering in the lines as denormals would
//                  show up here
//
// Cases:
//   WorstCase           16 held voices, both oscillators on the custom shape
//                       with every harmonic up, 7 unison copies, noise, FM,
//                       both LFOs and all 8 matrix rows at work; drive, delay
//                       and reverb on
//   DemoSequence        the default patch playing the demo sequence
//   ReferencePerformance the built-in reference performance from its start
//   Idle                no voice, the effect chain running on silence
//   ReleaseTail         20 s after a loud chord was released into long echoes
//                       and reverb, down to silence

#include <benchmark/benchmark.h>

#include <time.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/engine/engine.hpp"
#include "core/engine/param_slots.hpp"

namespace drovmere {
namespace {

constexpr std::uint32_t RATE = 48000;
constexpr std::size_t BLOCK = 512;
// Audio rendered per benchmark iteration in the steady cases.
constexpr std::size_t STEADY_SAMPLES = RATE;  // one second
// Length of the release tail measured (and of the idle stretch it is set
// against).
constexpr std::size_t TAIL_SAMPLES = 20 * RATE;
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

// The heaviest sound the engine can be asked for.
std::array<float, PARAM_COUNT> worst_case_sound() {
  std::array<float, PARAM_COUNT> p = PARAM_DEFAULTS;
  p[slot::OSC1_WAVE] = 4.0f;  // custom
  p[slot::OSC2_WAVE] = 4.0f;
  for (std::size_t h = 0; h < HARMONIC_COUNT; ++h) p[slot::HARMONIC_1 + h] = 1.0f;
  p[slot::OSC2_LEVEL] = 0.8f;
  p[slot::SUB_LEVEL] = 0.5f;
  p[slot::UNISON_VOICES] = 6.0f;  // 7 copies
  p[slot::UNISON_DETUNE] = 25.0f;
  p[slot::UNISON_SPREAD] = 80.0f;
  p[slot::NOISE_LEVEL] = 0.3f;
  p[slot::FM_INDEX] = 4.0f;
  p[slot::FM_RATIO] = 1.5f;
  p[slot::LFO1_RATE] = 5.0f;
  p[slot::LFO1_PITCH] = 20.0f;
  p[slot::LFO1_CUTOFF] = 800.0f;
  p[slot::LFO1_AMP] = 0.3f;
  p[slot::LFO2_RATE] = 0.7f;
  p[slot::LFO2_SHAPE] = 5.0f;  // smooth random
  p[slot::SUSTAIN] = 0.8f;
  p[slot::RES] = 6.0f;
  // Every matrix row: a different source to a different destination.
  for (std::size_t row = 0; row < slot::MOD_MATRIX_ROWS; ++row) {
    p[slot::MOD1_SOURCE + 3 * row] = static_cast<float>(row + 1);    // lfo1 .. aftertouch
    p[slot::MOD1_SOURCE + 3 * row + 1] = static_cast<float>(row);    // pitch .. lfo1 rate
    p[slot::MOD1_SOURCE + 3 * row + 2] = 10.0f + 5.0f * static_cast<float>(row);
  }
  p[slot::DRIVE] = 0.5f;
  p[slot::DELAY_MIX] = 0.4f;
  p[slot::DELAY_FEEDBACK] = 0.5f;
  p[slot::REVERB_MIX] = 0.4f;
  return p;
}

void WorstCase(benchmark::State& state) {
  auto engine = std::make_unique<Engine>(RATE);
  Buffers buffers;
  engine->queue_patch(0, worst_case_sound());
  engine->queue_param(0, MOD_WHEEL_SLOT, 0.6f);
  engine->queue_param(0, AFTERTOUCH_SLOT, 0.4f);
  render(*engine, buffers, CONTROL_PERIOD);
  // 16 held keys over three octaves, low enough that every harmonic of
  // every copy stays below half the sample rate.
  for (std::uint8_t i = 0; i < VOICE_COUNT; ++i) engine->note_on(static_cast<std::uint8_t>(36 + 2 * i), 0.9f);
  render(*engine, buffers, RATE / 2);  // past the attacks and decays
  double cpu = 0.0;
  for (auto _ : state) timed_render(*engine, buffers, STEADY_SAMPLES, cpu);
  state.counters["voices"] = static_cast<double>(engine->sounding_voices());
  report(state, STEADY_SAMPLES, cpu);
}

void DemoSequence(benchmark::State& state) {
  auto engine = std::make_unique<Engine>(RATE);
  Buffers buffers;
  engine->demo_pattern();
  engine->restart_transport();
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
  auto engine = std::make_unique<Engine>(RATE);
  Buffers buffers;
  engine->queue_patch(0, worst_case_sound());
  double cpu = 0.0;
  for (auto _ : state) timed_render(*engine, buffers, TAIL_SAMPLES, cpu);
  report(state, TAIL_SAMPLES, cpu);
}

// The tail against idle: each iteration renders the 20 s tail on one engine
// and, right after it, 20 s on an idle engine with the same sound, so that
// both see the same machine load; x_idle is the ratio of their CPU times.
void ReleaseTail(benchmark::State& state) {
  auto engine = std::make_unique<Engine>(RATE);
  auto idle = std::make_unique<Engine>(RATE);
  idle->queue_patch(0, worst_case_sound());
  Buffers buffers;
  double cpu = 0.0;
  double idle_cpu = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    engine->reset_params();
    engine->queue_patch(0, worst_case_sound());
    render(*engine, buffers, CONTROL_PERIOD);
    for (std::uint8_t i = 0; i < 8; ++i) engine->note_on(static_cast<std::uint8_t>(40 + 3 * i), 1.0f);
    render(*engine, buffers, RATE / 2);
    for (std::uint8_t i = 0; i < 8; ++i) engine->release_key(static_cast<std::uint8_t>(40 + 3 * i));
    // Let the voices' own releases end; what follows is the effect tail.
    render(*engine, buffers, RATE / 2);
    state.ResumeTiming();
    timed_render(*engine, buffers, TAIL_SAMPLES, cpu);
    state.PauseTiming();
    timed_render(*idle, buffers, TAIL_SAMPLES, idle_cpu);
    state.ResumeTiming();
  }
  report(state, TAIL_SAMPLES, cpu);
  if (idle_cpu > 0.0) state.counters["x_idle"] = cpu / idle_cpu;
}

}  // namespace
}  // namespace drovmere

BENCHMARK(drovmere::WorstCase)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(drovmere::DemoSequence)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(drovmere::ReferencePerformance)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(drovmere::Idle)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(drovmere::ReleaseTail)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
